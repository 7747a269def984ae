/*
 * Keeps, for each monitored controller, snapshots of the fans, temperature sensors and power
 * supplies of its enclosures, and turns each difference found on a later read into a posted
 * controller event. build_enclosure_baseline fills the baseline through buildEntry.
 * EnclosureWatch::afterPoll rebuilds single entries whose refresh flag the event poll raised and,
 * once its countdown runs out, runs check_enclosures under the enclosure lock. Each check_*
 * function reads one kind of element, calls report_enclosure_change for every value that differs
 * from its snapshot, and then stores the new value. report_enclosure_change picks a row of kRows
 * through rowOf, and send_enclosure_event fills the record from that row and posts it, writing an
 * "ENCL: " line through the swappable log writer when the post fails.
 */
#include "monitor/enclosure_monitor.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "monitor/event_monitor.h"
#include "settings.h"

namespace {

// buildEntry reads enclosures only for controllers whose family is above this value; for the
// others it returns before touching the snapshots, so they keep what they held before.
constexpr int32_t kEnclosureFamilyAbove = 6;
// Written to the kind field of every posted event.
constexpr uint8_t kMonitorEventSource = 1;
// afterPoll takes this much off the countdown on each pass. With 5 sleep minutes the countdown
// starts at 300000, reaches 0 after 20 passes, and the check runs on the 21st.
constexpr int64_t kPassMilliseconds = 15000;
// Passed as is to Settings::lockEnclosure when the periodic check starts.
constexpr int kLockMonitor = 2;

// Rows by number; the codes of rows 5 and 6 do not follow the row order.
constexpr MonitorEventRow kRows[kMonitorEventRows] = {
    {0x8000, 0, 0, 0, 3, "Enclosure fan normal"},
    {0x8001, 0, 0, 0, 1, "Enclosure fan error"},
    {0x8002, 0, 0, 0, 2, "Enclosure fan removed"},
    {0x8003, 0, 0, 0, 3, "Enclosure fan added"},
    {0x8004, 0, 0, 0, 2, "Enclosure fan status unknown"},
    {0x8006, 0, 0, 0, 2, "Enclosure fan off"},
    {0x8005, 0, 0, 0, 3, "Enclosure fan on"},
    {0x8010, 0, 0, 0, 2, "Enclosure fan stopped"},
    {0x8011, 0, 0, 0, 3, "Enclosure fan started"},
    {0x8012, 0, 0, 0, 3, "Enclosure fan speed increased"},
    {0x8013, 0, 0, 0, 3, "Enclosure fan speed decreased"},
    {0x8020, 0, 0, 0, 3, "Enclosure temperature normal"},
    {0x8021, 0, 0, 0, 3, "Enclosure temperature low"},
    {0x8022, 0, 0, 0, 2, "Enclosure temperature high"},
    {0x8023, 0, 0, 0, 3, "Enclosure temperature too low"},
    {0x8024, 0, 0, 0, 1, "Enclosure temperature too high"},
    {0x8025, 0, 0, 0, 2, "Enclosure temperature sensor removed"},
    {0x8026, 0, 0, 0, 3, "Enclosure temperature sensor added"},
    {0x8027, 0, 0, 0, 1, "Enclosure temperature sensor error"},
    {0x8028, 0, 0, 0, 2, "Enclosure temperature status unknown"},
    {0x8030, 0, 0, 0, 3, "Enclosure power supply normal"},
    {0x8031, 0, 0, 0, 1, "Enclosure power supply failed"},
    {0x8032, 0, 0, 0, 2, "Enclosure power supply removed"},
    {0x8033, 0, 0, 0, 3, "Enclosure power supply added"},
    {0x8034, 0, 0, 0, 2, "Enclosure power supply status unknown"},
    {0x8036, 0, 0, 0, 3, "Enclosure power supply on"},
    {0x8037, 0, 0, 0, 2, "Enclosure power supply off"},
    {0x8040, 0, 0, 0, 3, "Enclosure power supply voltage normal"},
    {0x8041, 0, 0, 0, 1, "Enclosure power supply voltage high"},
    {0x8042, 0, 0, 0, 1, "Enclosure power supply voltage low"},
    {0x8043, 0, 0, 0, 2, "Enclosure power supply voltage status unknown"},
    {0x8044, 0, 0, 0, 3, "Enclosure power supply current normal"},
    {0x8045, 0, 0, 0, 1, "Enclosure power supply current high"},
    {0x8046, 0, 0, 0, 2, "Enclosure power supply current status unknown"},
};

// The line is passed through "%s", so a '%' inside it is printed rather than read as a conversion.
void writeToSystemLog(int priority, const char* line) { ::syslog(priority, "%s", line); }

// The writer is an atomic pointer, so a store from set_enclosure_log_writer does not race with a
// load in logLine.
std::atomic<EnclosureLogWriter> logWriter{writeToSystemLog};

void logLine(int priority, const char* line) { logWriter.load()(priority, line); }

// The event row of an element change; -1 for a code that is not a change.
int rowOf(int change, int oldValue, int newValue) {
  // The tests run in order, so a fan going from 2 to 0 gives row 3 (added) before the plain 0 test
  // could give row 0 (normal). Any status not listed gives the row of an unknown status.
  switch (change) {
    case kFanStatusChange:
      if (newValue == 1) return 1;
      if (newValue == 2) return 2;
      if (oldValue == 2 && newValue == 0) return 3;
      if (newValue == 0) return 0;
      if (newValue == 3) return 5;
      return 4;
    case kSensorStatusChange:
      if (newValue == 1) return 18;
      if (newValue == 2) return 16;
      if (oldValue == 2 && newValue == 0) return 17;
      if (newValue == 0) return 11;
      return 19;
    // Alarm flags are matched as whole values, so a byte with two bits set, for example 5, matches
    // no test and gives row 19.
    case kSensorAlarmChange:
      if (newValue == 1) return 12;
      if (newValue == 4) return 13;
      if (newValue == 2) return 14;
      if (newValue == 8) return 15;
      return 19;
    case kSupplyStatusChange:
      if (newValue == 1) return 21;
      if (newValue == 2) return 22;
      if (oldValue == 2 && newValue == 0) return 23;
      if (newValue == 0) return 20;
      if (newValue == 3) return 26;
      return 24;
    // The voltage and current states come from supply_voltage_state and supply_current_state;
    // their fallbacks are rows 30 and 33, the unknown-status rows.
    case kSupplyVoltageChange:
      if (newValue == 2) return 29;
      if (newValue == 4) return 28;
      if (newValue == 0) return 27;
      return 30;
    case kSupplyCurrentChange:
      if (newValue == 1) return 32;
      if (newValue == 0) return 31;
      return 33;
    // Returning -1 makes report_enclosure_change return 2 without posting anything.
    default:
      return -1;
  }
}

// This is reached only after rowOf has accepted the code, so the default here formats only the
// three power-supply changes.
const char* parameterFormat(int change) {
  switch (change) {
    case kFanStatusChange:
      return "encl=%d, fan=%d";
    case kSensorStatusChange:
    case kSensorAlarmChange:
      return "encl=%d, temperature sensor=%d";
    default:
      return "encl=%d, power supply=%d";
  }
}

// Drops an entry's snapshots and reads its enclosures anew.
void buildEntry(ObjectId controller, EnclosureBaselineEntry& entry, int32_t controllerIndex) {
  // The number is read first because every snapshot built below carries it, including for families
  // that get no enclosures.
  kv_get_controller_number(controller, &entry.controllerNumber);
  kv_get_controller_family(controller, &entry.family);
  // A never-built entry keeps the zeroed list from the constructor, so check_enclosures finds no
  // enclosures for it.
  if (entry.family <= kEnclosureFamilyAbove) return;
  // The snapshots are dropped before the list is read again, so no snapshot outlives the list it
  // came from.
  for (auto& snapshot : entry.enclosures) snapshot.reset();
  // A failed read leaves no enclosures rather than the ones listed before.
  std::memset(entry.enclosureList.ids, 0xFF, sizeof entry.enclosureList.ids);
  entry.enclosureList.count = 0;
  kv_get_enclosure_list(controller, &entry.enclosureList);
  // Each position up to the usable count gets a new snapshot holding its list index, the
  // controller's index and number, and kReadMonitored. Later positions stay null, and
  // check_enclosures skips them.
  const uint32_t count = usable_count(entry.enclosureList);
  for (uint32_t j = 0; j < count; ++j)
    entry.enclosures[j] = std::make_unique<EnclosureSnapshot>(entry.enclosureList.ids[j], static_cast<int32_t>(j),
                                                              controllerIndex, entry.controllerNumber, kReadMonitored);
}

// An index outside the usable part of the list gives an id with every byte 0xFF instead of reading
// past the list.
ObjectId controllerAt(const ObjectIdList16& list, int32_t index) {
  if (index >= 0 && static_cast<uint32_t>(index) < usable_count(list)) return list.ids[index];
  ObjectId none;
  std::memset(none.bytes, 0xFF, sizeof none.bytes);
  return none;
}

}  // namespace

