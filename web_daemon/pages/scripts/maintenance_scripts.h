// Small text helpers shared by the maintenance page's script emitters.
#pragma once

#include <string>

#include "pages/scripts/js_generator.h"
#include "pages/string_builder.h"

namespace maintenance_js {

// The element whose id (or name) is the script expression: through
// document.all where the browser has it, else document.getElementById.
inline std::string find(const std::string& expression) {
  return "(document.all != null ? document.all[" + expression + "] : document.getElementById(" + expression + "))";
}
inline std::string findId(const char* id) { return find(std::string("\"") + id + "\""); }

// A double-quoted script string holding the text.
inline std::string quoted(const char* text) {
  StringBuilder b;
  append_script_string(b, text);
  return std::string("\"") + b.c_str() + "\"";
}

// True while one of the three layers is shown.
inline const char* kAnyLayerOpen = "(rebuildpopupopen == 1 || createpopupopen == 1 || modifypopupopen == 1)";
// The common tail of an action's URL.
inline const char* kControllerAndSort =
    "\"&c=\" + encodeURIComponent(parent.cur_controller) + \"&AvailListSort=\" + encodeURIComponent(availSortColumn)";

}  // namespace maintenance_js
