// The newer family's parameter read and write and the driver lock, pinned
// byte for byte against the requests that reach the kernel.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "recording_kernel.h"

namespace {

using kvtest::Reply;
using kvtest::Request;
using kvtest::u16At;
using kvtest::u32At;

ObjectId controller(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}

::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

// Members are destroyed in reverse order, so family goes before the layer whose pointer it holds,
// and tables outlives every call of the responder that captures this. The responder is installed
// before the layer is built, and the log and error record are cleared afterwards so each test sees
// only its own requests.
class NessaCommandCore : public ::testing::Test {
protected:
  NessaCommandCore() : kernel({{'a', 0}}) {
    kernel.responder = [this](const Request& r, uint8_t* data) { return tables.answer(r, data); };
    layer = std::make_unique<kv::LinuxOsLayer>(kernel);
    family = std::make_unique<kv::NessaFamily>(layer.get());
    kernel.log.clear();
    kv::ApiError::clear();
  }

  kvtest::RecordingKernel kernel;
  kvtest::ParamTables tables;
  std::unique_ptr<kv::LinuxOsLayer> layer;
  std::unique_ptr<kv::NessaFamily> family;
};

// The architecture id is parameter 14 of table 0x402, four bytes wide; the data length of 12 is
// the 8-byte header plus those 4 bytes.
TEST_F(NessaCommandCore, ArchitectureReadSendsTheDocumentedBlockAndPacket) {
  tables.set(kernel.nodeOf(0), 0x402, 14, kvtest::le(6, 4));
  uint32_t arch = 0;
  ASSERT_EQ(0, family->getParam(controller(0), &arch, sizeof arch, 0x402, 14, 4));
  EXPECT_EQ(6u, arch);

  // A parameter read sends exactly one request, with no lock taken around it.
  ASSERT_EQ(1u, kernel.log.size());
  const Request& r = kernel.log[0];
  EXPECT_EQ(0x108u, r.controlCode);
  EXPECT_EQ(12u, r.dataLength);
  // Header words are little-endian: 0x8402 is table 0x402 with bit 15 set, then parameter 14, then
  // size 4, then a zero word.
  const std::vector<uint8_t> header(r.data.begin(), r.data.begin() + 8);
  EXPECT_EQ((std::vector<uint8_t>{0x02, 0x84, 0x0E, 0x00, 0x04, 0x00, 0x00, 0x00}), header);
  EXPECT_EQ(0x52, r.packet[128]);
  EXPECT_EQ(4, r.packet[129]);
  EXPECT_EQ(0x01, r.packet[134]);
  EXPECT_EQ(0x00, r.packet[135]);
  EXPECT_EQ(0x80, r.packet[124]);
  // No node is left open once the read returns.
  EXPECT_EQ(0, kernel.openNodes);
}

// The 64-byte output starts as 0xAA. After a good 16-byte read, bytes 16 to 63 are zero, and after
// a failed read all 64 are zero, so the whole output is cleared and only the wire size is filled.
TEST_F(NessaCommandCore, ReadClearsTheWholeOutputAndFillsOnlyTheWireSize) {
  struct Case {
    const char* name;
    bool stored;  // false: the controller answers an error
    uint8_t expectedFirst;
  } cases[] = {{"successful read", true, 0x11}, {"failed read", false, 0x00}};
  for (const Case& c : cases) {
    if (c.stored) tables.set(kernel.nodeOf(0), 0x402, 8, std::vector<uint8_t>(16, 0x11));
    std::array<uint8_t, 64> out;
    out.fill(0xAA);
    // Parameter 99 is never stored, so the second case gets controller error 0x010C from the
    // tables.
    const int rc = family->getParam(controller(0), out.data(), out.size(), 0x402, c.stored ? 8 : 99, 16);
    EXPECT_EQ(c.stored ? 0 : -1, rc) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(i < 16 ? c.expectedFirst : 0, out[i]) << c.name << " byte " << i;
  }
  // The record holds the error of the second case, the last call made.
  EXPECT_EQ(0x010C, lastError().controllerCode);
}

// Only size bytes travel: data length 9 is the 8-byte header plus 1, and the three 0xEE bytes
// never leave the caller's array. The stored entry is one byte, so the tables accept a one-byte
// write.
TEST_F(NessaCommandCore, WriteSendsExactlySizeBytesOfTheCallersData) {
  tables.set(kernel.nodeOf(0), 0x403, 8, {0});
  const uint8_t data[4] = {0x2A, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(0, family->setParam(controller(0), data, sizeof data, 0x403, 8, 1));
  ASSERT_EQ(1u, kernel.log.size());
  const Request& r = kernel.log[0];
  EXPECT_EQ(0x53, r.packet[128]);
  EXPECT_EQ(9u, r.dataLength);
  // Writes set bit 15 of the table number, as reads do.
  EXPECT_EQ(0x8403, u16At(r.data, 0));
  EXPECT_EQ(8, u16At(r.data, 2));
  EXPECT_EQ(1, u16At(r.data, 4));
  EXPECT_EQ(0x2A, r.data[8]);
  EXPECT_EQ((std::vector<uint8_t>{0x2A}), *tables.get(kernel.nodeOf(0), 0x403, 8));
}

// Size 8 against 2 bytes of data, and a null pointer, both fail before anything is logged.
TEST_F(NessaCommandCore, WriteLargerThanTheDataGivenIsRefusedBeforeAnyRequest) {
  const uint8_t data[2] = {1, 2};
  EXPECT_EQ(-1, family->setParam(controller(0), data, sizeof data, 0x403, 29, 8));
  EXPECT_EQ(116, lastError().apiCode);
  EXPECT_EQ(-1, family->setParam(controller(0), nullptr, 8, 0x403, 29, 8));
  EXPECT_TRUE(kernel.log.empty());
}

// Every lock try is answered with driver status 0x1002, so all ten tries are spent. Each try
// carries the 5000 time-out in the first of three 32-bit words.
TEST_F(NessaCommandCore, LockHeldElsewhereIsTriedExactlyTenTimes) {
  kernel.responder = [](const Request&, uint8_t*) {
    Reply r;
    r.driverStatus = 0x1002;  // already locked
    return r;
  };
  EXPECT_EQ(-1, family->lockController(controller(0), 5000));
  ASSERT_EQ(10u, kernel.log.size());
  for (const Request& r : kernel.log) {
    EXPECT_EQ(0x106u, r.controlCode);
    EXPECT_EQ(12u, r.dataLength);
    EXPECT_EQ(5000u, u32At(r.data, 0));
    EXPECT_EQ(0u, u32At(r.data, 4));
    EXPECT_EQ(0u, u32At(r.data, 8));
  }
  const ::ApiError e = lastError();
  EXPECT_EQ(0x20004u, e.flags);
  EXPECT_EQ(0x1002, e.driverCode);
  EXPECT_EQ(0, kernel.openNodes);
}

// The third try is granted, so no fourth is sent.
TEST_F(NessaCommandCore, LockStopsAtTheFirstGrantedTry) {
  int tries = 0;
  kernel.responder = [&](const Request&, uint8_t*) {
    Reply r;
    if (++tries < 3) r.driverStatus = 0x1002;
    return r;
  };
  EXPECT_EQ(0, family->lockController(controller(0), 7000));
  EXPECT_EQ(3u, kernel.log.size());
}

// Status 0x1001 makes unlock return -1, yet one request with a zeroed 12-byte body is sent just as
// on success.
TEST_F(NessaCommandCore, UnlockSendsOneRequestWhateverItsOutcome) {
  for (uint32_t status : {0u, 0x1001u}) {
    kernel.log.clear();
    kernel.responder = [status](const Request&, uint8_t*) {
      Reply r;
      r.driverStatus = status;
      return r;
    };
    // The kind byte plays no part: a drive id of the controller serves.
    ObjectId drive;
    kv_make_drive_id(0, 3, &drive);
    EXPECT_EQ(status == 0 ? 0 : -1, family->unlockController(drive));
    ASSERT_EQ(1u, kernel.log.size());
    EXPECT_EQ(0x107u, kernel.log[0].controlCode);
    EXPECT_EQ(std::vector<uint8_t>(12, 0), kernel.log[0].data);
    EXPECT_EQ(0, kernel.openNodes);
  }
}

// No controllers are needed, because the word count comes from the uname machine string. Among
// these four, the two names ending in 64 get 3 words.
TEST(NessaScatterGather, EntryWordsFollowTheMachineName) {
  struct Case {
    const char* machine;
    int words;
  } cases[] = {{"i686", 2}, {"x86_64", 3}, {"ppc64", 3}, {"armv7l", 2}};
  for (const Case& c : cases) {
    kvtest::RecordingKernel kernel({}, c.machine);
    kv::LinuxOsLayer layer(kernel);
    kv::NessaFamily family(&layer);
    EXPECT_EQ(c.words, family.sglEntryWords()) << c.machine;
  }
}

}  // namespace
