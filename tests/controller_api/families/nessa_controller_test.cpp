// Controller information, settings, task rates, schedules and error logs of
// the newer family, over one family-6 controller.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "recording_kernel.h"

namespace {

using kvtest::le;
using kvtest::Reply;
using kvtest::Request;
using kvtest::u16At;

::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

// One 'a' controller sits on slot 0, and its architecture parameter holds 6. When the test's fail
// predicate matches a request, the responder answers controller error 0x0101 instead of asking the
// tables. An empty fail is checked first because calling an empty std::function throws.
class NessaController : public ::testing::Test {
protected:
  NessaController() : kernel({{'a', 0}}) {
    node = kernel.nodeOf(0);
    tables.set(node, 0x402, 14, le(6, 4));
    kernel.responder = [this](const Request& r, uint8_t* data) {
      if (fail && fail(r)) {
        Reply reply;
        reply.commandStatus = 1;
        reply.controllerCode = 0x0101;
        return reply;
      }
      return tables.answer(r, data);
    };
    layer = std::make_unique<kv::LinuxOsLayer>(kernel);
    family = std::make_unique<kv::NessaFamily>(layer.get());
    kv_make_controller_id(0, &id);
    kernel.log.clear();
    kv::ApiError::clear();
  }

  // Writes seen, as (table without bit 15, parameter).
  std::vector<std::pair<uint16_t, uint16_t>> writes() const {
    std::vector<std::pair<uint16_t, uint16_t>> w;
    // Only 0x108 requests with opcode 0x53 count as writes. Bit 15 is dropped so the pairs match
    // ParamTables keys whichever way the library sends them.
    for (const Request& r : kernel.log)
      if (r.controlCode == 0x108 && r.packet[128] == 0x53)
        w.emplace_back(static_cast<uint16_t>(u16At(r.data, 0) & 0x7FFF), u16At(r.data, 2));
    return w;
  }
  // Counts requests by control code, as used for lock (0x106) and unlock (0x107).
  std::size_t requestsWithCode(uint32_t code) const {
    std::size_t n = 0;
    for (const Request& r : kernel.log) n += r.controlCode == code ? 1 : 0;
    return n;
  }

  kvtest::RecordingKernel kernel;
  kvtest::ParamTables tables;
  std::function<bool(const Request&)> fail;
  std::unique_ptr<kv::LinuxOsLayer> layer;
  std::unique_ptr<kv::NessaFamily> family;
  std::string node;
  ObjectId id;
};

// Rebuild and verify rates share table 0x840C, as parameters 5 and 6. A written rate becomes the
// top byte of its range: 1 gives 220, 2 gives 170, 3 gives 120, 4 gives 70 and 5 gives 20. Reads
// map back by range, so 20 reads as 5 but 21 as 4, and anything above 220 reads as 0.
TEST_F(NessaController, RatesAreStoredAsTheFirmwareByteAndReadBackByRange) {
  tables.set(node, 0x840C, 5, {0});
  const int32_t three = 3;
  ASSERT_EQ(0, family->setRebuildRate(id, &three));
  EXPECT_EQ((std::vector<uint8_t>{120}), *tables.get(node, 0x840C, 5));
  const struct {
    uint8_t stored;
    int32_t rate;
  } reads[] = {{0, 5}, {20, 5}, {21, 4}, {70, 4}, {71, 3}, {120, 3}, {170, 2}, {171, 1}, {220, 1}, {221, 0}, {230, 0}, {255, 0}};
  for (const auto& c : reads) {
    tables.set(node, 0x840C, 6, {c.stored});
    // Prefilled with -7 so that a call leaving rate untouched fails the check.
    int32_t rate = -7;
    ASSERT_EQ(0, family->getVerifyRate(id, &rate));
    EXPECT_EQ(c.rate, rate) << int(c.stored);
  }
  const int32_t written[] = {1, 2, 4, 5};
  const uint8_t bytes[] = {220, 170, 70, 20};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, family->setRebuildRate(id, &written[i]));
    EXPECT_EQ(bytes[i], tables.get(node, 0x840C, 5)->at(0));
  }
}

