// Port statistics, the performance monitor, the event capture and the I/O
// counts: the instantaneous statistics computed from raw samples, and the
// operations over the simulated lab with the requests they send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/family_dispatch.h"
#include "families/nessa_family.h"
#include "families/nessa_family_records.h"
#include "kvapi/kvapi.h"
#include "newer_lab.h"

namespace {

using kvtest::controllerId;
using kvtest::lastError;

// samples() packs each Sample into a 24-byte record: flags at offset 0, depth at 6, length at 8,
// start at 12 and end at 16. All other bytes stay zero.
struct Sample {
  uint8_t flags;
  uint16_t depth;
  uint32_t length, start, end;
};

// The buffer is zero-filled first, so the bytes no field covers stay 0.
std::vector<uint8_t> samples(const std::vector<Sample>& list) {
  std::vector<uint8_t> raw(list.size() * 24, 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    uint8_t* s = raw.data() + i * 24;
    s[0] = list[i].flags;
    kv::storeU16(s + 6, list[i].depth);
    kv::storeU32(s + 8, list[i].length);
    kv::storeU32(s + 12, list[i].start);
    kv::storeU32(s + 16, list[i].end);
  }
  return raw;
}

// The output is filled with 0x5A first, so a field the computation leaves unwritten cannot pass as
// 0.
PortPerfStats compute(const std::vector<Sample>& list, uint32_t tickNs) {
  const std::vector<uint8_t> raw = samples(list);
  PortPerfStats out;
  std::memset(&out, 0x5A, sizeof out);
  kv::NessaFamily::computeInstantStats(raw.data(), static_cast<uint32_t>(list.size()), tickNs, &out);
  return out;
}

// All four samples have flag 1 and 65536 bytes, with depths 1 to 4. Each ends 500 ticks after it
// starts, and the span runs from 100 to 900.
const std::vector<Sample> kFourSamples = {
    {1, 1, 65536, 100, 600}, {1, 2, 65536, 200, 700}, {1, 3, 65536, 300, 800}, {1, 4, 65536, 400, 900}};

TEST(InstantStatistics, FourSamplesOfOneMicrosecondTicks) {
  // The expected values fit a window from start 100 to end 900, 800 ticks of 1000 ns. 4 I/Os in
  // 800 µs give 5000 per second, and 4 × 65536 bytes give 320000 KiB per second. 500 µs rounds
  // down to 0 ms, and depths 1 to 4 average 2.5, cut to 2.
  const PortPerfStats s = compute(kFourSamples, 1000);
  EXPECT_EQ(s.ioRate, 5000u);
  EXPECT_EQ(s.transferRate, 320000u);
  EXPECT_EQ(s.responseTime, 0u);
  EXPECT_EQ(s.queueDepth, 2u);
}

TEST(InstantStatistics, SamplesWithoutFlagBit0AreIgnored) {
  std::vector<Sample> list = kFourSamples;
  // Flags 2 has bit 0 clear. Its huge depth and length would change every figure if the sample
  // were counted.
  list.push_back({2, 1000, 1u << 30, 0, 0xFFFFFF00u});  // bit 0 clear: not counted
  const PortPerfStats s = compute(list, 1000);
  EXPECT_EQ(s.ioRate, 5000u);
  EXPECT_EQ(s.queueDepth, 2u);
  // With no sample counted, all four figures must be 0.
  for (Sample& x : list) x.flags = 0;
  const PortPerfStats none = compute(list, 1000);
  EXPECT_EQ(none.ioRate, 0u);
  EXPECT_EQ(none.transferRate, 0u);
  EXPECT_EQ(none.responseTime, 0u);
  EXPECT_EQ(none.queueDepth, 0u);
}

TEST(InstantStatistics, WrappedTickCounterCountsEndMinusStartMinusOne) {
  // One sample of 271 ticks of 1 ms (q = 1000): 271 ms of response time.
  const PortPerfStats s = compute({{1, 1, 0, 0xFFFFFF00u, 16}}, 1000000);
  // The counter wraps from 0xFFFFFF00 to 16: 256 ticks to the wrap plus 16 is 272, and minus one
  // gives 271.
  EXPECT_EQ(s.responseTime, 271u);
}

TEST(InstantStatistics, NoTickLengthOrTicksLongerThanASecondGiveZeros) {
  // A tick of 1000000001 ns is one nanosecond longer than a second.
  for (uint32_t tick : {0u, 1000000001u}) {
    const PortPerfStats s = compute(kFourSamples, tick);
    EXPECT_EQ(s.ioRate, 0u) << tick;
    EXPECT_EQ(s.responseTime, 0u) << tick;
    EXPECT_EQ(s.queueDepth, 0u) << tick;
  }
}

class Statistics : public kvtest::NewerLab {
protected:
  const ObjectId nessa = controllerId(kvtest::kNessaSlot);
  // Builds a port id from slot and port number for each test.
  ObjectId port(uint8_t slot, uint8_t p) {
    ObjectId id;
    kv_make_port_id(slot, p, &id);
    return id;
  }
};

TEST_F(Statistics, InstantStatisticsReadTheMonitorThenThePortsSamples) {
  PortPerfStats s;
  // The figures equal the four-sample computation above. The monitor-info test shows the lab
  // reports 4 samples and a 1000 ns tick.
  ASSERT_EQ(kv_get_port_instant_stats(port(kvtest::kNessaSlot, 5), &s), 0);
  EXPECT_EQ(s.ioRate, 5000u);
  EXPECT_EQ(s.transferRate, 320000u);
  EXPECT_EQ(s.queueDepth, 2u);
  const auto log = requests("nessa");
  ASSERT_EQ(log.size(), 2u);
  // The monitor info (table 9, parameter 5) is read first; its sample count sizes the second read
  // of the port's samples.
  EXPECT_EQ(log[0].table(), 9);
  EXPECT_EQ(log[0].param(), 5);
  EXPECT_EQ(log[1].table(), 0x105);
  EXPECT_EQ(log[1].param(), 2);
  // Size field: 4 samples of 24 bytes.
  EXPECT_EQ((std::vector<uint8_t>(log[1].data.begin(), log[1].data.begin() + 8)),
            (std::vector<uint8_t>{0x05, 0x81, 2, 0, 96, 0, 0, 0}));
}

TEST_F(Statistics, SourceOtherThan0Or1IsRefusedBeforeAnyRequest) {
  PortPerfStats s;
  uint32_t histogram[38];
  PortLongCommand commands[2];
  // Source 2 is refused with code 2. The histogram's -1 and the long commands' 7 are also refused,
  // but only the empty log is checked for them.
  EXPECT_EQ(kv_get_port_running_average(port(kvtest::kNessaSlot, 0), &s, 2), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_EQ(kv_get_port_histogram(port(kvtest::kNessaSlot, 0), histogram, -1), -1);
  EXPECT_EQ(kv_get_port_long_commands(port(kvtest::kNessaSlot, 0), commands, 7), -1);
  EXPECT_TRUE(requests("nessa").empty());
  // Source 1 reads the copy on disk, parameter 4.
  ASSERT_EQ(kv_get_port_running_average(port(kvtest::kNessaSlot, 0), &s, 1), 0);
  EXPECT_EQ(requests("nessa").back().param(), 4);
  ASSERT_EQ(kv_get_port_long_commands(port(kvtest::kNessaSlot, 0), commands, 0), 0);
  EXPECT_EQ(requests("nessa").back().param(), 5);
}

TEST_F(Statistics, ClearWritesZerosOfTheParametersFullSize) {
  const ObjectId p3 = port(kvtest::kNessaSlot, 3);
  // These two argument pairs return 0 yet send no request.
  EXPECT_EQ(kv_clear_port_stats(p3, 3, 0), 0);
  EXPECT_EQ(kv_clear_port_stats(p3, 0, 2), 0);
  EXPECT_TRUE(requests("nessa").empty());
  // Three clears produce four requests. Each length is the parameter's size plus an 8-byte header,
  // e.g. 168 + 8 = 176 for parameter 3.
  ASSERT_EQ(kv_clear_port_stats(p3, 2, 1), 0);
  ASSERT_EQ(kv_clear_port_stats(p3, 1, 1), 0);
  ASSERT_EQ(kv_clear_port_stats(p3, 0, 0), 0);
  const auto log = requests("nessa");
  ASSERT_EQ(log.size(), 4u);
  struct Expected {
    int opcode, table, param;
    uint32_t length;
  };
  const Expected expected[] = {{0x53, 0x103, 7, 28 + 8}, {0x52, 9, 5, 28 + 8}, {0x53, 0x103, 6, 80 + 8},
                               {0x53, 0x103, 3, 168 + 8}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].opcode(), expected[i].opcode) << i;
    EXPECT_EQ(log[i].table(), expected[i].table) << i;
    EXPECT_EQ(log[i].param(), expected[i].param) << i;
    EXPECT_EQ(log[i].dataLength, expected[i].length) << i;
    // Only the opcode 0x53 requests have their bytes past the header checked for zeros; the 0x52
    // request reads table 9, parameter 5.
    if (expected[i].opcode == 0x53) {
      for (std::size_t b = 8; b < log[i].data.size(); ++b) ASSERT_EQ(log[i].data[b], 0) << i << " " << b;
    }
  }
}

