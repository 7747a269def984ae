// The words and colours of unit states and types, and the capacity text, so
// that every page shows one state the same way.
#include "pages/status_texts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pages/html_page.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr std::size_t kUnitText = 64;

// Copies text into a buffer of size bytes, cut to fit and terminated.
void putText(char* out, std::size_t size, const std::string& text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}
constexpr std::size_t kColour = 32;

struct UnitStatusRow {
  int32_t code;
  uint32_t id;
  const char* colour;
};

constexpr UnitStatusRow kUnitStatuses[] = {
    {255, 10, "#009900"},  {251, 326, "#009900"}, {247, 327, "#D8D800"}, {239, 331, "#FF0000"},
    {223, 328, "#D8D800"}, {191, 387, "#FF0000"}, {175, 329, "#D8D800"}, {0, 330, "#FF0000"},
};

}  // namespace

int format_capacity(uint64_t sectors, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return 1;
  const uint64_t bytes = sectors * 512;
  const char* unit = "MB";
  uint64_t divisor = uint64_t{1} << 20;
  if (bytes >= (uint64_t{1} << 40)) {
    unit = "TB";
    divisor = uint64_t{1} << 40;
  } else if (bytes >= (uint64_t{1} << 30)) {
    unit = "GB";
    divisor = uint64_t{1} << 30;
  }
  uint64_t whole = bytes / divisor;
  uint64_t thousandths = (bytes % divisor) * 1000 / divisor;
  if (thousandths % 10 >= 5) thousandths += 10;
  uint64_t hundredths = 0;
  if (thousandths > 999)
    ++whole;
  else
    hundredths = thousandths / 10;
  std::snprintf(text, size, "%d.%02d %s", static_cast<int>(whole), static_cast<int>(hundredths), unit);
  return 0;
}

int HtmlPage::unitTypeName(int32_t type, char* text) {
  if (text == nullptr) return 1;
  const char* name = nullptr;
  switch (type) {
    case 0: name = "RAID 0"; break;
    case 1:
    case 2: name = "RAID 1"; break;
    case 5: name = "RAID 5"; break;
    case 6: name = "RAID 10"; break;
    case 7: name = "RAID 6"; break;
    case 8: name = "RAID 50"; break;
    case 11: name = "SINGLE DISK"; break;
    case 12:
    case 14: name = "DISK"; break;
    case 13: name = "SPARE"; break;
    case 15: name = "JBOD"; break;
    default: name = ui(19, 325); break;
  }
  std::snprintf(text, kUnitText, "%s", name);
  return 0;
}

int HtmlPage::unitStatusText(int32_t status, char* text, char* colour) {
  if (text == nullptr || colour == nullptr) return 1;
  const int32_t code = status & 0xFF;
  uint32_t id = 325;
  const char* shade = "#FF0000";
  for (const UnitStatusRow& row : kUnitStatuses) {
    if (row.code == code) {
      id = row.id;
      shade = row.colour;
      break;
    }
  }
  std::snprintf(text, kUnitText, "%s", ui(19, id));
  std::snprintf(colour, kColour, "%s", shade);
  return 0;
}

int HtmlPage::formatUnitStatus(const UnitSnapshot& u, int32_t family, char texts[][64], char colours[][32],
                               int32_t* count) {
  if (texts == nullptr || colours == nullptr || count == nullptr) return 1;
  int32_t n = 0;
  auto add = [&](int32_t code) {
    unitStatusText(code, texts[n], colours[n]);
    return n++;
  };
  // "<status> <percent>%", then " (active)" or " (paused)" on the newer families.
  auto withProgress = [&](int32_t entry, int32_t percent, int32_t running) {
    std::string text = std::string(texts[entry]) + " " + std::to_string(percent) + "%";
    if (family > 3) text += std::string(" (") + ui(19, running != 0 ? 168 : 169) + ")";
    putText(texts[entry], kUnitText, text);
  };
  if (u.hasInoperable != 0) {
    add(0);
    *count = n;
    return 0;
  }
  if (u.hasRecovering != 0) add(191);
  if (u.hasDegraded != 0) add(239);
  if (u.hasRebuilding != 0) withProgress(add(223), u.rebuildPercent, u.rebuildActive);
  if (u.hasVerifying != 0 || u.hasInitializing != 0 || u.hasMigrating != 0) {
    const int32_t code = u.hasMigrating != 0 ? 175 : u.hasInitializing != 0 ? 247 : 251;
    withProgress(add(code), u.taskPercent, u.taskRunning);
  }
  if (u.allOk != 0) {
    const int32_t entry = add(255);
    if ((u.mode & 0x04) == 0) putText(texts[entry], kUnitText, std::string(texts[entry]) + "*");
  }
  if (u.statusUnknown != 0) add(17);
  *count = n;
  return 0;
}
