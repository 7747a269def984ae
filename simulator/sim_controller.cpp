/*
 * Answers one controller's command packets from the controller Json it holds by reference, so
 * every write lands in the scenario itself. runNewer and runOlder pick a member handler from a
 * static opcode table, and the handler checks the packet and data and returns a ControllerError or
 * nothing. replyNewer or replyOlder then writes that outcome back into the packet. Parameter
 * commands go through findParam, tableExists and paramSize before paramBytes builds a read's bytes
 * from a stored, derived or default value, or storeValue keeps a write. settleClockWork brings a
 * newer-family controller's tasks and battery test up to the present before a request.
 */
#include "sim_controller.h"

#include <algorithm>
#include <cstdio>

#include "param_value.h"
#include "scenario.h"
#include "sim_devices.h"
#include "sim_events.h"
#include "sim_firmware.h"
#include "sim_units.h"
#include "wire.h"

namespace kvsim {
namespace {

// Newer-family firmware error codes.
constexpr std::uint16_t kInvalidOpcode = 0x0101;
constexpr std::uint16_t kSglSizeMismatch = 0x0103;
constexpr std::uint16_t kNoTable = 0x010B;
constexpr std::uint16_t kNoParam = 0x010C;
constexpr std::uint16_t kItemSizeMismatch = 0x010F;
constexpr std::uint16_t kInvalidField = 0x01D0;
constexpr std::uint16_t kListLengthError = 0x01D1;
constexpr std::uint16_t kNotChangeable = 0x01D2;

// Older-series firmware error codes (status byte 4 low, byte 5 high).
constexpr std::uint16_t kOlderUnsupportedOpcode = 0x00D2;
constexpr std::uint16_t kOlderUnsupportedCommand = 0x00DB;
constexpr std::uint16_t kOlderInvalidSize = 0x0EC1;
constexpr std::uint16_t kOlderSglSizeMismatch = 0x10C1;
constexpr std::uint16_t kOlderNoTable = 0x15C1;
constexpr std::uint16_t kOlderNoParam = 0x16C1;

// Upper bound for a size taken from a size parameter: a stored size of 0xFFFFFFFF becomes 32768.
constexpr std::size_t kLargestParam = 32768;

// Codes are looked up under the controller's series; a code not listed for that series gives "",
// so the reply then carries only the second text.
const char* errorText(std::uint16_t code, Series series) {
  if (series == Series::Older) {
    switch (code) {
      case kOlderUnsupportedOpcode: return "Unsupported opcode";
      case kOlderUnsupportedCommand: return "Unsupported command";
      case kOlderInvalidSize: return "Invalid size in slow command";
      case kOlderSglSizeMismatch: return "SGL size does not match command";
      case kOlderNoTable: return "Parameter table does not exist";
      case kOlderNoParam: return "Parameter index does not exist";
    }
    return "";
  }
  switch (code) {
    case kInvalidOpcode: return "Invalid command opcode";
    case kSglSizeMismatch: return "SGL size does not match command";
    case kNoTable: return "Parameter table does not exist";
    case kNoParam: return "Parameter index does not exist";
    case kItemSizeMismatch: return "Parameter item size mismatch";
    case kInvalidField: return "Invalid field in parameter list";
    case kListLengthError: return "Parameter list length error";
    case kNotChangeable: return "Parameter not changeable";
  }
  return "";
}

// The status stays at its default of 1, a firmware error.
ControllerError fail(Series series, std::uint16_t code, std::string context) {
  return ControllerError{code, errorText(code, series), std::move(context)};
}

// For example "Parameter read of table 0x8006 parameter 2:"; snprintf cuts anything beyond 95
// characters. Newer callers pass the wire table with bit 15 set.
std::string describe(const char* what, unsigned table, unsigned param) {
  char text[96];
  std::snprintf(text, sizeof text, "%s of table 0x%04X parameter %u:", what, table, param);
  return text;
}

}  // namespace

// Keyed by opcode alone, and the first matching row wins. Read (0x52) and write (0x53) share
// newerParam, which tells them apart by packet byte 128.
std::span<const SimController::NewerOpcode> SimController::newerOpcodes() {
  static const NewerOpcode table[] = {
      {0x52, &SimController::newerParam},
      {0x53, &SimController::newerParam},
      {0x56, &SimController::newerDownloadChunk},
      {0x5B, &SimController::newerPostEvent},
      {0x1E, &SimController::newerBatteryTest},
      {0x1F, &SimController::newerItemCommand},
  };
  return table;
}

// Keyed by opcode and command class together, so a listed opcode sent under another class is
// refused as unsupported.
std::span<const SimController::OlderOpcode> SimController::olderOpcodes() {
  static const OlderOpcode table[] = {
      {0x52, 0x1F, &SimController::olderModelParam},
      {0x53, 0x1F, &SimController::olderModelParam},
      {0x5C, 0x1C, &SimController::olderEventFetch},
      {0x05, 0x1F, &SimController::olderModelCommand},
      {0x06, 0x1F, &SimController::olderModelCommand},
      {0x07, 0x1F, &SimController::olderModelCommand},
      {0x09, 0x1F, &SimController::olderModelCommand},
      {0x0A, 0x1F, &SimController::olderModelCommand},
      {0x0E, 0x1F, &SimController::olderModelCommand},
      {0x11, 0x1F, &SimController::olderModelCommand},
      {0x15, 0x1F, &SimController::olderModelCommand},
      {0x17, 0x1F, &SimController::olderModelCommand},
      {0x18, 0x1F, &SimController::olderModelCommand},
      {0x54, 0x1F, &SimController::olderModelCommand},
      {0x56, 0x1F, &SimController::olderModelCommand},
      {0x59, 0x1F, &SimController::olderModelCommand},
      {0xB1, 0x1F, &SimController::olderModelCommand},
  };
  return table;
}

// Unit tasks are advanced before the battery test.
void settleClockWork(Json& controller, const SimContext& context) {
  if (controllerSeries(controller) == Series::Older) return;
  advanceUnitTasks(controller, context);
  advanceBatteryTest(controller, context.nowMs);
}

// Series, family and family mask are read once here, so later changes to the controller's series
// or family are not seen by this instance.
SimController::SimController(Json& controller, const SimContext& context)
    : controller_(controller),
      context_(context),
      series_(controllerSeries(controller)),
      family_(controllerFamily(controller)),
      familyMask_(familyMaskOf(series_, family_)) {}

// newerParam and newerPostEvent expect packet byte 129 to be this plus 2: 5 on x86_64 or ppc64, 4
// on other machines.
unsigned SimController::sglEntryWords() const {
  return (context_.machine == "x86_64" || context_.machine == "ppc64") ? 3 : 2;
}

// On success only the status byte is cleared, and bytes 22 to 123 are left as the handler left
// them. On error the whole block is zeroed before the code and texts go in.
void SimController::replyNewer(std::span<std::uint8_t> packet, const std::optional<ControllerError>& error) {
  if (!error) {
    packet[132] = 0;
    return;
  }
  packet[132] = error->status;
  std::fill(packet.begin() + 22, packet.begin() + 124, 0);
  putU16(packet, 22, error->code);
  // Both texts, each NUL-terminated, from byte 26 up to byte 123.
  constexpr std::size_t kEnd = 124;
  std::size_t at = 26;
  for (const std::string* text : {&error->first, &error->second}) {
    if (at >= kEnd) break;
    // One byte is always kept for the NUL. For example, a 100-character first text gives n = 124 -
    // 26 - 1 = 97, its NUL lands at 123, at becomes 124 and the second text is dropped by the
    // break.
    std::size_t n = std::min(text->size(), kEnd - at - 1);
    std::copy_n(text->begin(), n, packet.begin() + static_cast<std::ptrdiff_t>(at));
    at += n;
    packet[at++] = 0;
  }
}

// The code is split low byte first: 0x10C1 puts 0xC1 in byte 4 and 0x10 in byte 5. Success writes
// 0 to both.
void SimController::replyOlder(std::span<std::uint8_t> packet, const std::optional<ControllerError>& error) {
  std::uint16_t code = error ? error->code : 0;
  packet[4] = static_cast<std::uint8_t>(code & 0xFF);
  packet[5] = static_cast<std::uint8_t>(code >> 8);
}

std::optional<ControllerError> SimController::runNewer(std::span<std::uint8_t> packet,
                                                       std::span<std::uint8_t> data) {
  // Newer packets carry the opcode at byte 128. An unknown opcode such as 0x99 gets an error with
  // the context "Command opcode 0x99:".
  const std::uint8_t opcode = packet[128];
  for (const NewerOpcode& entry : newerOpcodes())
    if (entry.opcode == opcode) return (this->*entry.handler)(packet, data);
  char context[48];
  std::snprintf(context, sizeof context, "Command opcode 0x%02X:", opcode);
  return fail(Series::Newer, kInvalidOpcode, context);
}

std::optional<ControllerError> SimController::runOlder(std::uint32_t commandClass, std::span<std::uint8_t> packet,
                                                       std::span<std::uint8_t> data) {
  // Older packets carry the opcode at byte 0.
  const std::uint8_t opcode = packet[0];
  for (const OlderOpcode& entry : olderOpcodes())
    if (entry.opcode == opcode && entry.commandClass == commandClass) return (this->*entry.handler)(packet, data);
  char context[64];
  std::snprintf(context, sizeof context, "Command opcode 0x%02X, class 0x%02X:", opcode,
                static_cast<unsigned>(commandClass));
  return fail(Series::Older, kOlderUnsupportedOpcode, context);
}

// A zero declared size means the size is held in another parameter (sizeParam) of the same table.
// Up to four of its bytes are read low byte first, so {0x00, 0x02} gives 512. A missing size
// parameter gives 0, and the result is capped at kLargestParam.
std::size_t SimController::paramSize(const ParamDecl& decl, std::uint16_t table) const {
  if (decl.size != 0) return decl.size;
  const ParamDecl* sizeDecl = findParam(series_, familyMask_, table, decl.sizeParam);
  std::vector<std::uint8_t> bytes;
  if (sizeDecl == nullptr || !paramBytes(table, decl.sizeParam, bytes)) return 0;
  std::size_t size = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) size |= static_cast<std::size_t>(bytes[i]) << (8 * i);
  return std::min(size, kLargestParam);
}