// Each bad argument fails with its own API code: 45 for rates, 57 for spin-ups, 58 for stagger
// times, and 122 for task slots 7 and 200 and for null pointers.
TEST_F(NessaController, OutOfRangeArgumentsAreRefusedBeforeAnyRequest) {
  const int32_t zero = 0, six = 6;
  uint16_t start = 0, duration = 0;
  struct Case {
    const char* name;
    std::function<int()> call;
    int32_t apiCode;
  } cases[] = {
      {"rebuild rate 0", [&] { return family->setRebuildRate(id, &zero); }, 45},
      {"verify rate 6", [&] { return family->setVerifyRate(id, &six); }, 45},
      {"spin-ups 0", [&] { return family->setSpinupsAllowed(id, 0); }, 57},
      {"stagger 61", [&] { return family->setStaggerTime(id, 61); }, 58},
      {"extended stagger 31", [&] { return family->setExtendedStaggerTime(id, 31); }, 58},
      {"rebuild task slot 7", [&] { return family->setRebuildTask(id, 7, 10, 10); }, 122},
      {"verify task slot 200", [&] { return family->getVerifyTask(id, 200, &start, &duration); }, 122},
      {"self-test task slot 7", [&] { return family->setSelftestTask(id, 7, 10); }, 122},
      {"missing output", [&] { return family->getControllerModel(id, nullptr); }, 122},
      {"missing rate", [&] { return family->setRebuildRate(id, nullptr); }, 122},
  };
  // Parameter 3 of table 0x403 holds 8, the value the spin-up check reads. The spin-up case is the
  // only one allowed to send a request.
  tables.set(node, 0x403, 3, {8});
  for (const Case& c : cases) {
    kernel.log.clear();
    EXPECT_EQ(-1, c.call()) << c.name;
    EXPECT_EQ(c.apiCode, lastError().apiCode) << c.name;
    // Spin-ups reads the port count first; nothing is ever written.
    EXPECT_TRUE(writes().empty()) << c.name;
    if (c.apiCode != 57) {
      EXPECT_TRUE(kernel.log.empty()) << c.name;
    }
  }
}

// With that parameter at 8, 9 spin-ups are refused and 8 accepted. Stagger 60 and extended stagger
// 30 are accepted, and -1 is stored as 0xFF.
TEST_F(NessaController, SpinupsAndStaggerLimits) {
  tables.set(node, 0x403, 3, {8});
  tables.set(node, 0x403, 7, {1});
  tables.set(node, 0x403, 8, {0});
  tables.set(node, 0x403, 42, {0});
  EXPECT_EQ(-1, family->setSpinupsAllowed(id, 9));
  EXPECT_EQ(57, lastError().apiCode);
  EXPECT_EQ(0, family->setSpinupsAllowed(id, 8));
  EXPECT_EQ(8, tables.get(node, 0x403, 7)->at(0));
  EXPECT_EQ(0, family->setStaggerTime(id, 60));
  EXPECT_EQ(60, tables.get(node, 0x403, 8)->at(0));
  EXPECT_EQ(0, family->setStaggerTime(id, -1));  // no lower bound: the low byte goes
  EXPECT_EQ(0xFF, tables.get(node, 0x403, 8)->at(0));
  EXPECT_EQ(0, family->setExtendedStaggerTime(id, 30));
  EXPECT_EQ(30, tables.get(node, 0x403, 42)->at(0));
}

// The 16-byte model has three leading spaces and trailing spaces ending in a tab. All of these are
// trimmed, the inner space is kept, and the other 55 bytes of the output are zeroed.
TEST_F(NessaController, TextsAreTrimmedAndZeroFilled) {
  std::vector<uint8_t> model(16, ' ');
  std::memcpy(model.data() + 3, "KX 4008SE", 9);
  model[15] = '\t';
  tables.set(node, 0x402, 8, model);
  std::array<char, 64> out;
  out.fill('#');
  ASSERT_EQ(0, family->getControllerModel(id, out.data()));
  EXPECT_STREQ("KX 4008SE", out.data());
  for (std::size_t i = 9; i < out.size(); ++i) ASSERT_EQ('\0', out[i]) << i;

  // The serial write sends the first 20 bytes untrimmed.
  tables.set(node, 0x402, 9, std::vector<uint8_t>(20, 0));
  // Characters from index 20 on are not sent, while the leading space is.
  char serial[32] = " L320001A8130011    xyz";
  ASSERT_EQ(0, family->setControllerSerial(id, serial));
  EXPECT_EQ(std::vector<uint8_t>(serial, serial + 20), *tables.get(node, 0x402, 9));
}

