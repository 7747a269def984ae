// Wire records of the newer family's events, battery, statistics and later
// generations: the driver's event buffer, the posted-event block, the
// performance monitor's samples, and the sizes and offsets the public
// records must keep on every build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvapi/kvapi.h"

static_assert(sizeof(EventRecord) == 369, "EventRecord is 369 bytes");
static_assert(offsetof(EventRecord, parameterLength) == 13);
static_assert(offsetof(EventRecord, parameter) == 14);
static_assert(offsetof(EventRecord, messageLength) == 112);
static_assert(offsetof(EventRecord, message) == 113);
static_assert(sizeof(PostedEventRecord) == 390, "PostedEventRecord is 390 bytes");
static_assert(offsetof(PostedEventRecord, value) == 4);
static_assert(offsetof(PostedEventRecord, firstText) == 16);
static_assert(offsetof(PostedEventRecord, firstLength) == 114);
static_assert(offsetof(PostedEventRecord, secondText) == 115);
static_assert(offsetof(PostedEventRecord, secondLength) == 371);
static_assert(offsetof(PostedEventRecord, sense) == 372);
static_assert(sizeof(PortPerfStats) == 16, "PortPerfStats is 16 bytes");
static_assert(sizeof(PerfMonitorInfo) == 28, "PerfMonitorInfo is 28 bytes");
static_assert(offsetof(PerfMonitorInfo, sampleCount) == 12);
static_assert(offsetof(PerfMonitorInfo, longCommandCount) == 14);
static_assert(offsetof(PerfMonitorInfo, tickNs) == 16);
static_assert(sizeof(PortLongCommand) == 40, "PortLongCommand is 40 bytes");
static_assert(offsetof(PortLongCommand, startTick) == 12);
static_assert(offsetof(PortLongCommand, command) == 24);

namespace kv {

// The 112-byte data buffer of the driver's event requests (control codes
// 0x102 to 0x105), little-endian.
struct NessaDriverEvent {
  static constexpr std::size_t kSize = 112;
  static constexpr std::size_t kSequence = 0;
  static constexpr std::size_t kTime = 4;
  static constexpr std::size_t kCode = 8;
  static constexpr std::size_t kSeverity = 10;
  static constexpr std::size_t kByte11 = 11;
  static constexpr std::size_t kByte12 = 12;
  static constexpr std::size_t kTexts = 14;  // parameter text, its zero, the firmware's message text
  static constexpr std::size_t kTextsSize = 98;

  uint8_t raw[kSize] = {};
};
static_assert(sizeof(NessaDriverEvent) == 112, "the driver event buffer is 112 bytes");

// The 128-byte data block of the post-event command (opcode 0x5B).
struct NessaPostedEventBlock {
  static constexpr std::size_t kSize = 128;
  static constexpr std::size_t kSense = 0;
  static constexpr std::size_t kValue = 18;
  static constexpr std::size_t kCode = 22;
  static constexpr std::size_t kKind = 24;
  static constexpr std::size_t kSeverity = 25;
  static constexpr std::size_t kTexts = 26;
  static constexpr std::size_t kTextsSize = 98;
  static constexpr std::size_t kMarker = 124;       // 0x80
  static constexpr std::size_t kSenseLength = 127;  // 18

  uint8_t raw[kSize] = {};
};
static_assert(sizeof(NessaPostedEventBlock) == 128, "the posted-event block is 128 bytes");

// One command sample of the performance monitor (24 bytes).
struct PortCommandSample {
  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kFlags = 0;
  static constexpr std::size_t kQueueDepth = 6;
  static constexpr std::size_t kTransferLength = 8;
  static constexpr std::size_t kStartTick = 12;
  static constexpr std::size_t kEndTick = 16;
};

// Little-endian field access into byte buffers.
inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void storeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace kv

namespace kv {

// Converts one 112-byte driver event into the 369-byte record.
void convertDriverEvent(const uint8_t* driverEvent, EventRecord* out);
// Builds the 128-byte block of the post-event command from the caller's record.
void buildPostedEventBlock(const PostedEventRecord& event, uint8_t* block);

}  // namespace kv
