// Pages whose handlers are not written yet: not found.
#include "byte_buffer.h"
#include "dispatch/page_controller.h"

int PageController::handlePage3_0(HtmlPage&, const char*, int32_t) { return 1; }
int PageController::handlePage3_1(HtmlPage&, const char*, int32_t) { return 1; }
int PageController::handleAlarmsdata(HtmlPage&, const char*) { return 1; }
