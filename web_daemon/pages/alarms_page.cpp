// The alarms page ("/page3_0.html") with its legend and the frame of the
// alarm list ("/alarmsdata.html"), whose rows come from the selected
// controller's event record file.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/event_store.h"
#include "pages/event_files.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// The record layout is shared with the monitor's event store: the text area starts at byte 17 and
// runs 128 bytes to the end of the 145-byte record.
constexpr std::size_t kTextAreaAt = 17;
constexpr std::size_t kTextAreaSize = 128;

// Reads the little-endian fields of a record, e.g. bytes 1A 00 00 00 give 26.
uint32_t le32(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

// These colours match the legend cells that buildPage3_0 writes; any other severity value gets
// brown.
const char* severityColour(uint8_t severity) {
  switch (severity) {
    case 1: return "#FF0000";
    case 2: return "#D8D800";
    case 3: return "#0000FF";
    default: return "brown";
  }
}

}  // namespace

// Rejects null, the empty string, any name containing '/', and exactly "." or "..". A serial such
// as "A..B" passes, because without a slash it cannot name a path outside the directory.
bool usable_event_serial(const char* serial) {
  return serial != nullptr && *serial != '\0' && std::strchr(serial, '/') == nullptr &&
         std::strcmp(serial, ".") != 0 && std::strcmp(serial, "..") != 0;
}

