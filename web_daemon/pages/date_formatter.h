// Turns times into the texts of page footers, alarm lists and alert mails:
// German gets its own format with catalogue names, every other language the
// English C-library formats.
#pragma once

#include <ctime>

namespace kv {
class ApiMessages;
}
class Settings;

class DateFormatter {
public:
  static constexpr int kBufferSize = 128;
  static constexpr int kNameSize = 32;

  DateFormatter(const Settings* settings, kv::ApiMessages* catalogue);

  // Stores the current time (or the given one) and its local broken-down time.
  void setNow();
  void setNow(time_t t);
  // Formats the stored time (local) into the object's buffer.
  const char* formatStored();
  // Formats t into out (at least kBufferSize bytes), in UTC when utc is set.
  char* formatTime(time_t t, char* out, bool utc);
  // Formats the current local time into the object's buffer.
  const char* formatNow();

private:
  time_t now_ = 0;
  struct tm nowTm_ {};
  char output_[kBufferSize] = {};
  const Settings* settings_;
  kv::ApiMessages* catalogue_;
  char names_[19][kNameSize] = {};
  const char* namePointers_[19] = {};
  bool german_ = false;
};
