/*
 * Collects an HTTP request chunk by chunk, then parses it. addChunk sets the method from the first
 * chunk, applies the read limit, stores the bytes, looks for the header end and, for a POST, reads
 * Content-Length and boundary until a length is seen; a boundary turns the POST into an upload.
 * complete tells when headers and body are in. finish appends a NUL, and parseRequest extracts the
 * URL, host, cookie line, form body or uploaded data, with its failures mapped to finish's codes.
 */
#include "http_request.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The blank line between the headers and the body.
constexpr std::string_view kBlankLine = "\r\n\r\n";

// The request as a C text: up to its first NUL byte.
std::string_view textOf(const ByteBuffer& b) {
  if (b.data() == nullptr) return {};
  const auto* p = reinterpret_cast<const char*>(b.data());
  return {p, strnlen(p, static_cast<std::size_t>(b.size()))};
}

std::string_view bytesOf(const ByteBuffer& b) {
  if (b.data() == nullptr) return {};
  return {reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size())};
}

}  // namespace

// Returns kMore to keep reading. Otherwise it returns 2 for an unknown method, 3 when the append
// fails, 4 past the read limit, 6 for a bad length or boundary, and 88 for a too large
// Content-Length.
int HttpRequest::addChunk(const char* data, int32_t n, int32_t chunksRead) {
  chunks_ = chunksRead;
  // The method is read from the first chunk only; later chunks keep it.
  if (chunksRead == 1) {
    if (n >= 4 && std::memcmp(data, "POST", 4) == 0)
      method_ = kPost;
    else if (n >= 3 && std::memcmp(data, "GET", 3) == 0)
      method_ = kGet;
    else
      return 2;
  }
  // Past kReadLimit chunks only an upload may continue, and only while the stored bytes stay
  // within contentLength_ plus kMultipartSlack.
  if (chunksRead >= kReadLimit) {
    if (method_ != kUpload) return 4;
    if (static_cast<int64_t>(request_.size()) > static_cast<int64_t>(contentLength_) + kMultipartSlack) return 4;
  }
  if (request_.append(data, n) == 2) return 3;
  findHeaderEnd();
  // While checkHeaders returns 0 (no Content-Length yet), lengthSeen_ stays 0 and the headers are
  // checked again on the next chunk.
  if (method_ == kPost && lengthSeen_ == 0) {
    switch (checkHeaders()) {
      case 1:
        lengthSeen_ = 1;
        break;
      case 2:
        method_ = kUpload;
        lengthSeen_ = 1;
        break;
      case 3:
        return 88;
      case 4:
        return 6;
      default:
        break;
    }
  }
  return kMore;
}

void HttpRequest::findHeaderEnd() {
  // Once the header end is found it is kept. Otherwise the scan resumes at scanned_, and because
  // each test looks back from a line feed, a blank line split over two chunks is still found.
  if (bodyStart_ != 0) return;
  const std::string_view all = bytesOf(request_);
  // A GET's header lines may end with a line feed alone; a POST's body is
  // taken after the carriage-return blank line only, as the parser does.
  for (std::size_t i = scanned_; i < all.size(); ++i) {
    if (all[i] != '\n') continue;
    // For example, in "GET / HTTP/1.1\r\nHost: x\r\n\r\n" the last line feed ends "\r\n\r\n", so
    // the body starts just after it.
    if (i >= 3 && all.compare(i - 3, 4, kBlankLine) == 0) {
      bodyStart_ = i + 1;
      return;
    }
    if (method_ == kGet && i >= 1 && all[i - 1] == '\n') {
      bodyStart_ = i + 1;
      return;
    }
  }
  scanned_ = all.size();
}

int64_t HttpRequest::bodyBytes() const {
  if (bodyStart_ == 0) return 0;
  return static_cast<int64_t>(request_.size()) - static_cast<int64_t>(bodyStart_);
}

// A GET is complete at its header end, and so is a POST without a Content-Length. Otherwise the
// body must hold at least contentLength_ bytes.
bool HttpRequest::complete() const {
  if (bodyStart_ == 0) return false;
  if (method_ == kGet || lengthSeen_ == 0) return true;
  return bodyBytes() >= contentLength_;
}

// Returns 0 without a Content-Length, 1 with a length but no boundary, 2 with a boundary (kept in
// boundary_), 3 when the length is too large, and 4 for a negative length or a bad boundary.
int HttpRequest::checkHeaders() {
  const std::string_view text = textOf(request_);
  const std::size_t at = text.find("Content-Length: ");
  if (at == std::string_view::npos) return 0;
  std::size_t i = at + std::strlen("Content-Length: ");
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i++] - '0');
    if (value > kLargestContentLength) break;  // large enough to decide
  }
  // "-0" is accepted as 0.
  if (negative && value != 0) return 4;
  if (value > kLargestContentLength) {
    // contentLength_ is left above the limit, so a later size check also treats it as too large.
    contentLength_ = kLargestContentLength + 1;
    return 3;
  }
  contentLength_ = static_cast<int32_t>(value);
  const std::size_t b = text.find("boundary=");
  if (b == std::string_view::npos) return 1;
  std::size_t end = b + std::strlen("boundary=");
  const std::size_t start = end;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  // The boundary runs to the next blank character. An empty one, or one longer than
  // kLongestBoundary, is refused.
  if (end == start || end - start > kLongestBoundary) return 4;
  boundary_.clear();
  boundary_.append(std::string(text.substr(start, end - start)).c_str());
  return 2;
}

