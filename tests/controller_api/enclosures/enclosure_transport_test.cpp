// The literal bytes of the SCSI pass-through command (firmware opcode 0x10)
// for each kind of target, and the refusals of the enclosure command, over
// a scripted kernel that records every request.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "recording_kernel.h"

namespace {

// Copies the listed bytes into the id from byte 0 in order; each call here lists all eight.
ObjectId idOf(std::initializer_list<uint8_t> bytes) {
  ObjectId id;
  std::size_t i = 0;
  for (uint8_t b : bytes) id.bytes[i++] = b;
  return id;
}

::ApiError lastError() {
  ::ApiError e;
  // Reads the record of the last failure the API set.
  kv_get_last_error(&e);
  return e;
}

class PassThrough : public ::testing::Test {
protected:
  // The kernel is built with one entry, the layer over it and the family over the layer; clearing
  // the log last keeps requests made during construction out of sent().
  PassThrough() : kernel({{'a', 0}}) {
    layer = std::make_unique<kv::LinuxOsLayer>(kernel);
    family = std::make_unique<kv::NessaFamily>(layer.get());
    kernel.log.clear();
  }
  // The pass-through requests sent since the fixture was built.
  std::vector<kvtest::Request> sent() const {
    std::vector<kvtest::Request> out;
    for (const auto& r : kernel.log)
      if (r.controlCode == 0x108 && r.packet[128] == 0x10) out.push_back(r);
    return out;
  }
  static std::vector<uint8_t> bytes(const kvtest::Request& r, std::size_t from, std::size_t to) {
    return {r.packet.begin() + static_cast<std::ptrdiff_t>(from), r.packet.begin() + static_cast<std::ptrdiff_t>(to)};
  }