// The first declaration whose families match and whose span covers the table decides the answer.
// index is the table's offset within that span.
bool SimController::tableExists(Series series, unsigned familyMask, std::uint16_t table, const Json& controller) {
  for (const ParamDecl& d : paramDecls(series)) {
    if ((d.families & familyMask) == 0 || table < d.table || table >= d.table + d.tableSpan) continue;
    const std::uint64_t index = table - d.table;
    switch (d.scope) {
      case TableScope::Controller:
        return true;
      case TableScope::Drive: {
        // Each of the 128 ports of the drive summary has its table, empty or
        // not; a drive on a port beyond them keeps its own.
        if (index < 128) return true;
        auto drives = controller.find("drives");
        if (drives == controller.end() || !drives->is_array()) return false;
        for (const Json& drive : *drives) {
          std::uint64_t port = 0;
          // A drive without a port reads as -1, which does not match any index.
          if (drive.is_object() && readNumber(drive.value("port", Json(-1)), port) && port == index) return true;
        }
        return false;
      }
      case TableScope::Phy: {
        // As many phys as the phy summary says.
        SimContext none;
        // Builds a temporary model with an empty context to read the first byte of table 0x001
        // parameter 2 as the phy count. A phy index must be below it, so a count of 0 leaves no
        // phy table.
        SimController model(const_cast<Json&>(controller), none);
        std::vector<std::uint8_t> count;
        return model.paramBytes(0x001, 2, count) && !count.empty() && index < count[0];
      }
    }
  }
  return false;
}