// Temperature 0xFFF6 widens by sign to -10, while reallocated sectors 0xFFFF stays 65535. A drive
// id on slot 0 reaches the same controller node.
TEST_F(NessaController, DriveValuesWidenBySignWhereTheTableSaysSo) {
  tables.set(node, 0x203, 22, le(0xFFF6, 2));
  tables.set(node, 0x203, 19, le(0xFFFF, 2));
  ObjectId drive;
  kv_make_drive_id(0, 3, &drive);
  int32_t value = 0;
  ASSERT_EQ(0, family->getDriveTemperature(drive, &value));
  EXPECT_EQ(-10, value);
  ASSERT_EQ(0, family->getDriveReallocatedSectors(drive, &value));
  EXPECT_EQ(65535, value);
}

// The log size is read from table 0x403 parameter 15, and the log from parameter 13. The tables
// answer only when the size asked equals the size stored, so each case stores exactly the size it
// expects: 16 as reported, 8192 when the size read fails, and 32768 when 40000 is reported.
TEST_F(NessaController, ErrorLogSizeIsBoundedByTheCallersBuffer) {
  struct Case {
    const char* name;
    int reported;  // -1: the size cannot be read
    uint16_t sizeAsked;
  } cases[] = {{"small log", 16, 16}, {"unreadable size", -1, 8192}, {"oversized log", 40000, 32768}};
  for (const Case& c : cases) {
    kvtest::ParamTables fresh;
    fresh.set(node, 0x402, 14, le(6, 4));
    if (c.reported >= 0) fresh.set(node, 0x403, 15, le(static_cast<uint32_t>(c.reported), 2));
    fresh.set(node, 0x403, 13, std::vector<uint8_t>(c.sizeAsked, 'E'));
    // Assigning a fresh set replaces every entry, which is why the architecture parameter is
    // stored again.
    tables = fresh;
    kernel.log.clear();
    std::vector<uint8_t> log(32768 + 16, 0xAA);
    ASSERT_EQ(0, family->getErrorLog(id, log.data())) << c.name;
    const Request& last = kernel.log.back();
    EXPECT_EQ(c.sizeAsked, u16At(last.data, 4)) << c.name;
    // Bytes past the asked size, up to 32768, come back zero, and the guard byte at 32768 keeps
    // its 0xAA.
    for (std::size_t i = 0; i < 32768; ++i) ASSERT_EQ(i < c.sizeAsked ? 'E' : 0, log[i]) << c.name << " " << i;
    EXPECT_EQ(0xAA, log[32768]) << c.name;  // never past the buffer
  }
}

// Every slot's tables exist, but writes to table 0x413, the fourth slot, fail with 0x0101. Slots 0
// to 2 keep their new values, slots 3 to 6 stay zero, and the single lock is still paired with one
// unlock.
TEST_F(NessaController, ScheduleBatchWriteStopsAtTheFirstFailureAndReleasesTheLock) {
  for (uint16_t s = 0; s < 7; ++s) {
    tables.set(node, static_cast<uint16_t>(0x8410 + s), 2, le(0, 2));
    tables.set(node, static_cast<uint16_t>(0x8410 + s), 3, le(0, 4));
    tables.set(node, static_cast<uint16_t>(0x8410 + s), 4, le(0, 4));
  }
  fail = [](const Request& r) {
    return r.controlCode == 0x108 && r.packet[128] == 0x53 && (u16At(r.data, 0) & 0x7FFF) == 0x413;
  };
  ScheduleSlot slots[7];
  for (uint16_t s = 0; s < 7; ++s) slots[s] = {uint16_t(100 + s), uint16_t(200 + s), 60, uint16_t(300 + s), 90};
  EXPECT_EQ(-1, family->setScheduleTasks(id, slots));
  EXPECT_EQ(0x0101, lastError().controllerCode);
  for (uint16_t s = 0; s < 7; ++s) {
    const uint16_t table = static_cast<uint16_t>(0x410 + s);
    EXPECT_EQ(s < 3 ? 100 + s : 0, u16At(*tables.get(node, table, 2), 0)) << s;
    EXPECT_EQ(s < 3 ? 300 + s : 0, u16At(*tables.get(node, table, 4), 0)) << s;
  }
  EXPECT_EQ(1u, requestsWithCode(0x106));
  EXPECT_EQ(1u, requestsWithCode(0x107));
  EXPECT_EQ(0, kernel.openNodes);
}