TEST_F(Statistics, MonitorSwitchAndSettingsRoundTrip) {
  uint8_t state = 9;
  ASSERT_EQ(kv_enable_perf_monitor(nessa), 0);
  ASSERT_EQ(kv_get_perf_monitor_state(nessa, &state), 0);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(kv_disable_perf_monitor(nessa), 0);
  ASSERT_EQ(kv_get_perf_monitor_state(nessa, &state), 0);
  EXPECT_EQ(state, 0);
  uint8_t settings[20];
  // Settings of i × 3 give 20 distinct bytes, so a shifted or partial copy fails the memcmp.
  for (int i = 0; i < 20; ++i) settings[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(kv_set_perf_monitor_settings(nessa, settings), 0);
  uint8_t back[20] = {};
  ASSERT_EQ(kv_get_perf_monitor_settings(nessa, back), 0);
  EXPECT_EQ(std::memcmp(settings, back, 20), 0);
  PerfMonitorInfo info;
  ASSERT_EQ(kv_get_perf_monitor_info(nessa, &info), 0);
  EXPECT_EQ(info.sampleCount, 4);
  EXPECT_EQ(info.longCommandCount, 2);
  EXPECT_EQ(info.tickNs, 1000u);
}

TEST_F(Statistics, EventCaptureSizeZeroIsRefusedAndStoredOneReadsAs1024) {
  // Size 0 is refused with code 129 before any request.
  EXPECT_EQ(kv_set_event_capture_size(nessa, 0), -1);
  EXPECT_EQ(lastError().apiCode, 129);
  EXPECT_TRUE(requests("nessa").empty());
  int32_t enabled = -1, size = -1;
  ASSERT_EQ(kv_get_event_capture_size(nessa, &enabled, &size), 0);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(size, 0);
  // A stored size of 1 reads back as enabled with size 1024, while 4096 reads back unchanged.
  ASSERT_EQ(kv_set_event_capture_size(nessa, 1), 0);
  ASSERT_EQ(kv_get_event_capture_size(nessa, &enabled, &size), 0);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(size, 1024);
  ASSERT_EQ(kv_set_event_capture_size(nessa, 4096), 0);
  ASSERT_EQ(kv_get_event_capture_size(nessa, &enabled, &size), 0);
  EXPECT_EQ(size, 4096);
  // Clearing the size makes it read as disabled again.
  ASSERT_EQ(kv_clear_event_capture_size(nessa), 0);
  ASSERT_EQ(kv_get_event_capture_size(nessa, &enabled, &size), 0);
  EXPECT_EQ(enabled, 0);
}

TEST_F(Statistics, EventCaptureReadFillsOnlyTheCallersBufferSize) {
  std::vector<uint8_t> buffer(200, 0xEE);
  // The controller's parameter 6 is 32832 bytes, but only the 100 bytes asked for are copied;
  // bytes 100 to 199 keep 0xEE.
  ASSERT_EQ(kv_read_event_capture(nessa, 0x40, buffer.data(), 100), 0);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], 0) << i;
  for (std::size_t i = 100; i < 200; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  const auto log = requests("nessa");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].opcode(), 0x53);
  EXPECT_EQ(log[0].param(), 5);
  // The first request writes the capture setting 0x40 at the first payload byte after the 8-byte
  // header.
  EXPECT_EQ(log[0].data[8], 0x40);
  EXPECT_EQ(log[1].param(), 6);
  EXPECT_EQ(log[1].dataLength, 32832u + 8);
  int32_t value = 0;
  // Setting 10 round-trips 77, and enabling setting 9 makes it read as 1.
  ASSERT_EQ(kv_set_event_capture_setting10(nessa, 77), 0);
  ASSERT_EQ(kv_get_event_capture_setting10(nessa, &value), 0);
  EXPECT_EQ(value, 77);
  ASSERT_EQ(kv_enable_event_capture_setting9(nessa), 0);
  ASSERT_EQ(kv_get_event_capture_setting9(nessa, &value), 0);
  EXPECT_EQ(value, 1);
}