// The slot in the controller's "params" that holds a parameter's value, or null.
Json* SimController::storedSlot(const ParamDecl& decl, std::uint16_t table) {
  auto params = controller_.find("params");
  if (params == controller_.end() || !params->is_object()) return nullptr;
  // Table keys are matched by number, so that "0x402" and "0x0402" are the same table.
  for (auto& [key, values] : params->items()) {
    std::uint64_t number = 0;
    if (!readNumber(Json(key), number) || number != table || !values.is_object()) continue;
    for (auto& [paramKey, value] : values.items()) {
      std::uint64_t p = 0;
      if (readNumber(Json(paramKey), p) && p == decl.param) return &value;
    }
  }
  return nullptr;
}

std::optional<Json> SimController::storedValue(const ParamDecl& decl, std::uint16_t table) const {
  // A field starting with '#' is a count: the size of "drives" when it equals kDriveCountField,
  // otherwise of "units", and 0 when that array is absent.
  if (decl.field != nullptr && decl.field[0] == '#') {
    const char* list = decl.field == std::string_view(kDriveCountField) ? "drives" : "units";
    auto it = controller_.find(list);
    return Json(it != controller_.end() && it->is_array() ? it->size() : 0);
  }
  if (decl.field != nullptr) {
    // Any other field is a JSON pointer into the controller; a pointer that leads nowhere gives no
    // stored value.
    Json::json_pointer pointer(decl.field);
    if (controller_.contains(pointer)) return controller_.at(pointer);
    return std::nullopt;
  }
  if (const Json* slot = const_cast<SimController*>(this)->storedSlot(decl, table)) return *slot;
  return std::nullopt;
}

