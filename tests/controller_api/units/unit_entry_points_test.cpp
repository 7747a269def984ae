// Entry points of units, drives and ports with work of their own: the unit
// number, the port to drive id, the batch status read, the ATA allow-list
// and the ATA pass-through's bytes; and the action log lines of creation.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/action_log.h"
#include "units_lab.h"

namespace unittest {
namespace {

class UnitEntryPoints : public UnitLab {};

TEST_F(UnitEntryPoints, UnitNumberIsByteFourOfAUnitIdOnly) {
  uint8_t number = 99;
  ASSERT_EQ(0, kv_get_unit_number(unitId(kNessa, 5), &number));
  EXPECT_EQ(5, number);
  number = 99;
  // A drive id is refused with code 9, and the output keeps its 99.
  EXPECT_EQ(-1, kv_get_unit_number(driveId(kNessa, 5), &number));
  EXPECT_EQ(9, lastError().apiCode);
  EXPECT_EQ(99, number);
}

TEST_F(UnitEntryPoints, PortToDriveIdKeepsControllerAndPort) {
  ObjectId port;
  kv_make_port_id(2, 7, &port);
  ObjectId drive;
  ASSERT_EQ(0, kv_port_to_drive_id(port, &drive));
  // The drive id keeps controller 2 and port 7, sets byte 0 to 3 and fills the other five bytes
  // with 0xFF.
  const uint8_t expected[8] = {3, 2, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(expected, drive.bytes, 8));
  // A unit id is not a port id: code 11.
  EXPECT_EQ(-1, kv_port_to_drive_id(unitId(2, 0), &drive));
  EXPECT_EQ(11, lastError().apiCode);
}

TEST_F(UnitEntryPoints, DriveStatusBatchNeedsRoomForEveryListedDrive) {
  const ObjectIdList128 list = drives(kNessa, {0, 1, 7, 0xFF});
  uint8_t out[8];
  std::memset(out, 0xAA, sizeof out);
  // Room for 3 statuses with 4 listed drives fails with code 122. A null buffer fails too, and
  // neither sends a request.
  EXPECT_EQ(-1, kv_get_drive_status_batch(list, out, 3));
  EXPECT_EQ(122, lastError().apiCode);
  EXPECT_EQ(-1, kv_get_drive_status_batch(list, nullptr, 8));
  EXPECT_TRUE(requests("nessa").empty());
  // With room for exactly four, one read answers the whole list. Ports 0 and 1 read 0xFF, port 7
  // and the 0xFF entry read 0, and the fifth byte keeps its 0xAA.
  ASSERT_EQ(0, kv_get_drive_status_batch(list, out, 4));
  EXPECT_EQ(1u, requests("nessa").size());  // one read answers the whole list
  EXPECT_EQ(0xFF, out[0]);
  EXPECT_EQ(0xFF, out[1]);
  EXPECT_EQ(0, out[2]);
  EXPECT_EQ(0, out[3]);
  EXPECT_EQ(0xAA, out[4]);
}

TEST_F(UnitEntryPoints, AtaCommandsOffTheAllowListAreRefusedWithoutARequest) {
  struct Case {
    uint8_t command;
    uint16_t features;
    int32_t api;
  } cases[] = {{0xCA, 0, 83}, {0xB0, 0xD7, 84}, {0xB0, 0xE0, 84}, {0xB0, 0xD3, 84}, {0x30, 0, 83}};
  // Two refusal codes: 83 for a command off the list, and 84 for command 0xB0 with a feature value
  // the list does not allow.
  for (const Case& c : cases) {
    uint16_t features = c.features, count = 1, low = 0, mid = 0, high = 0;
    uint8_t device = 0, command = c.command;
    uint8_t data[512];
    EXPECT_EQ(-1, kv_send_ata_command(driveId(kNessa, 0), 0, &features, &count, &low, &mid, &high, &device, &command,
                                      data))
        << int(c.command);
    EXPECT_EQ(c.api, lastError().apiCode) << int(c.command);
  }
  // No case reached the controller.
  EXPECT_TRUE(requests("nessa").empty());
}

TEST_F(UnitEntryPoints, IdentifyDeviceTravelsAsAnAtaCommandWithData) {
  uint16_t features = 0, count = 1, low = 0, mid = 0, high = 0;
  uint8_t device = 0xA0, command = 0xEC;
  uint8_t data[512] = {};
  // Identify (0xEC) with data in and 155 as the last argument. Packet byte 5 then carries 0xF1,
  // whose high nibble 15 is 155 divided by ten, as in the time-out test below.
  ASSERT_EQ(0, kv_send_ata_command_ex(driveId(kNessa, 3), 1, &features, &count, &low, &mid, &high, &device,
                                      &command, data, 155));
  const auto sent = commands("nessa", 0xB1);
  ASSERT_EQ(1u, sent.size());
  const auto& p = sent[0].packet;
  const uint8_t expected[20] = {0xB1, 7, 0xFF, 3, 0, 0xF1, 13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC};
  // The 20 compared bytes start at offset 128 of the packet.
  EXPECT_EQ(0, std::memcmp(expected, p.data() + 128, sizeof expected));
  EXPECT_EQ(512u, sent[0].dataLength);
  // The call writes the drive's status register back into command.
  EXPECT_EQ(0x50, command);  // the status register as the drive left it
  // The model words of the identify data, two characters per word, high byte first.
  EXPECT_EQ('S', data[27 * 2 + 1]);
  EXPECT_EQ('I', data[27 * 2]);
}

TEST_F(UnitEntryPoints, PassThroughTimeOutCodes) {
  struct Case {
    int32_t seconds;
    uint8_t code;
  } cases[] = {{9, 0}, {10, 1}, {59, 5}, {155, 15}};
  // The code is the seconds divided by ten in whole numbers: 9 → 0, 10 → 1, 59 → 5, 155 → 15. It
  // lands in the high nibble of packet byte 133.
  for (const Case& c : cases) {
    uint16_t features = 0, count = 0, low = 0, mid = 0, high = 0;
    uint8_t device = 0, command = 0xE7;
    kernel_.clearRequestLog();
    // No data buffer and a count of 0, so the request carries no data.
    ASSERT_EQ(0, kv_ata_pass_through_ex(driveId(kNessa, 0), 0, 8, &features, &count, &low, &mid, &high, &device,
                                        &command, nullptr, c.seconds));
    const auto sent = commands("nessa", 0x11);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.code, sent[0].packet[133] >> 4) << c.seconds;
    EXPECT_EQ(5, sent[0].packet[129]);
    // Byte 134 carries the 8 passed as the third argument.
    EXPECT_EQ(8, sent[0].packet[134]);
    EXPECT_EQ(0u, sent[0].dataLength);
  }
}

TEST_F(UnitEntryPoints, ScsiCommandsAreCheckedAgainstTheAllowListBeforeAnyRequest) {
  struct Case {
    const char* what;
    std::vector<uint8_t> cdb;
    int32_t length;
    uint8_t direction;
    int32_t dataLength;
    int32_t api;
  } cases[] = {
      {"READ CAPACITY(16) with service action 0x11", {0x9E, 0x11}, 16, 0x81, 32, 123},
      {"WRITE(10)", {0x2A, 0}, 10, 0x82, 512, 123},
      {"a CDB of 257 bytes", {0x2A, 0}, 257, 0x81, 512, 122},
      {"data in without data", {0x12, 0}, 6, 0x81, 0, 122},
      {"direction 0x84", {0x00, 0}, 6, 0x84, 0, 122},
      {"a report command in a one-byte CDB", {0xA3, 0x05}, 1, 0x80, 0, 123},
  };
  uint8_t data[512];
  uint8_t sense[18];
  // Code 123 marks a command off the list. Code 122 marks bad arguments: a 257-byte CDB, data in
  // with no data length, or direction 0x84.
  for (const Case& c : cases) {
    std::vector<uint8_t> cdb = c.cdb;
    // Padded to 260 bytes so even the 257-byte length stays inside the buffer.
    cdb.resize(260, 0);
    uint8_t status = 0;
    EXPECT_EQ(-1, kv_send_drive_scsi_command_ex(driveId(kYelva, 0), 0, c.direction, cdb.data(), c.length, &status,
                                                sense, sizeof sense, data, c.dataLength, 0))
        << c.what;
    EXPECT_EQ(c.api, lastError().apiCode) << c.what;
  }
  // Every refusal happened before a request was sent.
  EXPECT_TRUE(requests("yelva").empty());
  // An allowed command reaches the family, which refuses it below family 8.
  uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t status = 0;
  EXPECT_EQ(-1, kv_send_drive_scsi_command_ex(driveId(kNessa, 0), 0, 0x81, inquiry, 6, &status, sense, sizeof sense,
                                              data, 36, 0));
  EXPECT_EQ(2, lastError().apiCode);
}

class UnitActionLog : public UnitLab {
protected:
  // The free drive on port 5 of the family-4 controller reports that it
  // cannot go into a unit yet (flag bit 0): a rescan takes it in.
  UnitActionLog() : UnitLab([](kvsim::Json& s) { labController(s, "nessa")["drives"][5]["flags"] = 1; }) {
    // mkdtemp fills in the XXXXXX in place and returns that buffer, so dir_ copies the name while
    // the array still exists.
    char dir[] = "/tmp/kv_unit_log_XXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/kv_mgmt.log";
  }
  // Removes the log file first, since rmdir only removes an empty directory.
  ~UnitActionLog() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    // Keeps the text between the first '[' and the last ']' of each line.
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find('[') + 1, l.rfind(']') - l.find('[') - 1));
    return out;
  }
  std::string dir_, path_;
};

