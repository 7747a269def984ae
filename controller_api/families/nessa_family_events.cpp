// The newer family's event log: the four driver event requests turned into
// the library's EventRecord, and events of the caller's posted into the
// controller's log with the post-event firmware command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "families/nessa_family_records.h"
#include "messages/api_messages.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

constexpr uint32_t kNessaEventTexts = 4;  // catalogue type of the newer family's event texts
constexpr uint8_t kOpPostEvent = 0x5B;
constexpr int32_t kApiMemoryAllocation = 7;

// Length of the text at p, never looking past limit bytes.
std::size_t boundedLength(const uint8_t* p, std::size_t limit) {
  const void* zero = std::memchr(p, 0, limit);
  return zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - p) : limit;
}

}  // namespace

// Converts one 112-byte driver event into the 369-byte record.
void convertDriverEvent(const uint8_t* driverEvent, EventRecord* out) {
  using E = NessaDriverEvent;
  EventRecord record;
  std::memset(&record, 0, sizeof record);
  record.sequence = loadU32(driverEvent + E::kSequence);
  record.time = loadU32(driverEvent + E::kTime);
  record.code = loadU16(driverEvent + E::kCode);
  record.severity = driverEvent[E::kSeverity];
  record.byte11 = driverEvent[E::kByte11];
  record.byte12 = driverEvent[E::kByte12];

  // The parameter text, bounded by the driver event's end and by the
  // record's field (97 characters and the zero).
  const uint8_t* texts = driverEvent + E::kTexts;
  const std::size_t n = std::min(boundedLength(texts, E::kTextsSize), sizeof record.parameter - 1);
  std::memcpy(record.parameter, texts, n);
  record.parameterLength = static_cast<uint8_t>(n);

  // The firmware's own message text follows the parameter's zero; without
  // one, the catalogue's text of the code stands in.
  std::string message;
  const std::size_t at = n + 1;
  if (at < E::kTextsSize && texts[at] != 0) {
    message.assign(reinterpret_cast<const char*>(texts + at), boundedLength(texts + at, E::kTextsSize - at));
  } else {
    message = ApiMessages::instance().getText(kNessaEventTexts, record.code, "", 0);
  }
  int written = n != 0 ? std::snprintf(record.message, sizeof record.message, "%s: %s", message.c_str(),
                                       record.parameter)
                       : std::snprintf(record.message, sizeof record.message, "%s", message.c_str());
  written = std::clamp(written, 0, static_cast<int>(sizeof record.message) - 1);
  record.messageLength = static_cast<uint8_t>(std::min(written, 255));
  std::memcpy(out, &record, sizeof record);
}

// Builds the 128-byte block of the post-event command from the caller's record.
void buildPostedEventBlock(const PostedEventRecord& event, uint8_t* block) {
  using B = NessaPostedEventBlock;
  std::memset(block, 0, B::kSize);
  if (event.kind == 128) {
    std::memcpy(block + B::kSense, event.sense, sizeof event.sense);
    block[B::kKind] = 0x40;
  } else {
    block[B::kSense + 0] = 0xF1;
    block[B::kSense + 2] = event.sense[2];
    block[B::kSense + 7] = 0x75;
    block[B::kSense + 12] = event.sense[12];
    block[B::kSense + 13] = event.sense[13];
    block[B::kKind] = static_cast<uint8_t>(event.kind | 0x30);
  }
  storeU16(block + B::kValue, static_cast<uint16_t>(event.value & 0xFFFF));
  storeU16(block + B::kCode, event.code);
  block[B::kSeverity] = event.severity;

  // First text, a zero, second text, a zero; all cut to the 98-byte block,
  // whose last byte stays zero. A long first text keeps 96 characters.
  uint8_t texts[2 * 98 + 2] = {};
  std::size_t at = 0;
  const std::size_t firstLength = std::min<std::size_t>(event.firstLength, sizeof event.firstText);
  std::memcpy(texts + at, event.firstText, firstLength);
  at += firstLength + 1;
  const std::size_t secondLength = std::min<std::size_t>(event.secondLength, 98);
  std::memcpy(texts + at, event.secondText, secondLength);
  std::memcpy(block + B::kTexts, texts, B::kTextsSize);
  block[B::kTexts + 97] = 0;
  if (event.firstLength > 96) block[B::kTexts + 96] = 0;

  block[B::kMarker] = 0x80;
  block[B::kSenseLength] = 0x12;
}

namespace {

int fetchEvent(LinuxOsLayer& layer, ObjectId id, uint32_t controlCode, bool withSequence, uint32_t sequence,
               EventRecord* out) {
  ControllerNode node(layer);
  if (node.open(id) != 0) return -1;
  NessaDriverEvent event;
  if (withSequence) storeU32(event.raw + NessaDriverEvent::kSequence, sequence);
  NessaDriverHeader header{};
  header.controlCode = controlCode;
  NessaCommandPacket packet;
  const int rc = layer.sendNessaCommand(node.fd(), &header, packet.raw, event.raw, sizeof event.raw);
  node.close();
  if (rc != 0) return -1;
  // With "no more events" the buffer comes back as it was sent: a record
  // with code 0, which tells the caller the walk has ended.
  convertDriverEvent(event.raw, out);
  return 0;
}

}  // namespace

int NessaFamily::getFirstEvent(ObjectId id, EventRecord* out) {
  if (out == nullptr) return ApiError::failApi(122);
  return fetchEvent(os(), id, kCtlFirstEvent, false, 0, out);
}

int NessaFamily::getLastEvent(ObjectId id, EventRecord* out) {
  if (out == nullptr) return ApiError::failApi(122);
  return fetchEvent(os(), id, kCtlLastEvent, false, 0, out);
}

int NessaFamily::getNextEvent(ObjectId id, uint32_t sequence, EventRecord* out) {
  if (out == nullptr) return ApiError::failApi(122);
  return fetchEvent(os(), id, kCtlNextEvent, true, sequence, out);
}

int NessaFamily::getPreviousEvent(ObjectId id, uint32_t sequence, EventRecord* out) {
  if (out == nullptr) return ApiError::failApi(122);
  return fetchEvent(os(), id, kCtlPreviousEvent, true, sequence, out);
}

int NessaFamily::postEvent(ObjectId id, const PostedEventRecord* event) {
  if (event == nullptr) return ApiError::failApi(122);
  std::unique_ptr<NessaPostedEventBlock> block(new (std::nothrow) NessaPostedEventBlock);
  if (!block) return ApiError::failApi(kApiMemoryAllocation);
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  buildPostedEventBlock(*event, block->raw);
  NessaCommandPacket packet;
  packet.opcode() = kOpPostEvent;
  packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 2);
  packet.setCount(1);
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  const int rc = os().sendNessaCommand(node.fd(), &header, packet.raw, block->raw, sizeof block->raw);
  node.close();
  return rc == 0 ? 0 : -1;
}

}  // namespace kv
