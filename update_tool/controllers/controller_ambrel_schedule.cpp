// The newer family's event listings and background-task schedules: the
// rebuild, verify and selftest tables, adding and removing schedule slots,
// switching scheduled tasks on and off, and the old-syntax schedule command.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "controllers/controller_ambrel.h"
#include "core/action_log.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

namespace {

// Seven slots per task; dayIndex also uses it as the number of weekdays.
constexpr int kSlots = 7;
// A start above this shows as an empty slot; one above kFreeStart is free
// for a new task.
constexpr uint16_t kShownEmpty = 10064;
constexpr uint16_t kFreeStart = 10065;
// Written as the start of a removed slot. It lies above kFreeStart, so a removed slot reads as
// free and shows as empty.
constexpr uint16_t kRemoved = 0xFFFF;

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool atEnd(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

// Any task other than rebuild or verify reads the selftest start.
uint16_t startOf(const ScheduleSlot& slot, const std::string& task) {
  if (task == "rebuild") return slot.rebuildStart;
  if (task == "verify") return slot.verifyStart;
  return slot.selftestStart;
}

// Selftests have no duration; any task but rebuild reads the verify duration.
uint16_t durationOf(const ScheduleSlot& slot, const std::string& task) {
  return task == "rebuild" ? slot.rebuildDuration : slot.verifyDuration;
}

// The event time as "[Thu Jan  1 00:00:00 1970]" (UTC).
std::string eventTime(uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // gmtime_r is the POSIX reentrant form. %e pads a one-digit day with a space.
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "[%a %b %e %H:%M:%S %Y]", &utc);
  return text;
}

// "12:00am" of the hour of a start.
std::string hourText(uint16_t start) {
  // A start counts minutes from Sunday 00:00 as day·1440 + hour·60. For example, 3060 % 1440 = 180
  // minutes gives hour 3, shown as "3:00am".
  const int hour = (start % 1440) / 60;
  // Hours 0 and 12 both show as 12, so hour 0 is "12:00am" and hour 12 is "12:00pm".
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  return std::to_string(twelve) + ":00" + (hour < 12 ? "am" : "pm");
}

// The caller passes an array of kSlots entries, each holding the rebuild, verify and selftest
// fields of one slot.
void readSlots(ObjectId id, ScheduleSlot* slots) {
  if (kv_get_schedule_tasks(id, slots) != 0) throwLastError();
}

// slot is 0-based here, and a selftest write ignores the duration.
int writeTask(ObjectId id, const std::string& task, int slot, uint16_t start, uint16_t duration) {
  const auto index = static_cast<uint16_t>(slot);
  if (task == "rebuild") return theActionLog->setRebuildTask(id, index, start, duration);
  if (task == "verify") return theActionLog->setVerifyTask(id, index, start, duration);
  return theActionLog->setSelftestTask(id, index, start);
}

// The number of a word "<letter><digits>" (d0, h2, t4), or -1 when the word
// is missing, has another letter or no digit after it.
long letterNumber(std::istream& words, char letter) {
  // The word is consumed even when it is rejected. strtol stops at the first non-digit, so "d3x"
  // still gives 3.
  std::string word;
  if (!(words >> word) || word.size() < 2 || word[0] != letter ||
      std::isdigit(static_cast<unsigned char>(word[1])) == 0)
    return -1;
  return std::strtol(word.c_str() + 1, nullptr, 10);
}

}  // namespace

std::string ControllerAmbrel::severityText(uint8_t severity) {
  switch (severity) {
    case 1: return "ERROR   ";
    case 2: return "WARNING ";
    case 3: return "INFO    ";
    case 4: return "DEBUG   ";
    default: return "UNKNOWN ";
  }
}