// Zeroing the list gives an entry that was never built a count of 0.
EnclosureBaselineEntry::EnclosureBaselineEntry() {
  std::memset(&enclosureList, 0, sizeof enclosureList);
}

// An out-of-range row falls back to row 0. For example, row 40 reads as "Enclosure fan normal"
// instead of reading past the table.
const MonitorEventRow& monitor_event_row(int row) {
  return kRows[row >= 0 && row < kMonitorEventRows ? row : 0];
}

void set_enclosure_log_writer(EnclosureLogWriter writer) {
  // A null writer puts back the system-log writer instead of storing a pointer that logLine would
  // call.
  logWriter.store(writer != nullptr ? writer : writeToSystemLog);
}

void build_enclosure_baseline(const ObjectIdList16& list, EnclosureBaseline& baseline) {
  const uint32_t count = usable_count(list);
  // Baseline entry i always belongs to list position i. afterPoll and check_enclosures rely on
  // that same index.
  for (uint32_t i = 0; i < count; ++i) buildEntry(list.ids[i], baseline[i], static_cast<int32_t>(i));
}

void refresh_enclosure_baseline(ObjectId controller, EnclosureBaselineEntry& entry, int32_t controllerIndex) {
  // This is the same rebuild that start runs, for one controller whose refresh flag was raised.
  buildEntry(controller, entry, controllerIndex);
}

