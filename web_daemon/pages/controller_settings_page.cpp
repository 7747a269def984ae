// The controller settings page ("/page2_0.html"): background task rates,
// unit policies, unit names, the other controller settings and, for the
// newer family, the firmware upload form with its compatibility pop-up; and
// the script functions that send the page's changes.
#include <cstdio>
#include <cstring>
#include <string>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Builds the HTML and JavaScript of one controller's settings page. buildPage2_0 writes the head
// and a script block of JsGenerator functions, each of which turns a user change into a reload of
// "/page2_0.html" with query parameters followed by kControllerKey. It then checks the controller
// index, emits set_cache for the chosen snapshot and hands the body to SettingsWriter, whose
// methods append tables in a fixed order: the rates, then either the per-unit write cache table
// (family 3 or lower) or the policies, unit names, other settings and firmware form. Every unit
// loop skips units of kDiskType and writes a red no-units row when nothing is left.
constexpr int32_t kDiskType = 12;
constexpr int32_t kSpareType = 13;
constexpr int32_t kMigratingType = 32;

// Returns 0 when the unit array is null, the count equals kUnusableUnitCount or the count exceeds
// 128, so every loop over c.units runs zero times rather than reading a null or oversized array.
// Loops call it on each pass and re-check the same snapshot.
uint32_t listedUnits(const ControllerSnapshot& c) {
  if (c.units == nullptr || c.unitList.count == kUnusableUnitCount || c.unitList.count > 128) return 0;
  return c.unitList.count;
}

// Decides whether the policies table gets an ECC checkbox or "--": the six types hasFennix
// accepts, plus kMigratingType.
bool hasOverwriteEcc(int32_t type) {
  return type == 1 || type == 2 || type == 5 || type == 6 || type == 7 || type == 8 || type == kMigratingType;
}
// The same six types without kMigratingType; policies also requires newFirmwareFeatures == 1
// before it shows the select.
bool hasFennix(int32_t type) { return type == 1 || type == 2 || type == 5 || type == 6 || type == 7 || type == 8; }

// The start of a script function that loads one URL of the settings page.
void loadFunction(StringBuilder& out, const char* signature, const char* url) {
  // The signature becomes the function head. The url is a script expression, not a literal, so
  // callers pass their own escaped quotes and encodeURIComponent calls.
  out.append("function ").append(signature).append("\n{\n");
  // kControllerKey is appended as raw script text after " + ", so it must itself be a valid script
  // expression. location.replace swaps the current history entry instead of adding one.
  out.append("  document.location.replace(").append(url).append(" + ").append(kControllerKey).append(");\n}\n");
}

}  // namespace

// ---- script functions ----

int JsGenerator::change_rebuild_rate(StringBuilder& out) {
  // For example, change_rebuild_rate(3) loads "/page2_0.html?ChangeRebuildRate=3" followed by the
  // controller key.
  loadFunction(out, "change_rebuild_rate(rate)", "\"/page2_0.html?ChangeRebuildRate=\" + encodeURIComponent(rate)");
  return 0;
}

int JsGenerator::change_verify_rate(StringBuilder& out) {
  loadFunction(out, "change_verify_rate(rate)", "\"/page2_0.html?ChangeVerifyRate=\" + encodeURIComponent(rate)");
  return 0;
}

int JsGenerator::set_auto_verify(StringBuilder& out) {
  // Both arguments are encoded, so set_auto_verify(2, 0) requests "SetAutoVerifyUnit=2&Enable=0".
  loadFunction(
      out, "set_auto_verify(unit, enable)",
      "\"/page2_0.html?SetAutoVerifyUnit=\" + encodeURIComponent(unit) + \"&Enable=\" + encodeURIComponent(enable)");
  return 0;
}

int JsGenerator::set_ecc(StringBuilder& out) {
  loadFunction(out, "set_ecc(unit, enable)",
               "\"/page2_0.html?SetECCUnit=\" + encodeURIComponent(unit) + \"&Enable=\" + encodeURIComponent(enable)");
  return 0;
}

int JsGenerator::set_queuing(StringBuilder& out) {
  loadFunction(out, "set_queuing(unit, enable)",
               "\"/page2_0.html?SetQueuing=\" + encodeURIComponent(unit) + \"&Enable=\" + encodeURIComponent(enable)");
  return 0;
}

