/*
 * Emulates a controller driver's ioctl entry point over one raw buffer laid out as header, command
 * packet and data. ioctl picks the older or newer layout by the controller's series. Each path
 * reads the announced length, carves the spans, logs the request and applies injected faults from
 * the scenario before answering. On the newer path, compatibility data, the driver lock and event
 * reads are answered here. Pass-through packets go in turn to the unit, drive SCSI and enclosure
 * handlers, then to the general controller model. Each request's outcome text is stored in
 * logged_.
 */
#include "sim_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errno_names.h"
#include "fault_injector.h"
#include "param_value.h"
#include "request_log.h"
#include "scenario.h"
#include "sim_kernel.h"
#include "sim_drive_scsi.h"
#include "sim_enclosure.h"
#include "sim_units.h"
#include "wire.h"

namespace kvsim {
namespace {

// Newer layout: a 24-byte header, a zero gap to 512, a 1024-byte packet at 512, data from 1536.
constexpr std::size_t kNewerHeader = 24;
constexpr std::size_t kNewerPacketAt = 512;
constexpr std::size_t kNewerPacketSize = 1024;
constexpr std::size_t kNewerDataAt = 1536;
// Older layout: a 4-byte length word, a zero gap to 512, a 512-byte packet, data from 1024.
constexpr std::size_t kOlderPacketAt = 512;
constexpr std::size_t kOlderPacketSize = 512;
constexpr std::size_t kOlderDataAt = 1024;
constexpr std::size_t kLockBlockSize = 12;
constexpr std::size_t kCompatibilitySize = 128;
constexpr std::size_t kDriverEventSize = 112;
constexpr std::size_t kEventTextsSize = 98;

// Newer control codes; the header's first word must repeat the ioctl request number.
constexpr std::uint32_t kCompatibility = 0x101;
constexpr std::uint32_t kLastEvent = 0x102;
constexpr std::uint32_t kFirstEvent = 0x103;
constexpr std::uint32_t kNextEvent = 0x104;
constexpr std::uint32_t kPreviousEvent = 0x105;
constexpr std::uint32_t kLock = 0x106;
constexpr std::uint32_t kUnlock = 0x107;
constexpr std::uint32_t kPassThrough = 0x108;

// The only two request numbers the older layout accepts.
constexpr std::uint32_t kOlderCommand = 0x1F;
constexpr std::uint32_t kOlderEvent = 0x1C;

// True for an empty span as well.
bool allZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// E.g. ("driver status", 0x1002) gives "driver status 0x1002".
std::string hexCode(const char* what, std::uint32_t code) {
  char text[48];
  std::snprintf(text, sizeof text, "%s 0x%04X", what, code);
  return text;
}

// The table and parameter of a parameter request, for fault matching.
void describeParam(FaultQuery& q, bool newer, std::span<const std::uint8_t> data) {
  // Only opcodes 0x52 and 0x53 get a table and parameter; with under 4 data bytes nothing is
  // filled in.
  if (!q.opcode || (*q.opcode != 0x52 && *q.opcode != 0x53) || data.size() < 4) return;
  // On the newer layout the top bit of the table word is masked off, so 0x8123 matches table
  // 0x0123; the parameter is a 16-bit word there and one byte on the older layout.
  q.table = static_cast<std::uint16_t>(getU16(data, 0) & (newer ? 0x7FFF : 0xFFFF));
  q.param = newer ? getU16(data, 2) : data[2];
}

}  // namespace

// Holds references to scenario and controller, so both must outlive the driver; the context is
// copied, and driverName_ is empty without a "driver" field.
SimDriver::SimDriver(Json& scenario, Json& controller, const SimContext& context)
    : scenario_(scenario),
      controller_(controller),
      context_(context),
      driverName_(controller.value("driver", std::string())) {}

int SimDriver::ioctl(unsigned long request, std::uint8_t* buffer, int& error) {
  // A null buffer fails with EFAULT before anything is logged.
  if (buffer == nullptr) {
    error = EFAULT;
    return -1;
  }
  if (controllerSeries(controller_) == Series::Older) return olderRequest(request, buffer, error);
  return newerRequest(request, buffer, error);
}

void SimDriver::logRequest(unsigned long request, std::span<const std::uint8_t> header,
                           std::span<const std::uint8_t> packet, std::span<const std::uint8_t> data) {
  // Each call replaces the previously logged request; only the last is kept.
  LoggedRequest& r = logged_.emplace();
  r.pid = context_.pid;
  r.request = static_cast<std::uint32_t>(request);
  r.header.assign(header.begin(), header.end());
  r.packet.assign(packet.begin(), packet.end());
  // Data is logged up to kLoggedDataLimit bytes, while dataLength keeps the full announced length.
  r.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kLoggedDataLimit)));
  r.dataLength = static_cast<std::uint32_t>(data.size());
}

