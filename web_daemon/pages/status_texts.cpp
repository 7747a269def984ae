// The words and colours of unit states and types, and the capacity text, so
// that every page shows one state the same way.
#include "pages/status_texts.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "pages/html_page.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Size of a unit or drive text buffer; every text buffer given to the unit, drive and enclosure
// writers must hold this many bytes, as formatUnitStatus's texts[][64] do.
constexpr std::size_t kUnitText = 64;

// Copies text into a buffer of size bytes, cut to fit and terminated.
void putText(char* out, std::size_t size, const std::string& text) {
  // size must be at least 1, because size - 1 is the room left for characters before the
  // terminator.
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}
// Size of every colour buffer the writers below fill.
constexpr std::size_t kColour = 32;

struct UnitStatusRow {
  int32_t code;
  uint32_t id;
  const char* colour;
};

// Looked up by the low byte of a unit status; a code with no row falls back to text 325 in red.
constexpr UnitStatusRow kUnitStatuses[] = {
    {255, 10, "#009900"},  {251, 326, "#009900"}, {247, 327, "#D8D800"}, {239, 331, "#FF0000"},
    {223, 328, "#D8D800"}, {191, 387, "#FF0000"}, {175, 329, "#D8D800"}, {0, 330, "#FF0000"},
};

// Size of the shorter text buffers used for battery, fan, sensor and power texts.
constexpr std::size_t kElementText = 32;

// A state word: a catalogue text (id not 0) or a fixed one, and its colour.
struct StateRow {
  int32_t code;
  uint32_t id;
  const char* fixed;
  const char* colour;
};

// Linear search that returns the first row with the code, or null when none matches.
const StateRow* findRow(const StateRow* rows, std::size_t count, int32_t code) {
  for (std::size_t i = 0; i < count; ++i)
    if (rows[i].code == code) return &rows[i];
  return nullptr;
}

constexpr StateRow kDriveStatuses[] = {
    {255, 10, nullptr, "#009900"},          {254, 0, "NOT SUPPORTED", "#FF0000"}, {249, 0, "ECC ERROR", "#FF0000"},
    {245, 0, "SMART FAILURE", "#FF0000"},   {241, 0, "DEVICE ERROR", "#FF0000"},  {238, 0, "READ TIMEOUT", "#FF0000"},
    {236, 0, "READ FAILURE", "#FF0000"},    {223, 0, "ORPHAN", "#D8D800"},        {221, 0, "DCB DATA CHECK", "#D8D800"},
    {219, 0, "UNSUPP DCB", "#D8D800"},      {217, 0, "UNCONV DCB", "#D8D800"},    {2, 0, "DRIVE REMOVED", "#D8D800"},
    {1, 0, "OFFLINE JBOD", "#D8D800"},      {0, 249, nullptr, "#FF0000"},
};
constexpr StateRow kBbuStatuses[] = {
    {0, 10, nullptr, "#009900"},  {1, 249, nullptr, "#FF0000"}, {2, 332, nullptr, "#FF0000"}, {3, 333, nullptr, "#FF0000"},
    {4, 334, nullptr, "#D8D800"}, {5, 335, nullptr, "#FF0000"}, {6, 12, nullptr, "#FF0000"},  {7, 344, nullptr, "#D8D800"},
    {8, 345, nullptr, "#FF0000"}, {9, 379, nullptr, "#FF0000"},
};
constexpr StateRow kBbuLevels[] = {
    {0, 10, nullptr, "#009900"}, {1, 336, nullptr, "#D8D800"}, {2, 337, nullptr, "#D8D800"},
    {3, 338, nullptr, "#FF0000"}, {4, 339, nullptr, "#FF0000"},
};
constexpr StateRow kEnclosureStatuses[] = {
    {0, 481, nullptr, "#D8D800"}, {1, 10, nullptr, "#009900"},  {2, 12, nullptr, "#FF0000"},
    {3, 11, nullptr, "#D8D800"},  {4, 325, nullptr, "#FF0000"}, {5, 481, nullptr, "#D8D800"},
};
constexpr StateRow kFanStatuses[] = {
    {0, 10, nullptr, "#009900"}, {1, 490, nullptr, "#FF0000"}, {2, 341, nullptr, "#FF0000"}, {3, 488, nullptr, "brown"},
};
constexpr StateRow kVoltageStates[] = {
    {0, 491, nullptr, "#009900"}, {2, 493, nullptr, "#FF0000"}, {4, 492, nullptr, "#FF0000"},
};
constexpr StateRow kCurrentStates[] = {{0, 491, nullptr, "#009900"}, {1, 494, nullptr, "#FF0000"}};

}  // namespace