void ControllerAmbrel::listEvents(bool newestFirst) {
  EventRecord event{};
  // Walks from the first event forward, or from the last one backward. Each step is keyed by the
  // previous event's sequence. A record with code 0 ends the walk, and a failed call throws.
  int result = newestFirst ? kv_get_last_event(objectId, &event) : kv_get_first_event(objectId, &event);
  while (true) {
    if (result != 0) throwLastError();
    if (event.code == 0) break;
    // Debug events and event 49 are not for the user.
    if (event.severity != 4 && event.code != 49) {
      // messageLength is capped at the size of message, so a larger length cannot read past the
      // field.
      const std::size_t length = std::min<std::size_t>(event.messageLength, sizeof event.message);
      std::cout << Shell::formatColumn(name, 5) << Shell::formatColumn(eventTime(event.time), 28)
                << Shell::formatColumn(severityText(event.severity), 10) << std::string(event.message, length)
                << '\n';
    }
    const uint32_t sequence = event.sequence;
    // The record is cleared before each fetch so no field of the previous event carries over. If a
    // call writes nothing, code stays 0 and the walk stops.
    event = EventRecord{};
    result = newestFirst ? kv_get_previous_event(objectId, sequence, &event)
                         : kv_get_next_event(objectId, sequence, &event);
  }
}

void ControllerAmbrel::showAlarms() { listEvents(false); }
void ControllerAmbrel::showAlarmsReverse() { listEvents(true); }

int ControllerAmbrel::showSchedule(const std::string& task) {
  std::string status, udma, smart;
  // In the selftest flags, bit 0 is UDMA and bit 1 is SMART. These two settings, rather than a
  // status, fill the last two columns.
  if (task == "selftest") {
    uint16_t flags = 0;
    if (kv_get_selftest_flags(objectId, &flags) != 0) throwLastError();
    udma = flags & 1 ? "enabled" : "disabled";
    smart = flags & 2 ? "enabled" : "disabled";
  } else {
    uint8_t state = 0;
    const int result = task == "rebuild" ? kv_get_rebuild_schedule_state(objectId, &state)
                                         : kv_get_verify_schedule_state(objectId, &state);
    if (result != 0) throwLastError();
    // State 0 or 2 reads as disabled and any other value as enabled. The one status is shown on
    // every row.
    status = state == 0 || state == 2 ? "disabled" : "enabled";
  }
  ScheduleSlot slots[kSlots] = {};
  readSlots(objectId, slots);
  const char* title = task == "rebuild" ? "Rebuild" : task == "verify" ? "Verify" : "Selftest";
  std::cout << '\n'
            << title << " Schedule for Controller /c" << number << '\n'
            << std::string(56, '=') << '\n'
            << (task == "selftest" ? "Slot\tDay\tHour\t\tUDMA\t\tSMART\n" : "Slot\tDay\tHour\t\tDuration\tStatus\n")
            << std::string(56, '-') << '\n';
  for (int i = 0; i < kSlots; ++i) {
    const uint16_t start = startOf(slots[i], task);
    std::cout << i + 1;
    // Any start above 10064 shows dashes. With the callers' day and hour checks, a start written
    // by addTask is at most 6·1440 + 23·60 = 10020, so an added slot always shows its day and
    // hour.
    if (start > kShownEmpty) {
      if (task == "selftest")
        std::cout << "\t-  \t-   \t\t" << udma << "   \t" << smart;
      else
        std::cout << "\t-  \t-   \t\t-          \t" << status;
    } else {
      // The day is start / 1440, and because start is at most 10064 here the index is at most 6.
      // For example, 3060 / 1440 = 2 picks "Tue".
      std::cout << "\t" << kDayNames[start / 1440] << "\t" << hourText(start) << "\t\t";
      if (task == "selftest")
        std::cout << udma << "   \t" << smart;
      else
        std::cout << std::setw(2) << durationOf(slots[i], task) / 60 << " hr(s)" << "\t" << status;
    }
    std::cout << '\n';
  }
  return 0;
}

int ControllerAmbrel::showRebuildSchedule() { return showSchedule("rebuild"); }
int ControllerAmbrel::showVerifySchedule() { return showSchedule("verify"); }
int ControllerAmbrel::showSelftestSchedule() { return showSchedule("selftest"); }

