/*
 * Wraps the kvapi controller operations so that each one can also leave a line in a shared text
 * log. Every logged method first calls its kv_ entry point, and only when enabled() holds does it
 * format a line. The controller number in that line comes straight from the id's bytes. The line
 * passes through record to write, which appends it with a timestamp and the source tag. The entry
 * point's result is returned unchanged either way. Free helpers turn types, stripe codes, flags
 * and policies into text, and fitValue cuts a free-text value so the line keeps its outcome.
 */
#include "core/action_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace kv {

namespace {

// Deleter for the unique_ptr in write; std::unique_ptr never invokes it on a null pointer, so
// fclose only sees files that opened.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

const char* outcome(int result) { return result == 0 ? "Success" : "Failed"; }

// The controller number of an id as the log shows it: its byte 1. Read
// directly, so decoding never touches the last-error record that the
// operation left for its caller.
int controllerNumber(const ObjectId& id) { return id.bytes[1]; }

// Applied to every free text before it is written, so a caller's value cannot split one log line
// into several.
void replaceLineBreaks(std::string& text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
}

}  // namespace

// A null application or path becomes an empty string, so c_str() on either is always valid;
// enabled is stored whole and enabled() tests only its low byte.
ActionLog::ActionLog(const char* application, const char* path, int32_t enabled)
    : application_(application ? application : ""), path_(path ? path : ""), enabled_(enabled) {}

int ActionLog::write(const char* text) const {
  // Opened in append mode on each call and closed by FileCloser on every return path, so no handle
  // is held between lines.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "a"));
  if (!file) {
    std::fprintf(stderr, "Error: Could not open file %s\n", path_.c_str());
    return 1;
  }
  const std::time_t now = std::time(nullptr);
  // ctime_r needs at least 26 bytes, and 32 leaves room; if it fails the stamp stays empty and the
  // line begins with a blank.
  char stamp[32] = {};
  if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
  // ctime's text ends in a line end; the line goes on after it.
  const std::size_t len = std::strlen(stamp);
  if (len > 0) stamp[len - 1] = '\0';
  std::string line = text ? text : "";
  replaceLineBreaks(line);
  std::fprintf(file.get(), "%s %s [%s]\n", stamp, application_.c_str(), line.c_str());
  return 0;
}

void ActionLog::record(const std::string& text) const {
  if (!enabled()) return;
  write(text.c_str());
}

// The entry point runs before the flag is checked, so a disabled log never skips the operation.
// The filename goes through fitValue, so a long or multi-line name is cut and flattened while "):
// Success" or "): Failed" stays at the end.
int ActionLog::downloadFirmware(ObjectId controller, const char* filename) {
  const int result = kv_download_firmware_file(controller, filename);
  if (!enabled()) return result;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "Download firmware(controller=%d, filename=", controllerNumber(controller));
  record(fitValue(prefix, filename, std::string("): ") + outcome(result)));
  return result;
}

// Called only after the caller has checked enabled(); record checks again. snprintf cuts the text
// at kLineSize - 1 characters if what is long.
int ActionLog::plain(const char* what, ObjectId controller, int result) const {
  char line[kLineSize];
  std::snprintf(line, sizeof line, "%s(controller=%d): %s", what, controllerNumber(controller), outcome(result));
  record(line);
  return result;
}

int ActionLog::task(const char* what, ObjectId controller, uint16_t slot, uint16_t start, int32_t duration,
                    int result) const {
  // start counts minutes from Sunday's start: start / 1440 picks the day and (start % 1440) / 60
  // the hour, and the minutes within the hour are not printed. For start 2000 that is index 1 and
  // 560 minutes, hour 9, so "Mon.09:00". Any start up to 10065 gives an index of at most 6.
  static const char* const kDays[] = {"Sun.", "Mon.", "Tue.", "Wed.", "Thu.", "Fri.", "Sat."};
  char line[kLineSize];
  const int number = controllerNumber(controller);
  // A start past the week's last whole hour marks a removed task; that text
  // ends right after the outcome.
  if (start > 10065) {
    std::snprintf(line, sizeof line, "%s(controller=%d, slot=%d, start=delete: %s", what, number, slot,
                  outcome(result));
  } else if (duration < 0) {
    // setSelftestTask passes -1 here; the verify and rebuild callers pass a uint16_t duration,
    // which is never negative, so their lines always carry duration=.
    std::snprintf(line, sizeof line, "%s(controller=%d, slot=%d, start=%s%02d:00): %s", what, number, slot,
                  kDays[start / 1440], (start % 1440) / 60, outcome(result));
  } else {
    std::snprintf(line, sizeof line, "%s(controller=%d, slot=%d, start=%s%02d:00, duration=%d): %s", what, number,
                  slot, kDays[start / 1440], (start % 1440) / 60, duration, outcome(result));
  }
  record(line);
  return result;
}

