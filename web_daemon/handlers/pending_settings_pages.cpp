// Pages whose handlers are not written yet: not found.
#include "byte_buffer.h"
#include "dispatch/page_controller.h"

int PageController::handlePage2_0(HtmlPage&, const char*, int32_t) { return 1; }
int PageController::handlePage2_1(HtmlPage&, const char*, int32_t) { return 1; }