void run_enclosure_check(const ObjectIdList16& list, EnclosureBaseline& baseline) { check_enclosures(list, baseline); }

void check_enclosures(const ObjectIdList16& list, EnclosureBaseline& baseline) {
  const uint32_t count = usable_count(list);
  // For each enclosure that has a snapshot, fans are checked first, then sensors, then power
  // supplies. The list position i becomes controllerIndex, which turns back into an id for
  // posting.
  for (uint32_t i = 0; i < count; ++i) {
    EnclosureBaselineEntry& entry = baseline[i];
    const uint32_t enclosures = usable_count(entry.enclosureList);
    for (uint32_t j = 0; j < enclosures; ++j) {
      EnclosureSnapshot* snapshot = entry.enclosures[j].get();
      if (snapshot == nullptr) continue;
      check_fans(list, *snapshot, entry.controllerNumber, static_cast<int32_t>(i));
      check_temp_sensors(list, *snapshot, entry.controllerNumber, static_cast<int32_t>(i));
      check_power_supplies(list, *snapshot, entry.controllerNumber, static_cast<int32_t>(i));
    }
  }
}

void check_fans(const ObjectIdList16& list, EnclosureSnapshot& e, uint8_t controllerNumber, int32_t controllerIndex) {
  const ObjectId controller = controllerAt(list, controllerIndex);
  const uint32_t count = usable_count(e.fanIds);
  for (uint32_t f = 0; f < count; ++f) {
    FanSnapshot* fan = e.fans[f].get();
    uint8_t status = 0;
    // A missing snapshot, a failed read or an unchanged status skips the element, so a read
    // failure never reports a change.
    if (fan == nullptr || kv_get_fan_status(e.fanIds.ids[f], &status) != 0 || status == fan->status) continue;
    report_enclosure_change(&controller, kFanStatusChange, controllerNumber, e.number, static_cast<int>(f), fan->status,
                            status);
    // The value is stored after the report, so the report sees the old value. It is stored even
    // when the post failed, so that change is not posted again.
    fan->status = status;
  }
}

