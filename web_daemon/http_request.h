// One HTTP request as it is read from a connection: the raw bytes, the method,
// the headers the daemon looks at, the form body and the uploaded file.
// It holds no connection of its own, so it can be fed chunks by anyone.
#pragma once

#include <cstdint>
#include <string>

#include "byte_buffer.h"
#include "pages/string_builder.h"

class HttpRequest {
public:
  static constexpr int32_t kLargestContentLength = 8388608;
  static constexpr int32_t kReadLimit = 640;  // the 640th chunk ends a request
  static constexpr int32_t kMultipartSlack = 1000;
  static constexpr std::size_t kLongestBoundary = 143;

  enum Method : int32_t { kGet = 0, kPost = 1, kUpload = 2 };

  // What addChunk says about the request after a chunk.
  static constexpr int kMore = -1;

  // Takes the chunksRead-th chunk (1-based). kMore to read on; otherwise the
  // result that ends reading: 2 not GET or POST, 3 no memory, 4 read limit,
  // 6 malformed Content-Length or boundary, 88 Content-Length too large.
  int addChunk(const char* data, int32_t n, int32_t chunksRead);
  // Ends reading with the given result (0 or 88): appends the NUL and parses.
  // 5 when no request target is found, 88 when a multipart body cannot be
  // split, else the given result.
  int finish(int result);

  // 0 no "Content-Length: " yet; 1 found, no boundary; 2 found with a
  // boundary; 3 above the largest; 4 negative, empty or over-long boundary.
  int checkHeaders();
  // 0 parsed; 1 unknown method; 2 no blank after the target; 3 to 6 a
  // multipart body that cannot be split.
  int parseRequest();

  // True once the whole request is here: a GET (or a POST without a
  // Content-Length, whose body is empty) at the blank line that ends its
  // headers, a POST form or an upload once Content-Length bytes of body have
  // followed that blank line.
  bool complete() const;
  // The bytes of body received so far (0 until the headers have ended).
  int64_t bodyBytes() const;

  int32_t method() const { return method_; }
  bool lengthSeen() const { return lengthSeen_ != 0; }
  int32_t contentLength() const { return contentLength_; }
  const ByteBuffer& raw() const { return request_; }
  const char* url() const { return url_.c_str(); }
  const char* host() const { return host_.c_str(); }
  const char* cookieLine() const { return cookieLine_.c_str(); }
  const char* formBody() const { return formBody_.c_str(); }
  const char* boundary() const { return boundary_.c_str(); }
  const ByteBuffer& upload() const { return upload_; }
  int32_t chunks() const { return chunks_; }

private:
  ByteBuffer request_;
  int32_t method_ = kGet;
  uint8_t lengthSeen_ = 0;
  StringBuilder boundary_;
  int32_t contentLength_ = 0;
  StringBuilder url_;
  StringBuilder host_;
  StringBuilder cookieLine_;
  StringBuilder formBody_;
  ByteBuffer upload_;
  int32_t chunks_ = 0;
  // Where the body begins (just after the blank line), 0 until it was seen,
  // and how far the search for it has come (each byte is looked at once).
  std::size_t bodyStart_ = 0;
  std::size_t scanned_ = 0;
  void findHeaderEnd();
};
