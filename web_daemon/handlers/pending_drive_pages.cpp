// Pages whose handlers are not written yet: not found.
#include "byte_buffer.h"
#include "dispatch/page_controller.h"

int PageController::handlePage1_2(HtmlPage&, const char*) { return 1; }
int PageController::handlePage1_0_1(HtmlPage&, const char*) { return 1; }
