/*
 * Exercises the simulated driver through `SimKernel::ioctl`, with request buffers laid out by the
 * request builder helpers. Each test tells apart three layers of answer: the driver refusing
 * outright (-1 and an errno), a driver status word written at offset 4 of the header, and a
 * controller reply decoded by `newerReply`, or status bytes 4 and 5 of the packet for the older
 * series. `DriverTest` creates the device nodes and opens the descriptors. Subclasses pass an edit
 * that changes the scenario before it is copied, to add faults, events or drive tables. Several
 * tests also check what the request log and the persisted scenario state record.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "request_builder.h"
#include "scenario_copy.h"
#include "scenario_error.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

using namespace kvsim::test;

// A lab copy with every node of every driver created, and descriptors opened
// on the controllers the tests talk to.
class DriverTest : public ::testing::Test {
protected:
  // The clock is held: a lock's time-out passes only when a test advances it.
  explicit DriverTest(const std::function<void(Json&)>& edit = {}) : copy(KVSIM_LAB_SCENARIO, holdingClock(edit)) {}

  // Makes 48 nodes, minors 0 to 15 for each of the three prefixes, with majors 254, 253 and 252.
  // Any node a test opens, such as `/dev/kva14` in the fault tests, already exists.
  void SetUp() override {
    for (auto [prefix, major] : {std::pair{"kve", 254u}, {"kva", 253u}, {"kvn", 252u}})
      for (unsigned n = 0; n < 16; ++n)
        ASSERT_EQ(kernel.makeCharNode("/dev/" + std::string(prefix) + std::to_string(n), 0600, major, n), 0);
    // As the tests use them: `older` is `controllers[0]` and takes the older codes 0x1F and 0x1C.
    // `nessa` is `controllers[1]` and host 2 of the log. `yelva` is `controllers[3]`.
    older = kernel.open("/dev/kve15", O_RDWR);
    nessa = kernel.open("/dev/kva15", O_RDWR);
    yelva = kernel.open("/dev/kva13", O_RDWR);
    latest = kernel.open("/dev/kvn0", O_RDWR);
    ASSERT_GE(older, 0);
    ASSERT_GE(nessa, 0);
    ASSERT_GE(yelva, 0);
    ASSERT_GE(latest, 0);
    // Cleared after the setup work, so tests that count log entries on host 2 start from zero.
    kernel.clearRequestLog();
  }

  int send(int fd, std::vector<std::uint8_t>& buffer) {
    return kernel.ioctl(fd, get32(buffer, 0) ? get32(buffer, 0) : 0x1F, buffer.data());
  }

  // Declared before `kernel` so that the scenario file exists when `kernel` is built from its
  // path. 100 is the pid stamped on this kernel's requests, as the log test checks.
  ScenarioCopy copy;
  SimKernel kernel{copy.path(), 100};
  int older = -1, nessa = -1, yelva = -1, latest = -1;
};

// The same parameter (table 0x402, index 14) answers 5, 8 and 9 for the three newer controllers.
TEST_F(DriverTest, ParameterReadAnswersTheArchitectureIdOfEachNewerController) {
  for (auto [fd, arch] : {std::pair{nessa, 5u}, {yelva, 8u}, {latest, 9u}}) {
    auto b = newerParam(0x52, 0x402, 14, 4);
    ASSERT_EQ(kernel.ioctl(fd, 0x108, b.data()), 0);
    auto reply = newerReply(b);
    EXPECT_EQ(reply.driverStatus, 0u);
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(get32(b, 1544), arch);
    // `newerParam` sends the table with bit 15 set. The `table_without_bit_15` refusal shows
    // 0x0402 alone is rejected.
    EXPECT_EQ(get16(b, 1536), 0x8402);  // the block header stays as sent
  }
}

// The value goes in at 1544, which is 1536 plus the 8-byte block header. It is stored under string
// keys, hex table and decimal index, in the controller's `params`.
TEST_F(DriverTest, AWrittenParameterReadsBackAndPersists) {
  auto w = newerParam(0x53, 0x403, 8, 1);
  w[1544] = 45;
  ASSERT_EQ(kernel.ioctl(nessa, 0x108, w.data()), 0);
  EXPECT_EQ(newerReply(w).status, 0);
  auto r = newerParam(0x52, 0x403, 8, 1);
  ASSERT_EQ(kernel.ioctl(nessa, 0x108, r.data()), 0);
  EXPECT_EQ(r[1544], 45);
  EXPECT_EQ(kernel.state()["controllers"][1]["params"]["0x0403"]["8"], 45);
}

// One request the controller must refuse, with the error code and first text it must answer.
struct Refusal {
  const char* what;
  std::function<std::vector<std::uint8_t>()> build;
  std::uint16_t code;
  const char* text;
};

// Lets gtest print a case by its label, since the `std::function` member cannot be printed.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class StrictRefusal : public DriverTest, public ::testing::WithParamInterface<Refusal> {};

// The driver accepts each of these (ioctl 0, driver status 0). The refusal lives only in the
// controller reply, and the log names it. For example, code 0x010B gives the outcome "controller
// error 0x010B".
TEST_P(StrictRefusal, GetsAControllerErrorNotASilentSuccess) {
  auto b = GetParam().build();
  ASSERT_EQ(kernel.ioctl(nessa, 0x108, b.data()), 0);
  auto reply = newerReply(b);
  EXPECT_EQ(reply.driverStatus, 0u);
  EXPECT_NE(reply.status, 0);
  EXPECT_EQ(reply.code, GetParam().code);
  EXPECT_EQ(reply.first, GetParam().text);
  EXPECT_FALSE(reply.second.empty());
  auto log = kernel.requestLog(2);
  ASSERT_EQ(log.size(), 1u);
  char outcome[40];
  std::snprintf(outcome, sizeof outcome, "controller error 0x%04X", GetParam().code);
  EXPECT_EQ(log[0].outcome, outcome);
}

// Byte 640 is the opcode (512+128), 641 the command size and 646 the parameter count. The fifth
// `newerParam` argument sets a data length that disagrees with the block. The last lambda names
// each instance by its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictRefusal,
    ::testing::Values(
        Refusal{"unknown_opcode", [] { auto b = newerParam(0x52, 0x402, 14, 4); b[640] = 0x99; return b; }, 0x0101,
                "Invalid command opcode"},
        Refusal{"unknown_table", [] { return newerParam(0x52, 0x777, 1, 4); }, 0x010B, "Parameter table does not exist"},
        Refusal{"table_without_bit_15",
                [] { auto b = newerParam(0x52, 0x402, 14, 4); put16(b, 1536, 0x0402); return b; }, 0x010B,
                "Parameter table does not exist"},
        Refusal{"unknown_parameter", [] { return newerParam(0x52, 0x402, 99, 4); }, 0x010C,
                "Parameter index does not exist"},
        Refusal{"size_field_differs", [] { return newerParam(0x52, 0x402, 14, 8); }, 0x010F,
                "Parameter item size mismatch"},
        Refusal{"data_does_not_fit", [] { return newerParam(0x52, 0x402, 14, 4, 10); }, 0x0103,
                "SGL size does not match command"},
        Refusal{"data_shorter_than_block", [] { return newerParam(0x52, 0x402, 14, 4, 6); }, 0x0103,
                "SGL size does not match command"},
        Refusal{"write_of_read_only", [] { return newerParam(0x53, 0x402, 14, 4); }, 0x01D2,
                "Parameter not changeable"},
        Refusal{"command_size", [] { auto b = newerParam(0x52, 0x402, 14, 4); b[641] = 5; return b; }, 0x0103,
                "SGL size does not match command"},
        Refusal{"count", [] { auto b = newerParam(0x52, 0x402, 14, 4); put16(b, 646, 2); return b; }, 0x01D1,
                "Parameter list length error"},
        Refusal{"phy_table_on_family_4", [] { return newerParam(0x52, 0x001, 2, 1); }, 0x010B,
                "Parameter table does not exist"}),
    [](const auto& info) { return std::string(info.param.what); });

// A SCSI command to a drive as the library lays it out: INQUIRY of 36 bytes
// to the drive on port 1, with data unless told otherwise.
std::vector<std::uint8_t> driveScsi(bool withData = true) {
  // The with-data and bare variants differ in the opcode byte, the size byte at 129 (0x45 against
  // 0x43), and the direction byte at 134 (0x81 against 0x80). The refusal cases below flip these
  // one at a time.
  auto b = newerRequest(0x108, withData ? 36 : 0);
  b[512 + 128] = withData ? 0xF1 : 0x11;
  b[512 + 129] = withData ? 0x45 : 0x43;
  b[512 + 130] = 0xFF;
  // The target port. Port 9 has no drive and is refused with 0x010E.
  b[512 + 131] = 1;
  b[512 + 134] = withData ? 0x81 : 0x80;
  b[512 + 138] = 0x40;
  // A standard INQUIRY CDB asking for 36 bytes in its allocation length byte.
  const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  std::memcpy(b.data() + 512 + 140, cdb, sizeof cdb);
  return b;
}

// Each case spoils one byte of the well-formed request. The ioctl still succeeds, and the
// controller answers status 1 with the given code.
TEST_F(DriverTest, TheDrivePassThroughRefusesWhatTheFirmwareCannotTake) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    std::uint16_t code;
  } cases[] = {
      {"data without the scatter-gather entry", [](auto& b) { b[512 + 129] = 0x43; }, 0x0103},
      {"direction without data on a request with data", [](auto& b) { b[512 + 134] = 0x80; }, 0x01D0},
      {"direction 0x84", [](auto& b) { b[512 + 134] = 0x84; }, 0x01D0},
      {"byte 138 not 0x40", [](auto& b) { b[512 + 138] = 0; }, 0x01D0},
      {"a port without a drive", [](auto& b) { b[512 + 131] = 9; }, 0x010E},
  };
  for (const Case& c : cases) {
    auto b = driveScsi();
    c.change(b);
    ASSERT_EQ(kernel.ioctl(yelva, 0x108, b.data()), 0) << c.what;
    const auto reply = newerReply(b);
    EXPECT_EQ(reply.status, 1) << c.what;
    EXPECT_EQ(reply.code, c.code) << c.what;
  }
  // An INQUIRY that returns data, sent without a buffer for it.
  auto bare = driveScsi(false);
  ASSERT_EQ(kernel.ioctl(yelva, 0x108, bare.data()), 0);
  EXPECT_EQ(newerReply(bare).code, 0x0103);
  // The controllers of other families have no drive pass-through.
  auto other = driveScsi();
  ASSERT_EQ(kernel.ioctl(nessa, 0x108, other.data()), 0);
  EXPECT_EQ(newerReply(other).code, 0x0101);
  // The well-formed request is answered.
  auto good = driveScsi();
  ASSERT_EQ(kernel.ioctl(yelva, 0x108, good.data()), 0);
  EXPECT_EQ(newerReply(good).status, 0);
  // The product identification field of the INQUIRY data starts 16 bytes in.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(good.data()) + 1536 + 16, 15), "SIM-DISK 2000GB");
}

// The same phy summary read that `nessa` refuses as `phy_table_on_family_4` succeeds on `yelva`.
TEST_F(DriverTest, PhySummaryExistsOnFamily8) {
  auto b = newerParam(0x52, 0x001, 2, 1);
  ASSERT_EQ(kernel.ioctl(yelva, 0x108, b.data()), 0);
  EXPECT_EQ(newerReply(b).status, 0);
}

// Unlike the controller refusals, these never reach a controller. A nonzero byte in the reserved
// header area, a packet byte 124 other than 0x80, a request code differing from the one the buffer
// was built for, and a lock buffer with only 8 data bytes each give EINVAL. An unknown code gives
// ENOTTY, and an unopened descriptor gives EBADF.
TEST_F(DriverTest, MalformedDriverRequestsAreRefusedByTheDriver) {
  auto reserved = newerParam(0x52, 0x402, 14, 4);
  reserved[100] = 1;
  EXPECT_EQ(kernel.ioctl(nessa, 0x108, reserved.data()), -1);
  EXPECT_EQ(errno, EINVAL);
  auto no80 = newerParam(0x52, 0x402, 14, 4);
  no80[512 + 124] = 0;
  EXPECT_EQ(kernel.ioctl(nessa, 0x108, no80.data()), -1);
  EXPECT_EQ(errno, EINVAL);
  auto mismatch = newerParam(0x52, 0x402, 14, 4);
  EXPECT_EQ(kernel.ioctl(nessa, 0x107, mismatch.data()), -1);
  EXPECT_EQ(errno, EINVAL);
  auto unknown = newerRequest(0x10F, 0);
  EXPECT_EQ(kernel.ioctl(nessa, 0x10F, unknown.data()), -1);
  EXPECT_EQ(errno, ENOTTY);
  auto shortLock = newerRequest(0x106, 8);
  EXPECT_EQ(kernel.ioctl(nessa, 0x106, shortLock.data()), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(kernel.ioctl(12345, 0x108, reserved.data()), -1);
  EXPECT_EQ(errno, EBADF);
}

// Two kernels with pids 100 and 200 share one scenario file, so each sees the other's lock. Status
// 0 means granted or released, 0x1002 held by someone else, and 0x1001 not held by the caller.
TEST_F(DriverTest, TheLockBelongsToOneProcessUntilReleasedOrTimedOut) {
  SimKernel other(copy.path(), 200);
  int otherFd = other.open("/dev/kva15", O_RDWR);
  ASSERT_GE(otherFd, 0);
  auto lock = [&](SimKernel& k, int fd, std::uint32_t timeout) {
    auto b = lockRequest(0x106, timeout);
    EXPECT_EQ(k.ioctl(fd, 0x106, b.data()), 0);
    return get32(b, 4);
  };
  auto unlock = [&](SimKernel& k, int fd) {
    auto b = lockRequest(0x107, 0);
    EXPECT_EQ(k.ioctl(fd, 0x107, b.data()), 0);
    return get32(b, 4);
  };
  EXPECT_EQ(lock(kernel, nessa, 5000), 0u);
  EXPECT_EQ(lock(kernel, nessa, 5000), 0u);  // the owner may take it again
  EXPECT_EQ(lock(other, otherFd, 5000), 0x1002u);
  EXPECT_EQ(unlock(other, otherFd), 0x1001u);
  EXPECT_EQ(lock(other, otherFd, 5000), 0x1002u);
  // The lock is per controller: another controller is free.
  int otherYelva = other.open("/dev/kva13", O_RDWR);
  // A lock on `yelva` does not conflict with the one held on `nessa`.
  EXPECT_EQ(lock(other, otherYelva, 5000), 0u);
  EXPECT_EQ(unlock(kernel, nessa), 0u);
  EXPECT_EQ(lock(other, otherFd, 1000), 0u);
  EXPECT_EQ(lock(kernel, nessa, 1000), 0x1002u);
  // The time-out is 1000 ms of the simulated clock, which either process moves.
  other.advanceClock(999);
  EXPECT_EQ(lock(kernel, nessa, 1000), 0x1002u);
  kernel.advanceClock(1);
  EXPECT_EQ(lock(kernel, nessa, 1000), 0u);
  // `kernel` took the lock after it expired, so `other` no longer owns it.
  EXPECT_EQ(unlock(other, otherFd), 0x1001u);
  other.close(otherFd);
  other.close(otherYelva);
}

// Request 0x101 fills a 128-byte block: a version string at its start and 16-bit fields at 38 to
// 54, all as the lab scenario gives them.
TEST_F(DriverTest, DriverCompatibilityDataComesFromTheScenario) {
  auto b = newerRequest(0x101, 128);
  ASSERT_EQ(kernel.ioctl(nessa, 0x101, b.data()), 0);
  EXPECT_EQ(get32(b, 4), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(b.data() + 1536), "3.26.00.016");
  EXPECT_EQ(get16(b, 1536 + 38), 29);
  EXPECT_EQ(get16(b, 1536 + 44), 24);
  EXPECT_EQ(get16(b, 1536 + 50), 27);
  EXPECT_EQ(get16(b, 1536 + 52), 1);
  EXPECT_EQ(get16(b, 1536 + 54), 0);
}

// All four walk requests (0x102 to 0x105) answer driver status 0x1003 when `nessa` has no events.
TEST_F(DriverTest, AnEmptyEventLogAnswersNoMoreEvents) {
  for (std::uint32_t code = 0x102; code <= 0x105; ++code) {
    auto b = newerRequest(code, 112);
    ASSERT_EQ(kernel.ioctl(nessa, code, b.data()), 0);
    EXPECT_EQ(get32(b, 4), 0x1003u);
  }
}

// Fault kinds as used below. `driverBusy` fails the ioctl `times` times, with EBUSY unless an
// `errno` is given. `driverStatus` writes a status into the header. `controllerError` answers a
// code to requests matching `match`. `ioctlFails` with `after` lets that many requests pass first.
class FaultTest : public DriverTest {
protected:
  FaultTest()
      : DriverTest([](Json& s) {
          s["faults"] = Json::array({
              {{"kind", "driverBusy"}, {"controller", "nessa"}, {"times", 3}},
              {{"kind", "driverBusy"}, {"controller", "latest"}, {"errno", "ENOMEM"}, {"times", 1}},
              {{"kind", "driverStatus"}, {"controller", "yelva"}, {"request", "0x106"}, {"status", "0x1002"}},
              {{"kind", "controllerError"},
               {"controller", "yelva"},
               {"match", {{"opcode", "0x52"}, {"table", "0x402"}, {"param", 3}}},
               {"code", "0x0104"},
               {"texts", {"SGL entry has illegal length", "while reading"}}},
              {{"kind", "controllerError"}, {"controller", "older"}, {"match", {{"param", 8}}}, {"code", "0x02C6"}},
              {{"kind", "ioctlFails"}, {"controller", "vantor"}, {"errno", "EIO"}, {"after", 2}, {"times", 1}},
          });
        }) {}
};

// The same buffer is resent. All four attempts are logged, and the fourth goes through once the
// count of 3 is used up.
TEST_F(FaultTest, BusyIsAnsweredTheGivenNumberOfTimesThenTheRequestGoesThrough) {
  auto b = newerParam(0x52, 0x402, 14, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kernel.ioctl(nessa, 0x108, b.data()), -1);
    EXPECT_EQ(errno, EBUSY);
  }
  EXPECT_EQ(kernel.ioctl(nessa, 0x108, b.data()), 0);
  auto log = kernel.requestLog("nessa");
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].outcome, "errno EBUSY (injected)");
  EXPECT_EQ(log[3].outcome, "ok");
  auto m = newerParam(0x52, 0x402, 14, 4);
  EXPECT_EQ(kernel.ioctl(latest, 0x108, m.data()), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(kernel.ioctl(latest, 0x108, m.data()), 0);
}

// With after 2 and times 1: requests 1 and 2 pass, request 3 fails with EIO, and request 4 passes.
TEST_F(FaultTest, AFaultWithAfterLetsThatManyRequestsPassFirst) {
  int vantor = kernel.open("/dev/kva14", O_RDWR);
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) {
    auto b = newerParam(0x52, 0x402, 14, 4);
    results.push_back(kernel.ioctl(vantor, 0x108, b.data()));
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0, -1, 0}));
  kernel.close(vantor);
}

// The ioctl still returns 0, but no lock is recorded, since `driverLock` of `yelva` stays null.
TEST_F(FaultTest, AnInjectedDriverStatusIsWrittenIntoTheHeader) {
  auto b = lockRequest(0x106, 5000);
  ASSERT_EQ(kernel.ioctl(yelva, 0x106, b.data()), 0);
  EXPECT_EQ(get32(b, 4), 0x1002u);
  EXPECT_TRUE(kernel.state()["controllers"][3]["driverLock"].is_null());
}

// The match names opcode 0x52, table 0x402 and param 3. Param 8 of the same table misses it and
// answers the model string.
TEST_F(FaultTest, AnInjectedControllerErrorHitsOnlyTheMatchingRequest) {
  auto hit = newerParam(0x52, 0x402, 3, 16);
  ASSERT_EQ(kernel.ioctl(yelva, 0x108, hit.data()), 0);
  auto reply = newerReply(hit);
  EXPECT_NE(reply.status, 0);
  EXPECT_EQ(reply.code, 0x0104);
  EXPECT_EQ(reply.first, "SGL entry has illegal length");
  EXPECT_EQ(reply.second, "while reading");
  auto miss = newerParam(0x52, 0x402, 8, 16);
  ASSERT_EQ(kernel.ioctl(yelva, 0x108, miss.data()), 0);
  EXPECT_EQ(newerReply(miss).status, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(miss.data() + 1544), "KX-8024");
}

// The older series reports a controller error in packet bytes 4 (low) and 5 (high): 0x02C6 gives
// 0xC6 then 0x02.
TEST_F(FaultTest, AnOlderSeriesControllerErrorIsReportedInStatusBytes4And5) {
  auto b = olderParam(0x52, 0x402, 8, 16);
  ASSERT_EQ(kernel.ioctl(older, 0x1F, b.data()), 0);
  EXPECT_EQ(b[512 + 4], 0xC6);
  EXPECT_EQ(b[512 + 5], 0x02);
}

// Older-series data starts at 1028, not 1544.
TEST_F(DriverTest, OlderSeriesParameterReadsAndStrictRefusals) {
  auto model = olderParam(0x52, 0x402, 8, 16);
  ASSERT_EQ(kernel.ioctl(older, 0x1F, model.data()), 0);
  EXPECT_EQ(model[512 + 4], 0);
  EXPECT_EQ(model[512 + 5], 0);
  EXPECT_STREQ(reinterpret_cast<char*>(model.data() + 1028), "KX-3004");

  struct Case {
    std::vector<std::uint8_t> buffer;
    std::uint16_t code;
  };
  auto badOpcode = olderParam(0x52, 0x402, 8, 16);
  badOpcode[512] = 0x5F;
  // The codes are read as byte 4 | byte 5 << 8. An unknown table, an unknown index, a size of 20
  // for a 16-byte parameter, and opcode 0x5F each give their own code.
  Case cases[] = {
      {olderParam(0x52, 0x999, 8, 16), 0x15C1},
      {olderParam(0x52, 0x402, 99, 16), 0x16C1},
      {olderParam(0x52, 0x402, 8, 20), 0x0EC1},
      {badOpcode, 0x00D2},
  };
  for (Case& c : cases) {
    ASSERT_EQ(kernel.ioctl(older, 0x1F, c.buffer.data()), 0);
    EXPECT_EQ(c.buffer[512 + 4] | (c.buffer[512 + 5] << 8), c.code);
  }
  auto otherClass = olderParam(0x52, 0x402, 8, 16);
  // A request code outside the older series' set gives ENOTTY.
  EXPECT_EQ(kernel.ioctl(older, 0x33, otherClass.data()), -1);
  EXPECT_EQ(errno, ENOTTY);
}

// Each entry keeps the 1024-byte packet and the data bytes as sent.
TEST_F(DriverTest, TheRequestLogKeepsTheBytesInOrder) {
  auto a = newerParam(0x52, 0x402, 14, 4);
  auto b = lockRequest(0x106, 19000);
  ASSERT_EQ(kernel.ioctl(nessa, 0x108, a.data()), 0);
  ASSERT_EQ(kernel.ioctl(nessa, 0x106, b.data()), 0);
  auto log = kernel.requestLog(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_LT(log[0].seq, log[1].seq);
  EXPECT_EQ(log[0].request, 0x108u);
  EXPECT_EQ(log[0].opcode(), 0x52);
  EXPECT_EQ(log[0].table(), 0x402);
  EXPECT_EQ(log[0].param(), 14);
  EXPECT_EQ(log[0].packet.size(), 1024u);
  EXPECT_EQ(log[0].packet[124], 0x80);
  // 12 bytes: the 8-byte block header plus the 4 requested bytes. Little-endian, they read table
  // 0x8402, index 0x000E, size 0x0004, then zeros.
  EXPECT_EQ(log[0].dataLength, 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(log[0].data.begin(), log[0].data.begin() + 8),
            (std::vector<std::uint8_t>{0x02, 0x84, 0x0E, 0x00, 0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(log[1].request, 0x106u);
  EXPECT_EQ(get32(log[1].data, 0), 19000u);
  EXPECT_EQ(log[1].pid, 100);
  // Clearing the log does not reset the persisted `requestCount`.
  kernel.clearRequestLog();
  EXPECT_TRUE(kernel.requestLog(2).empty());
  EXPECT_EQ(kernel.state()["controllers"][1]["requestCount"], 2);
}

}  // namespace
}  // namespace kvsim

namespace kvsim {
namespace {

// One event with code 0x27 and number 3 on the older controller.
class OlderEvents : public DriverTest {
protected:
  OlderEvents()
      : DriverTest([](Json& s) {
          s["controllers"][0]["events"] = Json::array({{{"code", 0x27}, {"number", 3}}});
        }) {}
};

// Request 0x1C answers a 16-bit word at 1024 with the number in the high byte and the code in the
// low byte (0x0327). The event is handed out once, so the second fetch answers 0. The same packet
// sent as 0x1F is refused with 0x00D2.
TEST_F(OlderEvents, TheEventFetchHandsOutTheOldestEventThenZero) {
  for (std::uint16_t expected : {std::uint16_t{0x0327}, std::uint16_t{0}}) {
    std::vector<std::uint8_t> b(1024 + 2, 0);
    put32(b, 0, 2);
    b[512] = 0x5C;
    b[513] = 4;
    ASSERT_EQ(kernel.ioctl(older, 0x1C, b.data()), 0);
    EXPECT_EQ(b[512 + 4], 0);
    EXPECT_EQ(get16(b, 1024), expected);
  }
  auto wrongClass = std::vector<std::uint8_t>(1024 + 2, 0);
  put32(wrongClass, 0, 2);
  wrongClass[512] = 0x5C;
  wrongClass[513] = 4;
  ASSERT_EQ(kernel.ioctl(older, 0x1F, wrongClass.data()), 0);
  EXPECT_EQ(wrongClass[512 + 4] | (wrongClass[512 + 5] << 8), 0x00D2);
}

}  // namespace
}  // namespace kvsim

namespace kvsim {
namespace {

// Two events, seq 7 (oldest) and seq 9 (newest), on `nessa`.
class NewerEvents : public DriverTest {
protected:
  NewerEvents()
      : DriverTest([](Json& s) {
          s["controllers"][1]["events"] = Json::array(
              {{{"seq", 7}, {"time", 1000}, {"code", 0x29}, {"severity", 3}, {"parameter", "unit=0"}},
               {{"seq", 9}, {"time", 2000}, {"code", 0x0B}, {"severity", 1}, {"message", "from the firmware"}}});
        }) {}

  // Sends an event request; the driver status and the sequence number answered.
  std::pair<std::uint32_t, std::uint32_t> fetch(std::uint32_t code, std::uint32_t reference = 0) {
    auto b = newerRequest(code, 112);
    put32(b, 1536, reference);
    EXPECT_EQ(kernel.ioctl(nessa, code, b.data()), 0);
    last = b;
    return {get32(b, 4), get32(b, 1536)};
  }
  std::vector<std::uint8_t> last;
};

// As walked here: 0x103 gives the oldest, 0x102 the newest, 0x104 the one after the reference and
// 0x105 the one before it. Past either end the answer is 0x1003. In the block, the code is at +8,
// severity at +10, and the parameter text at +14, followed by the firmware text. "unit=0" ends at
// +20, so the firmware text starts at +21.
TEST_F(NewerEvents, TheLogIsWalkedFromEitherEndUntilNoMoreEvents) {
  using Answer = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(fetch(0x103), (Answer{0, 7}));
  EXPECT_EQ(get16(last, 1536 + 8), 0x29);
  EXPECT_EQ(last[1536 + 10], 3);
  EXPECT_STREQ(reinterpret_cast<char*>(last.data() + 1536 + 14), "unit=0");
  EXPECT_EQ(last[1536 + 14 + 7], 0);  // no firmware text
  EXPECT_EQ(fetch(0x104, 7), (Answer{0, 9}));
  EXPECT_EQ(last[1536 + 14], 0);
  EXPECT_STREQ(reinterpret_cast<char*>(last.data() + 1536 + 15), "from the firmware");
  EXPECT_EQ(fetch(0x104, 9).first, 0x1003u);
  EXPECT_EQ(fetch(0x102), (Answer{0, 9}));
  EXPECT_EQ(fetch(0x105, 9), (Answer{0, 7}));
  EXPECT_EQ(fetch(0x105, 7).first, 0x1003u);
  // Event requests need exactly 112 data bytes, so 100 is refused by the driver.
  auto wrongSize = newerRequest(0x103, 100);
  EXPECT_EQ(kernel.ioctl(nessa, 0x103, wrongSize.data()), -1);
}

// Opcode 0x5B posts an event with its code at +22, severity at +25, and two NUL-terminated texts
// from +26. The 22 bytes copied cover "encl 0", its NUL, "slot 3 removed" and its NUL. It gets seq
// 10, one past the newest.
TEST_F(NewerEvents, APostedEventJoinsTheLogAsTheNewest) {
  auto b = newerRequest(0x108, 128);
  b[640] = 0x5B;
  b[641] = 4;
  put16(b, 646, 1);
  put16(b, 1536 + 22, 0x55);
  b[1536 + 25] = 2;
  std::memcpy(b.data() + 1536 + 26, "encl 0\0slot 3 removed", 22);
  b[1536 + 124] = 0x80;
  ASSERT_EQ(kernel.ioctl(nessa, 0x108, b.data()), 0);
  EXPECT_EQ(newerReply(b).status, 0);
  EXPECT_EQ(fetch(0x102).second, 10u);
  EXPECT_EQ(get16(last, 1536 + 8), 0x55);
  EXPECT_EQ(last[1536 + 10], 2);
  EXPECT_STREQ(reinterpret_cast<char*>(last.data() + 1536 + 14), "encl 0");
  EXPECT_STREQ(reinterpret_cast<char*>(last.data() + 1536 + 21), "slot 3 removed");
}

}  // namespace
}  // namespace kvsim

namespace kvsim {
namespace {

// Drives only on ports 3 and 5, a stored value for port 3's parameter 22, and a phy count of 4 in
// the phy summary.
class DriveTables : public DriverTest {
protected:
  DriveTables()
      : DriverTest([](Json& s) {
          Json& yelva = s["controllers"][3];
          yelva["drives"] = Json::array({{{"port", 3}}, {{"port", 5}}});
          yelva["params"]["0x0203"] = {{"22", 0xFFF6}};
          yelva["params"]["0x0001"] = {{"2", 4}};
        }) {}

  // Rebuilds `b` so the caller can inspect the data at 1544 after the call.
  NewerReply read(std::uint16_t table, std::uint16_t param, std::uint16_t size, std::vector<std::uint8_t>& b) {
    b = newerParam(0x52, table, param, size);
    EXPECT_EQ(kernel.ioctl(yelva, 0x108, b.data()), 0);
    return newerReply(b);
  }
};

// Drive table numbers are 0x200 plus the port: 0x203 is port 3, 0x205 port 5, 0x204 the empty port
// 4 and 0x21C port 28.
TEST_F(DriveTables, EveryPortOfTheDriveSummaryHasADriveTableAndAnEmptyOneReportsNoDrive) {
  std::vector<std::uint8_t> b;
  EXPECT_EQ(read(0x203, 22, 2, b).status, 0);
  EXPECT_EQ(get16(b, 1544), 0xFFF6);  // the stored temperature, bit 15 set
  EXPECT_EQ(read(0x205, 33, 2, b).status, 0);
  EXPECT_EQ(get16(b, 1544), 7200);
  // Port 4 is empty: no capacity, no model, no unit, no flags.
  EXPECT_EQ(read(0x204, 2, 4, b).status, 0);
  EXPECT_EQ(get32(b, 1544), 0u);
  EXPECT_EQ(read(0x204, 3, 40, b).status, 0);
  EXPECT_EQ(b[1544], 0);
  EXPECT_EQ(read(0x204, 11, 1, b).status, 0);
  EXPECT_EQ(b[1544], 255);
  EXPECT_EQ(read(0x204, 12, 1, b).status, 0);
  EXPECT_EQ(b[1544], 0);
  EXPECT_EQ(read(0x204, 22, 2, b).status, 0);
  // Table 0x002 index 3 holds one status byte per port from 1544, so byte 3 is port 3 and byte 4
  // is port 4.
  EXPECT_EQ(read(0x002, 3, 128, b).status, 0);
  EXPECT_EQ(b[1544 + 3], 255);  // a drive reports OK
  EXPECT_EQ(b[1544 + 4], 0);    // an empty port reports no drive
  // Port 28 lies past the controller's 24 ports but within the summary's 128.
  EXPECT_EQ(read(0x21C, 12, 1, b).status, 0);
  EXPECT_EQ(b[1544], 0);
  // 0x280 would be port 128, past the summary, so it does not exist. Index 21 does not exist in
  // any drive table.
  EXPECT_EQ(read(0x280, 22, 2, b).code, 0x010B);
  EXPECT_EQ(read(0x203, 21, 2, b).code, 0x010C);
  EXPECT_EQ(read(0x002, 2, 2, b).status, 0);
  EXPECT_EQ(get16(b, 1544), 2);  // the drive count follows the drives
}

// With a phy count of 4, tables 0x080 to 0x083 exist and 0x084 does not.
TEST_F(DriveTables, APhyTableExistsForEachPhyTheSummaryCounts) {
  std::vector<std::uint8_t> b;
  EXPECT_EQ(read(0x083, 5, 1, b).status, 0);
  EXPECT_EQ(read(0x084, 5, 1, b).code, 0x010B);
}

// Scenario loading checks stored values against the 128-port summary: table 0x027F (port 127)
// loads, while 0x0280 throws `ScenarioError` when the copy is made.
TEST(DriveTableScenario, ValuesForAPortPastTheDriveSummaryAreRefused) {
  EXPECT_NO_THROW(ScenarioCopy(KVSIM_LAB_SCENARIO, [](Json& s) { s["controllers"][3]["params"]["0x027F"] = {{"22", 30}}; }));
  EXPECT_THROW(ScenarioCopy(KVSIM_LAB_SCENARIO, [](Json& s) { s["controllers"][3]["params"]["0x0280"] = {{"22", 30}}; }),
               ScenarioError);
}

}  // namespace
}  // namespace kvsim