// The body depends on the snapshot's family and battery unit, so buildPage2_0 emits it only after
// it has validated the controller index, in a separate script block.
int JsGenerator::set_cache(StringBuilder& out, const ControllerSnapshot& controller) {
  out.append("function set_cache(unit, type, enable, checkbox)\n{\n");
  // Without a battery backup unit a write cache loses its data at a power
  // failure: the newer family asks before enabling one.
  if (controller.family > 3 && (controller.bbu == nullptr || controller.bbu->present == 0)) {
    // Only enabling the write cache (type 1, enable 1) asks for confirmation; disabling it or
    // changing the read cache goes straight through.
    out.append("  if (type == 1 && enable == 1) {\n");
    out.append("    if (!confirm(\"");
    append_script_string(out, text(19, 285));
    // On cancel, the checkbox passed from the policies table is unchecked again, so the page
    // doesn't show a cache that was never requested. The writeCache radio calls pass no checkbox,
    // and the test skips it.
    out.append("\")) {\n      if (checkbox) checkbox.checked = false;\n      return;\n    }\n  }\n");
  }
  // tail starts with the encoded unit, because the parameter name in front of it differs between
  // the two branches below.
  out.append("  var tail = encodeURIComponent(unit) + \"&SetCacheEnable=\" + encodeURIComponent(enable) + ")
      .append(kControllerKey)
      .append(";\n");
  // A type other than 0 or 1 builds tail but loads nothing.
  out.append("  if (type == 0)\n");
  out.append("    document.location.replace(\"/page2_0.html?SetReadCacheUnit=\" + tail);\n");
  out.append("  else if (type == 1)\n");
  out.append("    document.location.replace(\"/page2_0.html?SetWriteCacheUnit=\" + tail);\n}\n");
  return 0;
}