// With every lock try refused, the ten tries are spent, no unlock follows and no write is sent.
TEST_F(NessaController, ScheduleBatchWriteWithTheLockHeldElsewhereWritesNothing) {
  kernel.responder = [](const Request& r, uint8_t*) {
    Reply reply;
    if (r.controlCode == 0x106) reply.driverStatus = 0x1002;
    return reply;
  };
  ScheduleSlot slots[7] = {};
  EXPECT_EQ(-1, family->setScheduleTasks(id, slots));
  EXPECT_EQ(10u, requestsWithCode(0x106));
  EXPECT_EQ(0u, requestsWithCode(0x107));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(0x1002, lastError().driverCode);
}

// Slot 6 has no stored parameters, so the read fails, and the caller's 0x5C fill survives byte for
// byte.
TEST_F(NessaController, ScheduleBatchReadFailingInTheLastSlotLeavesTheCallersBuffer) {
  for (uint16_t s = 0; s < 6; ++s) {
    tables.set(node, static_cast<uint16_t>(0x8410 + s), 2, le(1, 2));
    tables.set(node, static_cast<uint16_t>(0x8410 + s), 3, le(2, 4));
    tables.set(node, static_cast<uint16_t>(0x8410 + s), 4, le(3, 4));
  }
  ScheduleSlot slots[7];
  std::memset(slots, 0x5C, sizeof slots);
  EXPECT_EQ(-1, family->getScheduleTasks(id, slots));
  for (std::size_t i = 0; i < sizeof slots; ++i) ASSERT_EQ(0x5C, reinterpret_cast<uint8_t*>(slots)[i]) << i;

  // Parameters 3 and 4 each pack two 16-bit values, low word first. Here 7 and 8 give rebuildStart
  // and rebuildDuration, the high word 10 of parameter 4 gives verifyDuration, and parameter 2
  // gives selftestStart.
  tables.set(node, 0x8416, 2, le(10065, 2));
  tables.set(node, 0x8416, 3, le(7 | (8u << 16), 4));
  tables.set(node, 0x8416, 4, le(9 | (10u << 16), 4));
  ASSERT_EQ(0, family->getScheduleTasks(id, slots));
  EXPECT_EQ(1, slots[0].selftestStart);
  EXPECT_EQ(2, slots[5].rebuildStart);
  EXPECT_EQ(10065, slots[6].selftestStart);
  EXPECT_EQ(8, slots[6].rebuildDuration);
  EXPECT_EQ(10, slots[6].verifyDuration);
}

// The two 32-bit words are stored in argument order, each little-endian, and read back the same
// way.
TEST_F(NessaController, LunSizeTravelsLowWordFirstAndDriverInfoIsCopiedWhole) {
  tables.set(node, 0x403, 29, std::vector<uint8_t>(8, 0));
  ASSERT_EQ(0, family->setLunSize(id, 0x11223344, 0x55667788));
  EXPECT_EQ((std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}), *tables.get(node, 0x403, 29));
  uint32_t words[2] = {};
  ASSERT_EQ(0, family->getLunSize(id, words));
  EXPECT_EQ(0x11223344u, words[0]);
  EXPECT_EQ(0x55667788u, words[1]);

  // The responder writes 12 bytes into the data area of the 0x101 request only.
  kernel.responder = [](const Request& r, uint8_t* data) {
    if (r.controlCode == 0x101) std::memcpy(data, "2.26.08.004", 12);
    return Reply{};
  };
  std::array<uint8_t, 128> info;
  info.fill(0xEE);
  ASSERT_EQ(0, family->getDriverVersion(id, info.data()));
  EXPECT_STREQ("2.26.08.004", reinterpret_cast<const char*>(info.data()));
  // Byte 127 is 0, not the 0xEE fill, so all 128 bytes of the request's data area reach the
  // caller.
  EXPECT_EQ(0, info[127]);
  EXPECT_EQ(128u, kernel.log.back().dataLength);
}

}  // namespace
