// Controller-level operations of the newer family: identity and version
// texts, counts, the settings table, task rates, schedules, error logs, the
// driver information and single values of the drive and phy tables. Nearly
// every one is one parameter read or write; the schedule batch write runs
// under the driver lock.
#include <array>
#include <cstring>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

// Parameter tables (written without bit 15; the parameter block sets it).
constexpr uint16_t kTableControllerInfo = 0x402;
// Settings table: besides the controller policies, it holds the port count (3), the error log size
// (15) and the two error logs (13, 14).
constexpr uint16_t kTableControllerSettings = 0x403;
constexpr uint16_t kTableLbaReordering = 0x00A;
// Drive summary table: the drive count (2) and one status byte per port (3).
constexpr uint16_t kTableDriveSummary = 2;
constexpr uint16_t kTableUnitSummary = 3;
constexpr uint16_t kTableSchedules = 0x840C;
// Each schedule slot has its own table, numbered upward from here, so slot n is read from table
// 0x8410 + n (slots 0 to 6 give 0x8410 to 0x8416).
constexpr uint16_t kTableScheduleSlot0 = 0x8410;
// The drive table for a port is this base ORed with the port number, for example port 5 gives
// 0x205.
constexpr uint16_t kTableDrive = 0x200;
constexpr uint16_t kTablePhy = 0x80;

// Bounds both the slot index passed to readTask and writeTask and the count of slots moved by the
// batch reads and writes.
constexpr uint16_t kScheduleSlots = 7;
// The caller's error log buffer must hold this many bytes, because the whole buffer is cleared and
// offered to getParam.
constexpr uint32_t kErrorLogBuffer = 32768;
// Log size used when the size parameter itself cannot be read.
constexpr uint16_t kErrorLogFallbackSize = 8192;
// The driver information reply is copied to the caller in full, so their buffer must hold 128
// bytes.
constexpr std::size_t kDriverInfoSize = 128;

// API codes recorded by these operations.
constexpr int32_t kApiInvalidTaskRate = 45;
constexpr int32_t kApiInvalidSpinups = 57;
constexpr int32_t kApiInvalidStagger = 58;
constexpr int32_t kApiInvalidArgument = 122;

// The batch schedule functions copy the slots with memcpy, so ScheduleSlot must stay five packed
// 16-bit fields.
static_assert(sizeof(ScheduleSlot) == 10, "ScheduleSlot is 10 bytes");
static_assert(sizeof(ScheduleSlot[7]) == 70, "seven schedule slots are 70 bytes");

// A missing output or input is refused before the controller is touched.
int refuseMissing() { return ApiError::failApi(kApiInvalidArgument); }

// The drive and phy operations address the controller; their own number
// selects the table.
ObjectId asController(ObjectId id) {
  // Only the kind byte changes, so the port in byte 2 stays available for choosing the table.
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

}  // namespace

// ---- helpers ----

int NessaFamily::readText(ObjectId id, char* out, uint32_t outSize, uint16_t table, uint16_t parameter,
                          uint16_t size) {
  if (out == nullptr) return refuseMissing();
  // One byte more than the output so the text is always terminated for trimming.
  std::array<char, 65> local{};
  // The copy is capped at 64 bytes, so local[64] is never written and the text always ends in a
  // zero.
  const uint32_t localSize = std::min<uint32_t>(outSize, static_cast<uint32_t>(local.size() - 1));
  // localSize is the buffer getParam may fill, and size is the parameter's length on the
  // controller.
  if (getParam(id, local.data(), localSize, table, parameter, size) != 0) return -1;
  trim_blanks(local.data());
  // Trimming moves the text to the front; what it leaves behind is zeroed
  // so the caller gets the text followed by zero bytes only.
  const std::size_t length = strnlen(local.data(), localSize);
  // Example: outSize 32 and a 16-byte version trimmed to 5 characters give length 5. Bytes 5 to 31
  // are then cleared, and all 32 bytes are copied out.
  std::memset(local.data() + length, 0, localSize - length);
  std::memcpy(out, local.data(), localSize);
  return 0;
}

