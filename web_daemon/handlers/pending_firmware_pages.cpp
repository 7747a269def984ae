// Pages whose handlers are not written yet: not found.
#include "byte_buffer.h"
#include "dispatch/page_controller.h"

int PageController::handleFwupdate(HtmlPage&, const char*, int32_t, const char*) { return 1; }
int PageController::handleFwupdateCanceled(HtmlPage&, const char*, int32_t, const char*) { return 1; }
int PageController::handleFwcheck(HtmlPage&, const char*, int32_t, const char*, const ByteBuffer&) { return 1; }