TEST_F(UnitActionLog, CreationLinesNameTheDrivesTypeStripeAndOutcome) {
  // The last argument 1 turns logging on for this logger.
  kv::ActionLog log("CLI", path_.c_str(), 1);
  const ObjectIdList128 list = drives(kYelva, {1, 2, 3});
  ObjectId made;
  ASSERT_EQ(0, log.createUnitEx(&list, 5, 7, 0, &made, 0));
  const ObjectIdList128 none = drives(kYelva, {});
  // The plain createUnit line omits drives/subunit and ends "Failed", while the Ex form writes
  // drives/subunit and "FAILED". An empty list reports controller 255.
  EXPECT_EQ(-1, log.createUnit(&none, 5, 7, 1, &made));
  EXPECT_EQ(-1, log.createUnitEx(&none, 2, 0, 1, &made, 3));
  ASSERT_EQ(0, log.verifyUnit(unitId(kNessa, 0)));
  ASSERT_EQ(0, log.deleteUnit(unitId(kNessa, 1), 1));
  const auto got = lines();
  ASSERT_EQ(5u, got.size());
  EXPECT_EQ("Create Unit(controller=4 drives=1 2 3, type=RAID 5, stripe=64, drives/subunit=0, make os aware=no, "
            "unit created=1): SUCCESS",
            got[0]);
  EXPECT_EQ("Create Unit(controller=255 drives=, type=RAID 5, stripe=64, make os aware=yes): Failed", got[1]);
  // RAID 1 has no stripe, so it is written as n/a.
  EXPECT_EQ("Create Unit(controller=255 drives=, type=RAID 1, stripe=n/a, drives/subunit=3, make os aware=yes): FAILED",
            got[2]);
  EXPECT_EQ("Veify Unit(controller=2, unit=0): Success", got[3]);
  EXPECT_EQ("Delete Unit(controller=2, unit=1, make os aware=yes): Success", got[4]);
}

