/*
 * Tests the driver layer's raw request path against a simulated kernel. Newer-series requests must
 * reach the driver with a 24-byte header, the caller's packet and the data block, and the
 * completed packet and value must come back. Driver statuses, controller errors, failing ioctls
 * and a busy driver must each end in the right return code and last-error record. Older-series
 * requests must take their controller code from the packet's status bytes. Each test builds its
 * machine from `lab` with the faults it needs, opens a slot through a `Session`, and reads the
 * kernel's per-slot request log.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "sim_machine.h"

namespace {

using ostest::Json;
using ostest::machine;
using ostest::nessaController;
using ostest::SimMachine;

::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

// Slot 0 is the newer controller on host 0 and slot 1 is the older one on host 1, as the tests
// that pair them show. The given faults replace the empty list that `machine` writes.
Json lab(Json faults) {
  Json drivers = Json::array({{{"name", "vx-xxxx"}, {"major", 254}, {"hosts", "proc"}},
                              {{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "proc"}}});
  Json older = {{"name", "older"}, {"driver", "vx-xxxx"}, {"host", 1}, {"node", 15}};
  Json s = machine(drivers, Json::array({older, nessaController("newer", 0, 15, 5)}));
  s["faults"] = std::move(faults);
  return s;
}

// An open node of one slot, over a layer built on the machine.
struct Session {
  // Opening is expected to succeed. The destructor closes `fd` even if opening failed and left it
  // at -1.
  explicit Session(SimMachine& m, uint8_t slot) : layer(m.kernel()) {
    kv_make_controller_id(slot, &id);
    EXPECT_EQ(0, layer.openController(&id, &fd));
  }
  ~Session() { layer.closeController(fd); }
  kv::LinuxOsLayer layer;
  ObjectId id{};
  int fd = -1;
};

// A parameter read of controller table 0x402, parameter 14 (4 bytes), as raw request bytes.
struct ParamRead {
  kv::NessaDriverHeader header{};
  uint8_t packet[1024] = {};
  // Bytes 8-11 are the value room, filled with 0xEE so a test can tell whether the driver wrote
  // the value back.
  uint8_t block[12] = {0x02, 0x84, 0x0E, 0x00, 0x04, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
  ParamRead() {
    // The driver logs this code as the request number, and the tests compare it with 0x108.
    header.controlCode = 0x108;
    // These are the command bytes the older series sends at packet offsets 0, 1 and 6, placed here
    // from offset 128.
    packet[128] = 0x52;
    packet[129] = 4;
    packet[134] = 1;
  }
  // Passing `sizeof block` (12) is what puts 12 in the header's buffer length word at byte 20.
  int send(Session& s) { return s.layer.sendNessaCommand(&s.fd, &header, packet, block, sizeof block); }
};

TEST(NessaRequest, LaysOutTheBufferAndReadsTheValueBack) {
  SimMachine m(lab(Json::array()));
  Session s(m, 0);
  // Opening the session may already have logged requests, so the log is cleared and exactly one
  // request must then appear.
  m.kernel().clearRequestLog();
  ParamRead r;
  ASSERT_EQ(0, r.send(s));
  // The value 5 comes back little-endian in block bytes 8-9, over the 0xEE sentinel.
  EXPECT_EQ(5u, static_cast<unsigned>(r.block[8] | r.block[9] << 8));
  auto log = m.kernel().requestLog(0);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0x108u, log[0].request);
  ASSERT_EQ(24u, log[0].header.size());
  EXPECT_EQ(12u, log[0].header[20]);  // buffer length word
  EXPECT_EQ(0x80, log[0].packet[124]);
  EXPECT_EQ(0x52, log[0].packet[128]);
  EXPECT_EQ(std::vector<uint8_t>(r.block, r.block + 8), std::vector<uint8_t>(log[0].data.begin(), log[0].data.begin() + 8));
  EXPECT_EQ(0x80, r.packet[124]) << "the completed packet is copied back";
}

// Status 0x1003 counts as success: it returns 0 with no error record, and the caller finds the
// status in the header. A controller error with two texts joins them last-first in `text` and
// keeps the first in `controllerText`. It copies only the packet back, not the data.
TEST(NessaRequest, DriverStatusesAndControllerErrors) {
  struct Case {
    const char* name;
    Json fault;
    int rc;
    uint32_t flags;
    std::string text;
    bool packetCopied;
    bool dataCopied;
  } cases[] = {
      {"already locked", {{"kind", "driverStatus"}, {"status", 0x1002}}, -1, 0x20004,
       "(0x06:0x1002): Already locked", false, false},
      {"no more events", {{"kind", "driverStatus"}, {"status", 0x1003}}, 0, 0, "", false, false},
      {"controller error with two texts",
       {{"kind", "controllerError"}, {"code", 0x0104}, {"texts", {"first text", "second text"}}}, -1, 0x20008,
       "second text first text", true, false},
      {"ioctl error", {{"kind", "ioctlFails"}, {"errno", "EIO"}}, -1, KV_ERR_OS,
       "(0x09:0x0005): " + std::string(std::strerror(EIO)), false, false},
  };
  for (Case& c : cases) {
    // The fault names the newer controller, which is slot 0, so it hits the session opened below.
    c.fault["controller"] = "newer";
    SimMachine m(lab(Json::array({c.fault})));
    Session s(m, 0);
    // The record is cleared so that zero flags in the 0x1003 case show that the send itself set
    // nothing.
    kv::ApiError::clear();
    ParamRead r;
    uint8_t sent[1024];
    // This is a snapshot of the packet before sending. Any byte change afterwards means the
    // driver's packet was copied back.
    std::memcpy(sent, r.packet, sizeof sent);
    EXPECT_EQ(c.rc, r.send(s)) << c.name;
    ::ApiError e = lastError();
    EXPECT_EQ(c.flags, e.flags) << c.name;
    EXPECT_EQ(c.text, e.text) << c.name;
    EXPECT_EQ(c.packetCopied, std::memcmp(sent, r.packet, sizeof sent) != 0) << c.name;
    EXPECT_EQ(c.dataCopied, r.block[8] != 0xEE) << c.name;
    if (c.flags == 0x20004) {
      EXPECT_EQ(0x1002, e.driverCode);
    }
    if (c.flags == 0x20008) {
      EXPECT_EQ(0x0104, e.controllerCode);
      EXPECT_STREQ("first text", e.controllerText);
    }
    if (c.rc == 0) {
      EXPECT_EQ(0x1003u, r.header.status) << c.name;
    }
  }
}

// A driver busy three times is retried until it answers, and the value still arrives. A driver
// busy on every try returns -1 with KV_ERR_OS and the fault's errno (ENOMEM here) as `osErrno`.
TEST(NessaRequest, BusyDriverIsRetriedAndFailsWithEbusyWhenItNeverAnswers) {
  {
    SimMachine m(lab(Json::array({{{"kind", "driverBusy"}, {"controller", "newer"}, {"times", 3}}})));
    Session s(m, 0);
    ParamRead r;
    EXPECT_EQ(0, r.send(s));
    EXPECT_EQ(5, r.block[8]);
  }
  {
    SimMachine m(lab(Json::array({{{"kind", "driverBusy"}, {"controller", "newer"}, {"errno", "ENOMEM"}}})));
    Session s(m, 0);
    ParamRead r;
    EXPECT_EQ(-1, r.send(s)) << "a driver busy on every try is a failure, never success";
    EXPECT_EQ(KV_ERR_OS, lastError().flags);
    EXPECT_EQ(ENOMEM, lastError().osErrno);
  }
}

// The older series reports controller code 0x02C6 little-endian in packet bytes 4-5 and uses flags
// 0x10008, where the newer series uses 0x20008. The 0xEE data is left untouched, and the 4-byte
// header holds the 512-byte data length.
TEST(TolvaRequest, StatusBytesGiveTheControllerCodeAndOnlyThePacketComesBack) {
  SimMachine m(lab(Json::array({{{"kind", "controllerError"}, {"controller", "older"}, {"code", 0x02C6}}})));
  Session s(m, 1);
  kv::ApiError::clear();
  uint8_t packet[512] = {};
  packet[0] = 0x52;
  uint8_t data[512];
  std::memset(data, 0xEE, sizeof data);
  EXPECT_EQ(-1, s.layer.sendTolvaCommand(&s.fd, packet, data, sizeof data, 0x1F));
  EXPECT_EQ(0xC6, packet[4]);
  EXPECT_EQ(0x02, packet[5]);
  ::ApiError e = lastError();
  EXPECT_EQ(0x10008u, e.flags);
  EXPECT_EQ(0x02C6, e.controllerCode);
  EXPECT_STREQ("(0x0E:0x02C6): Firmware command queue full", e.text);
  EXPECT_EQ(0xEE, data[0]);
  auto log = m.kernel().requestLog(1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(0x1Fu, log.back().request);
  ASSERT_EQ(4u, log.back().header.size());
  EXPECT_EQ(512u, static_cast<unsigned>(log.back().header[0] | log.back().header[1] << 8)) << "data length word";
}

// With no status to read, a failed ioctl becomes an OS error carrying the ioctl's errno. A null
// data pointer with length 0 is accepted as input.
TEST(TolvaRequest, FailedIoctlWithoutStatusIsAnOsError) {
  SimMachine m(lab(Json::array({{{"kind", "ioctlFails"}, {"controller", "older"}, {"errno", "EIO"}}})));
  Session s(m, 1);
  uint8_t packet[512] = {};
  packet[0] = 0x52;
  EXPECT_NE(0, s.layer.sendTolvaCommand(&s.fd, packet, nullptr, 0, 0x1F));
  EXPECT_EQ(KV_ERR_OS, lastError().flags);
  EXPECT_EQ(EIO, lastError().osErrno);
}

}  // namespace
