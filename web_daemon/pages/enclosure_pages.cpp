// The enclosure pages: the summary of a controller's enclosures
// ("/page3_2.html") and the details of one enclosure ("/page3_3.html") with
// its fan, temperature sensor, power supply and slot tables. Rows and columns
// marked "wide" are shown only for controllers of a family above 6.
#include <cstdio>
#include <string>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "snapshots/enclosure_snapshot.h"

namespace {

// Controllers whose family is above this value get the wide rows and columns; a null controller
// never does.
constexpr int32_t kWideFamily = 6;

bool isWide(const ControllerSnapshot* controller) { return controller != nullptr && controller->family > kWideFamily; }

// A state word in bold in its colour; plain when the colour is empty.
std::string coloured(const char* text, const char* colour) {
  if (colour == nullptr || *colour == '\0') return text;
  return std::string("<font style=\"color: ") + colour + "; font-weight: bold;\">" + text + "</font>";
}

std::string link(const std::string& call, const std::string& text) {
  return "<a href=\"javascript:" + call + "\"><font color=\"#0000FF\"><u><b>" + text + "</b></u></font></a>";
}

// width may be null to leave out the attribute. style is inserted raw after the class, e.g. a slot
// row's highlight.
std::string cell(const char* width, const char* cls, const std::string& content, const std::string& style = {}) {
  std::string s = "<td";
  if (width != nullptr) s += std::string(" width=\"") + width + "\"";
  return s + " class=\"" + cls + "\"" + style + ">" + content + "</td>";
}

std::string header(const char* width, bool centred, const char* text) {
  return cell(width, centred ? "tableheadercenter" : "tableheader", text);
}

std::string title(int colspan, const std::string& text) {
  return "<tr><td colspan=\"" + std::to_string(colspan) + "\" class=\"tabletitle14\">" + text + "</td></tr>\n";
}

// The row that stands for an empty table, in bold red.
std::string unavailable(const char* text) {
  return "<tr><td colspan=\"3\" class=\"tabledata\"><b><font color=\"#FF0000\">" + std::string(text) +
         "</font></b></td></tr>\n";
}

// Closes the current table after a spacer row, so each following section must open its own table
// before its title.
constexpr const char* kEmptyRow = "<tr><td colspan=\"2\">&nbsp;</td></tr>\n</table>\n";

// An identify check box: disabled for a state of 128; otherwise its click
// calls function(enclosure, position, new state).
std::string identifyBox(const char* width, const char* function, int32_t enclosure, uint32_t position,
                        uint8_t identify, bool ticked, const std::string& style = {}) {
  std::string box = "<input type=\"checkbox\"";
  // E.g. an unticked box at position 2 of enclosure 0 calls function(0, 2, 1); once ticked, the
  // same box calls function(0, 2, 0).
  if (identify == 128) {
    box += " disabled>";
  } else {
    box += std::string(ticked ? " checked" : "") + " onClick=\"" + function + "(" + std::to_string(enclosure) + ", " +
           std::to_string(position) + ", " + (ticked ? "0" : "1") + ")\">";
  }
  return cell(width, "tabledatacenter", box, style);
}

const char* fanSpeedText(uint8_t code) {
  static const char* const names[] = {"Stopped",      "Lowest",        "Second Lowest",  "Third Lowest",
                                      "Intermediate", "Third Highest", "Second Highest", "Highest"};
  // Codes 0 to 7 index the table; any higher code reads Unknown.
  return code < 8 ? names[code] : "Unknown";
}

}  // namespace

