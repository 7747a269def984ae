// The details of one controller ("/page1_0.html") and the memory size and
// bus texts it shows.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// snprintf with "%s" copies the text cut to fit size and ends it with a NUL whenever size is above
// 0.
void copyText(char* out, std::size_t size, const char* text) {
  std::snprintf(out, size, "%s", text);
}

// A count above 128 becomes 0, so the counting loops below count nothing for it.
uint32_t boundedCount(uint32_t count) { return count <= 128 ? count : 0; }

}  // namespace

// Picks the largest unit the value reaches and truncates: 3221225472 bytes give "3 GB", 536870912
// give "512 MB", and anything below 1024 gives "0 kB". A null or empty buffer returns 1 and
// nothing is written.
int HtmlPage::formatMemorySize(uint32_t bytes, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return 1;
  if (bytes >= (1u << 30))
    std::snprintf(text, size, "%u GB", bytes >> 30);
  else if (bytes >= (1u << 20))
    std::snprintf(text, size, "%u MB", bytes >> 20);
  else
    std::snprintf(text, size, "%u kB", bytes >> 10);
  return 0;
}

// Checks the flag groups in a fixed order: bits 8-9 mean PCIe with the lane count from bits 11-14,
// then bits 3-4 mean PCI, then bits 5-7 mean PCIX. Within each group the lowest set bit wins. E.g.
// 0x900 (bits 8 and 11) gives PCIe, "2.5 Gbps/lane", "1 lane". Flags of 0 return 1 and leave the
// buffers as they were.
int HtmlPage::formatBusInfo(uint32_t flags, char* protocol, char* width, char* speed, std::size_t size) {
  if (flags == 0 || protocol == nullptr || width == nullptr || speed == nullptr || size == 0) return 1;
  auto bit = [flags](int n) { return (flags & (1u << n)) != 0; };
  // Bit 2 sets the width for PCI and PCIX only; PCIe shows a lane count instead.
  const char* wideOrNarrow = bit(2) ? "64 bits" : "32 bits";
  if (bit(8) || bit(9)) {
    copyText(protocol, size, "PCIe");
    copyText(speed, size, bit(8) ? "2.5 Gbps/lane" : "5.0 Gbps/lane");
    const char* lanes = bit(11) ? "1 lane" : bit(12) ? "4 lanes" : bit(13) ? "8 lanes" : bit(14) ? "16 lanes" : "Unknown";
    copyText(width, size, lanes);
  } else if (bit(3) || bit(4)) {
    copyText(protocol, size, "PCI");
    copyText(speed, size, bit(3) ? "33 MHz" : "66 MHz");
    copyText(width, size, wideOrNarrow);
  } else if (bit(5) || bit(6) || bit(7)) {
    copyText(protocol, size, "PCIX");
    copyText(speed, size, bit(5) ? "66 MHz" : bit(6) ? "100 MHz" : "133 MHz");
    copyText(width, size, wideOrNarrow);
  } else {
    copyText(protocol, size, "Unknown");
    copyText(speed, size, "Unknown");
    copyText(width, size, "Unknown");
  }
  return 0;
}

