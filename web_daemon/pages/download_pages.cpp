// The three downloads: the bytes go out as they are, marked as a binary
// body; the browser names the file after the request URL.
#include "pages/html_page.h"

namespace {

int sendDownload(ByteBuffer& body, int32_t& contentType, const void* bytes, int32_t count) {
  contentType = kContentBinary;
  if (bytes != nullptr && count > 0) body.append(bytes, count);
  return 0;
}

}  // namespace

int HtmlPage::sendSmartDat(const void* bytes, int32_t count) { return sendDownload(binary_, contentType_, bytes, count); }

int HtmlPage::sendEnclDiaglog(const void* bytes, int32_t count) {
  return sendDownload(binary_, contentType_, bytes, count);
}

int HtmlPage::sendErrorlog(const void* bytes, int32_t count) { return sendDownload(binary_, contentType_, bytes, count); }