std::uint32_t SimDriver::lock(std::span<const std::uint8_t> data) {
  const std::uint32_t timeout = getU32(data, 0);
  Json& current = controller_["driverLock"];
  if (current.is_object()) {
    const int owner = current.value("pid", 0);
    const std::int64_t expires = current.value("expiresAtMs", std::int64_t{0});
    // Another process's lock blocks only until it expires, and the owner may re-lock to refresh
    // it. Example: pid 7 locks at 1000 ms for 500; pid 9 at 1200 gets kStatusAlreadyLocked, at
    // 1500 it takes the lock.
    if (owner != context_.pid && context_.nowMs < expires) return kStatusAlreadyLocked;
  }
  // Stored in the controller Json, so later requests on the same controller see it.
  current = Json{{"pid", context_.pid},
                 {"timeoutMs", timeout},
                 {"expiresAtMs", context_.nowMs + static_cast<std::int64_t>(timeout)}};
  return 0;
}

std::uint32_t SimDriver::unlock() {
  Json& current = controller_["driverLock"];
  // Only the owner of an unexpired lock can unlock; an expired lock reports not locked even to its
  // owner.
  if (!current.is_object() || current.value("pid", 0) != context_.pid ||
      context_.nowMs >= current.value("expiresAtMs", std::int64_t{0}))
    return kStatusNotLocked;
  // Null is not an object, so lock treats the controller as free.
  current = nullptr;
  return 0;
}

std::uint32_t SimDriver::event(std::uint32_t code, std::span<std::uint8_t> data) const {
  // The controller's event log, oldest first; the reader's position is the
  // sequence number it passes back.
  static const Json none = Json::array();
  const auto found = controller_.find("events");
  const Json& events = found != controller_.end() && found->is_array() ? *found : none;
  // The caller's reference sequence number; only next and previous use it.
  const std::uint32_t reference = getU32(data, 0);
  const Json* chosen = nullptr;
  auto seqOf = [](const Json& e) {
    std::uint64_t v = 0;
    readNumber(e.value("seq", Json(0)), v);
    return v;
  };
  // One pass chooses: first is the first entry, last the final one, next the first with seq above
  // the reference, previous the last with seq below it. Seqs 4, 5, 7 with reference 5 give next 7
  // and previous 4.
  for (const Json& e : events) {
    const std::uint64_t seq = seqOf(e);
    if (code == kFirstEvent && chosen == nullptr) chosen = &e;
    if (code == kLastEvent) chosen = &e;
    if (code == kNextEvent && seq > reference && chosen == nullptr) chosen = &e;
    if (code == kPreviousEvent && seq < reference) chosen = &e;
  }
  // Nothing matched, including an empty log; the data block is left untouched.
  if (chosen == nullptr) return kStatusNoMoreEvents;
  std::fill(data.begin(), data.end(), 0);
  std::uint64_t v = 0;
  putU32(data, 0, static_cast<std::uint32_t>(seqOf(*chosen)));
  putU32(data, 4, static_cast<std::uint32_t>(readNumber(chosen->value("time", Json(0)), v) ? v : 0));
  putU16(data, 8, static_cast<std::uint16_t>(readNumber(chosen->value("code", Json(0)), v) ? v : 0));
  // Severity defaults to 3 when absent or unreadable.
  data[10] = static_cast<std::uint8_t>(readNumber(chosen->value("severity", Json(3)), v) ? v : 3);
  data[11] = static_cast<std::uint8_t>(readNumber(chosen->value("byte11", Json(0)), v) ? v : 0);
  data[12] = static_cast<std::uint8_t>(readNumber(chosen->value("byte12", Json(0)), v) ? v : 0);
  // Parameter text, its zero, the firmware's message text and its zero, within 98 bytes.
  std::string texts = chosen->value("parameter", std::string());
  texts.push_back('\0');
  texts += chosen->value("message", std::string());
  // Kept to 97 bytes so a zero always ends the 98-byte text area at offset 14; 14 + 98 = 112, the
  // event block size.
  texts.resize(std::min(texts.size(), kEventTextsSize - 1));
  std::copy(texts.begin(), texts.end(), data.begin() + 14);
  return 0;
}