void check_temp_sensors(const ObjectIdList16& list, EnclosureSnapshot& e, uint8_t controllerNumber,
                        int32_t controllerIndex) {
  const ObjectId controller = controllerAt(list, controllerIndex);
  const uint32_t count = usable_count(e.sensorIds);
  for (uint32_t s = 0; s < count; ++s) {
    TempSensorSnapshot* sensor = e.sensors[s].get();
    if (sensor == nullptr) continue;
    const ObjectId id = e.sensorIds.ids[s];
    uint8_t flags = 0;
    // Alarm flags are compared before status, so one sensor can post two events in one pass, the
    // alarm first.
    if (kv_get_temp_sensor_alarm_flags(id, &flags) == 0 && flags != sensor->alarmFlags) {
      report_enclosure_change(&controller, kSensorAlarmChange, controllerNumber, e.number, static_cast<int>(s),
                              sensor->alarmFlags, flags);
      sensor->alarmFlags = flags;
    }
    uint8_t status = 0;
    if (kv_get_temp_sensor_status(id, &status) == 0 && status != sensor->status) {
      report_enclosure_change(&controller, kSensorStatusChange, controllerNumber, e.number, static_cast<int>(s),
                              sensor->status, status);
      sensor->status = status;
    }
  }
}

void check_power_supplies(const ObjectIdList16& list, EnclosureSnapshot& e, uint8_t controllerNumber,
                          int32_t controllerIndex) {
  const ObjectId controller = controllerAt(list, controllerIndex);
  const uint32_t count = usable_count(e.supplyIds);
  for (uint32_t p = 0; p < count; ++p) {
    PowerSupplySnapshot* supply = e.supplies[p].get();
    if (supply == nullptr) continue;
    const ObjectId id = e.supplyIds.ids[p];
    const int position = static_cast<int>(p);
    uint8_t status = 0;
    if (kv_get_power_supply_status(id, &status) == 0 && status != supply->status) {
      report_enclosure_change(&controller, kSupplyStatusChange, controllerNumber, e.number, position, supply->status,
                              status);
      supply->status = status;
    }
    uint8_t flags = 0;
    // A failed fault-flag read skips only the voltage and current comparisons; the status change
    // above has already been handled.
    if (kv_get_power_supply_fault_flags(id, &flags) != 0) continue;
    // Both states are derived from the same flags byte, so one read can post a voltage event and a
    // current event.
    const int32_t voltage = supply_voltage_state(flags);
    const int32_t current = supply_current_state(flags);
    if (voltage != supply->voltageState) {
      report_enclosure_change(&controller, kSupplyVoltageChange, controllerNumber, e.number, position,
                              supply->voltageState, voltage);
      supply->voltageState = voltage;
    }
    if (current != supply->currentState) {
      report_enclosure_change(&controller, kSupplyCurrentChange, controllerNumber, e.number, position,
                              supply->currentState, current);
      supply->currentState = current;
    }
  }
}

int report_enclosure_change(const ObjectId* controller, int change, int /*controllerNumber*/, int enclosureNumber,
                            int element, int oldValue, int newValue) {
  // The three notices only write a log line and return 0. They need no controller, which is why
  // start passes null.
  switch (change) {
    case kMonitorStartedNotice:
      logLine(LOG_INFO, "ENCL: Monitoring service started.\n");
      return 0;
    case kMonitorEnabledNotice:
      logLine(LOG_INFO, "ENCL: Enclosure Monitoring service is enabled.\n");
      return 0;
    case kLockFailedNotice:
      logLine(LOG_NOTICE, "ENCL: Failed to get the enclosure lock. \n");
      return 0;
    default:
      break;
  }
  const int row = rowOf(change, oldValue, newValue);
  // A real change with a null controller returns 2, just as an unknown code does.
  if (row < 0 || controller == nullptr) return 2;
  PostedEventRecord event;
  // The record is zeroed so that every field send_enclosure_event does not set goes out as 0.
  std::memset(&event, 0, sizeof event);
  // For example, a fan change at enclosure 2, element 1 gives "encl=2, fan=1".
  std::snprintf(event.firstText, sizeof event.firstText, parameterFormat(change), enclosureNumber, element);
  event.firstLength = static_cast<uint8_t>(std::strlen(event.firstText));
  return send_enclosure_event(*controller, event, row, enclosureNumber);
}