int ActionLog::setLunSize(ObjectId controller, uint32_t low, uint32_t high) {
  const int result = kv_set_lun_size(controller, low, high);
  if (!enabled()) return result;
  char line[kLineSize];
  // Only low is printed, read as a signed 32-bit value, so a low word above 2147483647 shows as
  // negative.
  std::snprintf(line, sizeof line, "Set LUN Size(controller=%d, size=%d): %s", controllerNumber(controller),
                static_cast<int32_t>(low), outcome(result));
  record(line);
  return result;
}

int ActionLog::setNumberSpinupsAllowed(ObjectId controller, int32_t value) {
  const int result = kv_set_spinups_allowed(controller, value);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Number Spinups Allowed(controller=%d, spinups allowed=%d): %s",
                controllerNumber(controller), value, outcome(result));
  record(line);
  return result;
}

int ActionLog::setStaggerTime(ObjectId controller, int32_t seconds) {
  const int result = kv_set_stagger_time(controller, seconds);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Stagger Time(controller=%d, stagger time=%d): %s",
                controllerNumber(controller), seconds, outcome(result));
  record(line);
  return result;
}

int ActionLog::setSelftestFlags(ObjectId controller, const uint16_t* flags) {
  const int result = kv_set_selftest_flags(controller, flags);
  if (!enabled()) return result;
  // A null flags pointer is logged as 0, which prints as "0(DISABLED)".
  const uint16_t value = flags ? *flags : 0;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Selftest Flags(controller=%d, flags=%x(%s)): %s", controllerNumber(controller),
                value, selftest_flags_name(value), outcome(result));
  record(line);
  return result;
}

int ActionLog::setSelftestTask(ObjectId controller, uint16_t slot, uint16_t start) {
  const int result = kv_set_selftest_task(controller, slot, start);
  if (!enabled()) return result;
  return task("Set Selftest Task", controller, slot, start, -1, result);
}

int ActionLog::setVerifyTask(ObjectId controller, uint16_t slot, uint16_t start, uint16_t duration) {
  const int result = kv_set_verify_task(controller, slot, start, duration);
  if (!enabled()) return result;
  return task("Set Verify Task", controller, slot, start, duration, result);
}

int ActionLog::setRebuildTask(ObjectId controller, uint16_t slot, uint16_t start, uint16_t duration) {
  const int result = kv_set_rebuild_task(controller, slot, start, duration);
  if (!enabled()) return result;
  return task("Set Rebuild Task", controller, slot, start, duration, result);
}

int ActionLog::disableVerifySchedule(ObjectId controller) {
  const int result = kv_disable_verify_schedule(controller);
  return enabled() ? plain("Disable Verify Schedule", controller, result) : result;
}

int ActionLog::enableVerifySchedule(ObjectId controller) {
  const int result = kv_enable_verify_schedule(controller);
  return enabled() ? plain("Enable Verify Schedule", controller, result) : result;
}

int ActionLog::disableRebuildSchedule(ObjectId controller) {
  const int result = kv_disable_rebuild_schedule(controller);
  return enabled() ? plain("Disable Rebuild Schedule", controller, result) : result;
}

int ActionLog::enableRebuildSchedule(ObjectId controller) {
  const int result = kv_enable_rebuild_schedule(controller);
  return enabled() ? plain("Enable Rebuild Schedule", controller, result) : result;
}

int ActionLog::disableMultiLunPolicy(ObjectId controller) {
  const int result = kv_disable_multi_lun_policy(controller);
  return enabled() ? plain("Disable Multi-Lun Policy", controller, result) : result;
}

int ActionLog::enableMultiLunPolicy(ObjectId controller) {
  const int result = kv_enable_multi_lun_policy(controller);
  return enabled() ? plain("Enable Multi-Lun Policy", controller, result) : result;
}

int ActionLog::setAutoRebuild(ObjectId controller, uint8_t policy) {
  const int result = kv_set_auto_rebuild_policy(controller, policy);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Auto Rebuild (controller=%d, policy=%x(%s)): %s", controllerNumber(controller),
                policy, auto_rebuild_policy_text(policy).c_str(), outcome(result));
  record(line);
  return result;
}

int ActionLog::setVerifyRate(ObjectId controller, const int32_t* rate) {
  const int result = kv_set_verify_rate(controller, rate);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Verify Rate(controller=%d, rate=%d): %s", controllerNumber(controller),
                rate ? *rate : 0, outcome(result));
  record(line);
  return result;
}

