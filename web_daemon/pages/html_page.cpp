/*
 * Holds one response. The content type decides whether the body is the text builder or the byte
 * buffer. The file and image senders set that type first and then fill the matching buffer through
 * readFileInto. getBody and getBodyLength read whichever buffer the current type names, so the
 * type must be set before the body is read. The constructor builds the date formatter and script
 * generator from the same settings and catalogue, and ui() fetches interface texts through that
 * generator.
 */
#include "pages/html_page.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/api_messages.h"
#include "pages/logo_image.h"
#include "settings.h"

namespace {

// Deleter for the unique_ptr in readFileInto, so the file is closed on every return path.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool isTextType(int32_t type) {
  return type == kContentHtml || type == kContentPlain || type == kContentJavascript || type == kContentXml ||
         type == kContentCss;
}

bool isBinaryType(int32_t type) {
  return type == kContentGif || type == kContentJpeg || type == kContentBinary || type == kContentJar ||
         type == kContentIcon || type == kContentPng;
}

}  // namespace

const char* content_type_text(int32_t type) {
  switch (type) {
    case kContentHtml: return "text/html";
    case kContentPlain: return "text/plain";
    case kContentGif: return "image/gif";
    case kContentJpeg: return "image/jpeg";
    case kContentBinary: return "application/binary";
    case kContentJavascript: return "text/javascript";
    case kContentXml: return "text/xml";
    case kContentCss: return "text/css";
    case kContentJar: return "application/java-archive";
    case kContentIcon: return "image/x-icon";
    case kContentPng: return "image/png";
    default: return "text/plain";
  }
}

HtmlPage::HtmlPage(const Settings* settings, kv::ApiMessages* catalogue)
    : dates_(std::make_unique<DateFormatter>(settings, catalogue)),
      scripts_(std::make_unique<JsGenerator>(settings, catalogue)),
      settings_(settings),
      catalogue_(catalogue) {}

// Type codes outside both groups have no body: a null pointer and a length of 0.
const void* HtmlPage::getBody() const {
  if (isTextType(contentType_)) return text_.c_str();
  if (isBinaryType(contentType_)) return binary_.data();
  return nullptr;
}

int32_t HtmlPage::getBodyLength() const {
  if (isTextType(contentType_)) return text_.length();
  if (isBinaryType(contentType_)) return binary_.size();
  return 0;
}

// The terminating NUL needs one byte, so at most 255 characters fit: 255 are copied and 256 are
// refused. A null text stores an empty cookie.
int HtmlPage::setCookie(const char* text) {
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  if (n >= kCookieSize) {
    cookie_[0] = '\0';
    return 1;
  }
  if (n > 0) std::memcpy(cookie_, text, n);
  cookie_[n] = '\0';
  return 0;
}

const char* HtmlPage::ui(uint32_t type, uint32_t id) { return scripts_->text(type, id); }

// Appends to whatever the buffer already holds. Returns 3 when the file cannot be opened, else 0,
// even for an empty file. Text mode reads at most 1023 characters per call, so a longer line
// arrives in several pieces.
int HtmlPage::readFileInto(const char* path, bool binary) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path, binary ? "rb" : "r"));
  if (!file) return 3;
  if (binary) {
    char piece[1024];
    std::size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, file.get())) > 0) binary_.append(piece, static_cast<int32_t>(n));
  } else {
    char line[1024];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) text_.append(line);
  }
  return 0;
}

// For "/logo.gif" with OEM mode 1, the OEM image is tried first and sent if reading left any bytes
// in the buffer. Otherwise the built-in logo replaces the buffer. Any other URL returns 1 with the
// type set to GIF and nothing added.
int HtmlPage::sendImage(const char* url) {
  contentType_ = kContentGif;
  const bool logo = url != nullptr && std::strcmp(url, "/logo.gif") == 0;
  if (logo && settings_ != nullptr && settings_->getOEM() == 1) {
    const std::string path = settings_->getOemImageDir() + "/" + "/logo.gif";
    readFileInto(path.c_str(), true);
    if (binary_.size() > 0) return 0;
  }
  if (!logo) return 1;
  binary_.clear();
  // 2 when the built-in bytes could not be appended.
  return binary_.append(kLogoGif, static_cast<int32_t>(kLogoGifSize)) == 0 ? 0 : 2;
}

// Without settings the icon is looked for in "/var/log". The result is 1 whenever the file cannot
// be opened.
int HtmlPage::sendFavicon() {
  contentType_ = kContentIcon;
  const std::string directory = settings_ != nullptr ? settings_->getOemImageDir() : std::string("/var/log");
  const std::string path = directory + "/" + "favicon.ico";
  return readFileInto(path.c_str(), true) == 0 ? 0 : 1;
}

// 1 for a null path and 2 for an empty one, both before the type is touched. Otherwise
// readFileInto's result is returned, which is 3 when the file cannot be opened.
int HtmlPage::sendBinaryFile(const char* path, int32_t type) {
  if (path == nullptr) return 1;
  if (*path == '\0') return 2;
  contentType_ = type;
  return readFileInto(path, true);
}

int HtmlPage::sendTextFile(const char* path, int32_t type) {
  if (path == nullptr) return 1;
  if (*path == '\0') return 2;
  contentType_ = type;
  return readFileInto(path, false);
}
