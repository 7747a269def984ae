// The scheduling page ("/page2_1.html"): one of the three schedules of the
// selected controller (rebuild/migrate, verify or self-test tasks) with the
// controls that change it, and the script functions that send the changes.
#include <string>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// slotRows reads scheduleTasks[0] to [6] directly, so the snapshot must hold at least seven slots.
constexpr int kSlots = 7;
// A start above this minute of the week marks a slot without that task.
constexpr uint16_t kLastStart = 10065;

// For example, a start of 10065 counts as present and 10066 does not.
bool present(uint16_t start) { return start <= kLastStart; }

// A schedule state other than 0 and 2 means that the schedule is followed.
bool followed(uint8_t state) { return state != 0 && state != 2; }

// Picks which of the three start/duration pairs of a slot a helper reads.
enum class Kind { kRebuild, kVerify, kSelftest };

uint16_t startOf(const ScheduleSlot& s, Kind kind) {
  return kind == Kind::kRebuild ? s.rebuildStart : kind == Kind::kVerify ? s.verifyStart : s.selftestStart;
}
// Self-test slots have no duration. They return 0 here, and their tables have no duration column.
uint16_t durationOf(const ScheduleSlot& s, Kind kind) {
  return kind == Kind::kRebuild ? s.rebuildDuration : kind == Kind::kVerify ? s.verifyDuration : 0;
}

// Walks the whole scheduleTasks array, not just the first kSlots entries, and counts the slots
// whose start for that kind is present.
int taskCount(const ControllerSnapshot& c, Kind kind) {
  int n = 0;
  for (const ScheduleSlot& s : c.scheduleTasks) n += present(startOf(s, kind)) ? 1 : 0;
  return n;
}

// Writes the tables of one schedule.
struct ScheduleWriter {
  // out receives the markup, js supplies the localized texts, c is the controller shown, and
  // german switches timeOfDay to the 24-hour clock.
  StringBuilder& out;
  const JsGenerator& js;
  const ControllerSnapshot& c;
  bool german;

  // Every text this writer uses comes from table 19.
  const char* ui(uint32_t id) const { return js.text(19, id); }
  // A day outside 0 to 6 gives an empty label. The largest present start, 10065, gives day 10065 /
  // 1440 = 6.
  const char* weekday(int day) const { return day >= 0 && day < 7 ? ui(310 + static_cast<uint32_t>(day)) : ""; }

  // The time of day of an hour: 24-hour "14:00" in German, else "2:00pm".
  std::string timeOfDay(int hour) const {
    if (german) return std::to_string(hour) + ":00";
    // In the 12-hour form, 0 gives "12:00am", 12 gives "12:00pm" and 14 gives "2:00pm".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return std::to_string(twelve) + ":00" + (hour <= 11 ? "am" : "pm");
  }

  void title(uint32_t id) {
    out.append("<tr><td colspan=\"4\" class=\"tabletitle14\">").append(ui(id)).append(" (").append(ui(3)).append(" ")
        .appendInt(c.number).append(")</td></tr>\n");
  }

  void headerRow(bool selftest) {
    // There are four columns. The self-test table puts texts 211/212 in the fourth column, where
    // the task check boxes go, instead of the duration texts 207/208.
    out.append("<tr><td width=\"35\" class=\"tableheader\"></td><td width=\"100\" class=\"tableheader\">").append(ui(205))
        .append("</td><td width=\"100\" class=\"tableheader\">").append(ui(206)).append("</td>");
    out.append("<td width=\"300\" class=\"tableheader\">").append(ui(selftest ? 211 : 207)).append(" (")
        .append(ui(selftest ? 212 : 208)).append(")</td></tr>\n");
  }