void SimDriver::compatibilityData(std::span<std::uint8_t> data) const {
  std::fill(data.begin(), data.end(), 0);
  const Json* driver = findDriver(scenario_, driverName_);
  // Without a matching driver or a "compat" object every field takes its default.
  Json compat = driver != nullptr ? driver->value("compat", Json::object()) : Json::object();
  const std::string version = compat.value("version", std::string(kDefaultDriverVersion));
  // At most 37 bytes, so byte 37 stays zero after the clear.
  std::copy_n(version.begin(), std::min<std::size_t>(version.size(), 37), data.begin());
  std::uint64_t v = 0;
  // The fields at offsets 38 and 44 default to 29 and 24 when absent or unreadable.
  putU16(data, 38, static_cast<std::uint16_t>(readNumber(compat.value("srlHigh", Json(29)), v) ? v : 29));
  putU16(data, 44, static_cast<std::uint16_t>(readNumber(compat.value("srlLow", Json(24)), v) ? v : 24));
  // Up to three 16-bit keys at offsets 50, 52 and 54, default 27, 1, 0; a shorter list leaves the
  // rest zero.
  Json keys = compat.value("keys", Json::array({27, 1, 0}));
  for (std::size_t i = 0; i < 3 && i < keys.size(); ++i)
    putU16(data, 50 + 2 * i, static_cast<std::uint16_t>(readNumber(keys[i], v) ? v : 0));
}

int SimDriver::newerRequest(unsigned long request, std::uint8_t* buffer, int& error) {
  std::span<std::uint8_t> header(buffer, kNewerHeader);
  const std::uint32_t code = getU32(header, 0);
  const std::uint32_t length = getU32(header, 20);
  // The header must repeat the request number and announce at most kLargestRequestData bytes;
  // failing here logs nothing.
  if (code != request || length > kLargestRequestData) {
    error = EINVAL;
    return -1;
  }
  // The buffer must span header, packet and data: length 128 means 1536 + 128 = 1664 bytes.
  std::span<std::uint8_t> whole(buffer, kNewerDataAt + length);
  std::span<std::uint8_t> packet = whole.subspan(kNewerPacketAt, kNewerPacketSize);
  std::span<std::uint8_t> data = whole.subspan(kNewerDataAt, length);

  // Logged before any check, so every refusal below still appears with its outcome.
  logRequest(request, header, packet, data);
  // The controller's background work goes on with the clock, whatever is asked.
  settleClockWork(controller_, context_);
  // Writes into the entry just logged, so it must only run after logRequest.
  auto outcome = [this](std::string text) { logged_->outcome = std::move(text); };

  FaultQuery query;
  query.controller = controller_.value("name", std::string());
  query.driver = driverName_;
  query.request = code;
  if (code == kPassThrough) query.opcode = packet[128];
  describeParam(query, true, data);

  auto refuse = [&](int value, const char* why) {
    outcome("errno " + errnoName(value) + (why[0] ? std::string(" (") + why + ")" : ""));
    error = value;
    return -1;
  };
  // Injected busy or ioctl failures come before any validation; errno defaults to EBUSY.
  if (auto fault = takeFault(scenario_, {"driverBusy", "ioctlFails"}, query))
    return refuse(errnoByName(fault->value("errno", std::string("EBUSY"))), "injected");
  // Reserved header words and the gap before the packet are zero in every request.
  if (!allZero(header.subspan(8, 12)) || !allZero(whole.subspan(kNewerHeader, kNewerPacketAt - kNewerHeader)))
    return refuse(EINVAL, "reserved bytes not zero");

  // Driver-level answers put the status in header word 1 and return 0; a nonzero status is still a
  // successful ioctl.
  auto answer = [&](std::uint32_t status) {
    putU32(header, 4, status);
    outcome(status == 0 ? std::string("ok") : hexCode("driver status", status));
    return 0;
  };
  // An injected driver status answers any request code without running it.
  if (auto fault = takeFault(scenario_, {"driverStatus"}, query)) {
    std::uint64_t status = 0;
    readNumber(fault->at("status"), status);
    return answer(static_cast<std::uint32_t>(status));
  }

  switch (code) {
    case kCompatibility:
      if (length != kCompatibilitySize) return refuse(EINVAL, "compatibility data is 128 bytes");
      compatibilityData(data);
      return answer(0);
    case kLock:
      // The lock block is 12 bytes: the timeout word, then zeros.
      if (length != kLockBlockSize || !allZero(data.subspan(4))) return refuse(EINVAL, "lock block");
      return answer(lock(data));
    case kUnlock:
      if (length != kLockBlockSize || !allZero(data)) return refuse(EINVAL, "unlock block");
      return answer(unlock());
    case kPassThrough: {
      if (packet[124] != 0x80) return refuse(EINVAL, "packet byte 124 is not 0x80");
      SimController controller(controller_, context_);
      std::optional<ControllerError> result;
      // An injected controller error skips every handler; for packet opcode 0x56 the controller's
      // abandonDownload is also called.
      if (auto fault = takeFault(scenario_, {"controllerError"}, query)) {
        std::uint64_t value = 0;
        readNumber(fault->at("code"), value);
        Json texts = fault->value("texts", Json::array());
        result = ControllerError{static_cast<std::uint16_t>(value), texts.size() > 0 ? texts[0].get<std::string>() : "",
                                 texts.size() > 1 ? texts[1].get<std::string>() : ""};
        if (packet[128] == 0x56) controller.abandonDownload();
      } else if (auto units = runUnitRequest(controller_, context_, packet, data)) {
        result = *units;
      } else if (auto scsi = runDriveScsiRequest(controller_, context_, packet, data)) {
        result = *scsi;
      } else if (auto enclosures = runEnclosureRequest(controller_, context_, packet, data)) {
        result = *enclosures;
      } else {
        result = controller.runNewer(packet, data);
      }
      // A controller error goes into the packet; the ioctl still succeeds with driver status 0.
      SimController::replyNewer(packet, result);
      putU32(header, 4, 0);
      outcome(result ? hexCode("controller error", result->code) : std::string("ok"));
      return 0;
    }
    default:
      // Codes 0x102 to 0x105 are the four event reads.
      if (code >= kLastEvent && code <= kPreviousEvent) {
        if (length != kDriverEventSize) return refuse(EINVAL, "a driver event is 112 bytes");
        return answer(event(code, data));
      }
      return refuse(ENOTTY, "unknown control code");
  }
}

