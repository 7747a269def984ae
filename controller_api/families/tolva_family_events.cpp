// The older series' event fetch: the driver hands out the next queued event
// as a code and a unit or port number; the record's severity and message
// come from the message catalogue's event texts.
#include <cstdio>
#include <cstring>

#include "core/api_error.h"
#include "families/tolva_family.h"
#include "messages/api_messages.h"

namespace kv {

namespace {

constexpr int32_t kApiInvalidArgument = 122;
constexpr uint32_t kEventTextType = 15;

}  // namespace

int TolvaFamily::getNextEvent(ObjectId id, EventRecord* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  EventRecord record;
  std::memset(&record, 0, sizeof record);
  uint8_t code[2] = {};
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaEventFetch;
  packet.sizeWords() = 4;
  if (send(id, packet, code, sizeof code, kTolvaClassEvent) != 0) return -1;
  const int number = code[1];
  record.code = code[0];

  const char* text = ApiMessages::instance().getText(kEventTextType, record.code, "", 0);
  // The catalogue gives the severity digit first; a code without a text
  // leaves severity and message empty.
  if (text != nullptr && text[0] >= '0' && text[0] <= '9') {
    record.severity = static_cast<uint8_t>(text[0] - '0');
    std::snprintf(record.message, sizeof record.message, "%s", text + 1);
    const std::size_t length = strnlen(record.message, sizeof record.message);
    if (length > 0 && record.message[length - 1] == '#') {
      std::snprintf(record.message + length, sizeof record.message - length, "%d", number);
      std::snprintf(record.parameter, sizeof record.parameter, "%d", number);
      record.parameterLength = static_cast<uint8_t>(strnlen(record.parameter, sizeof record.parameter));
    }
    record.messageLength = static_cast<uint8_t>(strnlen(record.message, sizeof record.message - 1));
  }
  std::memcpy(out, &record, sizeof record);
  return 0;
}

}  // namespace kv