TEST_F(UnitActionLog, RescanLinesNameWhatWasFoundAndTheUnitListLineIsWrittenEvenWhenDisabled) {
  kv::ActionLog log("ZORIM2", path_.c_str(), 1);
  ObjectIdList128 units, found;
  ASSERT_EQ(0, log.rescanController(controller(kNessa), 1, &units, &found));
  // This logger has the flag 0: its unit list line is still written, but its flush line is not,
  // leaving three lines in all.
  kv::ActionLog quiet("ZORIM2", path_.c_str(), 0);
  ASSERT_EQ(0, quiet.logUnitList(controller(kNessa)));
  ASSERT_EQ(0, quiet.flushWriteCache(unitId(kNessa, 0)));
  const auto got = lines();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("Rescan Controller(controller=2, make os aware=yes): Success", got[0]);
  // The drive flagged on port 5 is reported as found.
  EXPECT_EQ("    Rescan found drive on port5", got[1]);
  EXPECT_EQ("Controller 2 Unit List: Unit0[RAID 5] Unit1[RAID 1]", got[2]);
}

TEST_F(UnitActionLog, MigrationTextCarriesDrivesPerSubunitOnlyForTwelveFifteenOrSixteenDriveRaid50) {
  kv::ActionLog log("CLI", path_.c_str(), 1);
  ObjectIdList128 twelve = drives(kNessa, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // Twelve drives, four per subunit: this line carries drives/subunit=4.
  log.startMigrateUnit(unitId(kNessa, 0), &twelve, 8, 7, 0, 4);
  ObjectIdList128 ten = drives(kNessa, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Ten drives: the line leaves out drives/subunit and puts a comma after the controller.
  log.startMigrateUnit(unitId(kNessa, 0), &ten, 8, 7, 1, 5);
  const auto got = lines();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("Start Migrate Unit(controller=2 unit=0, drives=0 1 2 3 4 5 6 7 8 9 10 11, type=RAID 50, stripe=64, "
            "drives/subunit=4, make os aware=no): Failed",
            got[0]);
  EXPECT_EQ("Start Migrate Unit(controller=2, unit=0, drives=0 1 2 3 4 5 6 7 8 9, type=RAID 50, stripe=64, make os "
            "aware=yes): Failed",
            got[1]);
}

}  // namespace
}  // namespace unittest