  // A list box of options first..last, the option `selected` marked (none
  // when it is outside), labelled by `name`.
  template <typename Name>
  void listBox(const char* field, int first, int last, int selected, const char* extra, Name name) {
    // Each option's value is its integer and its label is name(i). Callers pass -1 to leave every
    // option unmarked.
    out.append("<select name=\"").append(field).append("\"").append(extra).append(">");
    for (int i = first; i <= last; ++i) {
      out.append("<option value=\"").appendInt(i).append("\"");
      if (i == selected) out.append(" selected");
      out.append(">").append(name(i).c_str()).append("</option>");
    }
    out.append("</select>");
  }
  void dayBox(const char* field, int selected, const char* extra) {
    listBox(field, 0, 6, selected, extra, [this](int d) { return std::string(weekday(d)); });
  }
  void hourBox(const char* field, int selected, const char* extra) {
    listBox(field, 0, 23, selected, extra, [this](int h) { return timeOfDay(h); });
  }

  // The seven slot rows; a slot with a task gets the check box "sched".
  // `selftestCell` is written into the first row (the self-test tasks).
  void slotRows(Kind kind, bool boxDisabled, const std::string& selftestCell) {
    // A start of 3000 shows weekday(3000 / 1440 = 2) and hour (3000 % 1440) / 60 = 2. Durations
    // are minutes cut down to whole hours, so 150 shows 2.
    for (int i = 0; i < kSlots; ++i) {
      const ScheduleSlot& s = c.scheduleTasks[i];
      const uint16_t start = startOf(s, kind);
      out.append("<tr><td width=\"35\" class=\"tabledata\">");
      if (present(start)) {
        // The value is the slot index 0 to 6. delete_sched joins the values of the checked boxes
        // into its request.
        out.append("<input type=\"checkbox\" name=\"sched\" value=\"").appendInt(i).append("\"");
        if (boxDisabled) out.append(" disabled");
        out.append(">");
      }
      // The number shown is 1-based; slot 0 appears as "1.".
      out.append("<b>").appendInt(i + 1).append(".</b></td>");
      if (present(start)) {
        out.append("<td class=\"tabledata\">").append(weekday(start / 1440)).append("</td>");
        out.append("<td class=\"tabledata\">").append(timeOfDay((start % 1440) / 60).c_str()).append("</td>");
        if (kind != Kind::kSelftest) out.append("<td class=\"tabledata\">").appendInt(durationOf(s, kind) / 60).append("</td>");
      } else {
        out.append("<td class=\"tabledata\">--</td><td class=\"tabledata\">--</td>");
        if (kind != Kind::kSelftest) out.append("<td class=\"tabledata\">--</td>");
      }
      // The self-test cell spans seven rows, so it is written only into the first row. For the
      // other kinds it is empty.
      if (i == 0) out.append(selftestCell.c_str());
      out.append("</tr>\n");
    }
  }

  // The rule, "Remove Checked" (when asked) and the controls of a new slot.
  void closingRow(int which, bool removeButton) {
    // which is 0 for rebuild, 1 for verify and 2 for self-test, the same coding the script
    // functions use. add_sched reads the day, hour and duration selects by name from the enclosing
    // form.
    out.append("<tr><td colspan=\"4\" class=\"tabledata\"><hr>");
    if (removeButton)
      out.append("<input type=\"button\" value=\"").append(ui(209)).append("\" onClick=\"delete_sched(").appendInt(which)
          .append(")\">");
    out.append("<br>\n<input type=\"button\" value=\"").append(ui(210)).append("\" onClick=\"add_sched(").appendInt(which)
        .append(")\"> ");
    out.append(ui(205)).append(" ");
    dayBox("day", -1, "");
    out.append(" ").append(ui(206)).append(" ");
    hourBox("hour", -1, "");
    // Self-test slots get no duration select, and add_sched then sends Duration=0.
    if (which != 2) {
      out.append(" ").append(ui(207)).append(" ");
      listBox("duration", 1, 24, -1, "", [](int h) { return std::to_string(h); });
    }
    out.append("</td></tr>\n");
  }