// The bytes are decoded by the declared kind. A field pointer is written directly, creating its
// path. Otherwise an existing slot is overwritten so its key spelling stays, or a new entry goes
// under tableKey(table) and the decimal parameter number.
void SimController::storeValue(const ParamDecl& decl, std::uint16_t table, std::span<const std::uint8_t> bytes) {
  Json value = decodeValue(bytes, decl.kind);
  if (decl.field != nullptr) {
    controller_[Json::json_pointer(decl.field)] = std::move(value);
    return;
  }
  if (Json* existing = storedSlot(decl, table)) {
    *existing = std::move(value);
    return;
  }
  controller_["params"][tableKey(table)][std::to_string(decl.param)] = std::move(value);
}

bool SimController::paramBytes(std::uint16_t table, std::uint16_t param, std::vector<std::uint8_t>& out) const {
  const ParamDecl* decl = findParam(series_, familyMask_, table, param);
  if (decl == nullptr) return false;
  const std::size_t size = decl->size != 0 ? decl->size : paramSize(*decl, table);
  // Precedence is stored value, then derived bytes (tried only when nothing is stored), then the
  // declared default.
  const std::optional<Json> stored = storedValue(*decl, table);
  // A value the scenario does not give may follow from the controller's
  // state (a device's own values, what is attached to a phy).
  if (!stored && derivedParamBytes(controller_, context_, table, param, size, out)) return true;
  Json fallback = Json::parse(decl->defaultJson);
  std::string why;
  // A stored value that cannot be encoded is replaced by the default; the result of that second
  // encode is not checked, and true is returned whenever the parameter is declared.
  if (!encodeValue(stored ? *stored : fallback, decl->kind, size, out, why))
    encodeValue(fallback, decl->kind, size, out, why);
  return true;
}

// Data layout: table at 0 with bit 15 set, parameter at 2, size at 4, a zero word at 6, then the
// value from 8. A 4-byte parameter of table 0x8006 therefore needs exactly 12 data bytes. The
// checks run in this order, so the first failing one picks the error code.
std::optional<ControllerError> SimController::newerParam(std::span<std::uint8_t> packet,
                                                         std::span<std::uint8_t> data) {
  const bool write = packet[128] == 0x53;
  const char* what = write ? "Parameter write" : "Parameter read";
  if (packet[129] != sglEntryWords() + 2)
    return fail(series_, kSglSizeMismatch, std::string(what) + ": command size " + std::to_string(packet[129]) + ":");
  if (getU16(packet, 134) != 1)
    return fail(series_, kListLengthError, std::string(what) + ": count " + std::to_string(getU16(packet, 134)) + ":");
  if (data.size() < 8)
    return fail(series_, kSglSizeMismatch, std::string(what) + ": " + std::to_string(data.size()) + " data bytes:");
  const std::uint16_t wireTable = getU16(data, 0);
  const std::uint16_t table = wireTable & 0x7FFF;
  const std::uint16_t param = getU16(data, 2);
  const std::uint16_t size = getU16(data, 4);
  const std::string context = describe(what, wireTable, param);
  // The wire table must carry bit 15; it is cleared before lookup, so 0x8006 is looked up as
  // 0x0006.
  if ((wireTable & 0x8000) == 0 || !tableExists(series_, familyMask_, table, controller_))
    return fail(series_, kNoTable, context);
  const ParamDecl* decl = findParam(series_, familyMask_, table, param);
  if (decl == nullptr) return fail(series_, kNoParam, context);
  if (getU16(data, 6) != 0) return fail(series_, kInvalidField, context);
  const std::size_t wireSize = paramSize(*decl, table);
  if (size != wireSize) return fail(series_, kItemSizeMismatch, context);
  // Data must be exactly the 8-byte header plus the value, neither longer nor shorter.
  if (data.size() != wireSize + 8) return fail(series_, kSglSizeMismatch, context);
  if (!write) {
    std::vector<std::uint8_t> bytes;
    paramBytes(table, param, bytes);
    std::copy(bytes.begin(), bytes.end(), data.begin() + 8);
    return std::nullopt;
  }
  // Writability is checked only after every size check has passed.
  if (!decl->writable) return fail(series_, kNotChangeable, context);
  storeValue(*decl, table, data.subspan(8, wireSize));
  return std::nullopt;
}