// Returns 1 and writes nothing when there is no output buffer.
int format_capacity(uint64_t sectors, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return 1;
  // Units are binary: MB below 2^30 bytes, GB from 2^30, and TB from 2^40.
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
  // The remainder becomes thousandths of the unit, truncated; adding 10 when the last digit is 5
  // or more rounds the hundredths, so 437 gives 44, while 996 becomes 1006 and carries into the
  // whole part with .00. Example: 3,000,000 sectors are 1,536,000,000 bytes, which is 1 GB with
  // 430 thousandths, printed "1.43 GB".
  uint64_t thousandths = (bytes % divisor) * 1000 / divisor;
  if (thousandths % 10 >= 5) thousandths += 10;
  uint64_t hundredths = 0;
  if (thousandths > 999)
    ++whole;
  else
    hundredths = thousandths / 10;
  // The whole part is printed through int, and snprintf cuts the text to size.
  std::snprintf(text, size, "%d.%02d %s", static_cast<int>(whole), static_cast<int>(hundredths), unit);
  return 0;
}

// Types 1 and 2 share one name, as do 12 and 14, and any unlisted type gets catalogue text 325;
// the buffer must hold kUnitText bytes.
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
  // Only the low byte of the status selects the row.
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

// Fills at most six entries: the inoperable case writes one and stops, and otherwise each of the
// six checks below adds at most one, matching the six rows the callers pass.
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
    // The entry is rewritten in place and cut to kUnitText bytes if the word and percent together
    // are too long.
    putText(texts[entry], kUnitText, text);
  };
  // An inoperable unit shows only that state and hides any repair or task in progress.
  if (u.hasInoperable != 0) {
    add(0);
    *count = n;
    return 0;
  }
  if (u.hasRecovering != 0) add(191);
  if (u.hasDegraded != 0) add(239);
  if (u.hasRebuilding != 0) withProgress(add(223), u.rebuildPercent, u.rebuildActive);
  if (u.hasVerifying != 0 || u.hasInitializing != 0 || u.hasMigrating != 0) {
    // Only one task entry is written: migrating outranks initializing, which outranks verifying,
    // and all three share taskPercent and taskRunning.
    const int32_t code = u.hasMigrating != 0 ? 175 : u.hasInitializing != 0 ? 247 : 251;
    withProgress(add(code), u.taskPercent, u.taskRunning);
  }
  if (u.allOk != 0) {
    const int32_t entry = add(255);
    // An OK unit whose mode lacks bit 0x04 gets an asterisk; the unit table adds a footnote for
    // the same case on families above 3.
    if ((u.mode & 0x04) == 0) putText(texts[entry], kUnitText, std::string(texts[entry]) + "*");
  }
  // Code 17 has no row in the unit status table, so this entry reads as text 325 in red.
  if (u.statusUnknown != 0) add(17);
  *count = n;
  return 0;
}

namespace {

// Writes the row of code, or catalogue text 325 ("UNKNOWN") in the fallback colour.
template <std::size_t N>
int writeState(const StateRow (&rows)[N], int32_t code, const char* fallbackColour, std::size_t textSize,
               char* text, char* colour, const std::function<const char*(uint32_t)>& catalogue) {
  if (text == nullptr || colour == nullptr) return 1;
  const StateRow* row = findRow(rows, N, code);
  // A row with id 0 uses its fixed English word instead of a catalogue text.
  const char* word = row == nullptr ? catalogue(325) : row->id != 0 ? catalogue(row->id) : row->fixed;
  std::snprintf(text, textSize, "%s", word);
  // Only a missing row uses the fallback colour; a found row always brings its own colour.
  std::snprintf(colour, kColour, "%s", row == nullptr ? fallbackColour : row->colour);
  return 0;
}

}  // namespace

