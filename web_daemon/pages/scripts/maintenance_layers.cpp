// Script functions of the maintenance page's three layers (rebuild, create,
// migrate): opening and closing them, and the RAID types, stripe sizes,
// drives per subunit and options each offers. What depends on the controller
// (family, RAID-6 capability) is decided when the page is generated.
#include <string>

#include "pages/scripts/js_generator.h"
#include "pages/scripts/maintenance_scripts.h"
#include "pages/string_builder.h"
#include "snapshots/controller_snapshot.h"

using maintenance_js::find;
using maintenance_js::findId;
using maintenance_js::kAnyLayerOpen;
using maintenance_js::quoted;

namespace {

// Shows the layer below the current scroll position and marks it open.
void openLayer(StringBuilder& out, const char* flag) {
  // Callers must first emit a JS variable named layer holding the layer's style, because this code
  // refers to it. The top is taken from document.body.scrollTop when document.all exists,
  // otherwise from window.pageYOffset, plus 40 pixels. So a page scrolled to 300 places the layer
  // at 340.
  out.append("    layer.top = (document.all != null ? document.body.scrollTop : window.pageYOffset) + 40;\n");
  out.append("    layer.zIndex = 10;\n    layer.visibility = 'visible';\n");
  // The flag name passed in is set to 1 after the layer is shown, so the guard at the start of
  // each show function can tell that the layer is open.
  out.append("    ").append(flag).append(" = 1;\n");
}

// Hides the layer, marks it closed and restarts the page's refresh timer.
void closeLayer(StringBuilder& out, const char* flag) {
  out.append("    layer.visibility = 'hidden';\n    layer.zIndex = -1;\n");
  out.append("    ").append(flag).append(" = 0;\n");
  // The show functions clear refreshTimer when they open a layer, so the page cannot reload while
  // the user is working in it. Closing restarts the timer only when TimeOut is nonzero.
  out.append("    if (TimeOut != 0) {\n");
  out.append("      var address = document.location.href;\n");
  // The indexOf check appends "&auto=1" only once. "page?x=1" becomes "page?x=1&auto=1", and later
  // reloads keep that address unchanged instead of growing it.
  out.append("      if (address.indexOf(\"&auto=1\") < 0) address = address + \"&auto=1\";\n");
  // location.replace reloads without adding a history entry, so repeated automatic refreshes do
  // not fill the back button.
  out.append("      refreshTimer = setTimeout(function() { document.location.replace(address); }, TimeOut);\n");
  out.append("    }\n");
}

// Hides a span when the page has it.
void hideSpan(StringBuilder& out, const char* id) {
  // The null test skips spans that this page does not render, so one generated function works on
  // pages with and without the span.
  out.append("    if (").append(findId(id).c_str()).append(" != null) ").append(findId(id).c_str())
      .append(".style.visibility = 'hidden';\n");
}

// Checks that exactly one unit box of unitmaint is checked; its value goes
// into the variable target.
void oneCheckedUnit(StringBuilder& out, const char* target, const std::string& twoAlert, const std::string& noneAlert) {
  // This code is inlined, not wrapped in its own function. Each return false therefore leaves the
  // enclosing show function before openLayer runs, and the layer stays hidden.
  out.append("    var form = ").append(findId("unitmaint").c_str()).append(";\n    var count = 0;\n");
  out.append("    for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("      var e = form.elements[i];\n");
  out.append("      if (e.type == \"checkbox\" && e.name == \"unit\" && e.checked) {\n");
  out.append("        count++;\n");
  out.append("        if (count > 1) {\n          alert(").append(twoAlert.c_str())
      .append(");\n          return false;\n        }\n");
  // The loop alerts and stops at the second checked box. On reaching the end it has seen at most
  // one, so target holds that single unit's value.
  out.append("        ").append(target).append(" = e.value;\n      }\n    }\n");
  // When no unit box is checked, the alert fires and target keeps whatever value the caller set
  // before this code.
  out.append("    if (count == 0) {\n      alert(").append(noneAlert.c_str()).append(");\n      return false;\n    }\n");
}

// Empties a select list from its last option to its first.
void emptyList(StringBuilder& out, const char* list, const char* indent = "  ") {
  // Setting options[i] to null removes the option and shifts the later ones down. Walking from the
  // last option to the first means no option is skipped.
  out.append(indent).append("for (var i = ").append(list).append(".options.length - 1; i >= 0; i--) ").append(list)
      .append(".options[i] = null;\n");
  out.append(indent).append(list).append(".options.length = 0;\n");
}

// The RAID 50 drives per subunit offered for a number of drives, with the
// preselected one.
struct PerSubunitRow {
  // This is the number of checked drives. update_options matches it against n in its switch.
  int drives;
  // Every listed choice divides drives into two to four subunits of at least three drives each.
  // For example, 12 gives 3, 4 and 6, which makes four, three and two subunits.
  std::initializer_list<int> choices;
  // This must be one of choices, because update_options sets selectedIndex only when a choice
  // equals it. Each row preselects its largest choice, except 12, which preselects 4 (index 1).
  int preselected;
};

// Drive counts with no row here get no case in update_options' switch, so the drives-per-subunit
// span stays hidden for them.
const PerSubunitRow kPerSubunit[] = {
    {6, {3}, 3},          {8, {4}, 4},        {9, {3}, 3},       {10, {5}, 5},      {12, {3, 4, 6}, 4},
    {14, {7}, 7},         {15, {5}, 5},       {16, {4, 8}, 8},   {18, {6, 9}, 9},   {20, {5, 10}, 10},
    {21, {7}, 7},         {22, {11}, 11},     {24, {6, 8, 12}, 12}, {26, {13}, 13}, {27, {9}, 9},
    {28, {7, 14}, 14},    {30, {10, 15}, 15}, {32, {8, 16}, 16}, {33, {11}, 11},    {34, {17}, 17},
};

// The expression tests a JS variable named type that must be in scope where it is emitted.
// update_options uses it for both the ECC span and the fennix span.
constexpr const char* kRedundantTest =
    "(type == \"RAID 1\" || type == \"RAID 5\" || type == \"RAID 6\" || type == \"RAID 10\" || type == \"RAID 50\")";

}  // namespace

int JsGenerator::show_rebuildpopup(StringBuilder& out, const ControllerSnapshot* controller) {
  // A null controller counts as not virtual, which selects text 16 instead of 476.
  const bool virtualPort = controller != nullptr && controller->family > 6;
  // label is a quoted JS literal opening a bold tag. The emitted code appends the drive number p
  // and the closing "</b>".
  const std::string label = quoted((std::string("<b>") + text(19, virtualPort ? 476 : 16) + " ").c_str());
  out.append("function show_rebuildpopup(show)\n{\n");
  // The guard blocks opening, or refreshing, while any layer is open. A call with show 0 always
  // passes, so closing still works.
  out.append("  if (").append(kAnyLayerOpen).append(" && show != 0) return;\n");
  out.append("  var layer = ").append(findId("rebuildpopup").c_str()).append(".style;\n");
  out.append("  if (show == 1) {\n    clearTimeout(refreshTimer);\n");
  oneCheckedUnit(out, "unittorebuild", quoted(text(19, 291)), quoted(text(19, 292)));
  // Row i of the layer shows the i-th available drive. The model, type, capacity and status arrays
  // are indexed by that drive's number p, not by i.
  out.append("    for (var i = 0; i < numavaildrives; i++) {\n");
  out.append("      var p = availdrivelist[i];\n");
  out.append("      ").append(find("\"RebuildDrivePort\" + i").c_str()).append(".innerHTML = ").append(label.c_str())
      .append(" + p + \"</b>\";\n");
  // Each pair is an element id prefix and the JS array that fills it. The loop emits one innerHTML
  // assignment per pair.
  static const char* const rows[][2] = {{"RebuildDriveModel", "availdrivemodel"},
                                        {"RebuildDriveType", "availdrivetype"},
                                        {"RebuildDriveCapacity", "availdrivecapacity"},
                                        {"RebuildDriveStatus", "availdrivestatus"}};
  for (const auto& row : rows)
    out.append("      ").append(find(std::string("\"") + row[0] + "\" + i").c_str()).append(".innerHTML = ")
        .append(row[1]).append("[p];\n");
  out.append("    }\n");
  // The layer opens only after the unit check passes and the rows are filled, so it is never shown
  // empty.
  openLayer(out, "rebuildpopupopen");
  out.append("  } else {\n");
  closeLayer(out, "rebuildpopupopen");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::show_createpopup(StringBuilder& out) {
  out.append("function show_createpopup(show)\n{\n");
  out.append("  if (").append(kAnyLayerOpen).append(" && show != 0) return;\n");
  // The counters are reset on every call, including closing. A failed open therefore leaves the
  // counts from that attempt until the next call.
  out.append("  numcreatechecked = 0;\n  numcreateSASchecked = 0;\n  numcreateSATAchecked = 0;\n");
  out.append("  var layer = ").append(findId("createpopup").c_str()).append(".style;\n");
  out.append("  if (show == 1) {\n    clearTimeout(refreshTimer);\n");
  out.append("    var form = ").append(findId("createmaint").c_str()).append(";\n");
  out.append("    for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("      var e = form.elements[i];\n");
  out.append("      if (e.type == \"checkbox\" && e.name == \"drive\" && e.checked) {\n");
  out.append("        var p = gettablecell(i, 1);\n");
  out.append("        createdrivelist[numcreatechecked] = p;\n");
  // Only SATA and SAS drives are counted by type. A drive of any other type raises
  // numcreatechecked but neither type counter.
  out.append("        if (availdrivetype[p] == \"SATA\") numcreateSATAchecked++;\n");
  out.append("        if (availdrivetype[p] == \"SAS\") numcreateSASchecked++;\n");
  out.append("        numcreatechecked++;\n      }\n    }\n");
  out.append("    if (numcreatechecked == 0) {\n      alert(").append(quoted(text(19, 293)).c_str())
      .append(");\n      return false;\n    }\n");
  // The limit applies only when more than one drive is chosen. With maxcreateallowed 16 and
  // activedrivesused 14, three drives give 17 and trigger the alert, while a single drive always
  // passes.
  out.append("    if (numcreatechecked + activedrivesused > maxcreateallowed && numcreatechecked > 1) {\n");
  out.append("      alert(").append(quoted(text(19, 416)).c_str())
      .append(" + \"(\" + maxcreateallowed + \") \");\n      return false;\n    }\n");
  // Mixing SAS and SATA drives in one new unit is refused before the layer opens.
  out.append("    if (numcreateSASchecked > 0 && numcreateSATAchecked > 0) {\n      alert(")
      .append(quoted(text(19, 519)).c_str()).append(");\n      return false;\n    }\n");
  // The order is required. update_raidtype builds the type list from numcreatechecked, and
  // update_options then reads the selected type and calls update_stripe_options.
  out.append("    update_create_drives();\n    update_raidtype();\n    update_options('create');\n");
  openLayer(out, "createpopupopen");
  out.append("  } else {\n");
  // update_options sets these spans to 'visible' explicitly. A child with visibility visible shows
  // even when its parent is hidden, so the spans must be hidden when the layer closes.
  for (const char* span : {"stripespan", "DperSspan", "writecachespan", "pellowspan", "ignoreeccspan", "queuingspan",
                           "fennixspan"})
    hideSpan(out, span);
  closeLayer(out, "createpopupopen");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::show_modifypopup(StringBuilder& out) {
  out.append("function show_modifypopup(show)\n{\n");
  out.append("  if (").append(kAnyLayerOpen).append(" && show != 0) return;\n");
  out.append("  whichunitchecked = 0;\n  nummodchecked = 0;\n");
  out.append("  var layer = ").append(findId("modifypopup").c_str()).append(".style;\n");
  out.append("  if (show == 1) {\n    clearTimeout(refreshTimer);\n");
  oneCheckedUnit(out, "whichunitchecked", quoted(text(19, 294)), quoted(text(19, 295)));
  // A unit whose utype cell reads "SPARE" cannot be migrated, and the layer stays closed.
  out.append("    if (").append(find("\"utype\" + whichunitchecked").c_str()).append(".innerHTML == \"SPARE\") {\n");
  out.append("      alert(").append(quoted(text(19, 377)).c_str()).append(");\n      return false;\n    }\n");
  out.append("    update_modify_drives();\n    update_modraidtype();\n    update_options('modify');\n");
  openLayer(out, "modifypopupopen");
  out.append("  } else {\n");
  // Only the stripe and drives-per-subunit spans are hidden here, because update_options returns
  // early for 'modify' and never shows the create-only spans.
  hideSpan(out, "modstripespan");
  hideSpan(out, "modDperSspan");
  closeLayer(out, "modifypopupopen");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::update_raidtype(StringBuilder& out, const ControllerSnapshot* controller) {
  // A null controller gives family -1, which produces the "JBOD" label and no RAID 50 option.
  const int32_t family = controller != nullptr ? controller->family : -1;
  const bool raid6 = controller != nullptr && controller->raid6Supported != 0;
  out.append("function update_raidtype()\n{\n");
  out.append("  var list = ").append(findId("createform").c_str()).append(".raidtype;\n");
  emptyList(out, "list");
  out.append("  var n = numcreatechecked;\n  var preselect = 0;\n");
  // With one drive, index 0 (single disk or JBOD) stays selected. With two drives, RAID 1 at index
  // 1 is preselected. With three or more, RAID 5 at index 1 is preselected, and the later options
  // are appended after it so that index stays valid.
  out.append("  if (n == 1) {\n");
  out.append("    list.options[list.options.length] = new Option(\"").append(family > 3 ? "Single Disk" : "JBOD")
      .append("\", \"").append(family > 3 ? "Single Disk" : "JBOD").append("\");\n");
  out.append("    list.options[list.options.length] = new Option(\"Spare Disk\", \"Spare Disk\");\n");
  out.append("  } else if (n == 2) {\n");
  out.append("    list.options[list.options.length] = new Option(\"RAID 0\", \"RAID 0\");\n");
  out.append("    list.options[list.options.length] = new Option(\"RAID 1\", \"RAID 1\");\n");
  out.append("    preselect = 1;\n");
  out.append("  } else {\n");
  out.append("    list.options[list.options.length] = new Option(\"RAID 0\", \"RAID 0\");\n");
  out.append("    list.options[list.options.length] = new Option(\"RAID 5\", \"RAID 5\");\n");
  out.append("    preselect = 1;\n");
  // RAID 6 is emitted only when the controller reports support, and in the browser it appears only
  // from five drives up.
  if (raid6) out.append("    if (n >= 5) list.options[list.options.length] = new Option(\"RAID 6\", \"RAID 6\");\n");
  out.append("    if (n % 2 == 0) list.options[list.options.length] = new Option(\"RAID 10\", \"RAID 10\");\n");
  // The excluded counts are those from 6 to 31 that have no row in kPerSubunit. Counts of 35 and
  // above pass this test but hit no switch case in update_options.
  if (family > 3)
    out.append("    if (n >= 6 && n != 7 && n != 11 && n != 13 && n != 17 && n != 19 && n != 23 && n != 25 && n != 29 && "
               "n != 31) list.options[list.options.length] = new Option(\"RAID 50\", \"RAID 50\");\n");
  out.append("  }\n  list.selectedIndex = preselect;\n}\n");
  return 0;
}

int JsGenerator::update_modraidtype(StringBuilder& out, const ControllerSnapshot* controller) {
  const bool raid6 = controller != nullptr && controller->raid6Supported != 0;
  out.append("function update_modraidtype()\n{\n");
  out.append("  var list = ").append(findId("modifyform").c_str()).append(".modraidtype;\n");
  emptyList(out, "list");
  out.append("  var u = whichunitchecked;\n");
  out.append("  var t = ").append(find("\"utype\" + u").c_str()).append(".innerHTML;\n");
  out.append("  var numdrives = ").append(find("\"unumdrives\" + u").c_str()).append(".innerHTML;\n");
  // d is the number before the first space of the unit's drive-count cell, so "4 drives" gives 4.
  out.append("  var d = parseInt(numdrives.substring(0, numdrives.indexOf(\" \")), 10);\n");
  // n is nummodchecked, which show_modifypopup resets to 0 before calling update_modify_drives.
  out.append("  var n = nummodchecked;\n");
  out.append("  var perSubunit = ").append(find("\"uDperS\" + u").c_str()).append(".innerHTML;\n");
  out.append("  var r = 0;\n");
  // r is the number after the first '>' in the drives-per-subunit cell. Without a '>', r stays 0
  // and the RAID 50 rule below sets no minimum.
  out.append("  if (perSubunit.indexOf(\">\") >= 0) r = parseInt(perSubunit.substring(perSubunit.indexOf(\">\") + 1), 10);\n");
  out.append("  var preselect = -1;\n");
  // add returns the new option's index, so the preselect assignments record where RAID 1 or RAID 5
  // actually landed.
  out.append("  function add(text, value) {\n");
  out.append("    list.options[list.options.length] = new Option(text, value);\n");
  out.append("    return list.options.length - 1;\n  }\n");
  out.append("  if (n >= 2) add(\"RAID 0\", \"RAID 0\");\n");
  out.append("  if (n == 2) preselect = add(\"RAID 1\", \"RAID 1\");\n");
  out.append("  if (n >= 3) {\n");
  // A RAID 0 unit needs at least one more drive than it has before RAID 5 is offered. For d=4, n
  // must be at least 5.
  out.append("    if (!(t == \"RAID 0\" && n < d + 1)) preselect = add(\"RAID 5\", \"RAID 5\");\n");
  out.append("    var m = 0;\n");
  // m is the smallest even drive count allowed for RAID 10 or 50, given the current type. RAID 0
  // with d=3 gives 6, RAID 5 with d=4 gives 6, and RAID 50 with r=3 and d=6 gives 2*2*2=8. Types
  // not listed leave m at 0.
  out.append("    if (n % 2 == 0) {\n");
  out.append("      if (t == \"RAID 0\") m = 2 * d;\n");
  out.append("      else if (t == \"RAID 1\") m = 4;\n");
  out.append("      else if (t == \"RAID 5\") m = 2 * (d - 1);\n");
  out.append("      else if (t == \"RAID 6\") m = 2 * (d - 2);\n");
  out.append("      else if (t == \"RAID 10\") m = d;\n");
  // The r > 0 test keeps the division from running with a zero subunit size.
  out.append("      else if (t == \"RAID 50\" && r > 0) m = 2 * (r - 1) * Math.floor(d / r);\n");
  out.append("      if (n >= m) add(\"RAID 10\", \"RAID 10\");\n");
  out.append("      if (n >= 6 && n >= m) add(\"RAID 50\", \"RAID 50\");\n");
  out.append("    }\n");
  if (raid6) {
    out.append("    if (n >= 5) {\n");
    // RAID 6 needs two more drives than a RAID 0 unit has, or one more than a RAID 5 unit has. Any
    // other unit type needs only n >= 5.
    out.append("      if (t == \"RAID 0\") {\n        if (n >= d + 2) add(\"RAID 6\", \"RAID 6\");\n");
    out.append("      } else if (t == \"RAID 5\") {\n        if (n >= d + 1) add(\"RAID 6\", \"RAID 6\");\n");
    out.append("      } else {\n        add(\"RAID 6\", \"RAID 6\");\n      }\n    }\n");
  }
  out.append("  }\n");
  // Single Disk appears only when converting a RAID 1 unit with two drives. RAID 1 was added
  // earlier in that case and stays preselected.
  out.append("  if (n == 2 && t == \"RAID 1\") add(\"Single Disk\", \"Single Disk\");\n");
  // An empty list gets a placeholder option with value "0", which is selected.
  out.append("  if (list.options.length == 0) preselect = add(\"--------\", \"0\");\n");
  // preselect stays -1 when options exist but none recorded it, for example RAID 0 alone. The
  // first option is then selected.
  out.append("  if (preselect < 0) preselect = 0;\n");
  out.append("  list.selectedIndex = preselect;\n}\n");
  return 0;
}

int JsGenerator::update_options(StringBuilder& out) {
  out.append("function update_options(which)\n{\n");
  out.append("  var list, perSubunit, perSubunitSpan, eccSpan, n;\n");
  out.append("  if (which == 'create') {\n");
  out.append("    var form = ").append(findId("createform").c_str()).append(";\n");
  out.append("    list = form.raidtype;\n    perSubunit = form.DperS;\n");
  out.append("    perSubunitSpan = ").append(findId("DperSspan").c_str()).append(";\n");
  out.append("    eccSpan = ").append(findId("ignoreeccspan").c_str()).append(";\n");
  out.append("    n = numcreatechecked;\n");
  out.append("  } else if (which == 'modify') {\n");
  out.append("    var form = ").append(findId("modifyform").c_str()).append(";\n");
  out.append("    list = form.modraidtype;\n    perSubunit = form.modDperS;\n");
  out.append("    perSubunitSpan = ").append(findId("modDperSspan").c_str()).append(";\n");
  out.append("    eccSpan = ").append(findId("modignoreeccspan").c_str()).append(";\n");
  out.append("    n = nummodchecked;\n");
  // An unknown which returns before touching any form.
  out.append("  } else {\n    return;\n  }\n");
  // Stripe options are updated first. They read the same selected type, so the type list must
  // already be filled.
  out.append("  update_stripe_options(which);\n");
  // With no selection, type is "". The redundancy tests then fail, so the ECC span is hidden,
  // while the create option spans below stay visible.
  out.append("  var type = list.selectedIndex >= 0 ? list.options[list.selectedIndex].value : \"\";\n");
  out.append("  if (type == \"RAID 50\") {\n");
  emptyList(out, "perSubunit", "    ");
  // One case is emitted per kPerSubunit row, for example "case 12: choices = [3, 4, 6]; preselect
  // = 4; break;". Other counts leave choices null.
  out.append("    var choices = null;\n    var preselect = 0;\n    switch (n) {\n");
  for (const PerSubunitRow& row : kPerSubunit) {
    out.append("      case ").appendInt(row.drives).append(": choices = [");
    bool first = true;
    for (int c : row.choices) {
      if (!first) out.append(", ");
      out.appendInt(c);
      first = false;
    }
    out.append("]; preselect = ").appendInt(row.preselected).append("; break;\n");
  }
  out.append("    }\n");
  out.append("    if (choices != null) {\n");
  out.append("      for (var i = 0; i < choices.length; i++) {\n");
  // The list was emptied above, so options are written from index 0.
  out.append("        perSubunit.options[i] = new Option(\"\" + choices[i], \"\" + choices[i]);\n");
  out.append("        if (choices[i] == preselect) perSubunit.selectedIndex = i;\n      }\n");
  out.append("      perSubunitSpan.style.visibility = 'visible';\n");
  out.append("    } else {\n      perSubunitSpan.style.visibility = 'hidden';\n    }\n");
  out.append("  } else {\n    perSubunitSpan.style.visibility = 'hidden';\n  }\n");
  out.append("  if (eccSpan != null) eccSpan.style.visibility = ").append(kRedundantTest)
      .append(" ? 'visible' : 'hidden';\n");
  // The modify layer stops here. The write cache, queuing, pellow and fennix spans exist only for
  // create.
  out.append("  if (which == 'modify') return;\n");
  // Only Spare Disk and JBOD hide these options. "Single Disk" is not in the test, so it shows
  // them.
  out.append("  var options = (type == \"Spare Disk\" || type == \"JBOD\") ? 'hidden' : 'visible';\n");
  for (const char* span : {"writecachespan", "queuingspan", "pellowspan"})
    out.append("  if (").append(findId(span).c_str()).append(" != null) ").append(findId(span).c_str())
        .append(".style.visibility = options;\n");
  out.append("  if (").append(findId("fennixspan").c_str()).append(" != null) ").append(findId("fennixspan").c_str())
      .append(".style.visibility = ").append(kRedundantTest).append(" ? 'visible' : 'hidden';\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::update_stripe_options(StringBuilder& out, const ControllerSnapshot* controller) {
  // A null controller selects the older size set.
  const bool newer = controller != nullptr && controller->family > 3;
  out.append("function update_stripe_options(which)\n{\n");
  out.append("  var list, span, types;\n");
  out.append("  if (which == 'create') {\n");
  out.append("    var form = ").append(findId("createform").c_str()).append(";\n");
  out.append("    types = form.raidtype;\n    list = form.stripesize;\n");
  out.append("    span = ").append(findId("stripespan").c_str()).append(";\n");
  out.append("  } else if (which == 'modify') {\n");
  out.append("    var form = ").append(findId("modifyform").c_str()).append(";\n");
  out.append("    types = form.modraidtype;\n    list = form.modstripesize;\n");
  out.append("    span = ").append(findId("modstripespan").c_str()).append(";\n");
  out.append("  } else {\n    return;\n  }\n");
  out.append("  var type = types.selectedIndex >= 0 ? types.options[types.selectedIndex].value : \"\";\n");
  // These defaults apply to every type not matched below, such as RAID 1 or Single Disk: one 64k
  // entry, with the span hidden.
  out.append("  var sizes = [\"64k\"];\n  var codes = [7];\n  var preselect = 0;\n  var shown = false;\n");
  if (newer) {
    out.append("  if (type == \"RAID 0\" || type == \"RAID 10\" || type == \"RAID 5\" || type == \"RAID 50\") {\n");
    // On newer controllers, preselect 1 picks 64k from three sizes. RAID 6 keeps the single
    // default 64k entry but shows the span.
    out.append("    sizes = [\"16k\", \"64k\", \"256k\"];\n    codes = [5, 7, 9];\n    preselect = 1;\n    shown = true;\n");
    out.append("  } else if (type == \"RAID 6\") {\n    shown = true;\n  }\n");
  } else {
    // On older controllers, RAID 0 and RAID 10 offer five sizes with 64k at index 0. RAID 5 shows
    // only the default 64k.
    out.append("  if (type == \"RAID 0\" || type == \"RAID 10\") {\n");
    out.append("    sizes = [\"64k\", \"128k\", \"256k\", \"512k\", \"1024k\"];\n    codes = [7, 8, 9, 10, 11];\n");
    out.append("    shown = true;\n");
    out.append("  } else if (type == \"RAID 5\") {\n    shown = true;\n  }\n");
  }
  // Options are overwritten in place, and setting length then drops leftovers. Going from five
  // sizes to three removes the old entries at indexes 3 and 4. Each option's value is its code as
  // a string.
  out.append("  for (var i = 0; i < sizes.length; i++) list.options[i] = new Option(sizes[i], \"\" + codes[i]);\n");
  out.append("  list.options.length = sizes.length;\n");
  out.append("  list.selectedIndex = preselect;\n");
  out.append("  span.style.visibility = shown ? 'visible' : 'hidden';\n}\n");
  return 0;
}