// Uses the first slot whose start is above kFreeStart. When none is free it prints a notice and
// returns 0, so a full table is not an error. style 1 echoes the day by name; any other style
// echoes its number.
int ControllerAmbrel::addTask(const std::string& task, int day, int hour, int hours, int style) {
  ScheduleSlot slots[kSlots] = {};
  readSlots(objectId, slots);
  int slot = 0;
  while (slot < kSlots && startOf(slots[slot], task) <= kFreeStart) ++slot;
  if (slot == kSlots) {
    std::cout << "All " << task << " schedule slots are full, " << "delete one or more slots before adding.\n"
              << std::endl;
    return 0;
  }
  // Example: day 2, hour 3 and 4 hours give start 3060 and duration 240.
  const auto start = static_cast<uint16_t>(day * 1440 + hour * 60);
  const auto duration = static_cast<uint16_t>(hours * 60);
  if (writeTask(objectId, task, slot, start, duration) != 0) throwLastError();
  std::cout << "Added scheduled " << task << " to slot " << slot + 1 << " on day=[";
  if (style == 1)
    std::cout << kDayNames[day];
  else
    std::cout << day;
  std::cout << "], hour=[" << hour;
  if (task == "selftest")
    std::cout << "].\n";
  else
    std::cout << "], duration=[" << hours << "] hrs.\n";
  std::cout << std::endl;
  return 0;
}