int ActionLog::setRebuildRate(ObjectId controller, const int32_t* rate) {
  const int result = kv_set_rebuild_rate(controller, rate);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Rebuild Rate(controller=%d, rate=%d): %s", controllerNumber(controller),
                rate ? *rate : 0, outcome(result));
  record(line);
  return result;
}

int ActionLog::getErrorLogControllerAlt(ObjectId controller, uint8_t* log) {
  const int result = kv_get_second_error_log(controller, log);
  return enabled() ? plain("Get Error Log Controller", controller, result) : result;
}

int ActionLog::getErrorLogController(ObjectId controller, uint8_t* log) {
  const int result = kv_get_error_log(controller, log);
  return enabled() ? plain("Get Error Log Controller", controller, result) : result;
}

int ActionLog::disableBbu(ObjectId controller) {
  const int result = kv_disable_bbu(controller);
  return enabled() ? plain("Disable BBU", controller, result) : result;
}

int ActionLog::enableBbu(ObjectId controller) {
  const int result = kv_enable_bbu(controller);
  return enabled() ? plain("Enable BBU", controller, result) : result;
}

int ActionLog::startBbuBatteryTest(ObjectId controller) {
  const int result = kv_start_bbu_test(controller);
  return enabled() ? plain("Start BBU Battery Test", controller, result) : result;
}

// Names only the four combinations of the two low bits; any other value, including one with a
// higher bit set, is UNKNOWN.
const char* selftest_flags_name(uint16_t flags) {
  switch (flags) {
    case 0: return "DISABLED";
    case 1: return "DMA";
    case 2: return "SMART";
    case 3: return "DMA|SMART";
    default: return "UNKNOWN";
  }
}

// 0 and 0xFF are whole-value cases checked first; otherwise bits 0 to 2 are named in bit order and
// joined by commas. Policy 5 sets bits 0 and 2 and gives "CBOD, FAILED DISK"; policy 8 sets no
// known bit and gives UNKNOWN.
std::string auto_rebuild_policy_text(uint8_t policy) {
  if (policy == 0) return "OFF";
  if (policy == 0xFF) return "ALL";
  static const char* const kBits[] = {"CBOD", "JBOD", "FAILED DISK"};
  std::string text;
  for (int bit = 0; bit < 3; ++bit) {
    if (!(policy & (1u << bit))) continue;
    if (!text.empty()) text += ", ";
    text += kBits[bit];
  }
  return text.empty() ? "UNKNOWN" : text;
}

// The value's room is limit - 1 minus prefix and suffix. With limit 256, a 43-character prefix and
// a 12-character suffix, room is 200, so a longer value keeps its first 200 characters. When
// prefix and suffix alone need limit - 1 or more, room is 0 and the value is dropped, but prefix
// and suffix are still returned whole.
std::string fitValue(const std::string& prefix, const char* value, const std::string& suffix, std::size_t limit) {
  // A null value is shown as "(null)" rather than dereferenced.
  std::string v = value ? value : "(null)";
  replaceLineBreaks(v);
  const std::size_t fixed = prefix.size() + suffix.size();
  const std::size_t room = limit > fixed + 1 ? limit - 1 - fixed : 0;
  if (v.size() > room) v.resize(room);
  return prefix + v + suffix;
}

// Types 1 and 2 both give RAID 1, types 12 and 14 both give DISK, and unlisted types give UNKNOWN.
// A size of 0 writes nothing yet still returns 0; only a null buffer returns 1.
int raid_type_name(int32_t type, char* out, std::size_t size) {
  if (out == nullptr) return 1;
  const char* name = "UNKNOWN";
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
    default: break;
  }
  if (size > 0) std::snprintf(out, size, "%s", name);
  return 0;
}

// Each code stands for a power of two, 1 << (code - 1), so code 1 gives 1 and code 7 gives 64.
// Unlike raid_type_name, a zero size returns 1.
int stripe_size_text(int32_t type, int32_t stripeCode, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 1;
  // The types raid_type_name calls RAID 0, RAID 5, RAID 10 and RAID 50.
  const bool striped = type == 0 || type == 5 || type == 6 || type == 8;
  // Codes beyond the width of an int give no meaningful stripe either.
  if (striped && stripeCode > 0 && stripeCode < 32)
    std::snprintf(out, size, "%d", 1 << (stripeCode - 1));
  else
    std::snprintf(out, size, "n/a");
  return 0;
}

// The port number is byte 2 of the id and the controller byte 1, both read without another API
// call.
int ActionLog::identifyPort(ObjectId port, uint8_t on) {
  const int result = kv_set_port_identify(port, on);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Identify Port(controller=%d, port=%d, enable=%s): %s", controllerNumber(port),
                port.bytes[2], on ? "yes" : "no", outcome(result));
  record(line);
  return result;
}

}  // namespace kv