  // The follow/ignore switch of the rebuild or verify schedule.
  void stateRow(uint32_t label, int which, uint8_t state, Kind kind) {
    // With no tasks a red text replaces the switch. Only the radio that is not checked gets an
    // onClick, so clicking the current choice sends nothing, and the other choice reloads through
    // enable_sched(which, 1 or 0).
    out.append("<tr><td colspan=\"2\" class=\"tabledata\"><b>").append(ui(label)).append("</b></td>");
    out.append("<td colspan=\"2\" class=\"tabledata\">");
    if (taskCount(c, kind) > 0) {
      const bool follow = followed(state);
      out.append("<input type=\"radio\" name=\"follow\"");
      if (follow)
        out.append(" checked");
      else
        out.append(" onClick=\"enable_sched(").appendInt(which).append(", 1)\"");
      out.append(">").append(ui(201)).append(" <input type=\"radio\" name=\"follow\"");
      if (!follow)
        out.append(" checked");
      else
        out.append(" onClick=\"enable_sched(").appendInt(which).append(", 0)\"");
      out.append(">").append(ui(202));
    } else {
      out.append("<font color=\"#FF0000\">").append(ui(213)).append("</font>");
    }
    out.append("</td></tr>\n");
  }

  void taskTable(Kind kind) {
    const bool rebuild = kind == Kind::kRebuild;
    const int which = rebuild ? 0 : 1;
    // The form names must match the ones delete_sched and add_sched look up for which 0 and 1.
    out.append("<form name=\"").append(rebuild ? "rebuildsched" : "verifysched").append("\">\n<table border=\"0\">\n");
    title(rebuild ? 198 : 199);
    stateRow(rebuild ? 203 : 204, which, rebuild ? c.rebuildScheduleState : c.verifyScheduleState, kind);
    headerRow(false);
    slotRows(kind, false, "");
    closingRow(which, true);
    out.append("</table>\n</form>\n");
  }

  void basicVerifyTable() {
    // Basic mode is on whenever the verify schedule is not followed, that is, when its state is 0
    // or 2.
    const bool basic = !followed(c.verifyScheduleState);
    out.append("<table border=\"0\">\n");
    title(199);
    out.append("<tr><td colspan=\"4\" class=\"tabledata\"><b>").append(ui(204)).append("</b></td></tr>\n");
    out.append("<tr><td width=\"20\" class=\"tabledata\"><input type=\"radio\" name=\"verifymode\"");
    out.append(basic ? " checked" : " onClick=\"enable_sched(1, 0)\"");
    out.append("></td><td colspan=\"3\" class=\"tabledata\"><b>").append(ui(515)).append("</b></td></tr>\n");
    out.append("<tr><td width=\"20\" class=\"tabledata\"></td><td width=\"200\" class=\"tabledata\">").append(ui(516))
        .append("</td><td colspan=\"2\" class=\"tabledata\"><form name=\"basicverifysched\" style=\"margin: 0\">");
    const char* disabled = basic ? "" : " disabled";
    // The selects are preselected from basicVerifyStart: 5820 gives day 4 and hour (5820 % 1440) /
    // 60 = 1. They are disabled unless basic mode is on.
    const int start = c.basicVerifyStart;
    dayBox("bverify_day", start / 1440, (std::string(" onChange=\"set_basicverify_day_time(0)\"") + disabled).c_str());
    out.append(" ");
    hourBox("bverify_hour", (start % 1440) / 60,
            (std::string(" onChange=\"set_basicverify_day_time(1)\"") + disabled).c_str());
    out.append("</form></td></tr>\n");
    out.append("<tr><td width=\"20\" class=\"tabledata\"><input type=\"radio\" name=\"verifymode\"");
    out.append(!basic ? " checked" : " onClick=\"enable_sched(1, 1)\"");
    out.append("></td><td colspan=\"3\" class=\"tabledata\"><b>").append(ui(514)).append("</b></td></tr>\n");
    out.append("</table>\n");

    const int tasks = taskCount(c, Kind::kVerify);
    out.append("<form name=\"verifysched\">\n<table border=\"0\">\n");
    headerRow(false);
    // The slot boxes are disabled in basic mode, and also when there is exactly one task, so the
    // last verify task cannot be checked for removal.
    slotRows(Kind::kVerify, basic || tasks == 1, "");
    // In basic mode the add/remove row is left out entirely. Outside basic mode, "Remove Checked"
    // appears only when more than one task exists.
    if (!basic) closingRow(1, tasks > 1);
    out.append("</table>\n</form>\n");
  }

