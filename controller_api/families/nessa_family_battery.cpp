// The newer family's battery backup unit: its status word and identity from
// BBU table 0x8006, the switch on and off, and the battery test commands.
#include <cstring>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "families/nessa_family_records.h"

namespace kv {

namespace {

constexpr uint16_t kBbuTable = 0x8006;
constexpr uint16_t kParamStatusWord = 2;
constexpr uint16_t kParamOnline = 64;
constexpr uint16_t kParamStatus = 65;

// Bits of the status word that getBbuStatusWord returns; bit 31 gates every reader that calls
// requireBbu, and bit 30 gates only those that also need the battery.
constexpr uint32_t kBitModulePresent = 1u << 31;
constexpr uint32_t kBitBatteryPresent = 1u << 30;
constexpr uint32_t kBitReady = 1u << 3;

// Error codes passed to ApiError::failApi; a failing call returns whatever failApi returns, not
// -1.
constexpr int32_t kApiNoBbu = 74;
constexpr int32_t kApiNoBattery = 75;
constexpr int32_t kApiBbuDisabled = 90;
constexpr int32_t kApiInvalidArgument = 122;

// Opcodes for the pass-through packets built by bbuPacket; kBbuCommandItem goes into the packet's
// count field for the command opcode.
constexpr uint8_t kOpBbuTest = 0x1E;
constexpr uint8_t kOpBbuCommand = 0x1F;
constexpr uint16_t kBbuCommandItem = 24;

// What a reader needs of the status word before it may answer.
enum class Needs { Module, ModuleAndBattery };

// A state field of three bits: 0 to 4, anything else is reported as -1.
int32_t stateField(uint32_t word, int shift) {
  // Masks the three bits at the shift; e.g. word 0x30 with shift 4 gives 3, while 0x60 gives 6,
  // which is out of range and becomes -1.
  const uint32_t v = (word >> shift) & 7u;
  return v <= 4 ? static_cast<int32_t>(v) : -1;
}

}  // namespace

// Reads a one-byte online flag; getBbuStatusWord refuses with kApiBbuDisabled when this value is
// zero.
int NessaFamily::getBbuOnlineState(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t value = 0;
  // A failed read returns -1 and leaves *out untouched.
  if (getParam(id, &value, 1, kBbuTable, kParamOnline, 1) != 0) return -1;
  *out = value;
  return 0;
}

// Writes 1 to the same parameter that getBbuOnlineState reads, so a later status read is allowed
// again.
int NessaFamily::enableBbu(ObjectId id) {
  const uint8_t on = 1;
  return setParam(id, &on, 1, kBbuTable, kParamOnline, 1);
}

// Writing 0 makes getBbuStatusWord, and so every requireBbu caller, fail with kApiBbuDisabled.
int NessaFamily::disableBbu(ObjectId id) {
  const uint8_t off = 0;
  return setParam(id, &off, 1, kBbuTable, kParamOnline, 1);
}

// The online flag is checked before the status word is read, so a disabled unit fails with
// kApiBbuDisabled and never reaches the word read.
int NessaFamily::getBbuStatusWord(ObjectId id, uint32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t online = 0;
  if (getBbuOnlineState(id, &online) != 0) return -1;
  if (online == 0) return ApiError::failApi(kApiBbuDisabled);
  // A word that cannot be read counts as no BBU at all.
  uint8_t raw[4] = {};
  if (getParam(id, raw, sizeof raw, kBbuTable, kParamStatusWord, 4) != 0) std::memset(raw, 0, sizeof raw);
  *out = loadU32(raw);
  return 0;
}

namespace {

// The status word, with the module (and the battery) required.
int requireBbu(NessaFamily& family, ObjectId id, Needs needs, uint32_t* word) {
  // Checks run in order: a failed fetch returns -1, a missing module bit gives kApiNoBbu, and only
  // for ModuleAndBattery a missing battery bit gives kApiNoBattery; e.g. word 0x80000000 passes
  // Module but fails ModuleAndBattery.
  if (family.getBbuStatusWord(id, word) != 0) return -1;
  if ((*word & kBitModulePresent) == 0) return ApiError::failApi(kApiNoBbu);
  if (needs == Needs::ModuleAndBattery && (*word & kBitBatteryPresent) == 0) return ApiError::failApi(kApiNoBattery);
  return 0;
}

}  // namespace

// Unlike the other readers this one skips requireBbu, so a missing module answers 0 with success;
// a disabled unit still fails.
int NessaFamily::isBbuPresent(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (getBbuStatusWord(id, &word) != 0) return -1;
  *out = (word & kBitModulePresent) ? 1 : 0;
  return 0;
}

// Needs only the module because the answer is the battery bit itself; requiring the battery would
// turn every 0 answer into an error.
int NessaFamily::isBatteryPresent(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::Module, &word) != 0) return -1;
  *out = (word & kBitBatteryPresent) ? 1 : 0;
  return 0;
}

int NessaFamily::isBbuReady(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::Module, &word) != 0) return -1;
  *out = static_cast<int32_t>(word & kBitReady);
  return 0;
}

// The voltage state comes from bits 4 to 6 and the temperature state from bits 8 to 10, both read
// through stateField.
int NessaFamily::getBbuVoltageState(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::ModuleAndBattery, &word) != 0) return -1;
  *out = stateField(word, 4);
  return 0;
}

int NessaFamily::getBbuTemperatureState(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::ModuleAndBattery, &word) != 0) return -1;
  *out = stateField(word, 8);
  return 0;
}

int NessaFamily::getBbuStatusBit11(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::ModuleAndBattery, &word) != 0) return -1;
  *out = (word >> 11) & 1u;
  return 0;
}

