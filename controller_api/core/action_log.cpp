#include "core/action_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace kv {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

const char* outcome(int result) { return result == 0 ? "Success" : "Failed"; }

// The controller number of an id as the log shows it: its byte 1. Read
// directly, so decoding never touches the last-error record that the
// operation left for its caller.
int controllerNumber(const ObjectId& id) { return id.bytes[1]; }

void replaceLineBreaks(std::string& text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
}

}  // namespace

ActionLog::ActionLog(const char* application, const char* path, int32_t enabled)
    : application_(application ? application : ""), path_(path ? path : ""), enabled_(enabled) {}

int ActionLog::write(const char* text) const {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "a"));
  if (!file) {
    std::fprintf(stderr, "Error: Could not open file %s\n", path_.c_str());
    return 1;
  }
  const std::time_t now = std::time(nullptr);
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

int ActionLog::downloadFirmware(ObjectId controller, const char* filename) {
  const int result = kv_download_firmware_file(controller, filename);
  if (!enabled()) return result;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "Download firmware(controller=%d, filename=", controllerNumber(controller));
  record(fitValue(prefix, filename, std::string("): ") + outcome(result)));
  return result;
}

std::string fitValue(const std::string& prefix, const char* value, const std::string& suffix, std::size_t limit) {
  std::string v = value ? value : "(null)";
  replaceLineBreaks(v);
  const std::size_t fixed = prefix.size() + suffix.size();
  const std::size_t room = limit > fixed + 1 ? limit - 1 - fixed : 0;
  if (v.size() > room) v.resize(room);
  return prefix + v + suffix;
}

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

int stripe_size_text(int32_t type, int32_t stripeCode, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 1;
  const bool striped = type == 0 || type == 5 || type == 6 || type == 8;
  // Codes beyond the width of an int give no meaningful stripe either.
  if (striped && stripeCode > 0 && stripeCode < 32)
    std::snprintf(out, size, "%d", 1 << (stripeCode - 1));
  else
    std::snprintf(out, size, "n/a");
  return 0;
}

}  // namespace kv
