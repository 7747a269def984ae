/*
 * Formats times in one of two ways: with names loaded from a message catalogue when the language
 * setting is 1, or with strftime otherwise. The constructor loads 19 names once. setNow stores a
 * time and its local broken-down form, which formatStored renders into the object's one output
 * buffer; formatTime renders any time into the caller's buffer instead. formatNow is setNow
 * followed by formatStored, so each call overwrites the text that an earlier formatNow or
 * formatStored returned.
 */
#include "pages/date_formatter.h"

#include <cstdio>

#include "messages/api_messages.h"
#include "settings.h"

DateFormatter::DateFormatter(const Settings* settings, kv::ApiMessages* catalogue)
    : settings_(settings), catalogue_(catalogue) {
  const int language = settings_ != nullptr ? settings_->getLanguage() : 0;
  const uint8_t code = settings_ != nullptr ? settings_->catalogueLanguage() : 0;
  const std::string directory = settings_ != nullptr ? settings_->getMsgPath() : std::string();
  german_ = language == 1;
  for (int i = 0; i < 19; ++i) {
    // Slots 0 to 6 take ids 310 to 316 and are indexed by tm_wday. Slots 7 to 18 take ids 350 to
    // 361 and are indexed by tm_mon, e.g. i = 9 loads id 352, which is used when tm_mon is 2.
    const int id = i < 7 ? 310 + i : 350 + (i - 7);
    const char* text = catalogue_ != nullptr ? catalogue_->getText(19, static_cast<uint32_t>(id), directory.c_str(), code)
                                             : "";
    // A longer name is cut to its slot.
    std::snprintf(names_[i], kNameSize, "%s", text);
    namePointers_[i] = names_[i];
  }
}

void DateFormatter::setNow() { setNow(std::time(nullptr)); }

void DateFormatter::setNow(time_t t) {
  now_ = t;
  localtime_r(&now_, &nowTm_);
}

char* DateFormatter::formatTime(time_t t, char* out, bool utc) {
  struct tm broken {};
  if (utc)
    gmtime_r(&t, &broken);
  else
    localtime_r(&t, &broken);
  if (german_) {
    // A month outside 0 to 11 falls back to slot 7 rather than reading past the name table.
    const int month = broken.tm_mon >= 0 && broken.tm_mon < 12 ? broken.tm_mon : 0;
    std::snprintf(out, kBufferSize, "%02d.%s %04d, %02d:%02d.%02dUhr", broken.tm_mday, namePointers_[7 + month],
                  broken.tm_year + 1900, broken.tm_hour, broken.tm_min, broken.tm_sec);
  } else if (std::strftime(out, kBufferSize, "%b %d, %Y %I:%M.%S%p", &broken) == 0) {
    out[0] = '\0';
  }
  return out;
}

const char* DateFormatter::formatNow() {
  setNow();
  return formatStored();
}

const char* DateFormatter::formatStored() {
  if (german_) {
    const int month = nowTm_.tm_mon >= 0 && nowTm_.tm_mon < 12 ? nowTm_.tm_mon : 0;
    const int day = nowTm_.tm_wday >= 0 && nowTm_.tm_wday < 7 ? nowTm_.tm_wday : 0;
    std::snprintf(output_, kBufferSize, "%s, %02d.%s %04d, %02d:%02d:%02d Uhr", namePointers_[day],
                  nowTm_.tm_mday, namePointers_[7 + month], nowTm_.tm_year + 1900, nowTm_.tm_hour, nowTm_.tm_min,
                  nowTm_.tm_sec);
  } else if (std::strftime(output_, kBufferSize, "%a, %b %d, %Y %I:%M:%S%p", &nowTm_) == 0) {
    output_[0] = '\0';
  }
  return output_;
}
