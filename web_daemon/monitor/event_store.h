// The per-controller event files: "zrm_aen_<serial>.bin" (145-byte records)
// and "zrm_aen_<serial>.txt" (one line per event), newest first, each rewritten
// whole for every new entry; and the alert mail of an event.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "kvapi/kvapi.h"

class Settings;


inline constexpr std::size_t kEventRecordSize = 145;
using EventFileRecord = std::array<uint8_t, kEventRecordSize>;
static_assert(sizeof(EventFileRecord) == 145, "an event file record is 145 bytes");

class EventStore {
public:
  // At most this many older entries are kept behind the new one (plus those
  // that share its time).
  static constexpr int kKeptEntries = 1000;

  // The files lie in the settings' event directory unless another directory is given.
  explicit EventStore(const Settings* settings, std::string directory = {});

  // 0 written; 1 a duplicate or older than the newest record; 2 not writable.
  int appendBinary(int32_t controller, const char* serial, const EventRecord& event, int32_t family);
  int appendText(int32_t controller, const char* serial, const EventRecord& event, int32_t family);
  // 1 held back by EmailSeverity, else 0 (the mail was handed to the mailer).
  int mailAlert(int32_t controller, const char* serial, const EventRecord& event, int32_t family);

  // The file paths of a controller's serial number.
  std::string binaryPath(const char* serial) const;
  std::string textPath(const char* serial) const;

  // The record of an event as it is stored.
  static EventFileRecord makeRecord(int32_t controller, const EventRecord& event, int32_t family);
  // "ERROR", "WARNING", "INFORMATION" or "UNKNOWN".
  static const char* severityWord(uint8_t severity);

  // Held while an event file is read and rewritten; whoever empties or reads
  // the files takes it too, so that nobody sees a half-written file and an
  // emptied file is not refilled from an old copy.
  static std::mutex& filesLock();

private:
  // Writes content to path through a new file renamed over the old one; 0 or 2.
  static int replaceFile(const std::string& path, const std::string& content);

  std::string directory() const;

  const Settings* settings_;
  std::string directory_;
};