int SimDriver::olderRequest(unsigned long request, std::uint8_t* buffer, int& error) {
  // The older layout has no code word; its first word is the data length.
  const std::uint32_t length = getU32(std::span<const std::uint8_t>(buffer, 4), 0);
  if (length > kLargestRequestData) {
    error = EINVAL;
    return -1;
  }
  std::span<std::uint8_t> whole(buffer, kOlderDataAt + length);
  std::span<std::uint8_t> packet = whole.subspan(kOlderPacketAt, kOlderPacketSize);
  std::span<std::uint8_t> data = whole.subspan(kOlderDataAt, length);

  // Only the length word is logged as the header.
  logRequest(request, whole.first(4), packet, data);
  auto outcome = [this](std::string text) { logged_->outcome = std::move(text); };

  FaultQuery query;
  query.controller = controller_.value("name", std::string());
  query.driver = driverName_;
  query.request = static_cast<std::uint32_t>(request);
  // Packet byte 0 holds the opcode in this layout.
  query.opcode = packet[0];
  describeParam(query, false, data);

  auto refuse = [&](int value, const char* why) {
    outcome("errno " + errnoName(value) + (why[0] ? std::string(" (") + why + ")" : ""));
    error = value;
    return -1;
  };
  // Unknown request numbers are refused before fault injection, unlike the newer path, which
  // applies faults first.
  if (request != kOlderCommand && request != kOlderEvent) return refuse(ENOTTY, "unknown command class");
  if (auto fault = takeFault(scenario_, {"driverBusy", "ioctlFails"}, query))
    return refuse(errnoByName(fault->value("errno", std::string("EBUSY"))), "injected");
  if (!allZero(whole.subspan(4, kOlderPacketAt - 4))) return refuse(EINVAL, "reserved bytes not zero");

  SimController controller(controller_, context_);
  std::optional<ControllerError> result;
  if (auto fault = takeFault(scenario_, {"controllerError"}, query)) {
    std::uint64_t value = 0;
    readNumber(fault->at("code"), value);
    // Injected errors on this path carry no texts.
    result = ControllerError{static_cast<std::uint16_t>(value), "", ""};
  } else {
    result = controller.runOlder(static_cast<std::uint32_t>(request), packet, data);
  }
  // The result goes into the packet and the ioctl returns 0 either way.
  SimController::replyOlder(packet, result);
  outcome(result ? hexCode("controller error", result->code) : std::string("ok"));
  return 0;
}

}  // namespace kvsim