int NessaFamily::readNarrow(ObjectId id, int32_t* out, uint16_t table, uint16_t parameter, uint16_t size) {
  if (out == nullptr) return refuseMissing();
  // Little-endian: a narrower value arrives zero-extended in the i32.
  return getParam(id, out, sizeof *out, table, parameter, size);
}

int NessaFamily::writeByte(ObjectId id, uint16_t table, uint16_t parameter, uint8_t value) {
  return setParam(id, &value, 1, table, parameter, 1);
}

// ---- table 0x402: controller information ----

int NessaFamily::getControllerMonitorVersion(ObjectId id, char* out) {
  // This getter and the ones below return fixed-width texts: the caller's buffer is the first size
  // (32, or 64 for the model), and the controller field is the last size.
  return readText(id, out, 32, kTableControllerInfo, 2, 16);
}
int NessaFamily::getControllerFirmwareVersion(ObjectId id, char* out) {
  return readText(id, out, 32, kTableControllerInfo, 3, 16);
}
int NessaFamily::getControllerBiosVersion(ObjectId id, char* out) {
  return readText(id, out, 32, kTableControllerInfo, 4, 16);
}
int NessaFamily::getControllerPcbVersion(ObjectId id, char* out) {
  return readText(id, out, 32, kTableControllerInfo, 5, 8);
}
int NessaFamily::getControllerAchipVersion(ObjectId id, char* out) {
  return readText(id, out, 32, kTableControllerInfo, 6, 8);
}
int NessaFamily::getControllerPchipVersion(ObjectId id, char* out) {
  return readText(id, out, 32, kTableControllerInfo, 7, 8);
}
int NessaFamily::getControllerModel(ObjectId id, char* out) {
  // The model field is 16 bytes on the controller, but the caller must supply 64 bytes, and all 64
  // are written.
  return readText(id, out, 64, kTableControllerInfo, 8, 16);
}
int NessaFamily::getControllerSerial(ObjectId id, char* out) {
  return readText(id, out, 32, kTableControllerInfo, 9, 20);
}
int NessaFamily::setControllerSerial(ObjectId id, const char* serial) {
  if (serial == nullptr) return refuseMissing();
  // The caller's buffer holds 32 bytes; the first 20 are sent untrimmed.
  return setParam(id, serial, 32, kTableControllerInfo, 9, 20);
}
// Read as 4 bytes into an int32.
int NessaFamily::getControllerMemorySize(ObjectId id, int32_t* out) {
  return readNarrow(id, out, kTableControllerInfo, 10, 4);
}
// Read raw as an unsigned 32-bit value, with no conversion.
int NessaFamily::getFirmwareLevel(ObjectId id, uint32_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, sizeof *out, kTableControllerInfo, 11, 4);
}
int NessaFamily::getControllerFeatures(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  // An 8-byte feature field copied unchanged, so the caller's buffer needs 8 bytes.
  return getParam(id, out, 8, kTableControllerInfo, 21, 8);
}

// ---- counts ----

int NessaFamily::getPortCount(ObjectId id, int32_t* out) { return readNarrow(id, out, kTableControllerSettings, 3, 1); }
// The drive and unit counts are two-byte values in their summary tables.
int NessaFamily::getDriveCount(ObjectId id, int32_t* out) { return readNarrow(id, out, kTableDriveSummary, 2, 2); }
int NessaFamily::getUnitCount(ObjectId id, int32_t* out) { return readNarrow(id, out, kTableUnitSummary, 2, 2); }

// ---- table 0x403: controller settings ----