int JsGenerator::set_pellow(StringBuilder& out) {
  out.append("function set_pellow(unit, value)\n{\n");
  // Only value 2 asks. Cancelling reloads the page, so the select shows the stored mode again
  // instead of the one just picked.
  out.append("  if (value == 2 && !confirm(\"");
  append_script_string(out, text(19, 406));
  out.append("\")) {\n    document.location.reload();\n    return;\n  }\n");
  out.append(
         "  document.location.replace(\"/page2_0.html?PelLow=\" + encodeURIComponent(unit) + \"&Value=\" + "
         "encodeURIComponent(value) + ")
      .append(kControllerKey)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::set_fennix(StringBuilder& out) {
  out.append("function set_fennix(unit, value)\n{\n");
  // Choosing policy 0 asks with two texts joined by two spaces inside the same script string.
  out.append("  if (value == 0 && !confirm(\"");
  append_script_string(out, text(19, 536));
  out.append("  ");
  append_script_string(out, text(19, 537));
  out.append("\")) {\n    document.location.reload();\n    return;\n  }\n");
  out.append(
         "  document.location.replace(\"/page2_0.html?Fennix=\" + encodeURIComponent(unit) + \"&Value=\" + "
         "encodeURIComponent(value) + ")
      .append(kControllerKey)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::set_fennix_create(StringBuilder& out) {
  // Only shows the warning for value 0; it sends no request.
  out.append("function set_fennix_create(value)\n{\n");
  out.append("  if (value == 0) alert(\"");
  append_script_string(out, text(19, 536));
  out.append("\");\n}\n");
  return 0;
}

int JsGenerator::set_auto_rebuild(StringBuilder& out) {
  loadFunction(out, "set_auto_rebuild(on)", "\"/page2_0.html?AutoRebuild=\" + encodeURIComponent(on)");
  return 0;
}

int JsGenerator::set_multi_lun(StringBuilder& out) {
  loadFunction(out, "set_multi_lun(on)", "\"/page2_0.html?MultiLun=\" + encodeURIComponent(on)");
  return 0;
}

int JsGenerator::change_c_sata_link_speed(StringBuilder& out) {
  loadFunction(out, "change_c_sata_link_speed(speed)",
               "\"/page2_0.html?ChangeSATALinkSpeed=\" + encodeURIComponent(speed)");
  return 0;
}

int JsGenerator::change_c_sas_link_speed(StringBuilder& out) {
  loadFunction(out, "change_c_sas_link_speed(speed)",
               "\"/page2_0.html?ChangeSASLinkSpeed=\" + encodeURIComponent(speed)");
  return 0;
}

int JsGenerator::validate_carvesize(StringBuilder& out) {
  out.append("function validate_carvesize(sizeInGB)\n{\n");
  // For example "2048" passes, while "512", "40000" and "abc" fail. The range comparisons work on
  // the raw string coerced to a number.
  out.append("  if (isNaN(parseInt(sizeInGB, 10)) || sizeInGB < 1024 || sizeInGB > 32768) return false;\n");
  out.append("  return true;\n}\n");
  return 0;
}

int JsGenerator::changecarvesize(StringBuilder& out) {
  out.append("function changecarvesize()\n{\n");
  // Reads the carvesize field of the form named ss, which otherSettings writes.
  out.append("  var size = document.ss.carvesize.value;\n");
  out.append("  if (!validate_carvesize(size)) {\n    alert(\"");
  append_script_string(out, text(19, 413));
  // The alert ends with " 1024 .. 32768", the same range the validator accepts.
  out.append(" \" + 1024 + \" .. \" + 32768);\n    return;\n  }\n");
  out.append("  document.location.replace(\"/page2_0.html?CarveSize=\" + encodeURIComponent(size) + ")
      .append(kControllerKey)
      .append(");\n}\n");
  return 0;
}

int JsGenerator::changeunitnames(StringBuilder& out) {
  out.append("function changeunitnames()\n{\n");
  // Reads the form written by unitNames.
  out.append("  var form = document.unitnamechange;\n");
  out.append("  var names = \"\";\n  var nums = \"\";\n  var bad = \"\";\n  var count = 0;\n");
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var field = form.elements[i];\n");
  // Only text inputs whose name starts with "unitname" are counted, so the hidden "dummy" input
  // and the buttons are skipped.
  out.append("    if (field.type != \"text\" || field.name.indexOf(\"unitname\") != 0) continue;\n");
  // The unit number is the text after the eight-letter prefix: "unitname7" gives "7" and
  // "unitname12" gives "12".
  out.append("    var num = field.name.substring(8, 10);\n");
  // Every invalid field is collected, so a single alert lists all of them, for example "3,5".
  // validate_name is emitted separately by buildPage2_0.
  out.append("    if (!validate_name(field.value)) bad = (bad == \"\") ? num : bad + \",\" + num;\n");
  out.append("    var name = encodeURIComponent(field.value);\n");
  // names and nums are parallel comma-separated lists. Encoding each name first turns a comma
  // inside a name into %2C, so the name can't split the list.
  out.append("    names = (count == 0) ? name : names + \",\" + name;\n");
  out.append("    nums = (count == 0) ? encodeURIComponent(num) : nums + \",\" + encodeURIComponent(num);\n");
  out.append("    count++;\n  }\n");
  out.append("  if (bad != \"\") {\n    alert(\"");
  append_script_string(out, text(19, 395));
  out.append("\" + bad);\n    return;\n  }\n");
  out.append("  if (count == 0) {\n    alert(\"");
  append_script_string(out, text(19, 385));
  out.append("\");\n    return;\n  }\n");
  // One request carries all names, and it is sent only when no field was invalid and at least one
  // field exists.
  out.append("  document.location.replace(\"/page2_0.html?UnitNames=\" + names + \"&UnitNums=\" + nums + ")
      .append(kControllerKey)
      .append(");\n}\n");
  return 0;
}

namespace {

// Writes the tables of the settings page of one controller.
struct SettingsWriter {
  // All four members are references borrowed from buildPage2_0, so a writer must not outlive that
  // call's output, generator, page or snapshot.
  StringBuilder& out;
  const JsGenerator& js;
  HtmlPage& page;
  const ControllerSnapshot& c;

  // Every text on this page is looked up in group 19 by its id.
  const char* ui(uint32_t id) const { return js.text(19, id); }

  // " (Controller ID n)" after a table title.
  void titleRow(uint32_t title, int32_t columns) {
    // With controller number 0, titleRow(174, 2) writes text 174, " (", text 3, " 0)" in one cell
    // that spans both columns.
    out.append("<tr><td colspan=\"").appendInt(columns).append("\" class=\"tabletitle12\">").append(ui(title))
        .append(" (").append(ui(3)).append(" ").appendInt(c.number).append(")</td></tr>\n");
  }
  void label(const char* text, const char* width = "200") {
    out.append("<td width=\"").append(width).append("\" class=\"tabledata\">").append(text).append("</td>");
  }
  // A null width leaves the cell without a width attribute.
  void noUnitsRow(int32_t columns, const char* width) {
    out.append("<tr><td colspan=\"").appendInt(columns).append("\"");
    if (width != nullptr) out.append(" width=\"").append(width).append("\"");
    out.append(" class=\"tabledata\"><b><font color=\"#FF0000\">").append(ui(9)).append("</font></b></td></tr>\n");
  }

  // The unit's link and its type in square brackets.
  void unitCell(const UnitSnapshot& u) {
    // A migrating unit shows "source > destination" from its first two subunits. The guard
    // requires non-null subunits and a count from 2 to 128; otherwise the unit's own type name is
    // shown.
    std::string type;
    if (u.type == kMigratingType && u.subunits != nullptr && u.subunitList.count >= 2 && u.subunitList.count <= 128) {
      // Zero-initialised, so each buffer starts as an empty terminated string.
      char source[64] = {}, destination[64] = {};
      page.unitTypeName(u.subunits[0].type, source);
      page.unitTypeName(u.subunits[1].type, destination);
      type = std::string(source) + " > " + destination;
    } else {
      char name[64] = {};
      page.unitTypeName(u.type, name);
      type = name;
    }
    // The link calls goto_unit, which buildPage2_0 emits in the head, with the unit number.
    out.append("<td width=\"200\" class=\"tabledata\"><a href=\"javascript:goto_unit(").appendInt(u.number)
        .append(")\"><font color=\"#0000FF\"><u><b>").append(ui(13)).append(" ").appendInt(u.number)
        .append("</b></u></font></a> [").append(type.c_str()).append("]</td>");
  }

  // A pair of radio buttons: the current state is checked and does nothing,
  // the other one calls its function with 1 (enable) or 0 (disable).
  void switchPair(const char* name, bool on, const std::string& enableCall, const std::string& disableCall) {
    // The checked button has no onClick, so clicking the current state sends nothing. Both buttons
    // share one name, so only one of them can be checked.
    out.append("<input type=\"radio\" name=\"").append(name).append("\"");
    if (on)
      out.append(" checked");
    else
      out.append(" onClick=\"").append(enableCall.c_str()).append("\"");
    out.append(">").append(ui(183)).append("&nbsp;&nbsp;");
    out.append("<input type=\"radio\" name=\"").append(name).append("\"");
    if (!on)
      out.append(" checked");
    else
      out.append(" onClick=\"").append(disableCall.c_str()).append("\"");
    out.append(">").append(ui(184));
  }

  // Buttons run from 5 down to 1, and the one equal to current is checked; a current outside 1..5
  // leaves none checked.
  void rateButtons(const char* function, int32_t current) {
    for (int32_t rate = 5; rate >= 1; --rate) {
      out.append("<input type=\"radio\" name=\"rate\" value=\"").appendInt(rate).append("\" onClick=\"")
          .append(function).append("(").appendInt(rate).append(")\"");
      if (rate == current) out.append(" checked");
      out.append(">");
    }
  }

  void rates() {
    // Families above 3 get other label texts and an extra verify-rate row.
    const bool newer = c.family > 3;
    out.append("<table border=\"0\">\n");
    titleRow(174, 2);
    out.append("<tr>");
    label(ui(newer ? 176 : 175));
    out.append("<td width=\"530\" class=\"tabledata\"><form name=\"rebuildrate\" style=\"margin: 0\">")
        .append(ui(newer ? 307 : 306)).append(" ");
    rateButtons("change_rebuild_rate", c.rebuildRate);
    out.append(" ").append(ui(309)).append("</form></td></tr>\n");
    if (newer) {
      out.append("<tr>");
      label(ui(177));
      out.append("<td width=\"500\" class=\"tabledata\"><form name=\"verifyrate\" style=\"margin: 0\">")
          .append(ui(308)).append(" ");
      rateButtons("change_verify_rate", c.verifyRate);
      out.append(" ").append(ui(309)).append("</form></td></tr>\n");
    }
    out.append("</table>\n<br>\n");
  }

  // Older series: one pair of radio buttons per unit.
  void writeCache() {
    // buildPage2_0 uses this table only for family 3 or lower; newer families get policies
    // instead.
    out.append("<form name=\"ucache\">\n<table border=\"0\">\n");
    titleRow(178, 2);
    int32_t rows = 0;
    for (uint32_t i = 0; i < listedUnits(c); ++i) {
      const UnitSnapshot& u = c.units[i];
      // Disks are skipped entirely. Spares get a row with "--", because they have no cache to
      // switch.
      if (u.type == kDiskType) continue;
      ++rows;
      out.append("<tr>");
      unitCell(u);
      out.append("<td width=\"530\" class=\"tabledata\">");
      if (u.type == kSpareType) {
        out.append("--");
      } else {
        // cacheStates is indexed by the position i shared with units, not by the unit number. A
        // null array reads as off.
        const bool on = c.cacheStates != nullptr && c.cacheStates[i].writeCache != 0;
        const std::string n = std::to_string(u.number);
        const std::string name = "cache" + n;
        // For unit 4 with the cache off, the enable button calls set_cache(4, 1, 1) and passes no
        // checkbox.
        switchPair(name.c_str(), on, "set_cache(" + n + ", 1, 1)", "set_cache(" + n + ", 1, 0)");
      }
      out.append("</td></tr>\n");
    }
    // rows counts only the units shown after disks are skipped.
    if (rows == 0) noUnitsRow(2, nullptr);
    out.append("</table>\n</form>\n");
  }

  void checkBox(bool checked, const std::string& call) {
    out.append("<input type=\"checkbox\"");
    if (checked) out.append(" checked");
    out.append(" onClick=\"").append(call.c_str()).append("\">");
  }

  void policies() {
    // Family 4 gets blank headers for the last three columns and empty cells for queuing and the
    // pellow select.
    const bool family4 = c.family == 4;
    out.append("<form name=\"upolicy\">\n<table border=\"0\">\n");
    titleRow(182, 7);
    out.append("<tr><td width=\"200\" class=\"tabledata\"></td>");
    out.append("<td width=\"85\" class=\"tabledatacenter\"><b>").append(ui(179))
        .append("<br><font style=\"font-size: 8pt;\">").append(ui(531)).append("</font></b></td>");
    out.append("<td width=\"85\" class=\"tabledatacenter\"><b>").append(ui(180)).append("</b></td>");
    out.append("<td width=\"100\" class=\"tabledatacenter\"><b>").append(ui(181)).append("</b></td>");
    if (family4) {
      out.append("<td width=\"60\" class=\"tabledatacenter\"></td><td width=\"115\" class=\"tabledatacenter\"></td>");
      out.append("<td width=\"80\" class=\"tabledatacenter\"></td>");
    } else {
      out.append("<td width=\"70\" class=\"tabledatacenter\"><b>Queuing</b></td>");
      out.append("<td width=\"115\" class=\"tabledatacenter\"><b>").append(ui(530)).append("</b></td>");
      out.append("<td width=\"80\" class=\"tabledatacenter\"><b>").append(ui(532)).append("</b></td>");
    }
    out.append("</tr>\n");

    int32_t rows = 0;
    for (uint32_t i = 0; i < listedUnits(c); ++i) {
      const UnitSnapshot& u = c.units[i];
      if (u.type == kDiskType) continue;
      ++rows;
      const bool spare = u.type == kSpareType;
      const std::string n = std::to_string(u.number);
      // Gives the value to send, "0" when the flag is set and "1" when it is clear, so each click
      // requests the opposite of the stored state.
      auto flip = [](uint8_t flag) { return flag != 0 ? std::string("0") : std::string("1"); };
      out.append("<tr>");
      unitCell(u);

      out.append("<td class=\"tabledatacenter\">");
      if (spare) {
        out.append("--");
      } else {
        const bool on = c.cacheStates != nullptr && c.cacheStates[i].writeCache != 0;
        // Passes this so set_cache can uncheck the box on cancel. For unit 2 with the cache on,
        // the call is set_cache(2, 1, 0, this).
        checkBox(on, "set_cache(" + n + ", 1, " + (on ? "0" : "1") + ", this)");
      }
      out.append("</td><td class=\"tabledatacenter\">");
      checkBox(u.autoVerify != 0, "set_auto_verify(" + n + ", " + flip(u.autoVerify) + ")");
      out.append("</td><td class=\"tabledatacenter\">");
      if (hasOverwriteEcc(u.type))
        checkBox(u.ignoreEcc != 0, "set_ecc(" + n + ", " + flip(u.ignoreEcc) + ")");
      else
        out.append("--");
      out.append("</td><td class=\"tabledatacenter\">");
      if (spare)
        out.append("--");
      else if (!family4)
        checkBox(u.queuePolicy != 0, "set_queuing(" + n + "," + flip(u.queuePolicy) + ")");
      out.append("</td><td class=\"tabledatacenter\">");
      if (spare) {
        out.append("--");
      } else if (!family4) {
        out.append("<select name=\"pellow\" onChange=\"set_pellow(").append(n.c_str())
            .append(", this.options[this.selectedIndex].value)\">");
        const uint32_t names[] = {403, 404, 405};
        // Option values 0 to 2 are sent as the mode; set_pellow asks for confirmation only on 2.
        // The option matching pellowMode is selected.
        for (int32_t mode = 0; mode <= 2; ++mode) {
          out.append("<option value=\"").appendInt(mode).append("\"");
          if (u.pellowMode == mode) out.append(" selected");
          out.append(">").append(ui(names[mode])).append("</option>");
        }
        out.append("</select>");
      }
      out.append("</td><td class=\"tabledatacenter\">");
      // Needs a type accepted by hasFennix and newFirmwareFeatures == 1; any other unit shows
      // "--".
      if (hasFennix(u.type) && c.newFirmwareFeatures == 1) {
        out.append("<select name=\"fennix\" onChange=\"set_fennix(").append(n.c_str())
            .append(", this.options[this.selectedIndex].value)\"");
        // A unit whose policy is 0 gets a disabled select, so the policy can't be changed from
        // this row.
        if (u.fennixPolicy == 0) out.append(" disabled");
        out.append(">");
        const struct {
          int32_t policy;
          uint32_t name;
        } options[] = {{3, 533}, {1, 534}, {0, 535}};
        for (const auto& o : options) {
          out.append("<option value=\"").appendInt(o.policy).append("\"");
          if (u.fennixPolicy == o.policy) out.append(" selected");
          out.append(">").append(ui(o.name)).append("</option>");
        }
        out.append("</select>");
      } else {
        out.append("--");
      }
      out.append("</td></tr>\n");
    }
    if (rows == 0) noUnitsRow(6, "750");
    out.append("</table>\n</form>\n");
  }

  void unitNames() {
    out.append("<form name=\"unitnamechange\">\n<table border=\"0\">\n");
    titleRow(382, 2);
    int32_t rows = 0;
    for (uint32_t i = 0; i < listedUnits(c); ++i) {
      const UnitSnapshot& u = c.units[i];
      if (u.type == kDiskType) continue;
      ++rows;
      out.append("<tr>");
      unitCell(u);
      // The field name unitname<number> is what changeunitnames parses back. The current name goes
      // through html_field before it is placed in the value attribute.
      out.append("<td width=\"530\" class=\"tabledata\"><input type=\"text\" name=\"unitname")
          .appendInt(u.number)
          .append("\" maxlength=\"20\" value=\"")
          .append(html_field(u.name).c_str())
          .append("\"></td></tr>\n");
    }
    // The save and reset buttons appear only when at least one name field exists. Reset restores
    // the names as they were loaded.
    if (rows > 0) {
      out.append("<tr><td class=\"tabledata\"><span style=\"visibility: hidden\"><input type=\"text\" name=\"dummy\" "
                 "size=\"1\"></span></td><td class=\"tabledata\"><input type=\"button\" value=\"")
          .append(ui(383)).append("\" onClick=\"changeunitnames()\"> <input type=\"reset\" value=\"").append(ui(384))
          .append("\"></td></tr>\n");
    } else {
      noUnitsRow(2, nullptr);
    }
    out.append("</table>\n</form>\n");
  }

  void valueRow(const char* name, const std::string& value) {
    out.append("<tr>");
    label(name);
    out.append("<td width=\"530\" class=\"tabledata\">").append(value.c_str()).append("</td></tr>\n");
  }

  void otherSettings() {
    out.append("<form name=\"ss\">\n<table border=\"0\">\n");
    titleRow(185, 2);
    // Families above 4 also get the auto-rebuild switch and the carve size field; the multi-LUN
    // switch is shown for every family that reaches this table.
    if (c.family > 4) {
      out.append("<tr>");
      label(ui(402));
      out.append("<td width=\"530\" class=\"tabledata\">");
      switchPair("autorebuild", c.autoRebuildPolicy != 0, "set_auto_rebuild(1)", "set_auto_rebuild(0)");
      out.append("</td></tr>\n");
    }
    out.append("<tr>");
    label(ui(388));
    out.append("<td width=\"530\" class=\"tabledata\">");
    switchPair("multilun", c.multiLunPolicy != 0, "set_multi_lun(1)", "set_multi_lun(0)");
    out.append("</td></tr>\n");
    if (c.family > 4) {
      char size[32] = {};
      // A carve size of 2048 is written as "2048 ", and changecarvesize reads it back unchanged.
      std::snprintf(size, sizeof size, "%d ", static_cast<int>(c.carveSize));
      out.append("<tr>");
      label(ui(415));
      out.append("<td width=\"530\" class=\"tabledata\"><input type=\"text\" name=\"carvesize\" maxlength=\"20\" value=\"")
          .append(size).append("\"> <input type=\"button\" value=\"").append(ui(412))
          .append("\" onClick=\"changecarvesize()\"></td></tr>\n");
    }
    valueRow(ui(187), std::to_string(c.spinupsAllowed));
    valueRow(ui(188), std::to_string(c.staggerTime) + " " + ui(365));
    valueRow(ui(189), ui(c.exportJbodPolicy != 0 ? 362 : 363));
    if (c.family > 6) {
      // A phy count above 128 is shown as 0.
      const uint32_t phys = c.phyList.count <= 128 ? c.phyList.count : 0;
      out.append("<tr>");
      label((std::string(ui(512)) + " " + ui(503)).c_str());
      // The count links to goto_physummary(-1).
      out.append("<td width=\"100\" class=\"tabledata\"><a href=\"javascript:goto_physummary(-1)\"><font "
                 "color=\"#0000FF\"><u><b>")
          .appendInt(static_cast<int32_t>(phys)).append("</b></u></font></a></td></tr>\n");
    }
    // Only family 4 shows the cache-on-degrade setting.
    if (c.family == 4) valueRow(ui(190), ui(c.disableCacheOnDegrade != 0 ? 362 : 363));
    out.append("</table>\n</form>\n");
  }

  // The upload form and the compatibility pop-up of an examined image.
  void firmware(int32_t level, int32_t checkResult, const char* fileName) {
    out.append("<br>\n<table border=\"0\">\n<tr><td>\n");
    // The form posts to /fwcheck.html with c set to the snapshot's listIndex, not to the page's
    // controllerIndex.
    out.append("<form name=\"fwcheck\" enctype=\"multipart/form-data\" method=\"POST\" action=\"/fwcheck.html?c=")
        .appendInt(c.listIndex).append("\">\n<table border=\"0\">\n");
    out.append("<tr><td colspan=\"2\" class=\"tabletitle12\">").append(ui(370)).append("</td></tr>\n");
    out.append("<tr>");
    label(ui(371));
    out.append("<td width=\"530\" class=\"tabledata\"><input type=\"file\" name=\"fwimagefile\" size=\"40\" value=\"");
    if (fileName != nullptr) out.append(html_text(fileName).c_str());
    out.append("\"></td></tr>\n");
    out.append("<tr><td class=\"tabledata\"></td><td class=\"tabledata\"><input type=\"button\" value=\"")
        .append(ui(372)).append("\"");
    // Only level 2 gets a working check button; at any other level the button is disabled.
    if (level == 2)
      out.append(" onClick=\"submit_fwcheck()\"");
    else
      out.append(" disabled");
    out.append("></td></tr>\n</table>\n</form>\n</td></tr>\n</table>\n");

    // A nonzero checkResult shows the pop-up on top at z-index 20; zero hides it at z-index -1.
    const bool shown = checkResult != 0;
    out.append("<div id=\"fwcheckpopup\" style=\"position: absolute; left: 30px; top: 20px; visibility: ")
        .append(shown ? "visible" : "hidden").append("; z-index: ").append(shown ? "20" : "-1").append(";\">\n");
    out.append("<form name=\"fwcheckpopform\">\n");
    out.append("<table border=\"5\" style=\"border-style: outset; border-color: #E0A000; background-color: #FFFFFF;\">\n");
    out.append("<tr><td colspan=\"2\" class=\"tabletitle12\">").append(ui(450)).append("</td></tr>\n");
    const FirmwareCompatibility& f = c.compatibility;
    const struct {
      uint32_t first, second;
      std::string value;
    } versions[] = {
        {451, 159, html_field(f.imageFirmwareVersion)},
        {452, 159, html_field(f.currentFirmwareVersion)},
        {452, 453, html_field(f.apiVersion)},
        {452, 160, html_field(f.driverVersion)},
    };
    for (const auto& v : versions) {
      out.append("<tr><td width=\"200\" class=\"tabledata\">").append(ui(v.first)).append(" ").append(ui(v.second))
          .append("</td><td width=\"280\" class=\"tabledata\">").append(v.value.c_str()).append("</td></tr>\n");
    }
    out.append("<tr><td colspan=\"2\" class=\"tabledata\">&nbsp;</td></tr>\n");

    struct Finding {
      const char* colour;  // null: the text's own colour
      uint32_t text;
      uint32_t recommendation;  // 0: none
    };
    // Result 0, and any value not in the switch, shows text 449 with no colour and no
    // recommendation.
    Finding finding{nullptr, 449, 0};
    switch (checkResult) {
      case 1: finding = {"#FF0000", 448, 459}; break;
      case 2: finding = {nullptr, 443, 454}; break;
      case 3: finding = {nullptr, 444, 455}; break;
      case 4: finding = {"#FF0000", 445, 456}; break;
      case 5: finding = {"#E0A000", 446, 457}; break;
      case 6: finding = {"#FF0000", 447, 458}; break;
      // Result 7 reuses text 444 from result 3 with recommendation 454 from result 2, and appends
      // text 499 below it.
      case 7: finding = {nullptr, 444, 454}; break;
      default: break;
    }
    out.append("<tr><td colspan=\"2\" class=\"tabledata\"><b>");
    if (finding.colour != nullptr) out.append("<font color=\"").append(finding.colour).append("\">");
    out.append(ui(finding.text));
    if (checkResult == 7) out.append("<br>").append(ui(499));
    if (finding.colour != nullptr) out.append("</font>");
    out.append("</b>");
    // The recommendation line starts with text 461 and follows the finding in bold 10pt.
    if (finding.recommendation != 0)
      out.append("<br><font style=\"font-size: 10pt; font-weight: bold;\">").append(ui(461))
          .append(ui(finding.recommendation)).append("</font>");
    out.append("</td></tr>\n");
    out.append("<tr><td colspan=\"2\" class=\"tabledatacenter\"><hr>");
    // The upgrade button appears only for results 2 to 7 and passes the result to submit_upgrade;
    // result 1 offers only cancel.
    if (checkResult >= 2 && checkResult <= 7)
      out.append("<input type=\"button\" value=\"").append(ui(460)).append("\" onClick=\"submit_upgrade(")
          .appendInt(checkResult).append(")\"> ");
    out.append("<input type=\"button\" value=\"").append(ui(234)).append("\" onClick=\"cancel_upgrade()\">");
    out.append("</td></tr>\n</table>\n</form>\n</div>\n");
  }
};

}  // namespace

// ---- the page ----

int HtmlPage::buildPage2_0(int32_t controllerIndex, int32_t /*unitIndex*/, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots, int32_t checkResult, const char* fileName) {
  // The head and the generic script functions are written before the index is checked, so even the
  // error page gets init and the other functions.
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  // Null settings give 0. For example, a refresh of 2 passes 120000 to init.
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 144), "Controller Settings", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->goto_unit(text_);
  scripts_->change_rebuild_rate(text_);
  scripts_->change_verify_rate(text_);
  scripts_->set_auto_verify(text_);
  scripts_->set_ecc(text_);
  scripts_->set_queuing(text_);
  scripts_->validate_name(text_);
  scripts_->changeunitnames(text_);
  scripts_->set_auto_rebuild(text_);
  scripts_->set_multi_lun(text_);
  scripts_->change_c_sata_link_speed(text_);
  scripts_->change_c_sas_link_speed(text_);
  scripts_->goto_physummary(text_);
  scripts_->submit_upgrade(text_);
  scripts_->cancel_upgrade(text_);
  scripts_->submit_fwcheck(text_);
  scripts_->show_fwcheckpopup(text_);
  scripts_->set_pellow(text_);
  scripts_->set_fennix(text_);
  scripts_->validate_carvesize(text_);
  scripts_->changecarvesize(text_);
  // Global state for the pop-up script functions, starting at 0.
  text_.append("var fwcheckpopupopen = 0;\n");
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");

  // Rejects a negative index, a null list or snapshot array, a list count outside 1..16, or an
  // index past the count; with a count of 3, only indexes 0 to 2 are accepted.
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 ||
                    list->count > 16 || controllerIndex >= static_cast<int32_t>(list->count);
  if (none) {
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
    writeFooter(true);
    text_.append("</body>\n</html>\n");
    return 0;
  }
  const ControllerSnapshot& c = snapshots[controllerIndex];
  text_.append("<script language=\"Javascript\">\n");
  scripts_->set_cache(text_, c);
  text_.append("</script>\n");
  // A family of -1 gets writeUnreadableController instead of any settings table.
  if (c.family == -1) {
    writeUnreadableController(c);
    writeFooter(true);
    text_.append("</body>\n</html>\n");
    return 0;
  }

  SettingsWriter w{text_, *scripts_, *this, c};
  w.rates();
  // The rates table always comes first. Family 3 or lower then gets only the per-unit write cache
  // radios; newer families get the four remaining sections in this order.
  if (c.family <= 3) {
    w.writeCache();
  } else {
    w.policies();
    w.unitNames();
    w.otherSettings();
    // level_ decides whether the upload's check button is active.
    w.firmware(level_, checkResult, fileName);
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}
