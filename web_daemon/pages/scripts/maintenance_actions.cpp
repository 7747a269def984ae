// Script functions of the maintenance page that act (unit and drive
// actions, the create and migrate requests) and that redisplay the drive
// lists (available-drive table, the lists inside the create and modify
// layers). Each loads "/page2_2.html" with its action keys.
#include <string>

#include "pages/scripts/js_generator.h"
#include "pages/scripts/maintenance_scripts.h"
#include "pages/string_builder.h"
#include "snapshots/controller_snapshot.h"

using maintenance_js::find;
using maintenance_js::findId;
using maintenance_js::kAnyLayerOpen;
using maintenance_js::kControllerAndSort;
using maintenance_js::quoted;

namespace {

// Walks the unit check boxes of unitmaint: the checked ones' values joined
// with "," into the script variable list, their number into count.
void collectCheckedUnits(StringBuilder& out) {
  // The emitted code declares form, list and count in the calling script function, whose next
  // lines test count and send list. Each value is encoded on its own and the commas stay raw:
  // units 0 and 3 checked give list 0,3 and count 2.
  out.append("  var form = ").append(findId("unitmaint").c_str()).append(";\n");
  out.append("  var list = \"\";\n  var count = 0;\n");
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var e = form.elements[i];\n");
  out.append("    if (e.type == \"checkbox\" && e.name == \"unit\" && e.checked) {\n");
  out.append(
      "      if (count > 0) list = list + \",\";\n      list = list + encodeURIComponent(e.value);\n      count++;\n   "
      " }\n  }\n");
}

// The bold drive label that precedes a port in the layers' lists.
std::string driveLabel(const JsGenerator& js, const ControllerSnapshot* controller) {
  // Controllers of family above 6 use catalogue entry (19, 476); all others, and a null
  // controller, use (19, 16). The caller closes the <b> opened here after the port, so port 4
  // shows as the bold label, a blank and 4.
  const bool virtualPort = controller != nullptr && controller->family > 6;
  return quoted((std::string("<b>") + js.text(19, virtualPort ? 476 : 16) + " ").c_str());
}

}  // namespace