int HtmlPage::driveStatusText(int32_t status, char* text, char* colour) {
  // Drive statuses are matched on their low byte and written into a kUnitText buffer, while the
  // battery, fan and power texts below match the full value and use kElementText.
  return writeState(kDriveStatuses, status & 0xFF, "brown", kUnitText, text, colour,
                    [this](uint32_t id) { return ui(19, id); });
}

int HtmlPage::bbuStatusText(int32_t status, char* text, char* colour) {
  return writeState(kBbuStatuses, status, "brown", kElementText, text, colour, [this](uint32_t id) { return ui(19, id); });
}

int HtmlPage::bbuLevelText(int32_t level, char* text, char* colour) {
  return writeState(kBbuLevels, level, "brown", kElementText, text, colour, [this](uint32_t id) { return ui(19, id); });
}

void HtmlPage::enclosureStatusText(int32_t status, char* text, char* colour) {
  if (text == nullptr || colour == nullptr) return;
  // The buffers are cleared first and the writer's result is ignored; an unknown enclosure state
  // shows red rather than brown.
  std::memset(text, 0, kUnitText);
  std::memset(colour, 0, kColour);
  writeState(kEnclosureStatuses, status, "#FF0000", kUnitText, text, colour,
             [this](uint32_t id) { return ui(19, id); });
}

void HtmlPage::slotStatusText(uint32_t flags, char* text, char* colour) {
  if (text == nullptr || colour == nullptr) return;
  std::memset(text, 0, kUnitText);
  std::memset(colour, 0, kColour);
  // OK outranks occupied. The NO DEVICE and UNKNOWN cases set no colour, so the cleared colour
  // buffer stays empty, and every word ends in a space.
  const bool present = (flags & 0x01) != 0, occupied = (flags & 0x04) != 0, ok = (flags & 0x08) != 0;
  if (!present) {
    std::snprintf(text, kUnitText, "NO DEVICE ");
  } else if (ok) {
    std::snprintf(text, kUnitText, "OK ");
    std::snprintf(colour, kColour, "#009900");
  } else if (occupied) {
    std::snprintf(text, kUnitText, "OCCUPIED ");
    std::snprintf(colour, kColour, "#D8D800");
  } else {
    std::snprintf(text, kUnitText, "UNKNOWN ");
  }
}

int HtmlPage::fanStatusText(int32_t status, char* text, char* colour) {
  return writeState(kFanStatuses, status, "brown", kElementText, text, colour, [this](uint32_t id) { return ui(19, id); });
}

int HtmlPage::tempSensorStatusText(int32_t status, uint32_t alarmFlags, char* text, char* colour) {
  if (text == nullptr || colour == nullptr) return 1;
  uint32_t id = 325;
  const char* shade = "brown";
  // Checked in order: sensor status 2, then alarm bits 0x08, 0x04, 0x02 and 0x01, then status 0
  // and 1. The first match wins, so any alarm bit hides a status of 0 or 1, and anything unmatched
  // is text 325 in brown.
  if (status == 2) {
    id = 341;
    shade = "#FF0000";
  } else if ((alarmFlags & 0x08) != 0) {
    id = 495;
    shade = "#FF0000";
  } else if ((alarmFlags & 0x04) != 0) {
    id = 496;
    shade = "#D8D800";
  } else if ((alarmFlags & 0x02) != 0) {
    id = 497;
    shade = "#FF0000";
  } else if ((alarmFlags & 0x01) != 0) {
    id = 498;
    shade = "#D8D800";
  } else if (status == 0) {
    id = 10;
    shade = "#009900";
  } else if (status == 1) {
    id = 526;
    shade = "#FF0000";
  }
  std::snprintf(text, kElementText, "%s", ui(19, id));
  std::snprintf(colour, kColour, "%s", shade);
  return 0;
}

int HtmlPage::powerSupplyVoltageText(int32_t state, char* text, char* colour) {
  return writeState(kVoltageStates, state, "brown", kElementText, text, colour,
                    [this](uint32_t id) { return ui(19, id); });
}

int HtmlPage::powerSupplyCurrentText(int32_t state, char* text, char* colour) {
  return writeState(kCurrentStates, state, "brown", kElementText, text, colour,
                    [this](uint32_t id) { return ui(19, id); });
}