  void selftestTable() {
    std::string tasks = "<td rowspan=\"7\" width=\"300\" valign=\"top\" class=\"tabledata\">";
    // Each check box carries its bit as its value and starts checked when that bit is set in
    // selftestFlags.
    auto box = [&](const char* name, int bit, uint32_t label) {
      tasks += std::string("<input type=\"checkbox\" name=\"") + name + "\" value=\"" + std::to_string(bit) + "\"";
      if ((c.selftestFlags & bit) != 0) tasks += " checked";
      tasks += std::string(" onClick=\"change_sched_tasks()\">") + ui(label) + "<br>";
    };
    // The UDMA box exists only on family 4, which is why change_sched_tasks tests that the element
    // exists before reading it.
    if (c.family == 4) box("SelfTestUDMA", 1, 366);
    box("SelfTestCheckSmart", 2, 367);
    tasks += "</td>";
    out.append("<form name=\"selftestsched\">\n<table border=\"0\">\n");
    title(200);
    headerRow(true);
    slotRows(Kind::kSelftest, false, tasks);
    closingRow(2, true);
    out.append("</table>\n</form>\n");
  }
};

// The start of a script function that loads a URL of the scheduling page.
void load(StringBuilder& out, const char* indent, const char* url) {
  // url is script source, not a literal, so callers pass quoted pieces joined with "+". Every
  // request gets "&c=" with the current controller from the top window.
  out.append(indent)
      .append("document.location.replace(")
      .append(url)
      .append(" + \"&c=\" + encodeURIComponent(parent.cur_controller));\n");
}

}  // namespace

// ---- script functions ----

int JsGenerator::select_which_task(StringBuilder& out) {
  out.append("function select_which_task()\n{\n  var sel = document.selform.seltask;\n");
  // Sends the chosen option value 0 to 2 from selform as WhichSched, which buildPage2_1 receives
  // as schedule.
  load(out, "  ", "\"/page2_1.html?WhichSched=\" + encodeURIComponent(sel.options[sel.selectedIndex].value)");
  out.append("}\n");
  return 0;
}

int JsGenerator::enable_sched(StringBuilder& out) {
  out.append("function enable_sched(which, enable)\n{\n  var key;\n");
  out.append("  if (which == 0) key = \"RebuildSchedEnable\";\n");
  out.append("  else if (which == 1) key = \"VerifySchedEnable\";\n");
  // A which other than 0 or 1 returns before any request is made.
  out.append("  else return false;\n");
  load(out, "  ", "\"/page2_1.html?\" + key + \"=\" + encodeURIComponent(enable)");
  out.append("}\n");
  return 0;
}