int NessaFamily::getBbuStatusBit14(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::ModuleAndBattery, &word) != 0) return -1;
  *out = (word >> 14) & 1u;
  return 0;
}

namespace {

// A text parameter read straight into the caller's buffer of outSize bytes.
int readBbuText(NessaFamily& family, ObjectId id, Needs needs, char* out, uint32_t outSize, uint16_t parameter,
                uint16_t wireSize) {
  // The null check comes before requireBbu, so a null buffer never triggers a device read.
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(family, id, needs, &word) != 0) return -1;
  // Reads straight into out, with outSize for the caller's buffer and wireSize for the device, and
  // returns getParam's result unchanged.
  return family.getParam(id, out, outSize, kBbuTable, parameter, wireSize);
}

// A numeric parameter, zero-extended into an i32.
int readBbuNumber(NessaFamily& family, ObjectId id, Needs needs, int32_t* out, uint16_t parameter,
                  uint16_t wireSize) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t word = 0;
  if (requireBbu(family, id, needs, &word) != 0) return -1;
  // raw starts zeroed, so any bytes getParam does not fill for a one- or two-byte parameter stay
  // zero before loadU32.
  uint8_t raw[4] = {};
  if (family.getParam(id, raw, sizeof raw, kBbuTable, parameter, wireSize) != 0) return -1;
  *out = static_cast<int32_t>(loadU32(raw));
  return 0;
}

}  // namespace

// Each getter fixes the parameter number, the caller's buffer size and the device size; the
// serial, firmware and boot loader versions, the PCB revision and parameters 7 and 16 need only
// the module, and the rest need the battery too.
int NessaFamily::getBbuSerial(ObjectId id, char* out32) {
  return readBbuText(*this, id, Needs::Module, out32, 32, 3, 20);
}
int NessaFamily::getBbuFirmwareVersion(ObjectId id, char* out32) {
  return readBbuText(*this, id, Needs::Module, out32, 32, 4, 16);
}
int NessaFamily::getBbuBootLoaderVersion(ObjectId id, char* out32) {
  return readBbuText(*this, id, Needs::Module, out32, 32, 5, 16);
}
int NessaFamily::getBbuPcbRevision(ObjectId id, int32_t* out) {
  return readBbuNumber(*this, id, Needs::Module, out, 6, 1);
}
int NessaFamily::getBbuParam7Text(ObjectId id, char* out64) {
  return readBbuText(*this, id, Needs::Module, out64, 64, 7, 32);
}
// Both dates use a 16-byte caller buffer against a 12-byte device size and also require the
// battery bit.
int NessaFamily::getBatteryInstallDate(ObjectId id, char* out16) {
  return readBbuText(*this, id, Needs::ModuleAndBattery, out16, 16, 8, 12);
}
int NessaFamily::getLastCapacityTestDate(ObjectId id, char* out16) {
  return readBbuText(*this, id, Needs::ModuleAndBattery, out16, 16, 9, 12);
}
int NessaFamily::getBackupCapacityHours(ObjectId id, int32_t* out) {
  return readBbuNumber(*this, id, Needs::ModuleAndBattery, out, 10, 1);
}
int NessaFamily::getBbuParam11(ObjectId id, int32_t* out) {
  return readBbuNumber(*this, id, Needs::ModuleAndBattery, out, 11, 1);
}
int NessaFamily::getBbuParam16(ObjectId id, int32_t* out) {
  return readBbuNumber(*this, id, Needs::Module, out, 16, 2);
}

// Status codes 0 to 9; a stored value above 9 is reported as -1.
int NessaFamily::getBbuStatus(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t status = 0;
  if (readBbuNumber(*this, id, Needs::Module, &status, kParamStatus, 1) != 0) return -1;
  *out = status <= 9 ? status : -1;
  return 0;
}

namespace {

// A battery firmware command without data: opcode, size, count and the
// 32-bit word at packet bytes 140-143.
NessaCommandPacket bbuPacket(uint8_t opcode, uint8_t size, uint16_t count, uint32_t word) {
  // Starts from a default-constructed packet; only the opcode, the size in words, the count and
  // bytes 140 to 143 are set here.
  NessaCommandPacket packet;
  packet.opcode() = opcode;
  packet.sizeWords() = size;
  packet.setCount(count);
  storeU32(packet.raw + 140, word);
  return packet;
}

}  // namespace

int NessaFamily::startBbuTest(ObjectId id) {
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::ModuleAndBattery, &word) != 0) return -1;
  // The test start and the test request differ only in the count, 1 against 0.
  NessaCommandPacket packet = bbuPacket(kOpBbuTest, 2, 1, 0);
  // Nothing is sent or received as data, and any nonzero result from passThrough becomes -1.
  return passThrough(id, packet, nullptr, 0) == 0 ? 0 : -1;
}

int NessaFamily::sendBbuTestRequest(ObjectId id) {
  uint32_t word = 0;
  if (requireBbu(*this, id, Needs::ModuleAndBattery, &word) != 0) return -1;
  NessaCommandPacket packet = bbuPacket(kOpBbuTest, 2, 0, 0);
  return passThrough(id, packet, nullptr, 0) == 0 ? 0 : -1;
}

int NessaFamily::sendBbuCommand(ObjectId id) {
  uint32_t word = 0;
  // Unlike the test commands this needs only the module, and it puts kBbuCommandItem in the count
  // and 1 in the word at bytes 140 to 143.
  if (requireBbu(*this, id, Needs::Module, &word) != 0) return -1;
  NessaCommandPacket packet = bbuPacket(kOpBbuCommand, 5, kBbuCommandItem, 1);
  return passThrough(id, packet, nullptr, 0) == 0 ? 0 : -1;
}

}  // namespace kv