int JsGenerator::download_log(StringBuilder& out) {
  out.append("function download_log(controller) {\n");
  out.append("  document.location.replace(\"/errorlog_\" + encodeURIComponent(controller) + \".dat\");\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::goto_physummary(StringBuilder& out) {
  // Unlike the other helpers, this sets href rather than calling replace, so the current page
  // stays in the browser history.
  out.append("function goto_physummary(phy) {\n");
  out.append(
      "  document.location.href = \"/page1_0_1.html?c=\" + encodeURIComponent(parent.cur_controller) + \"&y=\" + "
      "encodeURIComponent(phy);\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage1_0(int32_t controllerIndex, int32_t /*unitIndex*/, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots) {
  contentType_ = kContentHtml;
  writeHead(false);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 140), "Controller Details", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->download_log(text_);
  scripts_->goto_physummary(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 ||
                    list->count > 16 || controllerIndex >= static_cast<int32_t>(list->count);
  if (none) {
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
  } else {
    const ControllerSnapshot& c = snapshots[controllerIndex];
    if (c.family == -1) {
      writeUnreadableController(c);
    } else {
      writeControllerDetails(c);
    }
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}

// Counts units whose type is neither -1 nor 12 and drives whose status has bit 0x80 set. Each
// count runs only when its array exists and covers at most boundedCount entries.
int HtmlPage::writeControllerDetails(const ControllerSnapshot& c) {
  int32_t units = 0;
  if (c.units != nullptr) {
    const uint32_t count = boundedCount(c.unitList.count);
    for (uint32_t i = 0; i < count; ++i)
      if (c.units[i].type != -1 && c.units[i].type != 12) ++units;
  }
  int32_t drives = 0;
  if (c.drives != nullptr) {
    const uint32_t count = boundedCount(c.portList.count);
    for (uint32_t i = 0; i < count; ++i)
      if ((c.drives[i].status & 0x80) != 0) ++drives;
  }

  text_.append("<table border=\"0\">\n");
  text_.append("<tr><td colspan=\"2\" class=\"tabletitle14\">").append(ui(19, 140)).append(" (").append(ui(19, 3))
      .append(" ").appendInt(c.number).append(")</td></tr>\n");
  auto row = [this](const char* label, const char* value) {
    text_.append("<tr><td width=\"160\" class=\"tabledata\">&nbsp;&nbsp;<b>").append(label)
        .append("</b></td><td width=\"300\" class=\"tabledata\">").append(value).append("</td></tr>\n");
  };
  auto ofLimit = [](int32_t value, int32_t limit) {
    char text[48];
    std::snprintf(text, sizeof text, "%d of %d", value, limit);
    return std::string(text);
  };
  auto number = [](int64_t value) { return std::to_string(value); };
  auto joined = [this](uint32_t first, uint32_t second) {
    return std::string(ui(19, first)) + " " + ui(19, second);
  };

  row(ui(19, 157), html_field(c.model).c_str());
  row(ui(19, 158), html_field(c.serial).c_str());
  row(ui(19, 159), html_field(c.firmwareVersion).c_str());
  row(ui(19, 160), html_field(c.driverVersion).c_str());
  row(ui(19, 162), html_field(c.biosVersion).c_str());
  // Family 3 uses a different label for the monitor version row.
  row(ui(19, c.family == 3 ? 163 : 164), html_field(c.monitorVersion).c_str());
  char memory[32] = {};
  formatMemorySize(c.memorySize, memory, sizeof memory);
  row(ui(19, 376), memory);
  // Bus rows appear only for families above 4. If busInfo is 0, formatBusInfo returns 1 and the
  // rows stay empty, because the buffers start zeroed.
  if (c.family > 4) {
    char protocol[32] = {}, width[32] = {}, speed[32] = {};
    formatBusInfo(c.busInfo, protocol, width, speed, sizeof protocol);
    row(ui(19, 408), protocol);
    row(ui(19, 409), width);
    row(ui(19, 410), speed);
  }
  // Families below 7 show plain counts. Families 7 and up show the phy count and "n of limit"
  // pairs, e.g. 3 drives against a limit of 8 read "3 of 8".
  if (c.family < 7) {
    row(ui(19, 166), number(c.portList.count).c_str());
    row(ui(19, 386), number(drives).c_str());
    row(ui(19, 165), number(units).c_str());
  } else {
    row(ui(19, 503), number(c.phyList.count).c_str());
    row(ui(19, 466), ofLimit(c.connectionCount, c.portCount).c_str());
    row(ui(19, 424), ofLimit(drives, c.drivePortCount).c_str());
    row(ui(19, 480), ofLimit(units, c.maxUnits).c_str());
    row(joined(477, 424).c_str(), ofLimit(c.activeDriveCount, c.maxUnitCount).c_str());
    row(joined(477, 480).c_str(), ofLimit(c.activeUnits, c.maxActiveUnits).c_str());
    const std::string perUnit = joined(475, 424) + " per " + ui(19, 13);
    row(perUnit.c_str(), number(c.maxDrivesPerUnit).c_str());
  }
  // The log link passes the snapshot's listIndex to download_log, not the controller index of the
  // page.
  const std::string link = std::string("<a href=\"javascript:download_log(") + std::to_string(c.listIndex) +
                           ")\"><font color=\"#0000FF\"><u><b>[" + ui(19, 167) + " " + ui(19, 173) +
                           "]</b></u></font></a>";
  row(ui(19, 173), link.c_str());
  text_.append("</table>\n");
  return 0;
}