int JsGenerator::delete_sched(StringBuilder& out) {
  out.append("function delete_sched(which)\n{\n  var key;\n  var form;\n");
  out.append("  if (which == 0) {\n    key = \"RebuildSchedDelete=\";\n    form = document.rebuildsched;\n");
  out.append("  } else if (which == 1) {\n    key = \"VerifySchedDelete=\";\n    form = document.verifysched;\n");
  out.append("  } else if (which == 2) {\n    key = \"SelftestSchedDelete=\";\n    form = document.selftestsched;\n");
  out.append("  } else {\n    return false;\n  }\n");
  out.append("  var slots = \"\";\n  var checked = 0;\n  var unchecked = 0;\n");
  // Checked boxes named "sched" are joined with commas: slots 0 and 2 of the rebuild form give
  // "RebuildSchedDelete=0,2".
  out.append("  for (var i = 0; i < form.elements.length; i++) {\n");
  out.append("    var box = form.elements[i];\n");
  out.append("    if (box.type != \"checkbox\" || box.name != \"sched\") continue;\n");
  out.append(
      "    if (box.checked) {\n      slots = (checked == 0) ? encodeURIComponent(box.value) : slots + \",\" + "
      "encodeURIComponent(box.value);\n");
  out.append("      checked++;\n    } else {\n      unchecked++;\n    }\n  }\n");
  // No request is sent when nothing is checked, or when every box is checked, so removing checked
  // slots never leaves a schedule with no slots.
  out.append("  if (checked == 0) {\n    alert(\"");
  append_script_string(out, text(19, 286));
  out.append("\");\n    return;\n  }\n");
  out.append("  if (unchecked == 0) {\n    alert(\"");
  append_script_string(out, text(19, 529));
  out.append("\");\n    return;\n  }\n");
  load(out, "  ", "\"/page2_1.html?\" + key + slots");
  out.append("}\n");
  return 0;
}

int JsGenerator::add_sched(StringBuilder& out) {
  out.append("function add_sched(which)\n{\n  var key;\n  var form;\n");
  out.append("  if (which == 0) {\n    key = \"RebuildSchedAdd\";\n    form = document.rebuildsched;\n");
  out.append("  } else if (which == 1) {\n    key = \"VerifySchedAdd\";\n    form = document.verifysched;\n");
  out.append("  } else if (which == 2) {\n    key = \"SelftestSchedAdd\";\n    form = document.selftestsched;\n");
  out.append("  } else {\n    return false;\n  }\n");
  out.append("  var day = form.day.options[form.day.selectedIndex].value;\n");
  out.append("  var hour = form.hour.options[form.hour.selectedIndex].value;\n");
  out.append("  var duration = 0;\n");
  out.append("  if (which != 2) duration = form.duration.options[form.duration.selectedIndex].value;\n");
  // For example, which 0, day 2, hour 14 and duration 3 load
  // "/page2_1.html?RebuildSchedAddDay=2&Hour=14&Duration=3&WhichSched=0&c=...".
  load(out, "  ",
       "\"/page2_1.html?\" + key + \"Day=\" + encodeURIComponent(day) + \"&Hour=\" + encodeURIComponent(hour) + "
       "\"&Duration=\" + encodeURIComponent(duration) + \"&WhichSched=\" + "
       "encodeURIComponent(which)");
  out.append("}\n");
  return 0;
}

int JsGenerator::change_sched_tasks(StringBuilder& out) {
  out.append("function change_sched_tasks()\n{\n  var mask = 0;\n  var form = document.selftestsched;\n");
  // The JavaScript |= turns the string values into numbers, so checking both boxes sends 3 and
  // checking none sends 0.
  out.append("  if (form.SelfTestUDMA && form.SelfTestUDMA.checked) mask |= form.SelfTestUDMA.value;\n");
  out.append("  if (form.SelfTestCheckSmart.checked) mask |= form.SelfTestCheckSmart.value;\n");
  load(out, "  ", "\"/page2_1.html?SelftestSchedTasks=\" + encodeURIComponent(mask)");
  out.append("}\n");
  return 0;
}

