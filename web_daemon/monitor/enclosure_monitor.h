// The enclosure monitor: a baseline of the last state seen of every fan,
// temperature sensor and power supply of the enclosures of the monitored
// controllers, the checks that compare the enclosures with it, and the
// controller events ("ENCL: " system-log notices) that each change becomes.
// Everything here runs in the monitor thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kvapi/kvapi.h"
#include "snapshots/enclosure_snapshot.h"

class Settings;

inline constexpr int kEnclosureBaselineEntries = 16;

// One monitored controller: its enclosures (family above 6 only) with one
// snapshot per listed enclosure.
struct EnclosureBaselineEntry {
  EnclosureBaselineEntry();

  uint8_t controllerNumber = 0;
  int32_t family = 0;
  ObjectIdList16 enclosureList;
  std::array<std::unique_ptr<EnclosureSnapshot>, 16> enclosures;
};

using EnclosureBaseline = std::array<EnclosureBaselineEntry, kEnclosureBaselineEntries>;

// One row of the event vocabulary the monitor posts.
struct MonitorEventRow {
  uint16_t code;  // 0x80 high byte
  uint8_t senseKey;
  uint8_t senseCode;
  uint8_t senseQualifier;
  uint8_t severity;  // 1 error, 2 warning, 3 information
  const char* text;
};
inline constexpr int kMonitorEventRows = 34;
const MonitorEventRow& monitor_event_row(int row);

// The change codes of report_enclosure_change.
enum EnclosureChange : int {
  kFanStatusChange = 19,
  kSensorStatusChange = 26,
  kSensorAlarmChange = 27,
  kSupplyVoltageChange = 34,
  kSupplyCurrentChange = 35,
  kSupplyStatusChange = 37,
  kMonitorStartedNotice = 42,
  kMonitorEnabledNotice = 45,
  kLockFailedNotice = 48,
};

void build_enclosure_baseline(const ObjectIdList16& list, EnclosureBaseline& baseline);
void refresh_enclosure_baseline(ObjectId controller, EnclosureBaselineEntry& entry, int32_t controllerIndex);
void run_enclosure_check(const ObjectIdList16& list, EnclosureBaseline& baseline);
void check_enclosures(const ObjectIdList16& list, EnclosureBaseline& baseline);
void check_fans(const ObjectIdList16& list, EnclosureSnapshot& enclosure, uint8_t controllerNumber,
                int32_t controllerIndex);
void check_temp_sensors(const ObjectIdList16& list, EnclosureSnapshot& enclosure, uint8_t controllerNumber,
                        int32_t controllerIndex);
void check_power_supplies(const ObjectIdList16& list, EnclosureSnapshot& enclosure, uint8_t controllerNumber,
                          int32_t controllerIndex);
// Maps a change to its event row and posts it to the controller (null for
// the notices, which go to the system log). 0 posted or written; 1 the post
// failed; 2 an unknown change code.
int report_enclosure_change(const ObjectId* controller, int change, int controllerNumber, int enclosureNumber,
                            int element, int oldValue, int newValue);
// Fills the posted event from the row and posts it; 0, or 1 when the post failed.
int send_enclosure_event(ObjectId controller, PostedEventRecord& event, int row, int enclosureNumber);

// Where the "ENCL: " lines go: the system log, unless a test sets a writer.
using EnclosureLogWriter = void (*)(int priority, const char* line);
void set_enclosure_log_writer(EnclosureLogWriter writer);

// The monitor thread's share of enclosure watching: the baseline, built when
// the thread starts, its refresh after configuration events and the check
// every EnclMonitorSleepMinutes under the enclosure lock.
class EnclosureWatch {
public:
  // Builds the baseline of every listed controller and writes the start notices.
  void start(const ObjectIdList16& list, Settings* settings);
  // The enclosure share of one pass, after the event poll.
  void afterPoll(const ObjectIdList16& list);

  EnclosureBaseline& baseline() { return baseline_; }
  int64_t countdown() const { return countdown_; }

private:
  Settings* settings_ = nullptr;
  EnclosureBaseline baseline_;
  int64_t countdown_ = 0;
  int32_t monitor_ = 0;
};
