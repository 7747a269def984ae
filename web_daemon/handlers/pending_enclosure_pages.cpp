// Pages whose handlers are not written yet: not found.
#include "byte_buffer.h"
#include "dispatch/page_controller.h"

int PageController::handlePage3_2(HtmlPage&, const char*, int32_t) { return 1; }
int PageController::handlePage3_3(HtmlPage&, const char*, int32_t) { return 1; }
int PageController::handleEnclDiaglog(HtmlPage&, const char*) { return 1; }