int HtmlPage::buildPage3_2(int32_t controllerIndex, const ObjectIdList16* list, const ControllerSnapshot* snapshots,
                           const ObjectIdList16* enclosures, const EnclosureSnapshot* const* enclosureSnapshots) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  // Refresh minutes become milliseconds for init, e.g. 2 becomes 120000.
  scripts_->init(text_, ui(19, 150), "Enclosure Support", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->goto_enclosure(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");

  // The controller index is checked against the list before snapshots is indexed. For an unknown
  // controller the table is drawn in the narrow form.
  const bool known = snapshots != nullptr && list != nullptr && controllerIndex >= 0 &&
                     controllerIndex < static_cast<int32_t>(usable_count(*list));
  const bool wide = known && isWide(&snapshots[controllerIndex]);
  std::string t = "<table border=\"0\">\n";
  t += title(9, std::string("<b>") + ui(19, 421) + "</b>");
  t += "<tr>" + header("60", true, ui(19, 156)) + header("150", false, ui(19, 161)) + header("100", false, ui(19, 482)) +
       header("120", false, (std::string(ui(19, 483)) + " " + ui(19, 156)).c_str()) + header("60", false, ui(19, 423)) +
       header("60", false, ui(19, 424)) + header("60", false, ui(19, 425)) + header("60", false, ui(19, 426));
  // The supplies column exists only in the wide form, matching the supplies table of the details
  // page.
  if (wide) t += header("60", false, ui(19, 427));
  t += "</tr>\n";

  // -888 marks a missing list, so the same range check as for a bad count shows the red row.
  const int32_t count = enclosures != nullptr ? static_cast<int32_t>(enclosures->count) : -888;
  if (count < 0 || count > 16) {
    t += "<tr><td colspan=\"6\" class=\"tabledata\"><b><font color=\"#FF0000\">" + std::string(ui(19, 431)) +
         "</font></b></td></tr>\n";
  } else if (enclosureSnapshots != nullptr) {
    // j is the position in the enclosure list and is passed to goto_enclosure with -1 as the slot,
    // so no slot row matches the highlight on the details page.
    for (int32_t j = 0; j < count; ++j) {
      const EnclosureSnapshot* e = enclosureSnapshots[j];
      // Null snapshot entries are skipped without a row, so fewer rows than count can appear.
      if (e == nullptr) continue;
      char status[64], colour[32];
      enclosureStatusText(e->status, status, colour);
      int32_t drives = 0;
      // Drives are counted from the slot snapshots whose statusFlags bit 0x01 is set; null slot
      // entries are skipped.
      const uint32_t slots = usable_count(e->slotIds);
      for (uint32_t s = 0; s < slots; ++s)
        if (e->slots[s] != nullptr && (e->slots[s]->statusFlags & 0x01) != 0) ++drives;
      // The slot, fan, sensor and supply columns show each id list's count field directly, while
      // the drive count walks only usable_count of the slot ids.
      t += "<tr>" +
           cell("60", "tabledatacenter",
                link("goto_enclosure(" + std::to_string(j) + ", -1)", std::to_string(static_cast<int>(e->number)))) +
           cell("150", "tabledata", coloured(status, colour)) + cell("100", "tabledata", html_field(e->vendor)) +
           cell("120", "tabledata", html_field(e->product)) +
           cell("60", "tabledata", std::to_string(e->slotIds.count)) + cell("60", "tabledata", std::to_string(drives)) +
           cell("60", "tabledata", std::to_string(e->fanIds.count)) +
           cell("60", "tabledata", std::to_string(e->sensorIds.count));
      if (wide) t += cell("60", "tabledata", std::to_string(e->supplyIds.count));
      t += "</tr>\n";
    }
  }
  t += "</table>\n";
  text_.append(t.c_str());
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}

int HtmlPage::buildPage3_3(int32_t controllerIndex, const ObjectIdList16* list, const ControllerSnapshot* snapshots,
                           const EnclosureSnapshot& enclosure, int32_t slot) {
  contentType_ = kContentHtml;
  writeHead(false);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 438), "Enclosure Details", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->goto_drivesummary(text_);
  scripts_->goto_controller(text_);
  scripts_->set_powerstate(text_);
  scripts_->set_fanstate(text_);
  scripts_->set_fanspeed(text_);
  scripts_->blink_slot(text_);
  scripts_->blink_fan_slot(text_);
  scripts_->blink_ts_slot(text_);
  scripts_->blink_ps_slot(text_);
  scripts_->download_encl_diag_text(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  const bool known = snapshots != nullptr && list != nullptr && controllerIndex >= 0 &&
                     controllerIndex < static_cast<int32_t>(usable_count(*list));
  // With an unknown controller index only the red message is written, in place of all element
  // tables.
  if (known) {
    writeEnclosureElements(enclosure, snapshots[controllerIndex], slot);
  } else {
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}

int HtmlPage::writeEnclosureElements(const EnclosureSnapshot& e, const ControllerSnapshot& controller, int32_t slot) {
  // The whole body is built in t and appended once at the end. Each section opens a table, adds
  // its title and header row, and ends with kEmptyRow.
  const bool wide = isWide(&controller);
  const int32_t encl = e.enclosureIndex;
  const std::string number = std::to_string(static_cast<int>(e.number));
  std::string t;

  // Identity.
  auto row = [&t](const char* label, const std::string& value) {
    t += "<tr>" + cell("150", "tabledata", std::string("&nbsp;&nbsp;<b>") + label + "</b>") +
         cell("300", "tabledata", value) + "</tr>\n";
  };
  t += "<table border=\"0\">\n";
  t += title(2, std::string(ui(19, 428)) + " " + number);
  {
    char status[64], colour[32];
    enclosureStatusText(e.status, status, colour);
    row(ui(19, 161), coloured(status, colour));
  }
  // Vendor, product, revision and the diagnostics download appear only in the wide form. The
  // download call passes the enclosure index and the controller index.
  if (wide) {
    row(ui(19, 482), html_field(e.vendor));
    row((std::string(ui(19, 483)) + " " + ui(19, 156)).c_str(), html_field(e.product));
    row(ui(19, 484), html_field(e.revision));
    row(ui(19, 485), link("download_encl_diag_text(" + std::to_string(encl) + ", " +
                              std::to_string(e.controllerIndex) + ")",
                          std::string(ui(19, 485)) + " " + ui(19, 486)));
  }
  // The link navigates by controllerIndex but shows controllerNumber.
  row(ui(19, 3), link("goto_controller(" + std::to_string(e.controllerIndex) + ")", std::to_string(e.controllerNumber)));
  t += kEmptyRow;

  // Fans.
  t += "<table border=\"0\">\n";
  t += title(6, std::string(ui(19, 433)) + " " + ui(19, 138));
  t += "<tr>" + header("50", true, ui(19, 433)) + header("150", false, ui(19, 161));
  if (wide)
    t += header("60", false, ui(19, 434)) + header("120", true, ui(19, 435)) + header("60", true, ui(19, 518)) +
         header("60", true, ui(19, 411));
  t += "</tr>\n";
  const uint32_t fans = usable_count(e.fanIds);
  // anyFan is set only by a fan that has a snapshot, so a list holding only null entries still
  // gets the red empty row. The sensor, supply and slot sections work the same way.
  bool anyFan = false;
  for (uint32_t f = 0; f < fans; ++f) {
    const FanSnapshot* fan = e.fans[f].get();
    if (fan == nullptr) continue;
    anyFan = true;
    std::string status;
    // Status codes 0, 1, 2 and 128 get coloured words; any other code leaves the status cell
    // empty.
    switch (fan->status) {
      case 0: status = coloured(ui(19, 10), "#009900"); break;
      case 1: status = coloured(ui(19, 12), "#FF0000"); break;
      case 2: status = coloured(ui(19, 341), "#D8D800"); break;
      case 128: status = coloured(ui(19, 481), "#D8D800"); break;
      default: break;
    }
    t += "<tr>" + cell("50", "tabledatacenter", std::to_string(fan->number)) + cell("150", "tabledata", status);
    if (wide) {
      // Power state 1 and 0 pick two texts; any other value leaves the cell blank.
      const char* state = fan->powerState == 1 ? ui(19, 487) : fan->powerState == 0 ? ui(19, 488) : "";
      // fanSpeedText turns speedCode into a name, while a measured speed of 0 is shown as N/A.
      t += cell("60", "tabledata", state) + cell("120", "tabledatacenter", fanSpeedText(fan->speedCode)) +
           cell("60", "tabledatacenter", fan->speed == 0 ? std::string("N/A") : std::to_string(fan->speed)) +
           identifyBox("60", "blink_fan_slot", encl, f, fan->identify, fan->identify == 1);
    }
    t += "</tr>\n";
  }
  if (!anyFan) t += unavailable(ui(19, 436));
  t += kEmptyRow;

  // Temperature sensors.
  t += "<table border=\"0\">\n";
  t += title(4, std::string(ui(19, 426)) + " " + ui(19, 138));
  t += "<tr>" + header("120", true, ui(19, 426));
  if (wide) t += header("150", false, ui(19, 161));
  t += header("120", false, ui(19, 439));
  if (wide) t += header("60", true, ui(19, 411));
  t += "</tr>\n";
  const uint32_t sensors = usable_count(e.sensorIds);
  bool anySensor = false;
  for (uint32_t s = 0; s < sensors; ++s) {
    const TempSensorSnapshot* sensor = e.sensors[s].get();
    if (sensor == nullptr) continue;
    anySensor = true;
    t += "<tr>" + cell("120", "tabledatacenter", std::to_string(sensor->number));
    if (wide) {
      char status[32], colour[32];
      tempSensorStatusText(sensor->status, sensor->alarmFlags, status, colour);
      t += cell("150", "tabledata", coloured(status, colour));
    }
    // Status 2 shows dashes instead of readings. Otherwise both the Celsius and the Fahrenheit
    // values are taken from the snapshot, not converted here.
    const std::string temperature = sensor->status == 2 ? std::string("--")
                                                        : std::to_string(sensor->celsius) + "&#176;C ( " +
                                                              std::to_string(sensor->fahrenheit) + "&#176;F) ";
    t += cell("120", "tabledata", temperature);
    if (wide) t += identifyBox("60", "blink_ts_slot", encl, s, sensor->identify, sensor->identify == 1);
    t += "</tr>\n";
  }
  if (!anySensor) t += unavailable(ui(19, 440));
  t += kEmptyRow;

  // Power supplies.
  if (wide) {
    t += "<table border=\"0\">\n";
    t += title(6, std::string(ui(19, 427)) + " " + ui(19, 138));
    t += "<tr>" + header("120", true, ui(19, 427)) + header("150", false, ui(19, 161)) +
         header("60", false, ui(19, 434)) + header("100", false, ui(19, 489)) + header("100", false, ui(19, 452)) +
         header("60", false, ui(19, 411)) + "</tr>\n";
    const uint32_t supplies = usable_count(e.supplyIds);
    bool anySupply = false;
    for (uint32_t p = 0; p < supplies; ++p) {
      const PowerSupplySnapshot* supply = e.supplies[p].get();
      if (supply == nullptr) continue;
      anySupply = true;
      char status[32], statusColour[32], voltage[32], voltageColour[32], current[32], currentColour[32];
      // The supply's overall status word comes from fanStatusText, while voltage and current each
      // have their own text helper and colour.
      fanStatusText(supply->status, status, statusColour);
      powerSupplyVoltageText(supply->voltageState, voltage, voltageColour);
      powerSupplyCurrentText(supply->currentState, current, currentColour);
      const char* state = supply->powerState == 1 ? ui(19, 487) : supply->powerState == 0 ? ui(19, 488) : "";
      t += "<tr>" + cell("120", "tabledatacenter", std::to_string(supply->number)) +
           cell("150", "tabledata", coloured(status, statusColour)) + cell("60", "tabledata", state) +
           cell("100", "tabledata", coloured(voltage, voltageColour)) +
           cell("100", "tabledata", coloured(current, currentColour)) +
           identifyBox("60", "blink_ps_slot", encl, p, supply->identify, supply->identify == 1) + "</tr>\n";
    }
    if (!anySupply) t += unavailable(ui(19, 500));
    t += kEmptyRow;
  }

  // Drive slots.
  t += "<table border=\"0\">\n";
  t += title(4, std::string(ui(19, 430)) + " " + ui(19, 138));
  t += "<tr>" + header("50", true, ui(19, 430)) + header("150", false, ui(19, 161)) +
       header("50", true, ui(19, wide ? 476 : 16)) + header("50", true, ui(19, 411)) + "</tr>\n";
  const uint32_t slots = usable_count(e.slotIds);
  bool anySlot = false;
  for (uint32_t s = 0; s < slots; ++s) {
    const SlotSnapshot* record = e.slots[s].get();
    if (record == nullptr) continue;
    anySlot = true;
    char styleText[64] = {};
    // The row whose position equals slot is highlighted on all four of its cells. A slot of -1, as
    // sent by the summary links, matches no row.
    if (static_cast<int32_t>(s) == slot) std::snprintf(styleText, sizeof styleText, " style=\"background-color: %s;\"", "#FFFF00");
    const std::string style = styleText;
    char status[64], colour[32];
    slotStatusText(record->statusFlags, status, colour);
    // Drive port 255 shows dashes; any other port becomes a goto_drivesummary link carrying the
    // port number.
    const std::string port = record->drivePort == 255
                                 ? std::string("--")
                                 : link("goto_drivesummary(" + std::to_string(record->drivePort) + ")",
                                        std::to_string(record->drivePort));
    t += "<tr>" + cell("50", "tabledatacenter", std::to_string(record->number), style) +
         cell("150", "tabledata", coloured(status, colour), style) + cell("50", "tabledatacenter", port, style) +
         identifyBox("50", "blink_slot", encl, s, record->identify, record->identify != 0, style) + "</tr>\n";
  }
  if (!anySlot) t += unavailable(ui(19, 437));
  t += kEmptyRow;

  text_.append(t.c_str());
  return 0;
}