// Emits a script function that asks for confirmation with the catalogue text, made fit for a
// script string by append_script_string. If the user agrees, it reloads the alarm page with
// ClearAlarms=1 for the current controller.
int JsGenerator::clear_alarms(StringBuilder& out) {
  out.append("function clear_alarms() {\n");
  out.append("  if (!confirm(\"");
  append_script_string(out, text(19, 302));
  out.append("\")) return false;\n");
  out.append(
      "  document.location.replace(\"/page3_0.html?ClearAlarms=1&c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

// A sortby of 1 reloads with SortBy=sev; any other value reloads the view in file order.
int JsGenerator::sort_alarms(StringBuilder& out) {
  out.append("function sort_alarms(sortby) {\n");
  out.append("  if (sortby == 1)\n");
  out.append(
      "    document.location.replace(\"/page3_0.html?c=\" + encodeURIComponent(parent.cur_controller) + "
      "\"&SortBy=sev\");\n");
  out.append("  else\n");
  out.append("    document.location.replace(\"/page3_0.html?c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage3_0(int32_t controllerIndex, int32_t /*unitIndex*/, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots, uint8_t sortBySeverity) {
  contentType_ = kContentHtml;
  writeHead(false);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  // The refresh setting is multiplied by 60000 before init gets it; with no settings it is 0.
  scripts_->init(text_, ui(19, 148), "Alarms", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->sort_alarms(text_);
  scripts_->clear_alarms(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  // A controller is shown only when the snapshots exist, the list has 1 to 16 entries and the
  // index lies inside the list; in every other case the page shows the notice.
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 ||
                    list->count > 16 || controllerIndex >= static_cast<int32_t>(list->count);
  if (none) {
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
  } else if (const ControllerSnapshot& c = snapshots[controllerIndex]; c.family == -1) {
    writeUnreadableController(c);
  } else {
    const char* legendCell =
        "<td width=\"80\" style=\"border: 2px solid #C0C0C0; color: #FFFFFF; font-weight: bold; font-size: 10pt; "
        "background-color: ";
    text_.append("<form>\n<table width=\"750\">\n<tr>\n");
    text_.append("<td><input type=\"button\" name=\"clear\" value=\"").append(ui(19, 237))
        .append("\" onClick=\"clear_alarms();\"></td>\n");
    text_.append("<td align=\"right\"><table>\n<tr><td><b><font style=\"font-size: 10pt;\">").append(ui(19, 239))
        .append(":</font></b></td>\n");
    text_.append(legendCell).append("#0000FF;\">").append(ui(19, 240)).append("</td>\n");
    text_.append(legendCell).append("#D8D800;\">").append(ui(19, 11)).append("</td>\n");
    text_.append(legendCell).append("#FF0000;\">").append(ui(19, 12)).append("</td>\n");
    text_.append("</tr>\n</table></td>\n</tr>\n</table>\n</form>\n");

    text_.append("<table width=\"800\" border=\"1\" bordercolor=\"#C0C0C0\" cellpadding=\"1\">\n<tr>");
    text_.append("<td width=\"50\" class=\"tabletitle12\"><a href=\"javascript:sort_alarms(1)\">"
                 "<font color=\"#FFFFFF\"><u><b>Sev</b></u></font></a></td>");
    text_.append("<td width=\"193\" class=\"tabletitle12\"><a href=\"javascript:sort_alarms(0)\">"
                 "<font color=\"#FFFFFF\"><u><b>").append(ui(19, 206)).append("</b></u></font></a></td>");
    text_.append("<td width=\"546\" class=\"tabletitle12\">").append(ui(19, 238)).append("  ").append(ui(19, 441))
        .append("</td></tr>\n");
    // The rows are a separate document loaded in an iframe. Its URL carries the controller index,
    // auto=1 and, when sorting by severity, SortBy=sev.
    text_.append("<tr><td colspan=\"3\"><iframe frameborder=\"0\" height=\"300\" width=\"100%\" scrolling=\"yes\" "
                 "marginwidth=\"2\" marginheight=\"2\" src=\"/alarmsdata.html?c=")
        .appendInt(controllerIndex).append("&auto=1").append(sortBySeverity == 1 ? "&SortBy=sev" : "")
        .append("\"></iframe></td></tr>\n");
    text_.append("</table>\n");
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}

// Builds the iframe document. The file path is built from the controller's serial, so a serial
// that fails usable_event_serial leads to NO ALARMS FOUND and no file is read.
int HtmlPage::buildAlarmsdata(int32_t controllerIndex, int32_t /*unitIndex*/, const ObjectIdList16* list,
                              const ControllerSnapshot* snapshots, uint8_t sortBySeverity) {
  contentType_ = kContentHtml;
  writeHead(false);
  writeStyle();
  text_.append("<script language=\"Javascript\">\n");
  text_.append("function goto_aen_help(aen_num) {\n");
  text_.append(
      "  var helpwin = window.open(\"/help/AEN_\" + encodeURIComponent(aen_num) + \".html\", \"_online_help\");\n");
  text_.append("  helpwin.focus();\n}\n");
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" topmargin=\"0\" leftmargin=\"0\" style=\"margin-top: 0px; margin-left: 0px;\">\n");
  text_.append("<table width=\"100%\" border=\"1\" bordercolor=\"#C0C0C0\" cellpadding=\"1\">\n");
  int32_t rows = 0;
  const bool usable = controllerIndex >= 0 && list != nullptr && snapshots != nullptr && list->count >= 1 &&
                      list->count <= 16 && controllerIndex < static_cast<int32_t>(list->count);
  if (usable) {
    const ControllerSnapshot& c = snapshots[controllerIndex];
    if (usable_event_serial(c.serial)) {
      const EventStore store(settings_);
      const std::string path = store.binaryPath(c.serial);
      // Sorting by severity reads the file three times, once for each severity from 1 to 3, so
      // each group stays newest first. Records with any other severity appear only in the unsorted
      // view, and severity 4 appears in neither view.
      if (sortBySeverity == 1) {
        for (int32_t severity = 1; severity <= 3; ++severity) rows += writeAlarmRows(path.c_str(), c, severity);
      } else {
        rows = writeAlarmRows(path.c_str(), c, 0);
      }
    }
  }
  if (rows == 0)
    text_.append("<tr><td><b><font style=\"font-size: 12pt;\" color=\"#FF0000\">NO ALARMS FOUND</font></b></td></tr>\n");
  text_.append("</table>\n</body>\n</html>\n");
  return 0;
}

// Reads every whole record under the files lock, then formats them outside it. A trailing partial
// record is ignored, because fread must return a full 145 bytes. A missing file gives 0 rows, and
// a severity argument of 0 shows all severities.
int HtmlPage::writeAlarmRows(const char* path, const ControllerSnapshot& c, int32_t severity) {
  if (path == nullptr) return 0;
  std::vector<EventFileRecord> records;
  {
    // The monitor replaces the file whole under this lock; reading under it
    // too sees either the old or the new file, never a mixture.
    std::lock_guard lock(EventStore::filesLock());
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    EventFileRecord r{};
    while (std::fread(r.data(), 1, r.size(), file) == r.size()) records.push_back(r);
    std::fclose(file);
  }

  const int32_t language = settings_ != nullptr ? settings_->getLanguage() : 0;
  const bool newer = c.family > 3;
  int32_t rows = 0;
  for (const EventFileRecord& r : records) {
    const uint8_t recordSeverity = r[8];
    if (recordSeverity == 4) continue;
    if (severity != 0 && recordSeverity != severity) continue;
    const uint32_t time = le32(&r[4]);
    const uint32_t type = le32(&r[9]);
    const uint32_t code = le32(&r[13]);
    const char* area = reinterpret_cast<const char*>(&r[kTextAreaAt]);
    const std::size_t parameterLength = strnlen(area, kTextAreaSize);
    // A parameter without its NUL inside the area leaves no message text.
    const bool parameterFits = parameterLength + 1 <= kTextAreaSize - 1;
    const char* message = parameterFits ? area + parameterLength + 1 : "";
    const std::size_t messageLength =
        parameterFits ? strnlen(message, kTextAreaSize - parameterLength - 1) : 0;
    const std::string parameter = html_text(area, parameterLength);

    std::string cellText;
    // With language 0 and a stored message, the stored text is shown. Otherwise the text comes
    // from the catalogue, looked up by the record's type and code, and the parameter is added to
    // it.
    if (language == 0 && parameterFits && messageLength > 0) {
      if (newer) {
        char prefix[32];
        // The first number in the prefix is always 4; e.g. code 0x1A gives "(0x04:0x001A): ".
        std::snprintf(prefix, sizeof prefix, "(0x%02X:0x%04X): ", 4u, code);
        // A text the library took from its catalogue already carries the
        // prefix: it is shown once.
        const std::string text(message, messageLength);
        cellText = html_text(text.rfind(prefix, 0) == 0 ? text : prefix + text);
      } else {
        cellText = html_text(message, messageLength);
      }
    } else {
      const std::string catalogueText = ui(type, code);
      if (newer)
        cellText = catalogueText + ": " + parameter;
      else
        cellText = (catalogueText.empty() ? std::string() : catalogueText.substr(1)) + parameter;
    }

    char date[DateFormatter::kBufferSize] = {};
    dates_->formatTime(static_cast<time_t>(time), date, newer);
    char help[16];
    // The code is written as four hex digits (e.g. 26 gives "001A"), and goto_aen_help builds the
    // help page name from it.
    std::snprintf(help, sizeof help, "%04X", code);

    text_.append("<tr><td width=\"47\" align=\"center\" bgcolor=\"").append(severityColour(recordSeverity))
        .append("\">&nbsp;</td>");
    text_.append("<td width=\"192\" class=\"tabledata\"><font style=\"font-family: monospace; font-size: 8pt;\">")
        .append(date).append("</font></td>");
    text_.append("<td class=\"tabledata\" onMouseOver=\"this.style.backgroundColor='#FFFF80'\" "
                 "onMouseOut=\"this.style.backgroundColor='#FFFFEA'\" onClick=\"goto_aen_help('")
        .append(help).append("')\"><font style=\"font-family: monospace; font-size: 8pt;\">").append(cellText.c_str())
        .append("</font></td></tr>\n");
    ++rows;
  }
  return rows;
}