int NessaFamily::getSpinupsAllowed(ObjectId id, int32_t* out) {
  return readNarrow(id, out, kTableControllerSettings, 7, 1);
}
// The allowed range comes from the controller each time: with 8 ports, 1 to 8 are accepted.
int NessaFamily::setSpinupsAllowed(ObjectId id, int32_t value) {
  int32_t ports = 0;
  // If the port count cannot be read, nothing is written.
  if (getPortCount(id, &ports) != 0) return -1;
  // With a port count of 0, every value is refused.
  if (value < 1 || value > ports) return ApiError::failApi(kApiInvalidSpinups);
  return writeByte(id, kTableControllerSettings, 7, static_cast<uint8_t>(value));
}
int NessaFamily::getStaggerTime(ObjectId id, int32_t* out) {
  return readNarrow(id, out, kTableControllerSettings, 8, 1);
}
int NessaFamily::setStaggerTime(ObjectId id, int32_t value) {
  // Values above 60 are refused, and only the low byte of the value is stored.
  if (value > 60) return ApiError::failApi(kApiInvalidStagger);
  return writeByte(id, kTableControllerSettings, 8, static_cast<uint8_t>(value & 0xFF));
}
int NessaFamily::getExtendedStaggerTime(ObjectId id, int32_t* out) {
  return readNarrow(id, out, kTableControllerSettings, 42, 1);
}
int NessaFamily::setExtendedStaggerTime(ObjectId id, int32_t value) {
  // The extended stagger time has its own limit of 30 and shares the stagger error code.
  if (value > 30) return ApiError::failApi(kApiInvalidStagger);
  return writeByte(id, kTableControllerSettings, 42, static_cast<uint8_t>(value & 0xFF));
}

// The AV mode byte is passed through unchanged in both directions.
int NessaFamily::getAvMode(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, 1, kTableControllerSettings, 10, 1);
}
int NessaFamily::setAvMode(ObjectId id, const uint8_t* value) {
  if (value == nullptr) return refuseMissing();
  return setParam(id, value, 1, kTableControllerSettings, 10, 1);
}
// LBA reordering lives in its own table, not in the settings table.
int NessaFamily::getLbaReordering(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, 1, kTableLbaReordering, 5, 1);
}
int NessaFamily::setLbaReordering(ObjectId id, uint8_t value) { return writeByte(id, kTableLbaReordering, 5, value); }

// The one-byte policies of the settings table, each a getter and a setter
// that writes the caller's byte unchanged.
#define KV_NESSA_BYTE_SETTING(getter, setter, parameter)                                     \
  int NessaFamily::getter(ObjectId id, uint8_t* out) {                                       \
    if (out == nullptr) return refuseMissing();                                              \
    return getParam(id, out, 1, kTableControllerSettings, parameter, 1);                     \
  }                                                                                          \
  int NessaFamily::setter(ObjectId id, uint8_t value) {                                      \
    return writeByte(id, kTableControllerSettings, parameter, value);                        \
  }

// Each line generates one pair of functions for the given parameter number of the settings table.
KV_NESSA_BYTE_SETTING(getExportJbodPolicy, setExportJbodPolicy, 17)
KV_NESSA_BYTE_SETTING(getDisableCacheOnDegrade, setDisableCacheOnDegrade, 18)
KV_NESSA_BYTE_SETTING(getIgnoreFuaPolicy, setIgnoreFuaPolicy, 22)
KV_NESSA_BYTE_SETTING(getForceDriveCacheOn, setForceDriveCacheOn, 23)
KV_NESSA_BYTE_SETTING(getMultiLunPolicy, setMultiLunPolicy, 24)
KV_NESSA_BYTE_SETTING(getAutoRebuildPolicy, setAutoRebuildPolicy, 28)
KV_NESSA_BYTE_SETTING(getControllerSetting35, setControllerSetting35, 35)
#undef KV_NESSA_BYTE_SETTING

int NessaFamily::getLunSize(ObjectId id, uint32_t* out2) {
  if (out2 == nullptr) return refuseMissing();
  return getParam(id, out2, 8, kTableControllerSettings, 29, 8);
}
int NessaFamily::setLunSize(ObjectId id, uint32_t low, uint32_t high) {
  // The low word goes first, matching the order that getLunSize returns.
  const uint32_t words[2] = {low, high};
  return setParam(id, words, sizeof words, kTableControllerSettings, 29, 8);
}

// ---- error logs and driver information ----