int JsGenerator::stop_verify(StringBuilder& out) {
  // Acts at once, with no layer check and no confirmation.
  out.append("function stop_verify(unit)\n{\n");
  out.append("  document.location.replace(\"/page2_2.html?StopVerifyUnit=\" + encodeURIComponent(unit) + ")
      .append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::remove_drive(StringBuilder& out) {
  out.append("function remove_drive(port)\n{\n");
  // The catalogue question (19, 305) is followed by the raw port and a question mark; declining
  // stops before any request.
  out.append("  if (!confirm(").append(quoted(text(19, 305)).c_str()).append(" + port + \"?\")) return;\n");
  out.append("  document.location.replace(\"/page2_2.html?RemoveDrive=\" + encodeURIComponent(port) + ")
      .append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::remove_drives(StringBuilder& out) {
  out.append("function remove_drives()\n{\n");
  // The count is reset on each call; removedrivelist is refilled from index 0, and only its first
  // numremovechecked entries are read. The form element index i is passed to gettablecell as the
  // row, with column 1.
  out.append("  numremovechecked = 0;\n");
  out.append("  var form = ").append(findId("createmaint").c_str()).append(";\n");
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var e = form.elements[i];\n");
  out.append("    if (e.type == \"checkbox\" && e.name == \"drive\" && e.checked) {\n");
  out.append("      removedrivelist[numremovechecked] = gettablecell(i, 1);\n      numremovechecked++;\n    }\n  }\n");
  // When nothing is checked, alerts (19, 293) and sends no request.
  out.append("  if (numremovechecked == 0) {\n    alert(").append(quoted(text(19, 293)).c_str())
      .append(");\n    return;\n  }\n");
  out.append("  var list = \"\";\n");
  out.append("  for (var k = 0; k < numremovechecked; k++) {\n");
  out.append("    if (k > 0) list = list + \",\";\n    list = list + encodeURIComponent(removedrivelist[k]);\n  }\n");
  out.append("  if (!confirm(").append(quoted(text(19, 305)).c_str()).append(" + list + \"?\")) return;\n");
  // One drive uses the singular key and several use the plural: ports 4 and 5 send
  // RemoveDrives=4,5, port 4 alone sends RemoveDrive=4.
  out.append("  var key = numremovechecked == 1 ? \"RemoveDrive=\" : \"RemoveDrives=\";\n");
  out.append("  document.location.replace(\"/page2_2.html?\" + key + list + ").append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::verify_unit(StringBuilder& out) {
  out.append("function verify_unit()\n{\n");
  // Does nothing while the kAnyLayerOpen condition holds, as remove_unit, delete_unit and
  // rescan_controller also do.
  out.append("  if ").append(kAnyLayerOpen).append(" return;\n");
  collectCheckedUnits(out);
  // Exactly one unit must be checked: two or more alert (19, 289) and none alerts (19, 290), so
  // list holds a single value.
  out.append("  if (count > 1) {\n    alert(").append(quoted(text(19, 289)).c_str()).append(");\n    return;\n  }\n");
  out.append("  if (count == 0) {\n    alert(").append(quoted(text(19, 290)).c_str()).append(");\n    return;\n  }\n");
  out.append("  document.location.replace(\"/page2_2.html?VerifyUnit=\" + list + ").append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::remove_unit(StringBuilder& out) {
  out.append("function remove_unit()\n{\n");
  out.append("  if ").append(kAnyLayerOpen).append(" return;\n");
  collectCheckedUnits(out);
  // Several units may be removed at once; the confirmation shows (19, 299), a colon and the list,
  // for example ": 0,3".
  out.append("  if (count == 0) {\n    alert(").append(quoted(text(19, 298)).c_str()).append(");\n    return;\n  }\n");
  out.append("  if (!confirm(").append(quoted(text(19, 299)).c_str()).append(" + \": \" + list)) return;\n");
  // This URL ends with kControllerKey and so carries only the controller, unlike delete_unit,
  // which appends kControllerAndSort.
  out.append("  document.location.replace(\"/page2_2.html?RemoveUnits=\" + list + ")
      .append(kControllerKey)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::delete_unit(StringBuilder& out) {
  out.append("function delete_unit()\n{\n");
  out.append("  if ").append(kAnyLayerOpen).append(" return;\n");
  collectCheckedUnits(out);
  // Same checks as remove_unit, using catalogue entries (19, 300) and (19, 301).
  out.append("  if (count == 0) {\n    alert(").append(quoted(text(19, 300)).c_str()).append(");\n    return;\n  }\n");
  out.append("  if (!confirm(").append(quoted(text(19, 301)).c_str()).append(" + \": \" + list)) return;\n");
  out.append("  document.location.replace(\"/page2_2.html?DeleteUnits=\" + list + ").append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::rescan_controller(StringBuilder& out) {
  out.append("function rescan_controller()\n{\n");
  out.append("  if ").append(kAnyLayerOpen).append(" return;\n");
  // The key always carries the value 1.
  out.append("  document.location.replace(\"/page2_2.html?RescanController=1\" + ").append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::rebuild_unit(StringBuilder& out) {
  out.append("function rebuild_unit()\n{\n");
  // Collects the checked drive boxes of rebuildmaint the way collectCheckedUnits walks the unit
  // boxes; the unit itself comes from the script global unittorebuild.
  out.append("  var form = ").append(findId("rebuildmaint").c_str()).append(";\n");
  out.append("  var list = \"\";\n  var count = 0;\n");
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var e = form.elements[i];\n");
  out.append("    if (e.type == \"checkbox\" && e.name == \"drive\" && e.checked) {\n");
  out.append(
      "      if (count > 0) list = list + \",\";\n      list = list + encodeURIComponent(e.value);\n      count++;\n   "
      " }\n  }\n");
  out.append("  if (count == 0) {\n    alert(").append(quoted(text(19, 297)).c_str()).append(");\n    return;\n  }\n");
  out.append("  var ecc = 0;\n");
  // The ignoreECC box is optional: when it is absent or unchecked, ecc stays 0.
  out.append("  if (form.elements[\"ignoreECC\"] != null && form.elements[\"ignoreECC\"].checked) ecc = 1;\n");
  // The rebuild layer is hidden before the page is replaced.
  out.append("  show_rebuildpopup(0);\n");
  out.append(
         "  document.location.replace(\"/page2_2.html?RebuildUnit=\" + encodeURIComponent(unittorebuild) + "
         "\"&RebuildDrives=\" + list + \"&ignoreECC=\" + encodeURIComponent(ecc) + ")
      .append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::selectalldrives(StringBuilder& out) {
  out.append("function selectalldrives()\n{\n");
  // Records the select-all state in selectallavaildrives and ticks every drive box of createmaint;
  // deselectalldrives clears both.
  out.append("  selectallavaildrives = 1;\n");
  out.append("  var form = ").append(findId("createmaint").c_str()).append(";\n");
  out.append("  for (var i = 0; i < form.elements.length; i++)\n");
  out.append("    if (form.elements[i].type == \"checkbox\" && form.elements[i].name == \"drive\") "
             "form.elements[i].checked = true;\n}\n");
  return 0;
}

int JsGenerator::deselectalldrives(StringBuilder& out) {
  out.append("function deselectalldrives()\n{\n");
  out.append("  selectallavaildrives = 0;\n");
  out.append("  var form = ").append(findId("createmaint").c_str()).append(";\n");
  out.append("  for (var i = 0; i < form.elements.length; i++)\n");
  out.append("    if (form.elements[i].type == \"checkbox\" && form.elements[i].name == \"drive\") "
             "form.elements[i].checked = false;\n}\n");
  return 0;
}

int JsGenerator::update_available_drives(StringBuilder& out) {
  out.append("function update_available_drives()\n{\n");
  out.append("  var q = 0;\n");
  out.append("  for (var i = 0; i < numavaildrives; i++) {\n");
  // Spare entries are skipped without advancing q, so the span rows stay consecutive: three
  // entries with the middle one a spare fill rows 0 and 1 from gettablecell.
  out.append("    if (isaspare[availdrivelist[i]] == 1) continue;\n");
  static const struct {
    const char* span;
    int column;
    bool optional;
  } cells[] = {{"AvailDriveListID", 1, false},  {"AvailDriveListModel", 2, false}, {"AvailDriveListCap", 3, false},
               {"AvailDriveListType", 4, true}, {"AvailDriveListPhy", 5, true},    {"AvailDriveListSlot", 6, true},
               {"AvailDriveListStatus", 7, false}};
  // Each column gets its own script variable, s1 to s7, and every span is null-checked, so a row
  // lacking, for example, its AvailDriveListSlot span just skips that cell.
  for (const auto& cell : cells) {
    out.append("    var s").appendInt(cell.column).append(" = ")
        .append(find(std::string("\"") + cell.span + "\" + q").c_str()).append(";\n");
    out.append("    if (s").appendInt(cell.column).append(" != null) s").appendInt(cell.column)
        .append(".innerHTML = gettablecell(q, ").appendInt(cell.column).append(");\n");
  }
  out.append("    q++;\n  }\n}\n");
  return 0;
}

int JsGenerator::update_page_sort_column(StringBuilder& out) {
  out.append("function update_page_sort_column(i)\n{\n");
  // Reads parent.content's address but navigates this document through href, which adds a history
  // entry.
  out.append("  var url = parent.content.location.href;\n");
  out.append("  var at = url.indexOf(\"AvailListSort=\");\n");
  // at + 15 skips the 14-character key and the one character after it: ...AvailListSort=3&c=0 with
  // i 5 becomes ...AvailListSort=5&c=0. Without the key, &AvailListSort=i is appended.
  out.append(
      "  if (at >= 0) url = url.substring(0, at) + \"AvailListSort=\" + encodeURIComponent(i) + url.substring(at + "
      "15);\n");
  out.append("  else url = url + \"&\" + \"AvailListSort=\" + encodeURIComponent(i);\n");
  out.append("  document.location.href = url;\n}\n");
  return 0;
}

int JsGenerator::update_create_drives(StringBuilder& out, const ControllerSnapshot* controller) {
  out.append("function update_create_drives()\n{\n");
  out.append("  var k;\n");
  // Fills rows 0 to numcreatechecked - 1 from createdrivelist and indexes the availdrive arrays by
  // port; these spans are used without a null check, so each of these rows must exist.
  out.append("  for (k = 0; k < numcreatechecked; k++) {\n");
  out.append("    var p = createdrivelist[k];\n");
  out.append("    ").append(find("\"CreateDrivePort\" + k").c_str()).append(".innerHTML = ")
      .append(driveLabel(*this, controller).c_str()).append(" + p + \"</b>\";\n");
  static const char* const rows[][2] = {{"CreateDriveModel", "availdrivemodel"},
                                        {"CreateDriveType", "availdrivetype"},
                                        {"CreateDriveCapacity", "availdrivecapacity"},
                                        {"CreateDriveStatus", "availdrivestatus"}};
  for (const auto& row : rows)
    out.append("    ").append(find(std::string("\"") + row[0] + "\" + k").c_str()).append(".innerHTML = ")
        .append(row[1]).append("[p];\n");
  out.append("  }\n");
  // Continues from the first unused row and blanks rows up to the first missing CreateDrivePort
  // span, clearing what a larger earlier selection left: choosing 2 drives after 4 blanks rows 2
  // and 3.
  out.append("  for (; ; k++) {\n");
  out.append("    if (").append(find("\"CreateDrivePort\" + k").c_str()).append(" == null) break;\n");
  for (const char* span : {"CreateDrivePort", "CreateDriveModel", "CreateDriveType", "CreateDriveCapacity",
                           "CreateDriveStatus"})
    out.append("    ").append(find(std::string("\"") + span + "\" + k").c_str()).append(".innerHTML = \"&nbsp;\";\n");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::update_modify_drives(StringBuilder& out, const ControllerSnapshot* controller) {
  out.append("function update_modify_drives()\n{\n");
  out.append("  var u = whichunitchecked;\n");
  out.append("  ").append(findId("ModifyUnitID").c_str()).append(".innerHTML = \"<b>\" + ")
      .append(quoted(text(19, 13)).c_str()).append(" + \" \" + u + \"</b>\";\n");
  out.append("  var numdrives = ").append(find("\"unumdrives\" + u").c_str()).append(".innerHTML;\n");
  out.append("  ").append(findId("ModifyUnitNumDrives").c_str()).append(".innerHTML = numdrives;\n");
  out.append("  var type = ").append(find("\"utype\" + u").c_str()).append(".innerHTML;\n");
  out.append("  var perSubunit = ").append(find("\"uDperS\" + u").c_str()).append(".innerHTML;\n");
  // A uDperS text other than "0" is appended in bold: type X with 3 shows X <b>(3)</b>.
  out.append("  if (perSubunit != \"0\") type = type + \" <b>(\" + perSubunit + \")</b>\";\n");
  out.append("  ").append(findId("ModifyUnitType").c_str()).append(".innerHTML = type;\n");
  out.append("  ").append(findId("ModifyUnitCapacity").c_str()).append(".innerHTML = ")
      .append(find("\"usize\" + u").c_str()).append(".innerHTML;\n");
  out.append("  ").append(findId("ModifyUnitStatus").c_str()).append(".innerHTML = ")
      .append(find("\"ustatus\" + u").c_str()).append(".innerHTML;\n");
  // Takes the unit's drive count from the start of its cell text: "4 ..." gives 4 and "12 ..."
  // gives 12, since a blank in the second position marks a one-digit count.
  out.append("  var own = numdrives.charAt(1) == \" \" ? numdrives.substring(0, 1) : numdrives.substring(0, 2);\n");
  out.append("  var form = ").append(findId("modifyform").c_str()).append(";\n");
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var e = form.elements[i];\n");
  // Adds the checked drive boxes to nummodchecked, which this function never zeroes; the unit's
  // own count is added at the end.
  out.append("    if (e.type == \"checkbox\" && e.name == \"drive\" && e.checked) nummodchecked++;\n  }\n");
  out.append("  var q = 0;\n");
  out.append("  for (var i = 0; i < numavaildrives; i++) {\n");
  // Spares are skipped, and q numbers the modify rows consecutively, as in
  // update_available_drives.
  out.append("    var p = availdrivelist[i];\n    if (isaspare[p] == 1) continue;\n");
  out.append("    ").append(find("\"ModifyDrivePort\" + q").c_str()).append(".innerHTML = ")
      .append(driveLabel(*this, controller).c_str()).append(" + p + \"</b>\";\n");
  static const char* const rows[][2] = {{"ModifyDriveModel", "availdrivemodel"},
                                        {"ModifyDriveType", "availdrivetype"},
                                        {"ModifyDriveCapacity", "availdrivecapacity"},
                                        {"ModifyDriveStatus", "availdrivestatus"}};
  for (const auto& row : rows)
    out.append("    ").append(find(std::string("\"") + row[0] + "\" + q").c_str()).append(".innerHTML = ")
        .append(row[1]).append("[p];\n");
  out.append("    q++;\n  }\n");
  out.append("  nummodchecked = nummodchecked + parseInt(own, 10);\n}\n");
  return 0;
}

int JsGenerator::create_unit(StringBuilder& out, const ControllerSnapshot* controller) {
  // A null controller counts as family -1, so every family test below fails, and controller is
  // dereferenced under family > 3 only when it is present.
  const int32_t family = controller != nullptr ? controller->family : -1;
  out.append("function create_unit()\n{\n");
  out.append("  var form = ").append(findId("createform").c_str()).append(";\n");
  out.append("  var name = \"\";\n");
  // The name field is optional; a name that validate_name refuses alerts (19, 396) and stops.
  out.append("  if (form.unitname != null) {\n    name = form.unitname.value;\n");
  out.append("    if (!validate_name(name)) {\n      alert(").append(quoted(text(19, 396)).c_str())
      .append(");\n      return;\n    }\n  }\n");
  out.append("  var list = \"\";\n");
  out.append("  for (var k = 0; k < numcreatechecked; k++) {\n");
  out.append("    if (k > 0) list = list + \",\";\n    list = list + encodeURIComponent(createdrivelist[k]);\n  }\n");
  out.append("  var type = form.raidtype.options[form.raidtype.selectedIndex].value;\n");
  out.append("  var stripe = form.stripesize.options[form.stripesize.selectedIndex].value;\n");
  out.append("  var pellow = \"\";\n");
  out.append("  if (form.pellow != null) pellow = form.pellow.options[form.pellow.selectedIndex].value;\n");
  out.append("  var dpers = 0;\n");
  // dpers is read from the DperS list only when at least 6 drives are checked and the list has
  // options; otherwise it is 0.
  out.append("  if (numcreatechecked >= 6 && form.DperS.options.length > 0) "
             "dpers = form.DperS.options[form.DperS.selectedIndex].value;\n");
  // cacheon is read without a null check, unlike the optional boxes below, which default to 0 when
  // absent.
  out.append("  var cache = form.cacheon.checked ? 1 : 0;\n");
  out.append("  var autoverify = (form.autoverifyon != null && form.autoverifyon.checked) ? 1 : 0;\n");
  out.append("  var ecc = (form.ignoreeccon != null && form.ignoreeccon.checked) ? 1 : 0;\n");
  out.append("  var queuing = (form.queuingEnabled != null && form.queuingEnabled.checked) ? 1 : 0;\n");
  out.append("  var fennix = 0;\n");
  out.append("  if (form.fennix != null) fennix = form.fennix.options[form.fennix.selectedIndex].value;\n");
  // The URL is built before the checks below, any of which can stop the function before the URL is
  // used.
  out.append(
      "  var url = \"/page2_2.html?CreateDrives=\" + list + \"&CreateType=\" + encodeURIComponent(type) + "
      "\"&UnitName=\" + encodeURIComponent(name) + \"&CreateStripe=\" + encodeURIComponent(stripe) + "
      "\"&CreateDperS=\" + encodeURIComponent(dpers) + \"&CacheOn=\" + encodeURIComponent(cache) + "
      "\"&AutoVerify=\" + encodeURIComponent(autoverify) + \"&IgnoreECC=\" + encodeURIComponent(ecc) + "
      "\"&Queuing=\" + encodeURIComponent(queuing) + \"&Pellow=\" + encodeURIComponent(pellow) + \"&c=\" + "
      "encodeURIComponent(parent.cur_controller) + \"&Fennix=\" + encodeURIComponent(fennix) + "
      "\"&AvailListSort=\" + encodeURIComponent(availSortColumn);\n");
  // For family above 6, more checked drives than maxdrivesperactiveunit alert (19, 520) and stop;
  // a Spare Disk type only alerts (19, 521) and goes on.
  if (family > 6) {
    out.append("  if (numcreatechecked > maxdrivesperactiveunit) {\n    alert(").append(quoted(text(19, 520)).c_str())
        .append(");\n    return;\n  }\n");
    out.append("  if (type == \"Spare Disk\") alert(").append(quoted(text(19, 521)).c_str()).append(");\n");
  }
  // Decided when the page is generated, from the battery snapshot. Present with ready other than 8
  // writes a confirm (19, 407) whose refusal unticks cacheon and stops; absent writes a confirm
  // (19, 285) whose refusal only stops; present with ready 8 writes no check. Spare Disk units
  // skip both.
  if (family > 3) {
    const BbuSnapshot* bbu = controller->bbu.get();
    const bool present = bbu != nullptr && bbu->present != 0;
    if (present && bbu->ready != 8) {
      out.append("  if (cache == 1 && type != \"Spare Disk\"");
      // pellow holds the option's string and != compares loosely, so "2" counts as 2; for family
      // 5, pellow 2 skips this warning and gets only the (19, 406) question below.
      if (family > 4) out.append(" && pellow != 2");
      out.append(") {\n    if (!confirm(").append(quoted(text(19, 407)).c_str()).append(")) {\n");
      out.append("      form.cacheon.checked = false;\n      return;\n    }\n  }\n");
    } else if (!present) {
      out.append("  if (cache == 1 && type != \"Spare Disk\") {\n    if (!confirm(")
          .append(quoted(text(19, 285)).c_str()).append(")) return;\n  }\n");
    }
  }
  if (family > 4)
    out.append("  if (pellow == 2) {\n    if (!confirm(").append(quoted(text(19, 406)).c_str())
        .append(")) return;\n  }\n");
  // Reached only after every check written above has passed.
  out.append("  document.location.replace(url);\n}\n");
  return 0;
}

int JsGenerator::modify_unit(StringBuilder& out) {
  out.append("function modify_unit()\n{\n");
  out.append("  var form = ").append(findId("modifyform").c_str()).append(";\n");
  out.append("  var type = form.modraidtype.options[form.modraidtype.selectedIndex].value;\n");
  out.append("  var stripe = form.modstripesize.options[form.modstripesize.selectedIndex].value;\n");
  // The type value "0" is refused with alert (19, 397) before any drives are collected.
  out.append("  if (type == \"0\") {\n    alert(").append(quoted(text(19, 397)).c_str()).append(");\n    return;\n  }\n");
  out.append("  var list = \"\";\n  var count = 0;\n");
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var e = form.elements[i];\n");
  out.append("    if (e.type == \"checkbox\" && e.name == \"drive\" && e.checked) {\n");
  out.append(
      "      if (count > 0) list = list + \",\";\n      list = list + encodeURIComponent(e.value);\n      count++;\n   "
      " }\n  }\n");
  out.append("  var dpers = 0;\n");
  // nummodchecked includes the unit's own drives, added by update_modify_drives, so the 6-drive
  // threshold counts them.
  out.append("  if (nummodchecked >= 6 && form.modDperS.options.length > 0) "
             "dpers = form.modDperS.options[form.modDperS.selectedIndex].value;\n");
  out.append("  var ecc = (form.modignoreeccon != null && form.modignoreeccon.checked) ? 1 : 0;\n");
  // CacheOn and AutoVerify are always sent as 0; only the ECC box is read, and it defaults to 0
  // when absent.
  out.append(
         "  document.location.replace(\"/page2_2.html?ModifyUnit=\" + encodeURIComponent(whichunitchecked) + "
         "\"&ModifyDrives=\" + list + \"&ModifyType=\" + encodeURIComponent(type) + \"&ModifyStripe=\" + "
         "encodeURIComponent(stripe) + \"&ModifyDperS=\" + encodeURIComponent(dpers) + "
         "\"&CacheOn=0&AutoVerify=0&IgnoreECC=\" + encodeURIComponent(ecc) + ")
      .append(kControllerAndSort)
      .append(");\n}\n");
  return 0;
}