TEST_F(Statistics, MonitorFamiliesServedRefusedAndUntouched) {
  uint8_t state = 0;
  // Yelva answers, the older controller is refused with code 2, and latest fails with 36 after
  // failApi(36).
  EXPECT_EQ(kv_get_perf_monitor_state(controllerId(kvtest::kYelvaSlot), &state), 0);
  EXPECT_EQ(kv_get_perf_monitor_state(controllerId(kvtest::kOlderSlot), &state), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  kv::ApiError::failApi(36);
  EXPECT_EQ(kv_get_perf_monitor_state(controllerId(kvtest::kLatestSlot), &state), -1);
  EXPECT_EQ(lastError().apiCode, 36);
}

TEST_F(Statistics, IoCountsOfTheControllerAndItsPorts) {
  // The buffer has 514 bytes preset to 0xEE. The 0 read at offset 512 proves the call wrote
  // through the last two bytes.
  uint8_t counts[514];
  std::memset(counts, 0xEE, sizeof counts);
  ASSERT_EQ(kv_get_io_counts(controllerId(kvtest::kVantorSlot), counts), 0);
  // The controller's total is 1234, followed by 10, 20 and 30 for its first three ports.
  EXPECT_EQ(kv::loadU16(counts), 1234);
  EXPECT_EQ(kv::loadU16(counts + 2), 10);
  EXPECT_EQ(kv::loadU16(counts + 4), 20);
  EXPECT_EQ(kv::loadU16(counts + 6), 30);
  EXPECT_EQ(kv::loadU16(counts + 512), 0);
  // Nessa does not report I/O counts: code 2.
  EXPECT_EQ(kv_get_io_counts(nessa, counts), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

}  // namespace