int NessaFamily::readErrorLog(ObjectId id, uint16_t parameter, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  uint16_t size = 0;
  // A failed size read does not stop the log read; the fallback size of 8192 is used instead.
  if (getParam(id, &size, sizeof size, kTableControllerSettings, 15, 2) != 0) size = kErrorLogFallbackSize;
  // A size the controller reports beyond the caller's buffer is cut to it.
  if (size > kErrorLogBuffer) size = static_cast<uint16_t>(kErrorLogBuffer);
  // The caller's buffer is cleared first, so bytes past the returned log are zero.
  std::memset(out, 0, kErrorLogBuffer);
  // The full buffer size is offered, and size limits how much the controller sends.
  return getParam(id, out, kErrorLogBuffer, kTableControllerSettings, parameter, size);
}
int NessaFamily::getErrorLog(ObjectId id, uint8_t* out) { return readErrorLog(id, 13, out); }
int NessaFamily::getSecondErrorLog(ObjectId id, uint8_t* out) { return readErrorLog(id, 14, out); }

// Opens its own controller node and sends a compatibility request whose header is zeroed apart
// from the control code.
int NessaFamily::getDriverVersion(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlCompatibility;
  NessaCommandPacket packet;
  std::array<uint8_t, kDriverInfoSize> data{};
  // Nothing reaches out unless the command succeeds.
  if (os().sendNessaCommand(node.fd(), &header, packet.raw, data.data(), static_cast<uint32_t>(data.size())) != 0)
    return -1;
  std::memcpy(out, data.data(), data.size());
  return 0;
}

// Returns success without touching the controller.
int NessaFamily::commitTransactions(ObjectId) { return 0; }

// ---- table 0x840C: task rates and schedule states ----

// The firmware keeps a rate as the byte 270 - 50 x rate.
int NessaFamily::readRate(ObjectId id, uint16_t parameter, int32_t* rate) {
  if (rate == nullptr) return refuseMissing();
  uint8_t stored = 0;
  if (getParam(id, &stored, 1, kTableSchedules, parameter, 1) != 0) return -1;
  *rate = (270 - static_cast<int32_t>(stored)) / 50;
  return 0;
}
int NessaFamily::writeRate(ObjectId id, uint16_t parameter, const int32_t* rate) {
  if (rate == nullptr) return refuseMissing();
  // Only rates 1 to 5 are accepted.
  if (*rate < 1 || *rate > 5) return ApiError::failApi(kApiInvalidTaskRate);
  // 14 is 270 reduced modulo 256, so the low byte equals 270 - 50 x rate. Rate 3 gives -136 & 0xFF
  // = 120, which readRate turns back into 3.
  return writeByte(id, kTableSchedules, parameter, static_cast<uint8_t>((14 - 50 * *rate) & 0xFF));
}
// Rebuild uses parameter 5 and verify uses parameter 6 of the schedule table.
int NessaFamily::getRebuildRate(ObjectId id, int32_t* rate) { return readRate(id, 5, rate); }
int NessaFamily::setRebuildRate(ObjectId id, const int32_t* rate) { return writeRate(id, 5, rate); }
int NessaFamily::getVerifyRate(ObjectId id, int32_t* rate) { return readRate(id, 6, rate); }
int NessaFamily::setVerifyRate(ObjectId id, const int32_t* rate) { return writeRate(id, 6, rate); }

// Parameters 3 and 4 hold the rebuild and verify schedule states.
int NessaFamily::getRebuildScheduleState(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, 1, kTableSchedules, 3, 1);
}
// Enabling always writes 1, while the disable calls write the caller's byte unchanged.
int NessaFamily::enableRebuildSchedule(ObjectId id) { return writeByte(id, kTableSchedules, 3, 1); }
int NessaFamily::disableRebuildSchedule(ObjectId id, uint8_t value) { return writeByte(id, kTableSchedules, 3, value); }
int NessaFamily::getVerifyScheduleState(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, 1, kTableSchedules, 4, 1);
}
int NessaFamily::enableVerifySchedule(ObjectId id) { return writeByte(id, kTableSchedules, 4, 1); }
int NessaFamily::disableVerifySchedule(ObjectId id, uint8_t value) { return writeByte(id, kTableSchedules, 4, value); }