// Returns 0 on success, 1 without a known method, 2 without a URL, and 3 to 6 when the upload
// parts cannot be found.
int HttpRequest::parseRequest() {
  const std::string_view text = textOf(request_);
  std::size_t start = 0;
  // Skips "GET " or "POST "; the URL ends at the next space.
  if (method_ == kGet)
    start = 4;
  else if (method_ == kPost || method_ == kUpload)
    start = 5;
  else
    return 1;
  if (start > text.size()) return 2;
  const std::size_t blank = text.find(' ', start);
  if (blank == std::string_view::npos) return 2;
  url_.clear();
  url_.append(std::string(text.substr(start, blank - start)).c_str());

  host_.clear();
  const std::size_t h = text.find("Host: ");
  std::size_t hostEnd = std::string_view::npos;
  if (h != std::string_view::npos) {
    // The host value runs to the carriage return, or to a line feed when there is none. Without a
    // Host line it is "<unknown>".
    hostEnd = text.find('\r', h);
    if (hostEnd == std::string_view::npos) hostEnd = text.find('\n', h);
  }
  if (hostEnd == std::string_view::npos) {
    host_.append("<unknown>");
  } else {
    const std::size_t v = h + std::strlen("Host: ");
    host_.append(std::string(text.substr(v, hostEnd - v)).c_str());
  }

  cookieLine_.clear();
  // Only the first Cookie line that contains "ZRMUSER=" is kept.
  for (std::size_t c = text.find("Cookie: "); c != std::string_view::npos; c = text.find("Cookie: ", c + 1)) {
    const std::size_t v = c + std::strlen("Cookie: ");
    std::size_t e = text.find('\r', v);
    if (e == std::string_view::npos) e = text.size();
    const std::string_view value = text.substr(v, e - v);
    if (value.find("ZRMUSER=") != std::string_view::npos) {
      cookieLine_.append(std::string(value).c_str());
      break;
    }
  }

  if (method_ == kPost) {
    formBody_.clear();
    // The form body is everything after the first blank line, up to the first NUL.
    const std::size_t b = text.find(kBlankLine);
    if (b != std::string_view::npos) formBody_.append(std::string(text.substr(b + kBlankLine.size())).c_str());
  }

  if (method_ == kUpload) {
    // The body is binary: it is searched as bytes, and every bound is checked
    // against what was really received (the stored NUL is not part of it).
    std::string_view all = bytesOf(request_);
    // Drops the NUL that finish appended.
    if (!all.empty()) all.remove_suffix(1);
    const std::size_t headerEnd = all.find(kBlankLine);
    if (headerEnd == std::string_view::npos) return 3;
    const std::size_t bodyStart = headerEnd + kBlankLine.size();
    // The received bytes after the headers must cover contentLength_.
    if (contentLength_ < 0 || all.size() - bodyStart < static_cast<std::size_t>(contentLength_)) return 4;
    const std::size_t bodyEnd = bodyStart + static_cast<std::size_t>(contentLength_);
    // The view still starts at the headers, so all offsets below count from the start of the
    // request.
    const std::string_view body = all.substr(0, bodyEnd);
    const std::string_view token(boundary_.c_str(), static_cast<std::size_t>(boundary_.length()));
    if (token.empty()) return 4;
    const std::size_t first = body.find(token, bodyStart);
    if (first == std::string_view::npos) return 4;
    // The part's own headers end at the first blank line after the first boundary, and the file
    // data starts after them.
    const std::size_t partHeadersEnd = body.find(kBlankLine, first + token.size());
    if (partHeadersEnd == std::string_view::npos) return 5;
    const std::size_t dataStart = partHeadersEnd + kBlankLine.size();
    if (bodyEnd < token.size() || bodyEnd - token.size() < dataStart) return 6;
    const std::size_t last = body.rfind(token, bodyEnd - token.size());
    // The data ends 4 bytes before the last boundary in the body. For example, with dataStart 100
    // and the last boundary at 110, bytes 100 to 105 are kept; last must lie beyond dataStart+4,
    // so at least one byte remains.
    if (last == std::string_view::npos || last < dataStart + 4 + 1) return 6;
    const std::size_t dataEnd = last - 4;
    upload_.clear();
    if (upload_.append(body.data() + dataStart, static_cast<int32_t>(dataEnd - dataStart)) != 0) return 6;
  }
  return 0;
}

// The NUL lets the text views stop at the request's end. Parse codes 1 and 2 become 5, codes 3 and
// above become 88, and success passes result through.
int HttpRequest::finish(int result) {
  const char nul = '\0';
  if (request_.append(&nul, 1) == 2) return 3;
  const int parsed = parseRequest();
  if (parsed == 1 || parsed == 2) return 5;
  if (parsed >= 3) return 88;
  return result;
}