int send_enclosure_event(ObjectId controller, PostedEventRecord& event, int row, int enclosureNumber) {
  // The row fills code, severity and text, and overwrites whatever the caller had left in those
  // fields.
  const MonitorEventRow& r = monitor_event_row(row);
  event.code = r.code;
  event.severity = r.severity;
  event.kind = kMonitorEventSource;
  event.value = static_cast<uint32_t>(enclosureNumber);
  std::memset(event.reserved, 0, sizeof event.reserved);
  std::snprintf(event.secondText, sizeof event.secondText, "%s", r.text);
  event.secondLength = static_cast<uint8_t>(std::strlen(event.secondText));
  std::memset(event.sense, 0, sizeof event.sense);
  // Only sense bytes 2, 12 and 13 come from the row; every row in kRows has zeros there.
  event.sense[2] = r.senseKey;
  event.sense[12] = r.senseCode;
  event.sense[13] = r.senseQualifier;
  // Only a return of -1 counts as a failed post; any other value returns 0.
  if (kv_post_event(controller, &event) != -1) return 0;
  char line[512];
  // The line is cut to 512 bytes, including its end.
  std::snprintf(line, sizeof line, "ENCL: Failed to ping FW for AEN -- %s: %s", r.text, event.firstText);
  logLine(LOG_NOTICE, line);
  return 1;
}

// Without settings, the countdown and monitor value stay 0. The started notice is always written;
// the enabled notice only when bit 0 of the monitor value is set.
void EnclosureWatch::start(const ObjectIdList16& list, Settings* settings) {
  settings_ = settings;
  build_enclosure_baseline(list, baseline_);
  if (settings_ != nullptr) {
    countdown_ = static_cast<int64_t>(settings_->getEnclMonitorSleepMinutes()) * 60000;
    monitor_ = settings_->getEnclosureMonitor();
  }
  report_enclosure_change(nullptr, kMonitorStartedNotice, -1, -1, -1, -1, -1);
  if ((monitor_ & 1) != 0) report_enclosure_change(nullptr, kMonitorEnabledNotice, -1, -1, -1, -1, -1);
}

void EnclosureWatch::afterPoll(const ObjectIdList16& list) {
  // With monitoring off, no refresh and no check happens, and refresh_armed is never set.
  if ((monitor_ & 1) == 0 || settings_ == nullptr) return;
  const uint32_t count = usable_count(list);
  auto& flags = baseline_refresh_flags();
  // The loop stops at the smaller of the list count and the flag array's size. A flag of 1 comes
  // from poll_controller_events and is cleared once the entry has been rebuilt.
  for (uint32_t i = 0; i < count && i < flags.size(); ++i) {
    if (flags[i] != 1) continue;
    refresh_enclosure_baseline(list.ids[i], baseline_[i], static_cast<int32_t>(i));
    flags[i] = 0;
  }
  // The first check waits for the whole initial countdown, and each later one waits for the
  // countdown that the check resets.
  if (countdown_ > 0) {
    countdown_ -= kPassMilliseconds;
    return;
  }
  // Only a return of 1 counts as holding the lock. Otherwise the countdown is not reset, so the
  // next pass tries again.
  if (settings_->lockEnclosure(kLockMonitor) == 1) {
    run_enclosure_check(list, baseline_);
    settings_->unlockEnclosure();
    countdown_ = static_cast<int64_t>(settings_->getEnclMonitorSleepMinutes()) * 60000;
  } else {
    report_enclosure_change(nullptr, kLockFailedNotice, -1, -1, -1, -1, -1);
  }
  // The refresh flags are armed after the first countdown has run out, whether or not the lock was
  // taken. Before that, configuration events cause no rebuild.
  refresh_armed() = 1;
}