// Parameters 8, 9 and 11 are two-byte values, copied raw.
int NessaFamily::getScheduleParam8(ObjectId id, uint16_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, sizeof *out, kTableSchedules, 8, 2);
}
int NessaFamily::getSelftestFlags(ObjectId id, uint16_t* out) {
  if (out == nullptr) return refuseMissing();
  return getParam(id, out, sizeof *out, kTableSchedules, 9, 2);
}
int NessaFamily::setSelftestFlags(ObjectId id, const uint16_t* flags) {
  if (flags == nullptr) return refuseMissing();
  return setParam(id, flags, sizeof *flags, kTableSchedules, 9, 2);
}
int NessaFamily::getBasicVerifySchedule(ObjectId id, uint16_t* start) {
  if (start == nullptr) return refuseMissing();
  return getParam(id, start, sizeof *start, kTableSchedules, 11, 2);
}
int NessaFamily::setBasicVerifySchedule(ObjectId id, int32_t start) {
  // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345.
  const uint16_t value = static_cast<uint16_t>(start & 0xFFFF);
  return setParam(id, &value, sizeof value, kTableSchedules, 11, 2);
}

// ---- schedule slots ----

// Slot table parameters: 2 self-test start; 3 rebuild start and duration;
// 4 verify start and duration.
int NessaFamily::readTask(ObjectId id, uint16_t slot, uint16_t parameter, uint16_t* start, uint16_t* duration) {
  // Only slots 0 to 6 exist; any other slot fails before the controller is touched.
  if (slot >= kScheduleSlots) return ApiError::failApi(kApiInvalidArgument);
  // duration may be null only for parameter 2, which has no duration.
  if (start == nullptr || (parameter != 2 && duration == nullptr)) return refuseMissing();
  // Parameter 2 holds a start only (2 bytes); parameters 3 and 4 hold start and duration (4
  // bytes).
  const uint16_t size = parameter == 2 ? 2 : 4;
  uint16_t value[2] = {};
  if (getParam(id, value, sizeof value, static_cast<uint16_t>(kTableScheduleSlot0 + slot), parameter, size) != 0)
    return -1;
  *start = value[0];
  // For parameter 2, duration is left untouched.
  if (parameter != 2) *duration = value[1];
  return 0;
}
int NessaFamily::writeTask(ObjectId id, uint16_t slot, uint16_t parameter, uint16_t start, uint16_t duration) {
  if (slot >= kScheduleSlots) return ApiError::failApi(kApiInvalidArgument);
  const uint16_t value[2] = {start, duration};
  // For parameter 2 only the first word, the start, is sent, so the zero duration never reaches
  // the controller.
  const uint16_t size = parameter == 2 ? 2 : 4;
  return setParam(id, value, sizeof value, static_cast<uint16_t>(kTableScheduleSlot0 + slot), parameter, size);
}

// Self-test tasks carry a start only, so no duration is read or written.
int NessaFamily::getSelftestTask(ObjectId id, uint16_t slot, uint16_t* start) {
  return readTask(id, slot, 2, start, nullptr);
}
int NessaFamily::setSelftestTask(ObjectId id, uint16_t slot, uint16_t start) { return writeTask(id, slot, 2, start, 0); }
int NessaFamily::getRebuildTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration) {
  return readTask(id, slot, 3, start, duration);
}
int NessaFamily::setRebuildTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration) {
  return writeTask(id, slot, 3, start, duration);
}
int NessaFamily::getVerifyTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration) {
  return readTask(id, slot, 4, start, duration);
}
int NessaFamily::setVerifyTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration) {
  return writeTask(id, slot, 4, start, duration);
}

// Makes 21 reads, three per slot, into a local copy; the caller's seven slots are written only
// when all of them succeed.
int NessaFamily::getScheduleTasks(ObjectId id, ScheduleSlot* slots) {
  if (slots == nullptr) return refuseMissing();
  std::array<ScheduleSlot, kScheduleSlots> local{};
  for (uint16_t slot = 0; slot < kScheduleSlots; ++slot) {
    ScheduleSlot& s = local[slot];
    if (readTask(id, slot, 2, &s.selftestStart, nullptr) != 0) return -1;
    if (readTask(id, slot, 3, &s.rebuildStart, &s.rebuildDuration) != 0) return -1;
    if (readTask(id, slot, 4, &s.verifyStart, &s.verifyDuration) != 0) return -1;
  }
  std::memcpy(slots, local.data(), sizeof(ScheduleSlot) * kScheduleSlots);
  return 0;
}

