// The battery backup unit of a newer-family controller: BBU table 0x8006
// (kept under the controller's "battery" object) and the battery firmware
// commands, opcode 0x1E (battery test) and 0x1F (item commands: 24 the BBU
// command, 47 the item command of the newest generation).
#include <algorithm>
#include <string>

#include "param_tables.h"
#include "param_value.h"
#include "sim_controller.h"
#include "sim_devices.h"
#include "sim_events.h"
#include "wire.h"

namespace kvsim {
namespace {

constexpr ValueKind U = ValueKind::UInt;
constexpr ValueKind T = ValueKind::Text;
constexpr bool RO = false;
constexpr bool RW = true;

// Table 0x8006 is kept without bit 15, like every table here: 0x0006.
const ParamDecl kBattery[] = {
    // Status word: bit 31 module, bit 30 battery pack, bit 3 ready, bits 4-6
    // voltage state, bits 8-10 temperature state. Default: all present, ready.
    {0x006, 1, 2, 4, U, RO, kAllNewer, "/battery/statusWord", "3221225480", 0},
    {0x006, 1, 3, 20, T, RO, kAllNewer, "/battery/serial", "\"BBU-0000001\"", 0},
    {0x006, 1, 4, 16, T, RO, kAllNewer, "/battery/firmware", "\"BBU FW 2.01\"", 0},
    {0x006, 1, 5, 16, T, RO, kAllNewer, "/battery/bootLoader", "\"BBU BL 1.04\"", 0},
    {0x006, 1, 6, 1, U, RO, kAllNewer, "/battery/pcbRevision", "65", 0},
    {0x006, 1, 7, 32, T, RO, kAllNewer, "/battery/param7", "\"\"", 0},
    {0x006, 1, 8, 12, T, RO, kAllNewer, "/battery/installDate", "\"15-Jan-2026\"", 0},
    {0x006, 1, 9, 12, T, RO, kAllNewer, "/battery/lastCapacityTest", "\"01-Jun-2026\"", 0},
    {0x006, 1, 10, 1, U, RO, kAllNewer, "/battery/backupHours", "72", 0},
    {0x006, 1, 11, 1, U, RO, kAllNewer, "/battery/param11", "0", 0},
    {0x006, 1, 16, 2, U, RO, kAllNewer, "/battery/param16", "0", 0},
    {0x006, 1, 64, 1, U, RW, kAllNewer, "/battery/enabled", "1", 0},
    {0x006, 1, 65, 1, U, RO, kAllNewer, "/battery/status", "0", 0},
};

// Errors of the battery commands, with the texts of the newer family's
// controller error table.
constexpr std::uint16_t kSglSizeMismatch = 0x0103;
constexpr std::uint16_t kInvalidField = 0x01D0;
constexpr std::uint16_t kListLengthError = 0x01D1;
constexpr std::uint16_t kBbuInUse = 0x0302;
constexpr std::uint16_t kNeedsBattery = 0x0303;
constexpr std::uint16_t kBbuCommandNotImplemented = 0x0311;

const char* batteryErrorText(std::uint16_t code) {
  switch (code) {
    case kSglSizeMismatch: return "SGL size does not match command";
    case kInvalidField: return "Invalid field in parameter list";
    case kListLengthError: return "Parameter list length error";
    case kBbuInUse: return "The BBU resource needed is in use; retry command after a delay";
    case kNeedsBattery: return "Command requires a battery pack to be present and enabled";
    case kBbuCommandNotImplemented: return "BBU command not implemented";
  }
  return "";
}

ControllerError batteryError(std::uint16_t code, const std::string& what) {
  return ControllerError{code, batteryErrorText(code), what};
}

constexpr std::uint32_t kModule = 1u << 31;
constexpr std::uint32_t kPack = 1u << 30;
constexpr std::uint64_t kStatusOk = 0;
constexpr std::uint64_t kStatusTesting = 3;

std::uint64_t batteryNumber(const Json& controller, const char* field, std::uint64_t fallback) {
  std::uint64_t v = fallback;
  auto battery = controller.find("battery");
  if (battery != controller.end() && battery->is_object() && battery->contains(field))
    readNumber(battery->at(field), v);
  return v;
}

}  // namespace

std::span<const ParamDecl> batteryParamDecls() { return kBattery; }

// Opcode 0x1E: count 0 asks for the battery test state, count 1 starts the
// capacity test (logged as event 0x004E); no data, the word at 140 is 0.
std::optional<ControllerError> SimController::newerBatteryTest(std::span<std::uint8_t> packet,
                                                               std::span<std::uint8_t> data) {
  const std::string what = "Battery test:";
  if (packet[129] != 2 || !data.empty()) return batteryError(kSglSizeMismatch, what);
  if (getU32(packet, 140) != 0) return batteryError(kInvalidField, what);
  const std::uint16_t count = getU16(packet, 134);
  if (count > 1) return batteryError(kListLengthError, what);
  const std::uint64_t word = batteryNumber(controller_, "statusWord", 0xC0000008u);
  if ((word & kModule) == 0 || (word & kPack) == 0 || batteryNumber(controller_, "enabled", 1) == 0)
    return batteryError(kNeedsBattery, what);
  if (count == 0) return std::nullopt;
  if (batteryNumber(controller_, "status", 0) == kStatusTesting) return batteryError(kBbuInUse, what);
  controller_["battery"]["status"] = kStatusTesting;
  controller_["battery"]["testsStarted"] = batteryNumber(controller_, "testsStarted", 0) + 1;
  controller_["battery"]["testStartedMs"] = context_.nowMs;
  // The firmware logs the start as its newest event.
  postEvent(controller_, context_.nowMs, event::kBatteryTestStarted, kSeverityInformation, "");
  return std::nullopt;
}

void advanceBatteryTest(Json& controller, std::int64_t nowMs) {
  auto battery = controller.find("battery");
  if (battery == controller.end() || !battery->is_object() || !battery->contains("testStartedMs")) return;
  const std::int64_t endMs = (*battery)["testStartedMs"].get<std::int64_t>() + kBatteryTestMs;
  if (nowMs < endMs) return;
  // The test ends with the battery OK and the day of the test as its last capacity test.
  battery->erase("testStartedMs");
  if (batteryNumber(controller, "status", 0) == kStatusTesting) (*battery)["status"] = kStatusOk;
  (*battery)["lastCapacityTest"] = dayText(endMs / 1000);
  postEvent(controller, endMs, event::kBatteryTestCompleted, kSeverityInformation, "");
}

// Opcode 0x1F: the item in the count field, the word 1 at 140; item 47
// carries a 16-bit value at 144.
std::optional<ControllerError> SimController::newerItemCommand(std::span<std::uint8_t> packet,
                                                               std::span<std::uint8_t> data) {
  const std::uint16_t item = getU16(packet, 134);
  const std::string what = "Item command " + std::to_string(item) + ":";
  if (packet[129] != 5 || !data.empty()) return batteryError(kSglSizeMismatch, what);
  if (getU32(packet, 140) != 1) return batteryError(kInvalidField, what);
  if (item == 24) {
    if ((batteryNumber(controller_, "statusWord", 0xC0000008u) & kModule) == 0)
      return batteryError(kNeedsBattery, what);
    controller_["battery"]["commands"] = batteryNumber(controller_, "commands", 0) + 1;
    return std::nullopt;
  }
  if (item == 47 && family_ == 9) {
    controller_["items"]["47"] = getU16(packet, 144);
    return std::nullopt;
  }
  return batteryError(kBbuCommandNotImplemented, what);
}

}  // namespace kvsim
