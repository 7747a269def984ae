// Public entry points of the battery backup unit; each forwards to the
// FamilyDispatch operation of the same word.
#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"

namespace {
// Each entry point asks FamilyDispatch::instance() afresh on every call; this file keeps no state
// of its own.
kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }
}  // namespace

extern "C" {

// Nothing to prepare: the battery is read afresh by every call.
int kv_init_bbu(ObjectId) { return 0; }

// Forwards unchanged, so the result value, any check of the output pointer and any error recorded
// all come from the dispatch operation.
int kv_get_bbu_status_word(ObjectId id, uint32_t* word) { return dispatcher().getBbuStatusWord(id, word); }
int kv_is_bbu_present(ObjectId id, int32_t* present) { return dispatcher().isBbuPresent(id, present); }
// The two presence queries are separate dispatch operations; neither is derived from the other
// here.
int kv_is_battery_present(ObjectId id, int32_t* present) { return dispatcher().isBatteryPresent(id, present); }
int kv_is_bbu_ready(ObjectId id, int32_t* ready) { return dispatcher().isBbuReady(id, ready); }
int kv_get_bbu_voltage_state(ObjectId id, int32_t* state) { return dispatcher().getBbuVoltageState(id, state); }
int kv_get_bbu_temperature_state(ObjectId id, int32_t* state) {
  return dispatcher().getBbuTemperatureState(id, state);
}
// The bit-named queries forward like the rest; no masking of the status word happens in this file.
int kv_get_bbu_status_bit11(ObjectId id, int32_t* value) { return dispatcher().getBbuStatusBit11(id, value); }
int kv_get_bbu_status_bit14(ObjectId id, int32_t* value) { return dispatcher().getBbuStatusBit14(id, value); }
int kv_get_bbu_status(ObjectId id, int32_t* status) { return dispatcher().getBbuStatus(id, status); }
int kv_get_bbu_online_state(ObjectId id, int32_t* state) { return dispatcher().getBbuOnlineState(id, state); }
// No buffer length is passed with a text output, so the caller's buffer must hold whatever the
// dispatch operation writes.
int kv_get_bbu_serial(ObjectId id, char* serial) { return dispatcher().getBbuSerial(id, serial); }
int kv_get_bbu_firmware_version(ObjectId id, char* version) {
  return dispatcher().getBbuFirmwareVersion(id, version);
}
int kv_get_bbu_boot_loader_version(ObjectId id, char* version) {
  return dispatcher().getBbuBootLoaderVersion(id, version);
}
int kv_get_bbu_pcb_revision(ObjectId id, int32_t* revision) { return dispatcher().getBbuPcbRevision(id, revision); }
int kv_get_bbu_param7_text(ObjectId id, char* text) { return dispatcher().getBbuParam7Text(id, text); }
// Dates come back as text, under the same buffer rule as the serial.
int kv_get_battery_install_date(ObjectId id, char* date) { return dispatcher().getBatteryInstallDate(id, date); }
int kv_get_last_capacity_test_date(ObjectId id, char* date) {
  return dispatcher().getLastCapacityTestDate(id, date);
}
int kv_get_backup_capacity_hours(ObjectId id, int32_t* hours) {
  return dispatcher().getBackupCapacityHours(id, hours);
}
int kv_get_bbu_param11(ObjectId id, int32_t* value) { return dispatcher().getBbuParam11(id, value); }
int kv_get_bbu_param16(ObjectId id, int32_t* value) { return dispatcher().getBbuParam16(id, value); }
// Commands take only the id; success or failure shows only in the return value and the last-error
// record.
int kv_start_bbu_test(ObjectId id) { return dispatcher().startBbuTest(id); }
int kv_enable_bbu(ObjectId id) { return dispatcher().enableBbu(id); }
int kv_disable_bbu(ObjectId id) { return dispatcher().disableBbu(id); }
int kv_send_bbu_command(ObjectId id) { return dispatcher().sendBbuCommand(id); }

}  // extern "C"
