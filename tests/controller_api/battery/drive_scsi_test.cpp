// SCSI commands to a drive of the family-8 controller over the simulated
// lab, in both public forms: the data a command returns, the SCSI status
// and sense bytes of a command the drive refuses, and what the caller's
// buffers hold afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvapi/kvapi.h"
#include "newer_lab.h"

namespace {

using kvtest::lastError;

ObjectId driveId(uint8_t port) {
  ObjectId id;
  kv_make_drive_id(kvtest::kYelvaSlot, port, &id);
  return id;
}

std::string text(const uint8_t* bytes, std::size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

class DriveScsi : public kvtest::NewerLab {
protected:
  // One command to the drive on port 1 (serial SD8D0001, firmware SD1.04).
  int send(std::vector<uint8_t> cdb, uint8_t direction, int32_t dataLength, bool extended = false) {
    const int32_t length = static_cast<int32_t>(cdb.size());
    cdb.resize(16, 0);
    status = 0xEE;
    std::memset(sense, 0xEE, sizeof sense);
    std::memset(data, 0xEE, sizeof data);
    uint8_t* buffer = dataLength > 0 ? data : nullptr;
    return extended ? kv_send_drive_scsi_command_ex(driveId(1), 0, direction, cdb.data(), length, &status, sense,
                                                    senseSize, buffer, dataLength, 30)
                    : kv_send_drive_scsi_command(driveId(1), 0, direction, cdb.data(), length, &status, sense,
                                                 senseSize, buffer, dataLength, 30);
  }

  uint8_t status = 0;
  uint8_t sense[32] = {};
  int32_t senseSize = 32;
  uint8_t data[64] = {};
};

TEST_F(DriveScsi, CommandsTheDriveTakesReturnTheirDataWithStatusZeroAndNoSense) {
  for (bool extended : {false, true}) {
    ASSERT_EQ(send({0x12, 0, 0, 0, 36, 0}, 0x81, 36, extended), 0) << lastError().text;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(data[0], 0x00);  // a direct-access device
    EXPECT_EQ(text(data + 8, 8), "ATA     ");
    EXPECT_EQ(text(data + 16, 16), "SIM-DISK 2000GB ");
    EXPECT_EQ(text(data + 32, 4), "1.04");
    EXPECT_EQ(data[36], 0xEE) << "no more than the allocation length";
    EXPECT_EQ(sense[0], 0xEE) << "status 0 copies no sense";
  }

  // The unit serial number page.
  ASSERT_EQ(send({0x12, 0x01, 0x80, 0, 64, 0}, 0x81, 64), 0);
  EXPECT_EQ(data[1], 0x80);
  EXPECT_EQ(text(data + 4, data[3]), "SD8D0001");

  ASSERT_EQ(send({0x00, 0, 0, 0, 0, 0}, 0x80, 0), 0) << lastError().text;  // TEST UNIT READY
  EXPECT_EQ(status, 0);

  // REQUEST SENSE: nothing is pending.
  ASSERT_EQ(send({0x03, 0, 0, 0, 18, 0}, 0x81, 18), 0) << lastError().text;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(data[0], 0x70);
  EXPECT_EQ(data[2], 0x00);
  EXPECT_EQ(data[18], 0xEE);

  // READ CAPACITY(10): the last block and the block length, big-endian.
  ASSERT_EQ(send({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x81, 8, true), 0) << lastError().text;
  EXPECT_EQ((std::vector<uint8_t>(data, data + 8)), (std::vector<uint8_t>{0xE8, 0xE0, 0x88, 0xAF, 0, 0, 2, 0}));
}

TEST_F(DriveScsi, ACommandTheDriveRefusesGivesStatusTwoAndItsSenseBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> cdb;
    uint8_t asc;
  } cases[] = {
      {"MODE SENSE(6), which the drive does not take", {0x1A, 0, 0x3F, 0, 64, 0}, 0x20},
      {"INQUIRY of a page the drive does not have", {0x12, 0x01, 0x83, 0, 64, 0}, 0x24},
  };
  for (const Case& c : cases) {
    for (int32_t size : {32, 8}) {
      senseSize = size;
      EXPECT_EQ(send(c.cdb, 0x81, 64, true), -1) << c.what;
      EXPECT_EQ(status, 2) << c.what;  // CHECK CONDITION
      // Fixed-format sense: ILLEGAL REQUEST with the reason, 18 bytes at most.
      const std::size_t copied = size == 32 ? 18 : 8;
      EXPECT_EQ(sense[0], 0x70) << c.what;
      EXPECT_EQ(sense[2], 0x05) << c.what;
      EXPECT_EQ(sense[7], 10) << c.what;
      if (copied == 18) {
        EXPECT_EQ(sense[12], c.asc) << c.what;
      }
      EXPECT_NE(sense[copied - 1], 0xEE) << c.what << " size " << size;
      EXPECT_EQ(sense[copied], 0xEE) << c.what << " size " << size;
      EXPECT_EQ(data[0], 0xEE) << c.what << ": no data comes back";
      const ::ApiError e = lastError();
      EXPECT_EQ(e.flags, 0x20008u) << c.what;
      EXPECT_EQ(e.controllerCode, 0x02C2) << c.what;
      EXPECT_NE(std::string(e.text).find("Target returned valid sense data during a SCSI PASSTHROUGH"),
                std::string::npos)
          << e.text;
    }
  }
}

TEST_F(DriveScsi, CommandsReachTheFirmwareAsWrittenAndAPortWithoutADriveIsRefused) {
  ASSERT_EQ(send({0x12, 0, 0, 0, 36, 0}, 0x81, 36), 0);
  const auto log = requests("yelva");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].packet[128], 0xF1);
  EXPECT_EQ(log[0].packet[129], 0x45);  // 0x43 and a two-word scatter-gather entry
  EXPECT_EQ(log[0].packet[133], 0x30);
  EXPECT_EQ(log[0].outcome, "ok");

  // REQUEST SENSE is not on the extended form's list: refused before any request.
  kernel_.clearRequestLog();
  EXPECT_EQ(send({0x03, 0, 0, 0, 18, 0}, 0x81, 18, true), -1);
  EXPECT_EQ(lastError().apiCode, 123);
  EXPECT_TRUE(requests("yelva").empty());

  // No drive on port 9: the firmware refuses the request itself.
  uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
  uint8_t st = 0;
  uint8_t sn[18];
  EXPECT_EQ(kv_send_drive_scsi_command(driveId(9), 0, 0x80, cdb, 6, &st, sn, sizeof sn, nullptr, 0, 0), -1);
  EXPECT_EQ(lastError().controllerCode, 0x010E);
  EXPECT_EQ(st, 1);
}

}  // namespace