// slot is the 1-based number the user sees. The write goes to slot - 1 with the kRemoved start and
// a 0 duration.
int ControllerAmbrel::removeTask(const std::string& task, int slot) {
  std::cout << "Removing scheduled " << task << " slot " << slot << " ... " << std::flush;
  if (writeTask(objectId, task, slot - 1, kRemoved, 0) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}

// The copy is lowercased, so "MON" and "Mon" both match. Only three-letter names are accepted, so
// "monday" throws 61.
int ControllerAmbrel::dayIndex(std::string day) {
  for (char& c : day) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kInput[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (int i = 0; i < kSlots; ++i)
    if (day == kInput[i]) return i;
  throw KV_Exception(61);
}

// Any word after enable or disable throws before anything is printed or sent.
int ControllerAmbrel::switchSchedule(const std::string& task, bool enable, std::istream& words) {
  if (!atEnd(words)) throw KV_Exception(17);
  std::cout << (enable ? "Enabling" : "Disabling") << " scheduled " << (task == "rebuild" ? "rebuilds" : "verifies")
            << " on controller /c" << number << " ..." << std::flush;
  int result = 0;
  if (task == "rebuild")
    result = enable ? theActionLog->enableRebuildSchedule(objectId) : theActionLog->disableRebuildSchedule(objectId);
  else
    result = enable ? theActionLog->enableVerifySchedule(objectId) : theActionLog->disableVerifySchedule(objectId);
  if (result != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}

// Reads, changes and writes back the selftest flags, so only the bits in mask change. For example,
// flags 3 disabled with mask 1 writes 2, which leaves SMART on.
int ControllerAmbrel::switchSelftests(bool enable, std::istream& words, uint16_t mask) {
  if (!atEnd(words)) throw KV_Exception(17);
  uint16_t flags = 0;
  if (kv_get_selftest_flags(objectId, &flags) != 0) throwLastError();
  flags = enable ? static_cast<uint16_t>(flags | mask) : static_cast<uint16_t>(flags & ~mask);
  if (theActionLog->setSelftestFlags(objectId, &flags) != 0) throwLastError();
  std::cout << (enable ? "done. \n" : "done.  \n") << std::endl;
  return 0;
}

// value has the form "day:hour[:hours]", and the colons become spaces so >> can read the parts.
// "mon:2:4" gives day "mon", hour 2 and 4 hours. Selftests take no hours, so a third part is left
// over and throws 17.
int ControllerAmbrel::addScheduleSlot(const std::string& value, const std::string& task, int style) {
  if (value.empty()) throw KV_Exception(48);
  std::string spaced = value;
  for (char& c : spaced)
    if (c == ':') c = ' ';
  std::istringstream in(spaced);
  std::string day;
  int hour = -1;
  in >> day;
  if (!(in >> hour) || hour < 0 || hour > 23) throw KV_Exception(49);
  int hours = 0;
  if (task != "selftest" && (!(in >> hours) || hours < 1 || hours > 24)) throw KV_Exception(49);
  if (!atEnd(in)) throw KV_Exception(17);
  // The day is checked last, by dayIndex, after the hour and the duration have passed.
  return addTask(task, dayIndex(day), hour, hours, style);
}

int ControllerAmbrel::deleteScheduleSlot(int slot, const std::string& task) {
  // Slots are numbered 1 to 7 here, as showSchedule prints them.
  if (slot < 1 || slot > kSlots) throw KV_Exception(48);
  return removeTask(task, slot);
}

int ControllerAmbrel::setRebuild(std::istream& words, const std::string& value) {
  // A value starting with a digit is a rate and is passed on as its own stream. The remaining
  // words are not checked on that path.
  if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
    std::istringstream rate(value);
    return setRebuildRate(rate);
  }
  if (value == "enable" || value == "disable") return switchSchedule("rebuild", value == "enable", words);
  throw KV_Exception(63);
}

int ControllerAmbrel::setVerify(std::istream& words, const std::string& value) {
  if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
    std::istringstream rate(value);
    return setVerifyRate(rate);
  }
  if (value == "enable" || value == "disable") return switchSchedule("verify", value == "enable", words);
  throw KV_Exception(64);
}

// The optional next word, taken from the shared stream, narrows the mask: "task=udma" to 1,
// "task=smart" to 2, and no word leaves both bits (3). Any other word throws 65.
int ControllerAmbrel::setSelftest(std::istream& words, const std::string& value) {
  uint16_t mask = 3;
  std::string word;
  if (words >> word) {
    const std::size_t eq = word.find('=');
    if (word.find("task=") == std::string::npos || eq == std::string::npos) throw KV_Exception(65);
    const std::string which = word.substr(eq + 1);
    if (which == "udma")
      mask = 1;
    else if (which == "smart")
      mask = 2;
    else
      throw KV_Exception(65);
  }
  const char* what = mask == 3 ? "all selftests" : mask == 1 ? "UDMA selftest" : "SMART selftest";
  if (value == "enable") {
    std::cout << "Sending commands to enable " << what << "...";
    return switchSelftests(true, words, mask);
  }
  if (value == "disable") {
    std::cout << "Sending commands to disable " << what << "...";
    return switchSelftests(false, words, mask);
  }
  throw KV_Exception(65);
}

// Old syntax. With no words the table is shown. "add d<day> h<hour>", plus "t<hours>" for rebuild
// and verify, adds with style 0, so the day echoes as a number. "remove <n>" frees slot n.
// "enable" or "disable" switches the schedule, or for selftests the bits chosen by an optional s0
// or s1.
int ControllerAmbrel::scheduleCommand(const std::string& task, std::istream& words) {
  if (atEnd(words)) return showSchedule(task);
  std::string word;
  words >> word;
  if (word == "add") {
    const long day = letterNumber(words, 'd');
    if (day < 0 || day > 6) throw KV_Exception(49);
    const long hour = letterNumber(words, 'h');
    if (hour < 0 || hour > 23) throw KV_Exception(49);
    long hours = 0;
    if (task != "selftest") {
      hours = letterNumber(words, 't');
      if (hours < 1 || hours > 24) throw KV_Exception(49);
    }
    if (!atEnd(words)) throw KV_Exception(17);
    return addTask(task, static_cast<int>(day), static_cast<int>(hour), static_cast<int>(hours), 0);
  }
  if (word == "remove") {
    int slot = 0;
    if (!(words >> slot) || slot < 1 || slot > kSlots) throw KV_Exception(48);
    if (!atEnd(words)) throw KV_Exception(17);
    return removeTask(task, slot);
  }
  if (word == "enable" || word == "disable") {
    const bool enable = word == "enable";
    if (task != "selftest") return switchSchedule(task, enable, words);
    uint16_t mask = 3;
    std::string which;
    if (!(words >> which)) {
      std::cout << "Sending commands to " << word << " all selftest tasks ... ";
    } else {
      toLowerCase(which);
      if (which.size() < 2 || which[0] != 's' || std::isdigit(static_cast<unsigned char>(which[1])) == 0)
        throw KV_Exception(17);
      const long n = std::strtol(which.c_str() + 1, nullptr, 10);
      if (n != 0 && n != 1) throw KV_Exception(17);
      // s0 maps to mask 1 (UDMA) and s1 to mask 2 (SMART); with no word both bits switch.
      mask = n == 0 ? 1 : 2;
      std::cout << "Sending commands to " << word << " selftest task " << n << "...";
    }
    return switchSelftests(enable, words, mask);
  }
  throw KV_Exception(17);
}

int ControllerAmbrel::scheduleRebuild(std::istream& words) { return scheduleCommand("rebuild", words); }
int ControllerAmbrel::scheduleVerify(std::istream& words) { return scheduleCommand("verify", words); }
int ControllerAmbrel::scheduleSelftest(std::istream& words) { return scheduleCommand("selftest", words); }
