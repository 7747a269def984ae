// The newer family's performance monitor (table 9), the per-port
// statistics (tables 0x100 | port) and the event capture buffer (table
// 0x407).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "families/nessa_family_records.h"

namespace kv {

namespace {

// Table 9 holds the monitor's own parameters. The per-port statistics live in a separate table for
// each port, numbered 0x100 | port by portTable below.
constexpr uint16_t kMonitorTable = 9;
constexpr uint16_t kParamMonitorState = 4;
constexpr uint16_t kParamMonitorInfo = 5;
constexpr uint16_t kParamMonitorSettings = 6;

// Parameter numbers inside a port's table. Each "OnDisk" parameter is a second copy of the one
// before it, and it is read and cleared in the same way.
constexpr uint16_t kParamSamples = 2;
constexpr uint16_t kParamAverages = 3;
constexpr uint16_t kParamAveragesOnDisk = 4;
constexpr uint16_t kParamLongCommands = 5;
constexpr uint16_t kParamLongCommandsOnDisk = 6;
constexpr uint16_t kParamCounters = 7;
// 168 = 16 + 152: the averages parameter holds a 16-byte PortPerfStats followed by 38 four-byte
// histogram buckets. That is why the histogram readers take out38.
constexpr uint16_t kAveragesSize = 168;  // a PortPerfStats, then the 152-byte histogram
constexpr uint16_t kHistogramOffset = 16;
constexpr uint16_t kHistogramSize = 152;
// Seven four-byte counters, the out7 of getPortStatCounters.
constexpr uint16_t kCountersSize = 28;

// The monitor keeps more samples and long commands than the library reads.
constexpr uint32_t kMostSamples = 1000;
// Each long command is 40 bytes, so this cap holds a caller's buffer to at most 40000 bytes.
constexpr uint32_t kMostLongCommands = 1000;

// The capture table's parameters, by number: 3 and 4 are the counts, 5 the read offset, 6 the
// data, 7 the size, and 8 to 12 are settings addressed by number further down.
constexpr uint16_t kCaptureTable = 0x407;
constexpr uint16_t kParamCaptureOffset = 5;
constexpr uint16_t kParamCaptureData = 6;
constexpr uint16_t kParamCaptureSize = 7;
constexpr uint16_t kCaptureDataSize = 32832;

constexpr int32_t kApiMemoryAllocation = 7;
constexpr int32_t kApiInvalidArgument = 122;
constexpr int32_t kApiInvalidCaptureSize = 129;

// The port is byte 2 of the id, placed in the low byte. For example, port 5 gives table 0x105.
uint16_t portTable(ObjectId id) { return static_cast<uint16_t>(0x100 | id.bytes[2]); }

}  // namespace

int NessaFamily::getPerfMonitorState(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(id, out, 1, kMonitorTable, kParamMonitorState, 1);
}

int NessaFamily::setPerfMonitorState(ObjectId id, uint8_t value) {
  return setParam(id, &value, 1, kMonitorTable, kParamMonitorState, 1);
}

// Reads the whole 28-byte PerfMonitorInfo in one call. The instant-statistics and long-command
// paths rely on its sampleCount, longCommandCount and tickNs fields, fetched fresh each time.
int NessaFamily::getPerfMonitorInfo(ObjectId id, PerfMonitorInfo* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(id, out, sizeof *out, kMonitorTable, kParamMonitorInfo, sizeof *out);
}

int NessaFamily::getPerfMonitorSettings(ObjectId id, uint8_t* out20) {
  if (out20 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(id, out20, 20, kMonitorTable, kParamMonitorSettings, 20);
}

// A null settings pointer is passed on with a length of 0, while the parameter is still named as
// 20 bytes.
int NessaFamily::setPerfMonitorSettings(ObjectId id, const uint8_t* settings20) {
  return setParam(id, settings20, settings20 ? 20 : 0, kMonitorTable, kParamMonitorSettings, 20);
}

namespace {

// Reads the full 168-byte value into the caller's buffer. Each public reader then copies out
// either the first 16 bytes or the histogram that follows them.
int readAverages(NessaFamily& family, ObjectId id, uint16_t parameter, uint8_t* out168) {
  return family.getParam(id, out168, kAveragesSize, portTable(id), parameter, kAveragesSize);
}

}  // namespace

int NessaFamily::getPortRunningAverage(ObjectId id, PortPerfStats* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw[kAveragesSize];
  // On a failed read, -1 is returned and out is left untouched.
  if (readAverages(*this, id, kParamAverages, raw) != 0) return -1;
  std::memcpy(out, raw, sizeof *out);
  return 0;
}

int NessaFamily::getPortRunningAverageOnDisk(ObjectId id, PortPerfStats* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw[kAveragesSize];
  if (readAverages(*this, id, kParamAveragesOnDisk, raw) != 0) return -1;
  std::memcpy(out, raw, sizeof *out);
  return 0;
}

// The histogram readers fetch the same parameter as the average readers. A histogram and an
// average read in two separate calls can therefore come from different moments.
int NessaFamily::getPortHistogram(ObjectId id, uint32_t* out38) {
  if (out38 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw[kAveragesSize];
  if (readAverages(*this, id, kParamAverages, raw) != 0) return -1;
  std::memcpy(out38, raw + kHistogramOffset, kHistogramSize);
  return 0;
}

int NessaFamily::getPortHistogramOnDisk(ObjectId id, uint32_t* out38) {
  if (out38 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw[kAveragesSize];
  if (readAverages(*this, id, kParamAveragesOnDisk, raw) != 0) return -1;
  std::memcpy(out38, raw + kHistogramOffset, kHistogramSize);
  return 0;
}

namespace {

// The number of long-command entries the monitor keeps, from a fresh read
// of its description.
int longCommandCount(NessaFamily& family, ObjectId id, uint32_t* count) {
  PerfMonitorInfo info;
  if (family.getPerfMonitorInfo(id, &info) != 0) return -1;
  *count = info.longCommandCount;
  return 0;
}

// Sizes the read from a fresh count. For example, a count of 1200 gives wire 48000 and room 40000,
// so at most 1000 entries reach the caller's buffer. Any count above 1638 makes wire exceed
// 0xFFFF, and it is refused before the read.
int readLongCommands(NessaFamily& family, ObjectId id, uint16_t parameter, PortLongCommand* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t count = 0;
  if (longCommandCount(family, id, &count) != 0) return -1;
  const uint32_t wire = count * sizeof(PortLongCommand);
  // The caller's buffer holds at most 1000 entries.
  const uint32_t room = std::min(count, kMostLongCommands) * sizeof(PortLongCommand);
  if (wire > 0xFFFF) return ApiError::failApi(kApiInvalidArgument);
  return family.getParam(id, out, room, portTable(id), parameter, static_cast<uint16_t>(wire));
}

}  // namespace

int NessaFamily::getPortLongCommands(ObjectId id, PortLongCommand* out) {
  return readLongCommands(*this, id, kParamLongCommands, out);
}

int NessaFamily::getPortLongCommandsOnDisk(ObjectId id, PortLongCommand* out) {
  return readLongCommands(*this, id, kParamLongCommandsOnDisk, out);
}

int NessaFamily::getPortStatCounters(ObjectId id, uint32_t* out7) {
  if (out7 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(id, out7, kCountersSize, portTable(id), kParamCounters, kCountersSize);
}

// Only the first n samples of 24 bytes each are examined. out is zeroed first, so every early
// return leaves all four statistics at 0.
void NessaFamily::computeInstantStats(const uint8_t* samples, uint32_t n, uint32_t tickNs, PortPerfStats* out) {
  using S = PortCommandSample;
  std::memset(out, 0, sizeof *out);
  if (n == 0 || tickNs == 0) return;
  // For example, a tickNs of 1000 gives q = 1000000.
  const uint32_t q = 1000000000u / tickNs;  // timer ticks per second
  // With ticks longer than a second there is no whole tick count per second
  // to scale by: the statistics stay zero.
  if (q == 0) return;
  uint32_t counted = 0;
  uint32_t sumDepth = 0;
  uint64_t sumLength = 0;
  uint64_t sumResponse = 0;
  uint32_t minStart = 0xFFFFFFFFu;
  uint32_t maxEnd = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* s = samples + static_cast<std::size_t>(i) * S::kSize;
    // Only samples with bit 0 of their flags byte set count. The others neither add to the sums
    // nor move minStart or maxEnd.
    if ((s[S::kFlags] & 1u) == 0) continue;
    ++counted;
    sumDepth += loadU16(s + S::kQueueDepth);
    sumLength += loadU32(s + S::kTransferLength);
    // Per-sample wrap rule: with start 0xFFFFFFF0 and end 0x10, end is not greater than start, so
    // end - start - 1 wraps to 31 ticks.
    const uint32_t start = loadU32(s + S::kStartTick);
    const uint32_t end = loadU32(s + S::kEndTick);
    minStart = std::min(minStart, start);
    maxEnd = std::max(maxEnd, end);
    // A counter that wrapped between start and end.
    sumResponse += end > start ? end - start : static_cast<uint32_t>(end - start - 1u);
  }
  if (counted == 0) return;
  // The span runs from the earliest counted start to the latest counted end, using the same wrap
  // rule as each response time.
  const uint32_t span = maxEnd > minStart ? maxEnd - minStart : static_cast<uint32_t>(maxEnd - minStart - 1u);
  if (span == 0) return;
  // The mean queue depth uses integer division, so fractions are dropped.
  out->queueDepth = sumDepth / counted;
  // The number of commands per second. For example, 10 counted samples over a span of 500000 ticks
  // with q 1000000 give 10*1000000/500000 = 20.
  out->ioRate = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(counted * q)) / span);
  // The summed transfer lengths per second, divided by 1024 by the shift. For example, 2097152
  // over a 500000-tick span with q 1000000 gives 4194304 >> 10 = 4096.
  out->transferRate = static_cast<uint32_t>(((sumLength * q) / span) >> 10);
  // The mean response in ticks, times 1000, divided by ticks per second, which gives milliseconds.
  // For example, 50000 ticks over 10 samples with q 1000000 gives 5000000/1000000 = 5.
  out->responseTime = static_cast<uint32_t>(((sumResponse * 1000u) / counted) / q);
}

int NessaFamily::getPortInstantStats(ObjectId id, PortPerfStats* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  PerfMonitorInfo info;
  if (getPerfMonitorInfo(id, &info) != 0) return -1;
  PortPerfStats result;
  std::memset(&result, 0, sizeof result);
  // At most 1000 samples are used. The receiving buffer is always 24000 bytes, while the wire size
  // names every kept sample; a sampleCount above 2730 makes wire exceed 0xFFFF and is refused.
  const uint32_t n = std::min<uint32_t>(info.sampleCount, kMostSamples);
  // With no samples or no tick length, nothing is read, and out gets all zeros with a return of 0.
  if (n != 0 && info.tickNs != 0) {
    std::vector<uint8_t> samples;
    try {
      samples.assign(static_cast<std::size_t>(kMostSamples) * PortCommandSample::kSize, 0);
    } catch (const std::bad_alloc&) {
      return ApiError::failApi(kApiMemoryAllocation);
    }
    // The parameter's wire size is that of every sample the monitor keeps.
    const uint32_t wire = static_cast<uint32_t>(info.sampleCount) * PortCommandSample::kSize;
    if (wire > 0xFFFF) return ApiError::failApi(kApiInvalidArgument);
    if (getParam(id, samples.data(), static_cast<uint32_t>(samples.size()), portTable(id), kParamSamples,
                 static_cast<uint16_t>(wire)) != 0)
      return -1;
    computeInstantStats(samples.data(), n, info.tickNs, &result);
  }
  // out is written only here, so every failure path above leaves it untouched.
  std::memcpy(out, &result, sizeof result);
  return 0;
}

namespace {

// Builds size zero bytes and writes them as the parameter's whole value. Sizes above 0xFFFF are
// refused before the allocation, and a failed allocation is reported as a memory error.
int writeZeros(NessaFamily& family, ObjectId id, uint16_t parameter, uint32_t size) {
  if (size > 0xFFFF) return ApiError::failApi(kApiInvalidArgument);
  std::vector<uint8_t> zeros;
  try {
    zeros.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(kApiMemoryAllocation);
  }
  return family.setParam(id, zeros.data(), size, portTable(id), parameter, static_cast<uint16_t>(size));
}

// The length is the monitor's current long-command count times 40, so any count above 1638 makes
// writeZeros refuse.
int clearLongCommands(NessaFamily& family, ObjectId id, uint16_t parameter) {
  uint32_t count = 0;
  if (longCommandCount(family, id, &count) != 0) return -1;
  return writeZeros(family, id, parameter, count * sizeof(PortLongCommand));
}

}  // namespace

int NessaFamily::clearPortRunningAverage(ObjectId id) { return writeZeros(*this, id, kParamAverages, kAveragesSize); }
int NessaFamily::clearPortRunningAverageOnDisk(ObjectId id) {
  return writeZeros(*this, id, kParamAveragesOnDisk, kAveragesSize);
}
int NessaFamily::clearPortLongCommands(ObjectId id) { return clearLongCommands(*this, id, kParamLongCommands); }
int NessaFamily::clearPortLongCommandsOnDisk(ObjectId id) {
  return clearLongCommands(*this, id, kParamLongCommandsOnDisk);
}
int NessaFamily::clearPortStatCounters(ObjectId id) { return writeZeros(*this, id, kParamCounters, kCountersSize); }

// Type 0 running averages, 1 long commands (location 0 memory, 1 disk),
// 2 counters (any location); anything else does nothing.
int NessaFamily::clearPortStats(ObjectId id, int32_t type, int32_t location) {
  if (type == 0 && location == 0) return clearPortRunningAverage(id);
  if (type == 0 && location == 1) return clearPortRunningAverageOnDisk(id);
  if (type == 1 && location == 0) return clearPortLongCommands(id);
  if (type == 1 && location == 1) return clearPortLongCommandsOnDisk(id);
  if (type == 2) return clearPortStatCounters(id);
  return 0;
}

// ---- Event capture ----

namespace {

// The four bytes are read little-endian and returned as a signed value. A failed read leaves *out
// untouched.
int readCaptureWord(NessaFamily& family, ObjectId id, uint16_t parameter, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw[4] = {};
  if (family.getParam(id, raw, sizeof raw, kCaptureTable, parameter, 4) != 0) return -1;
  *out = static_cast<int32_t>(loadU32(raw));
  return 0;
}

int writeCaptureWord(NessaFamily& family, ObjectId id, uint16_t parameter, uint32_t value) {
  uint8_t raw[4];
  storeU32(raw, value);
  return family.setParam(id, raw, sizeof raw, kCaptureTable, parameter, 4);
}

}  // namespace

// Zero is refused here. clearEventCaptureSize is the only way to store 0, and getEventCaptureSize
// reads a 0 as disabled with a size of 0.
int NessaFamily::setEventCaptureSize(ObjectId id, uint32_t size) {
  if (size == 0) return ApiError::failApi(kApiInvalidCaptureSize);
  return writeCaptureWord(*this, id, kParamCaptureSize, size);
}

int NessaFamily::clearEventCaptureSize(ObjectId id) { return writeCaptureWord(*this, id, kParamCaptureSize, 0); }

// A stored 1 stands for 1024.
int NessaFamily::getEventCaptureSize(ObjectId id, int32_t* enabled, int32_t* size) {
  if (enabled == nullptr || size == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t stored = 0;
  if (readCaptureWord(*this, id, kParamCaptureSize, &stored) != 0) return -1;
  *enabled = stored != 0 ? 1 : 0;
  *size = stored == 1 ? 1024 : stored;
  return 0;
}

// Parameter 4 is read into count4 before parameter 3 is read into count3. If the first read fails,
// count3 is left untouched.
int NessaFamily::getEventCaptureCounts(ObjectId id, int32_t* count3, int32_t* count4) {
  if (count3 == nullptr || count4 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (readCaptureWord(*this, id, 4, count4) != 0) return -1;
  return readCaptureWord(*this, id, 3, count3);
}

// The offset is written to parameter 5 before parameter 6 is read, so each read takes the block at
// the offset just written. If that write fails, nothing is read.
int NessaFamily::readEventCapture(ObjectId id, uint32_t offset, uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (writeCaptureWord(*this, id, kParamCaptureOffset, offset) != 0) return -1;
  // The whole captured block is read; the caller gets what its buffer holds.
  return getParam(id, buffer, size, kCaptureTable, kParamCaptureData, kCaptureDataSize);
}

// Settings 8 to 12 are raw words addressed by parameter number. Setting 9 is written only as 1 or
// 0, through its enable and disable calls.
int NessaFamily::getEventCaptureSetting8(ObjectId id, int32_t* out) { return readCaptureWord(*this, id, 8, out); }
int NessaFamily::setEventCaptureSetting8(ObjectId id, uint32_t value) {
  return writeCaptureWord(*this, id, 8, value);
}
int NessaFamily::getEventCaptureSetting9(ObjectId id, int32_t* out) { return readCaptureWord(*this, id, 9, out); }
int NessaFamily::enableEventCaptureSetting9(ObjectId id) { return writeCaptureWord(*this, id, 9, 1); }
int NessaFamily::disableEventCaptureSetting9(ObjectId id) { return writeCaptureWord(*this, id, 9, 0); }
int NessaFamily::getEventCaptureSetting10(ObjectId id, int32_t* out) { return readCaptureWord(*this, id, 10, out); }
int NessaFamily::setEventCaptureSetting10(ObjectId id, uint32_t value) {
  return writeCaptureWord(*this, id, 10, value);
}
int NessaFamily::getEventCaptureSetting11(ObjectId id, int32_t* out) { return readCaptureWord(*this, id, 11, out); }
int NessaFamily::setEventCaptureSetting11(ObjectId id, uint32_t value) {
  return writeCaptureWord(*this, id, 11, value);
}
int NessaFamily::getEventCaptureSetting12(ObjectId id, int32_t* out) { return readCaptureWord(*this, id, 12, out); }
int NessaFamily::setEventCaptureSetting12(ObjectId id, uint32_t value) {
  return writeCaptureWord(*this, id, 12, value);
}

}  // namespace kv
