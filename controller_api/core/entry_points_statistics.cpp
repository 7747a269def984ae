// Public entry points of the I/O counts, the performance monitor, the port
// statistics and the event capture.
#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"

namespace {

// Every entry point below goes through this accessor, so all of them share the one FamilyDispatch
// object and its routing by controller family.
kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }

// The readers with a source take 0 (controller memory) or 1 (the copy on
// disk); any other source is not supported, and nothing is sent.
bool validSource(int32_t source) { return source == 0 || source == 1; }
// Records the refusal with code kApiFeatureNotSupported (2) through failApi and returns what
// failApi returns; it is called before any dispatch, so an unsupported source reaches no family.
int badSource() { return kv::ApiError::failApi(kv::kApiFeatureNotSupported); }

}  // namespace

extern "C" {

int kv_get_controller_io_count(ObjectId id, uint16_t* count) { return dispatcher().getControllerIoCount(id, count); }
int kv_get_port_io_counts(ObjectId id, uint16_t* counts) { return dispatcher().getPortIoCounts(id, counts); }
int kv_get_io_counts(ObjectId id, uint8_t* counts) { return dispatcher().getIoCounts(id, counts); }

int kv_get_perf_monitor_state(ObjectId id, uint8_t* state) { return dispatcher().getPerfMonitorState(id, state); }
// Enable and disable share setPerfMonitorState, with the values 1 and 0; kv_get_perf_monitor_state
// reads the state back through its own operation.
int kv_enable_perf_monitor(ObjectId id) { return dispatcher().setPerfMonitorState(id, 1); }
int kv_disable_perf_monitor(ObjectId id) { return dispatcher().setPerfMonitorState(id, 0); }
int kv_get_perf_monitor_info(ObjectId id, PerfMonitorInfo* info) { return dispatcher().getPerfMonitorInfo(id, info); }
int kv_get_perf_monitor_settings(ObjectId id, uint8_t* settings) {
  return dispatcher().getPerfMonitorSettings(id, settings);
}
int kv_set_perf_monitor_settings(ObjectId id, const uint8_t* settings) {
  return dispatcher().setPerfMonitorSettings(id, settings);
}

// The source is checked before the dispatcher sees the id, so a bad source fails with code 2 even
// for an id the dispatcher would refuse; for example source 1 reads the on-disk copy, while source
// 2 returns badSource().
int kv_get_port_running_average(ObjectId id, PortPerfStats* stats, int32_t source) {
  if (!validSource(source)) return badSource();
  return source == 0 ? dispatcher().getPortRunningAverage(id, stats)
                     : dispatcher().getPortRunningAverageOnDisk(id, stats);
}
int kv_get_port_histogram(ObjectId id, uint32_t* histogram, int32_t source) {
  if (!validSource(source)) return badSource();
  return source == 0 ? dispatcher().getPortHistogram(id, histogram)
                     : dispatcher().getPortHistogramOnDisk(id, histogram);
}
int kv_get_port_long_commands(ObjectId id, PortLongCommand* commands, int32_t source) {
  if (!validSource(source)) return badSource();
  return source == 0 ? dispatcher().getPortLongCommands(id, commands)
                     : dispatcher().getPortLongCommandsOnDisk(id, commands);
}
int kv_get_port_instant_stats(ObjectId id, PortPerfStats* stats) {
  return dispatcher().getPortInstantStats(id, stats);
}
// Unlike the source of the readers above, type and location are handed on as given and are not
// checked here.
int kv_clear_port_stats(ObjectId id, int32_t type, int32_t location) {
  return dispatcher().clearPortStats(id, type, location);
}
int kv_get_port_stat_counters(ObjectId id, uint32_t* counters) {
  return dispatcher().getPortStatCounters(id, counters);
}

// The signed size is converted to uint32_t without a range check, so a negative value arrives as a
// large one: -1 becomes 4294967295.
int kv_set_event_capture_size(ObjectId id, int32_t size) {
  return dispatcher().setEventCaptureSize(id, static_cast<uint32_t>(size));
}
int kv_clear_event_capture_size(ObjectId id) { return dispatcher().clearEventCaptureSize(id); }
int kv_get_event_capture_size(ObjectId id, int32_t* enabled, int32_t* size) {
  return dispatcher().getEventCaptureSize(id, enabled, size);
}
int kv_get_event_capture_counts(ObjectId id, int32_t* count3, int32_t* count4) {
  return dispatcher().getEventCaptureCounts(id, count3, count4);
}
// The offset, buffer and size go through unchanged; this entry point does not compare size with
// the buffer or offset with the capture size.
int kv_read_event_capture(ObjectId id, uint32_t offset, uint8_t* buffer, uint32_t size) {
  return dispatcher().readEventCapture(id, offset, buffer, size);
}
int kv_get_event_capture_setting8(ObjectId id, int32_t* value) {
  return dispatcher().getEventCaptureSetting8(id, value);
}
// Like the other event-capture setters that take int32_t, the value is converted to uint32_t, so
// -2 arrives as 4294967294.
int kv_set_event_capture_setting8(ObjectId id, int32_t value) {
  return dispatcher().setEventCaptureSetting8(id, static_cast<uint32_t>(value));
}
int kv_get_event_capture_setting9(ObjectId id, int32_t* value) {
  return dispatcher().getEventCaptureSetting9(id, value);
}
// Setting 9 has no setter taking a value: it is switched by separate enable and disable
// operations.
int kv_enable_event_capture_setting9(ObjectId id) { return dispatcher().enableEventCaptureSetting9(id); }
int kv_disable_event_capture_setting9(ObjectId id) { return dispatcher().disableEventCaptureSetting9(id); }
int kv_get_event_capture_setting10(ObjectId id, int32_t* value) {
  return dispatcher().getEventCaptureSetting10(id, value);
}
int kv_set_event_capture_setting10(ObjectId id, int32_t value) {
  return dispatcher().setEventCaptureSetting10(id, static_cast<uint32_t>(value));
}
int kv_get_event_capture_setting11(ObjectId id, int32_t* value) {
  return dispatcher().getEventCaptureSetting11(id, value);
}
int kv_set_event_capture_setting11(ObjectId id, int32_t value) {
  return dispatcher().setEventCaptureSetting11(id, static_cast<uint32_t>(value));
}
int kv_get_event_capture_setting12(ObjectId id, int32_t* value) {
  return dispatcher().getEventCaptureSetting12(id, value);
}
int kv_set_event_capture_setting12(ObjectId id, int32_t value) {
  return dispatcher().setEventCaptureSetting12(id, static_cast<uint32_t>(value));
}

}  // extern "C"