// The older series' data header is 4 bytes: a 16-bit table without a flag bit, a one-byte
// parameter and a one-byte size. A parameter longer than 255 bytes can never match its size here.
std::optional<ControllerError> SimController::olderParam(std::span<std::uint8_t> packet,
                                                         std::span<std::uint8_t> data) {
  const bool write = packet[0] == 0x53;
  const char* what = write ? "Parameter write" : "Parameter read";
  if (packet[1] != 4 || getU16(packet, 6) != 1)
    return fail(series_, kOlderSglSizeMismatch, std::string(what) + ": command size or count:");
  if (data.size() < 4)
    return fail(series_, kOlderSglSizeMismatch, std::string(what) + ": " + std::to_string(data.size()) + " data bytes:");
  const std::uint16_t table = getU16(data, 0);
  const std::uint8_t param = data[2];
  const std::uint8_t size = data[3];
  const std::string context = describe(what, table, param);
  if (!tableExists(series_, familyMask_, table, controller_)) return fail(series_, kOlderNoTable, context);
  const ParamDecl* decl = findParam(series_, familyMask_, table, param);
  if (decl == nullptr) return fail(series_, kOlderNoParam, context);
  const std::size_t wireSize = paramSize(*decl, table);
  if (size != wireSize) return fail(series_, kOlderInvalidSize, context);
  if (data.size() != wireSize + 4) return fail(series_, kOlderSglSizeMismatch, context);
  if (!write) {
    std::vector<std::uint8_t> bytes;
    paramBytes(table, param, bytes);
    std::copy(bytes.begin(), bytes.end(), data.begin() + 4);
    return std::nullopt;
  }
  // The older series refuses a read-only parameter as an unsupported command.
  if (!decl->writable) return fail(series_, kOlderUnsupportedCommand, context);
  storeValue(*decl, table, data.subspan(4, wireSize));
  return std::nullopt;
}

// The 128 data bytes are laid out like a reply: value at 18, code at 22, kind at 24, severity at
// 25, and the texts from 26. Bytes outside printable ASCII become '?'.
std::optional<ControllerError> SimController::newerPostEvent(std::span<std::uint8_t> packet,
                                                             std::span<std::uint8_t> data) {
  const char* what = "Post event:";
  if (packet[129] != sglEntryWords() + 2 || getU16(packet, 134) != 1 || data.size() != 128)
    return fail(series_, kSglSizeMismatch, what);
  // The text block at 26: first text, its zero, second text, its zero.
  auto textAt = [&](std::size_t at) {
    std::string t;
    for (std::size_t i = at; i < 124 && data[i] != 0; ++i) t.push_back(data[i] >= 0x20 && data[i] <= 0x7E ? static_cast<char>(data[i]) : '?');
    return t;
  };
  const std::string first = textAt(26);
  // The second text starts after the first one's NUL, but only inside the block. A 97-character
  // first text gives 26 + 97 + 1 = 124, so the second text is empty.
  const std::string second = 26 + first.size() + 1 < 124 ? textAt(26 + first.size() + 1) : std::string();
  Json& posted = postEvent(controller_, context_.nowMs, getU16(data, 22), data[25], first);
  posted["message"] = second;
  posted["value"] = getU16(data, 18);
  posted["kind"] = data[24];
  return std::nullopt;
}

// Each fetch removes the front event, and an empty or absent list answers 0. For example, code
// 0x4E with number 3 gives 0x034E. operator[] adds a null "events" entry when none exists.
std::optional<ControllerError> SimController::olderEventFetch(std::span<std::uint8_t> packet,
                                                              std::span<std::uint8_t> data) {
  if (packet[1] != 4 || data.size() != 2) return fail(series_, kOlderSglSizeMismatch, "Event fetch:");
  // The oldest event not yet fetched: low byte its code, high byte its unit or
  // port number; 0 when there is none.
  std::uint16_t value = 0;
  Json& events = controller_["events"];
  if (events.is_array() && !events.empty()) {
    std::uint64_t code = 0, number = 0;
    readNumber(events.front().value("code", Json(0)), code);
    readNumber(events.front().value("number", Json(0)), number);
    value = static_cast<std::uint16_t>((code & 0xFF) | ((number & 0xFF) << 8));
    events.erase(events.begin());
  }
  putU16(data, 0, value);
  return std::nullopt;
}

void SimController::abandonDownload() { abandonFirmwareDownload(controller_); }

// Passes the entry size and the process id along with the packet and data.
std::optional<ControllerError> SimController::newerDownloadChunk(std::span<std::uint8_t> packet,
                                                                 std::span<std::uint8_t> data) {
  return applyFirmwareChunk(controller_, packet, data, sglEntryWords(), context_.pid);
}

}  // namespace kvsim