// Writes seven slots of three tasks each while holding the controller lock, which is taken with
// kLockTimeout.
int NessaFamily::setScheduleTasks(ObjectId id, const ScheduleSlot* slots) {
  if (slots == nullptr) return refuseMissing();
  std::array<ScheduleSlot, kScheduleSlots> local{};
  // The caller's slots are copied before locking, so the writes use exactly the values passed in.
  std::memcpy(local.data(), slots, sizeof(ScheduleSlot) * kScheduleSlots);
  // If the lock cannot be taken, nothing is written.
  if (lockController(id, kLockTimeout) != 0) return -1;
  int result = 0;
  // Writing stops at the first failing slot, and slots already written stay written.
  for (uint16_t slot = 0; slot < kScheduleSlots && result == 0; ++slot) {
    const ScheduleSlot& s = local[slot];
    // Inside a slot, a failure skips that slot's remaining writes.
    if (writeTask(id, slot, 2, s.selftestStart, 0) != 0 || writeTask(id, slot, 3, s.rebuildStart, s.rebuildDuration) != 0 ||
        writeTask(id, slot, 4, s.verifyStart, s.verifyDuration) != 0)
      result = -1;
  }
  // Released whatever happened; a failed write keeps its own error record.
  if (result != 0) {
    ::ApiError saved = ApiError::record();
    unlockController(id);
    ApiError::record() = saved;
  } else if (unlockController(id) != 0) {
    // When every write succeeded, a failed unlock still makes the call fail.
    result = -1;
  }
  return result;
}

// ---- drive and phy tables ----

int NessaFamily::readDriveValue(ObjectId id, uint16_t parameter, uint16_t size, int32_t* out) {
  if (out == nullptr) return refuseMissing();
  // The table is chosen from the port byte, for example 0x200 | 3 = 0x203, and the request goes to
  // the controller.
  const uint16_t table = static_cast<uint16_t>(kTableDrive | id.bytes[2]);
  return getParam(asController(id), out, sizeof *out, table, parameter, size);
}
int NessaFamily::getDriveReallocatedSectors(ObjectId id, int32_t* out) { return readDriveValue(id, 19, 2, out); }
int NessaFamily::getDrivePowerOnHours(ObjectId id, int32_t* out) { return readDriveValue(id, 20, 2, out); }
// Reads the value as 16 bits, then sign-extends it, so 0xFFF6 becomes -10.
int NessaFamily::getDriveTemperature(ObjectId id, int32_t* out) {
  if (out == nullptr) return refuseMissing();
  uint16_t raw = 0;
  const uint16_t table = static_cast<uint16_t>(kTableDrive | id.bytes[2]);
  if (getParam(asController(id), &raw, sizeof raw, table, 22, 2) != 0) return -1;
  *out = static_cast<int16_t>(raw);
  return 0;
}
int NessaFamily::getDriveInterface(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  const uint16_t table = static_cast<uint16_t>(kTableDrive | id.bytes[2]);
  return getParam(asController(id), out, 1, table, 24, 1);
}
int NessaFamily::getDrivePortCount(ObjectId id, int32_t* out) { return readDriveValue(id, 25, 1, out); }
int NessaFamily::getDriveConnections(ObjectId id, int32_t* out) { return readDriveValue(id, 26, 1, out); }
int NessaFamily::getDriveParam30(ObjectId id, int32_t* out) { return readDriveValue(id, 30, 1, out); }
int NessaFamily::getDriveParam31(ObjectId id, int32_t* out) { return readDriveValue(id, 31, 1, out); }
int NessaFamily::getDriveSpindleSpeed(ObjectId id, int32_t* out) { return readDriveValue(id, 33, 2, out); }
// The phy table is 0x80 plus the port number.
int NessaFamily::getPhyDeviceType(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  const uint16_t table = static_cast<uint16_t>(kTablePhy + id.bytes[2]);
  return getParam(asController(id), out, 1, table, 5, 1);
}

}  // namespace kv