  kvtest::RecordingKernel kernel;
  std::unique_ptr<kv::LinuxOsLayer> layer;
  std::unique_ptr<kv::NessaFamily> family;
};

TEST_F(PassThrough, SesDiagnosticPageCarriesTheLunInTheWordAndTheCdb) {
  kernel.responder = [](const kvtest::Request&, uint8_t* data) {
    // Byte 0 of the reply names page 2, the page asked for; a different page makes
    // receiveDiagnostic fail, as DiagnosticReplyOfAnotherPageIsAReturnDataError shows.
    data[0] = 2;
    return kvtest::Reply{};
  };
  // Enclosure 2 (byte 4 = 66), sub-enclosure 3, SES.
  const ObjectId id = idOf({4, 0, 0xFF, 0xFF, 66, 3, 1, 1});
  std::vector<uint8_t> page(2048, 0xEE);
  ASSERT_EQ(family->receiveDiagnostic(id, 2, page.data(), 2048), 0);
  ASSERT_EQ(sent().size(), 1u);
  const kvtest::Request r = sent()[0];
  EXPECT_EQ(r.dataLength, 2048u);
  EXPECT_EQ(bytes(r, 124, 136), (std::vector<uint8_t>{0x80, 0, 0, 0, 0x10, 66, 0x00, 0x30, 0, 0x10, 0, 0}));
  // The CDB is RECEIVE DIAGNOSTIC RESULTS: byte 1 0x61 is LUN 3 in bits 5-7 (0x60) with the
  // page-code-valid bit, byte 2 is page 2, and bytes 3-4 give the allocation length 0x0800, which
  // is 2048.
  EXPECT_EQ(bytes(r, 136, 152),
            (std::vector<uint8_t>{0x1C, 0x61, 0x02, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The rest of the reply area and the packet tail go out as zeros.
  for (std::size_t i : {0u, 22u, 123u, 152u, 1023u}) EXPECT_EQ(r.packet[i], 0) << i;
  // The whole 2048-byte buffer was cleared before the command.
  EXPECT_EQ(std::count(r.data.begin(), r.data.end(), 0), 2048);
}

TEST_F(PassThrough, SafteReadBufferAddressesTheEnclosureThroughTarget64) {
  // Enclosure 3 (byte 4 = 67), SAF-TE.
  const ObjectId id = idOf({4, 0, 0xFF, 0xFF, 67, 0xFF, 1, 0});
  std::vector<uint8_t> buffer(2048, 0);
  ASSERT_EQ(family->readBuffer(id, 4, buffer.data(), 2048), 0);
  const kvtest::Request r = sent().at(0);
  EXPECT_EQ(bytes(r, 128, 136), (std::vector<uint8_t>{0x10, 0x40, 0x00, 0x30, 0, 0x10, 0, 0}));
  // READ BUFFER with buffer id 4 in byte 2 and allocation length 0x000800 (2048) in bytes 6-8;
  // byte 129 of the word is 0x40, target 64, not the 67 of the id.
  EXPECT_EQ(bytes(r, 136, 146), (std::vector<uint8_t>{0x3C, 0x61, 0x04, 0, 0, 0, 0, 0x08, 0x00, 0}));
}

TEST_F(PassThrough, UnitTargetTakesTheLunInBothWordsAndLeavesTheCdbLunField) {
  const ObjectId unit = idOf({2, 0, 0xFF, 0xFF, 5, 0xFF, 0xFF, 0xFF});
  uint8_t cdb[16] = {0x12, 0x00, 0x00, 0x00, 0x24};
  uint8_t data[36] = {};
  ASSERT_EQ(family->sendScsiCommand(unit, cdb, data, sizeof data, 2), 0);
  const kvtest::Request r = sent().at(0);
  // Target 5 from byte 4 of the unit id sits in byte 129 and LUN 2 in bytes 130 and 134; INQUIRY
  // byte 1 goes out as 0 and the caller's CDB is left unchanged.
  EXPECT_EQ(bytes(r, 128, 136), (std::vector<uint8_t>{0x10, 5, 2, 0, 0, 0x10, 2, 0}));
  EXPECT_EQ(r.packet[137], 0x00);
  EXPECT_EQ(cdb[1], 0x00);
}

TEST_F(PassThrough, EnclosureCommandRefusesCdbLengthsOutsideOneToSixteen) {
  const ObjectId id = idOf({4, 0, 0xFF, 0xFF, 64, 0, 1, 1});
  const uint8_t cdb[17] = {0x1C, 0x01, 0x02};
  uint8_t status = 0xAA;
  uint8_t data[8] = {};
  for (int32_t length : {0, 17, -1}) {
    EXPECT_EQ(family->sendEnclosureScsiCommand(id, cdb, length, &status, nullptr, 0, data, 8, 0, 0), -1) << length;
    EXPECT_EQ(lastError().apiCode, 122) << length;
  }
  // A null data buffer with a data length of 8 is refused with 122 as well, and none of these
  // refusals sends a request.
  EXPECT_EQ(family->sendEnclosureScsiCommand(id, cdb, 6, &status, nullptr, 0, nullptr, 8, 0, 0), -1);
  EXPECT_EQ(lastError().apiCode, 122);
  EXPECT_TRUE(sent().empty());
}

TEST_F(PassThrough, EnclosureCommandSendsNoSesLunAndCopiesAtMost128SenseBytes) {
  kernel.responder = [](const kvtest::Request&, uint8_t*) {
    kvtest::Reply reply;
    reply.commandStatus = 2;
    reply.controllerCode = 0x0F00;
    return reply;
  };
  const ObjectId id = idOf({4, 0, 0xFF, 0xFF, 65, 2, 1, 1});
  const uint8_t cdb[6] = {0x1C, 0x41, 0x02, 0x00, 0x40, 0x00};
  uint8_t status = 0;
  std::vector<uint8_t> sense(200, 0xAA);
  uint8_t data[64] = {};
  EXPECT_EQ(family->sendEnclosureScsiCommand(id, cdb, 6, &status, sense.data(), 200, data, 64, 0, 0), -1);
  const kvtest::Request r = sent().at(0);
  // Sub-enclosure 2 in byte 5 of the id does not reach the word: byte 130 is 0, unlike the unit
  // target.
  EXPECT_EQ(bytes(r, 128, 136), (std::vector<uint8_t>{0x10, 65, 0, 0, 0, 0x10, 0, 0}));
  // The CDB goes out as given, its length's bytes only.
  EXPECT_EQ(bytes(r, 136, 144), (std::vector<uint8_t>{0x1C, 0x41, 0x02, 0x00, 0x40, 0x00, 0, 0}));
  // Status 2 is copied out even though the call returns -1.
  EXPECT_EQ(status, 2);
  // The reply area (bytes 0-127) is copied; byte 124 holds the 0x80 sent.
  EXPECT_EQ(sense[124], 0x80);
  EXPECT_EQ(sense[22], 0x00);
  // Controller code 0x0F00 shows in bytes 22-23 low byte first; copying stops at 128 bytes, so
  // bytes 128 and 199 of the 200-byte buffer keep 0xAA.
  EXPECT_EQ(sense[23], 0x0F);
  EXPECT_EQ(sense[128], 0xAA);
  EXPECT_EQ(sense[199], 0xAA);
}

TEST_F(PassThrough, DiagnosticReplyOfAnotherPageIsAReturnDataError) {
  kernel.responder = [](const kvtest::Request&, uint8_t* data) {
    data[0] = 5;
    return kvtest::Reply{};
  };
  const ObjectId id = idOf({4, 0, 0xFF, 0xFF, 64, 0, 1, 1});
  std::vector<uint8_t> page(2048, 0);
  EXPECT_EQ(family->receiveDiagnostic(id, 2, page.data(), 2048), -1);
  EXPECT_EQ(lastError().apiCode, 126);
}

TEST_F(PassThrough, SerialNumberAsksPageZeroThenPage80AndCopiesAtMost128Bytes) {
  kernel.responder = [](const kvtest::Request& r, uint8_t* data) {
    // Only the page 0x80 request gets data, 200 letters; the page 0 reply stays all zero, yet the
    // second request still goes out.
    if (r.packet[136] == 0x12 && r.packet[138] == 0x80) {
      data[1] = 0x80;
      data[3] = 200;
      for (int i = 0; i < 200; ++i) data[4 + i] = static_cast<uint8_t>('A' + i % 26);
    }
    return kvtest::Reply{};
  };
  const ObjectId id = idOf({4, 0, 0xFF, 0xFF, 64, 0, 1, 1});
  std::vector<char> serial(160, '#');
  ASSERT_EQ(family->getEnclosureSerial(id, serial.data()), 0);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(bytes(sent()[0], 136, 141), (std::vector<uint8_t>{0x12, 0x01, 0x00, 0x00, 0xFF}));
  // INQUIRY with EVPD set: page 0 with allocation length 0xFF, then page 0x80 with 0x0200, which
  // is 512.
  EXPECT_EQ(bytes(sent()[1], 136, 141), (std::vector<uint8_t>{0x12, 0x01, 0x80, 0x02, 0x00}));
  EXPECT_EQ(serial[0], 'A');
  // Byte 127 is the last one copied: 'A' + 127 % 26 = 'A' + 23 = 'X'; byte 128 keeps its '#'.
  EXPECT_EQ(serial[127], static_cast<char>('A' + 127 % 26));
  EXPECT_EQ(serial[128], '#');
}

}  // namespace