int JsGenerator::set_basicverify_day_time(StringBuilder& out) {
  out.append("function set_basicverify_day_time(which)\n{\n  var form = document.basicverifysched;\n");
  out.append("  var day = form.bverify_day.options[form.bverify_day.selectedIndex].value;\n");
  out.append("  var hour = form.bverify_hour.options[form.bverify_hour.selectedIndex].value;\n");
  // Both selects are always sent together, along with the literal Duration=NULL, whichever of them
  // changed.
  load(out, "  ",
       "\"/page2_1.html?\" + \"BasicVerifySched\" + \"Day=\" + encodeURIComponent(day) + \"&Hour=\" + "
       "encodeURIComponent(hour) + \"&Duration=NULL\"");
  out.append("}\n");
  return 0;
}

// ---- the page ----

int HtmlPage::writeRebuildSchedule(const ControllerSnapshot& c) {
  // The 24-hour clock is used only for language index 1, the index contentLanguage maps to "de".
  ScheduleWriter{text_, *scripts_, c, settings_ != nullptr && settings_->getLanguage() == 1}.taskTable(Kind::kRebuild);
  return 0;
}

int HtmlPage::writeVerifySchedule(const ControllerSnapshot& c) {
  ScheduleWriter{text_, *scripts_, c, settings_ != nullptr && settings_->getLanguage() == 1}.taskTable(Kind::kVerify);
  return 0;
}

int HtmlPage::writeBasicVerifySchedule(const ControllerSnapshot& c) {
  ScheduleWriter{text_, *scripts_, c, settings_ != nullptr && settings_->getLanguage() == 1}.basicVerifyTable();
  return 0;
}

int HtmlPage::writeSelftestSchedule(const ControllerSnapshot& c) {
  ScheduleWriter{text_, *scripts_, c, settings_ != nullptr && settings_->getLanguage() == 1}.selftestTable();
  return 0;
}

int HtmlPage::buildPage2_1(int32_t controllerIndex, int32_t /*unitIndex*/, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots, int32_t schedule) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  // The refresh setting is in minutes and init takes milliseconds, so 5 becomes 300000.
  scripts_->init(text_, ui(19, 145), "Scheduling", list, snapshots, refresh * 60000, controllerIndex, level_);
  // All six schedule script functions are written whichever schedule is shown, so the handlers of
  // every table variant exist.
  scripts_->select_which_task(text_);
  scripts_->enable_sched(text_);
  scripts_->delete_sched(text_);
  scripts_->add_sched(text_);
  scripts_->change_sched_tasks(text_);
  scripts_->set_basicverify_day_time(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");

  // Nothing is drawn when the index is negative or not below the list count, when list or
  // snapshots is null, or when the count is outside 1 to 16.
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 ||
                    list->count > 16 || controllerIndex >= static_cast<int32_t>(list->count);
  if (none) {
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
  } else {
    const ControllerSnapshot& c = snapshots[controllerIndex];
    if (c.family == -1) {
      writeUnreadableController(c);
    } else if (c.family <= 3) {
      text_.append("<b><font color=\"#FF0000\">").append(ui(12, 23)).append("</font></b>\n");
    } else {
      text_.append("<form name=\"selform\"><b>").append(ui(19, 194)).append(":</b> ");
      text_.append("<select name=\"seltask\" onChange=\"select_which_task()\">");
      // The option values 0 to 2 match the schedule numbers tested below. A schedule outside 0 to
      // 2 marks no option and falls through to the rebuild table.
      const uint32_t names[] = {195, 196, 197};
      for (int32_t i = 0; i < 3; ++i) {
        text_.append("<option value=\"").appendInt(i).append("\"");
        if (schedule == i) text_.append(" selected");
        text_.append(">").append(ui(19, names[i])).append("</option>");
      }
      text_.append("</select></form>\n");
      // The verify schedule uses the basic/advanced layout only when newFeaturesSupported is 1.
      if (schedule == 1 && c.newFeaturesSupported == 1)
        writeBasicVerifySchedule(c);
      else if (schedule == 1)
        writeVerifySchedule(c);
      else if (schedule == 2)
        writeSelftestSchedule(c);
      else
        writeRebuildSchedule(c);
    }
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}
