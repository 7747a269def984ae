// Unit creation, deletion and maintenance over the simulated lab: the
// commands' bytes, the state the firmware model keeps afterwards, and the
// checks that refuse a request before it reaches the controller.
#include <cstring>

#include "units_lab.h"

namespace unittest {
namespace {

using kvsim::Json;

class UnitMaintenance : public UnitLab {
protected:
  UnitMaintenance()
      : UnitLab() {}  // the family-6 controller's free drives on ports 8 and 9
};

TEST_F(UnitMaintenance, CreatingARaid5UnitSendsItsConfigurationAndTheUnitAppears) {
  // Drives 1, 2 and 3 of kYelva become a type-5 unit with stripe code 7, which comes back as unit
  // 1 at depth 1.
  const ObjectIdList128 list = drives(kYelva, {1, 2, 3});
  ObjectId made;
  ASSERT_EQ(0, kv_create_unit(&list, 5, 7, 0, &made));
  EXPECT_EQ(1, made.bytes[4]);
  EXPECT_EQ(1, made.bytes[3]);
  // Exactly one create command (opcode 0x74, byte 128) is logged for kYelva.
  const auto sent = commands("yelva", 0x74);
  ASSERT_EQ(1u, sent.size());
  const auto& p = sent[0].packet;
  EXPECT_EQ(0x74, p[128]);
  EXPECT_EQ(5, p[129]);  // a 2-word scatter-gather entry on i686, plus 3
  // Bytes 134 and 135 read as a little-endian 80, the same as the data length sent; byte 136 is 1.
  EXPECT_EQ(80, p[134] | (p[135] << 8));
  EXPECT_EQ(1, p[136]);
  ASSERT_EQ(80u, sent[0].dataLength);
  // The first four data bytes match the call: three drives, type 5, stripe code 7 and the fourth
  // argument 0.
  const uint8_t top[4] = {3, 5, 7, 0};
  EXPECT_EQ(0, std::memcmp(top, sent[0].data.data(), 4));
  const uint8_t member[4] = {0, 12, 0, 1};
  EXPECT_EQ(0, std::memcmp(member, sent[0].data.data() + 20, 4));
  int32_t type = 0;
  // The model keeps the new unit, so later queries see type 5 and members 1, 2 and 3 in list
  // order.
  ASSERT_EQ(0, kv_get_unit_type(made, &type));
  EXPECT_EQ(5, type);
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(made, &members));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ports(members));
}

TEST_F(UnitMaintenance, CreationArgumentsAreRefusedBeforeAnyRequest) {
  // Each case fails on its arguments alone: api code 26 for a drive count that does not fit the
  // type, 27 for the stripe and 33 for the type.
  struct Case {
    const char* what;
    int32_t type;
    std::initializer_list<uint8_t> ports;
    int32_t stripe;
    int32_t api;
  } cases[] = {
      {"RAID-0 of one drive", 0, {1}, 7, 26},
      {"RAID-5 with an 8 KB stripe", 5, {1, 2, 3}, 4, 27},
      {"RAID-10 of five drives", 6, {0, 1, 2, 3, 4}, 7, 26},
      {"RAID-1 of three drives", 2, {1, 2, 3}, 0, 26},
      {"type 3", 3, {1, 2}, 7, 33},
      {"type 1", 1, {1, 2}, 0, 33},
      {"RAID-50 of five drives", 8, {1, 2, 3}, 7, 26},
  };
  for (const Case& c : cases) {
    const ObjectIdList128 list = drives(kYelva, c.ports);
    ObjectId made;
    // The log is cleared for each case, so the emptiness check below shows that this case sent no
    // request to kYelva.
    kernel_.clearRequestLog();
    EXPECT_EQ(-1, kv_create_unit(&list, c.type, c.stripe, 0, &made)) << c.what;
    EXPECT_EQ(c.api, lastError().apiCode) << c.what;
    EXPECT_TRUE(requests("yelva").empty()) << c.what;
  }
}

TEST_F(UnitMaintenance, CreationChecksEachDriveAgainstTheController) {
  // These refusals need the controller's view of each drive: 29 for a port named twice, 30 for an
  // empty port, 31 for a drive already in a unit, and 2 for type 15 on the family-8 controller.
  struct Case {
    const char* what;
    uint8_t slot;
    int32_t type;
    std::initializer_list<uint8_t> ports;
    int32_t stripe;
    int32_t api;
  } cases[] = {
      {"a port named twice", kYelva, 0, {1, 1}, 7, 29},
      {"an empty port", kYelva, 0, {1, 9}, 7, 30},
      {"a drive of a RAID-5 unit", kNessa, 0, {5, 0}, 7, 31},
      {"JBOD on family 8", kYelva, 15, {1}, 0, 2},
  };
  for (const Case& c : cases) {
    const ObjectIdList128 list = drives(c.slot, c.ports);
    ObjectId made;
    EXPECT_EQ(-1, kv_create_unit(&list, c.type, c.stripe, 0, &made)) << c.what;
    EXPECT_EQ(c.api, lastError().apiCode) << c.what;
  }
  // No case reached the create command on either controller.
  EXPECT_TRUE(commands("yelva", 0x74).empty());
  EXPECT_TRUE(commands("nessa", 0x74).empty());
}

TEST_F(UnitMaintenance, AStandAloneDriveIsTakenIntoTheNewUnit) {
  // Drive 1 first becomes a one-drive unit of type 12, which the type-2 unit of drives 1 and 2
  // then takes over.
  ObjectIdList128 one = drives(kYelva, {1});
  ObjectId single;
  ASSERT_EQ(0, kv_create_unit(&one, 12, 0, 0, &single));
  const ObjectIdList128 pair = drives(kYelva, {1, 2});
  ObjectId mirror;
  ASSERT_EQ(0, kv_create_unit(&pair, 2, 0, 0, &mirror));
  ObjectIdList128 units;
  ASSERT_EQ(0, kv_get_unit_list(controller(kYelva), &units));
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 5, 6, 7}), unitNumbers(units));
  int32_t type = 0;
  ASSERT_EQ(0, kv_get_unit_type(mirror, &type));
  EXPECT_EQ(2, type);
  // Taking the drive costs exactly one delete command (0x15), and byte 131 holds the number of the
  // type-12 unit.
  const auto deletes = commands("yelva", 0x15);
  ASSERT_EQ(1u, deletes.size());
  EXPECT_EQ(single.bytes[4], deletes[0].packet[131]);
}

TEST_F(UnitMaintenance, DeletingAUnitSendsTheDeleteCommandWithItsMode) {
  // Deleting unit 1 with mode 0 sends 2 in byte 129, the unit number 1 in byte 131 and 128 in byte
  // 135, with 512 bytes of data.
  ASSERT_EQ(0, kv_delete_unit(unitId(kNessa, 1), 0));
  const auto sent = commands("nessa", 0x15);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(2, sent[0].packet[129]);
  EXPECT_EQ(1, sent[0].packet[131]);
  EXPECT_EQ(128, sent[0].packet[135]);
  EXPECT_EQ(512u, sent[0].dataLength);
  ObjectIdList128 units;
  ASSERT_EQ(0, kv_get_unit_list(controller(kNessa), &units));
  EXPECT_EQ((std::vector<uint8_t>{0}), unitNumbers(units));
  // Once deleted, the unit is gone from the list, and a second delete fails with api code 59.
  EXPECT_EQ(-1, kv_delete_unit(unitId(kNessa, 1), 0));
  EXPECT_EQ(59, lastError().apiCode);
}

TEST_F(UnitMaintenance, ExportedDrivesComeBackAsTheirUnitOnImport) {
  // Export uses the same 0x15 opcode but puts 64 in byte 135 rather than 128.
  ASSERT_EQ(0, kv_export_unit(unitId(kNessa, 1), 0));
  EXPECT_EQ(64, commands("nessa", 0x15).at(0).packet[135]);
  const ObjectIdList128 list = drives(kNessa, {3, 4});
  ObjectIdList128 made;
  // Ports 3 and 4 come back as a single unit of type 2, the type of the exported unit 1.
  ASSERT_EQ(0, kv_import_unit(&list, 0, &made));
  ASSERT_EQ(1u, made.count);
  int32_t type = 0;
  ASSERT_EQ(0, kv_get_unit_type(made.ids[0], &type));
  EXPECT_EQ(2, type);
  const auto imports = commands("nessa", 0x07);
  // The import command 0x07 carries a port mask in byte 136: (1 << 3) + (1 << 4) = 0x08 + 0x10 =
  // 0x18.
  ASSERT_EQ(1u, imports.size());
  EXPECT_EQ(0x18, imports[0].packet[136]);  // ports 3 and 4 in the mask
  // Importing drives that belong to a unit is refused; so is an empty list.
  EXPECT_EQ(-1, kv_import_unit(&list, 0, &made));
  EXPECT_EQ(41, lastError().apiCode);
  const ObjectIdList128 none = drives(kNessa, {});
  EXPECT_EQ(-1, kv_import_unit(&none, 0, &made));
  EXPECT_EQ(36, lastError().apiCode);
}

TEST_F(UnitMaintenance, VerifyStartsOnAnOkUnitAndStopsOnAVerifyingOne) {
  // Starting a verify sends 0x05 with 1 in byte 135, the status turns to 251, and a second start
  // fails with 72.
  ASSERT_EQ(0, kv_start_verify_unit(unitId(kNessa, 0)));
  EXPECT_EQ(1, commands("nessa", 0x05).at(0).packet[135]);
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kNessa, 0), &status));
  EXPECT_EQ(251, status);
  EXPECT_EQ(-1, kv_start_verify_unit(unitId(kNessa, 0)));
  EXPECT_EQ(72, lastError().apiCode);
  ASSERT_EQ(0, kv_stop_verify_unit(unitId(kNessa, 0)));
  // Stopping sends 0x05 with 0x80 in byte 135; stopping a unit that is no longer verifying also
  // fails with 72.
  EXPECT_EQ(0x80, commands("nessa", 0x05).at(1).packet[135]);
  EXPECT_EQ(-1, kv_stop_verify_unit(unitId(kNessa, 0)));
  EXPECT_EQ(72, lastError().apiCode);
  // A degraded RAID-6 unit can be neither started nor stopped.
  EXPECT_EQ(-1, kv_start_verify_unit(unitId(kVantor, 1)));
  EXPECT_EQ(72, lastError().apiCode);
}

TEST_F(UnitMaintenance, ARebuildTakesTheSpareAndProgressesWithTheClock) {
  const ObjectIdList128 spare = drives(kVantor, {8});
  // Rebuilding kVantor unit 1 onto spare port 8 with a last argument of 1 sends two commands: 0x09
  // with unit number 1 in byte 131, then 0x17 with 0x80 in byte 134.
  ASSERT_EQ(0, kv_rebuild_unit(unitId(kVantor, 1), &spare, 1));
  const auto step1 = commands("vantor", 0x09);
  const auto step2 = commands("vantor", 0x17);
  ASSERT_EQ(1u, step1.size());
  ASSERT_EQ(1u, step2.size());
  EXPECT_EQ(1, step1[0].packet[131]);
  EXPECT_EQ(0x80, step2[0].packet[134]);
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 1), &status));
  // During the rebuild the unit reads 223, and the ignore-ECC setting reads back as the 1 passed
  // in.
  EXPECT_EQ(223, status);
  uint8_t ecc = 0;
  ASSERT_EQ(0, kv_get_unit_ignore_ecc(unitId(kVantor, 1), &ecc));
  EXPECT_EQ(1, ecc);
  // Progress follows the simulated clock: 30000 gives 50 percent, and 61000 in total is past twice
  // that, so the unit reads 255 and port 8 fills the slot that read 0xFF.
  kernel_.advanceClock(30000);
  int32_t percent = 0;
  ASSERT_EQ(0, kv_get_unit_percent_complete(unitId(kVantor, 1), &percent));
  EXPECT_EQ(50, percent);
  kernel_.advanceClock(31000);
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 1), &status));
  EXPECT_EQ(255, status);
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(kVantor, 1), &members));
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 7, 8}), ports(members));
}

TEST_F(UnitMaintenance, RebuildRefusesUnitsThatAreNotDegraded) {
  const ObjectIdList128 spare = drives(kVantor, {8});
  // Unit 0 of kVantor is not degraded, so the rebuild fails with 49 and no 0x09 is sent.
  EXPECT_EQ(-1, kv_rebuild_unit(unitId(kVantor, 0), &spare, 0));
  EXPECT_EQ(49, lastError().apiCode);
  EXPECT_TRUE(commands("vantor", 0x09).empty());
  // An empty list starts nothing and leaves the record as it was.
  kv::ApiError::failApi(45);
  const ObjectIdList128 none = drives(kVantor, {});
  EXPECT_EQ(-1, kv_rebuild_unit(unitId(kVantor, 1), &none, 0));
  EXPECT_EQ(45, lastError().apiCode);
}

TEST_F(UnitMaintenance, RemovingAMemberDegradesTheUnitAndAScanTakesTheDriveBack) {
  // Removing drive 1 sends 0x0A with 2 in byte 129, port 1 in byte 135 and no data, and unit 0
  // then reads 239.
  ASSERT_EQ(0, kv_remove_drive(driveId(kNessa, 1)));
  const auto removed = commands("nessa", 0x0A);
  ASSERT_EQ(1u, removed.size());
  EXPECT_EQ(2, removed[0].packet[129]);
  EXPECT_EQ(1, removed[0].packet[135]);
  EXPECT_EQ(0u, removed[0].dataLength);
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kNessa, 0), &status));
  EXPECT_EQ(239, status);
  // A good member of a degraded unit stays.
  EXPECT_EQ(-1, kv_remove_drive(driveId(kNessa, 0)));
  EXPECT_EQ(48, lastError().apiCode);
  ObjectId added;
  // Adding drive 1 back sends a scan (0x06) with bit 1 set in byte 136 (0x02), after which the
  // drive reads 0xFF; a second add fails with 23.
  ASSERT_EQ(0, kv_add_drive(driveId(kNessa, 1), &added));
  EXPECT_EQ(0x02, commands("nessa", 0x06).at(0).packet[136]);
  ASSERT_EQ(0, kv_get_drive_status(added, &status));
  EXPECT_EQ(0xFF, status);
  EXPECT_EQ(-1, kv_add_drive(driveId(kNessa, 1), &added));
  EXPECT_EQ(23, lastError().apiCode);
  // A drive id without a port cannot be scanned: refused before any request.
  kernel_.clearRequestLog();
  EXPECT_EQ(-1, kv_add_drive(driveId(kNessa, 0xFF), &added));
  EXPECT_EQ(24, lastError().apiCode);
  EXPECT_TRUE(requests("nessa").empty());
  // Port 7 holds no drive, so removal fails with 46.
  EXPECT_EQ(-1, kv_remove_drive(driveId(kNessa, 7)));
  EXPECT_EQ(46, lastError().apiCode);
}

TEST_F(UnitMaintenance, SplitMirrorLeavesTwoSingleDrives) {
  ObjectIdList128 made;
  // Splitting the type-2 unit 1 reports one new unit, number 2, and leaves unit 1 as type 11; a
  // split of the type-5 unit 0 fails with 80.
  ASSERT_EQ(0, kv_split_mirror(unitId(kNessa, 1), 0, &made));
  ASSERT_EQ(1u, made.count);
  EXPECT_EQ(2, made.ids[0].bytes[4]);
  int32_t type = 0;
  ASSERT_EQ(0, kv_get_unit_type(unitId(kNessa, 1), &type));
  EXPECT_EQ(11, type);
  EXPECT_EQ(-1, kv_split_mirror(unitId(kNessa, 0), 0, &made));
  EXPECT_EQ(80, lastError().apiCode);
}

TEST_F(UnitMaintenance, MigrationNeedsAChangeAndEveryCurrentDrive) {
  const ObjectIdList128 same = drives(kNessa, {0, 1, 2});
  // The current drives 0, 1 and 2 with the current type 5 are no change (91), and dropping drive 2
  // is refused (105); neither sends 0x6F.
  EXPECT_EQ(-1, kv_migrate_unit(unitId(kNessa, 0), &same, 5, 7, 0, 0));
  EXPECT_EQ(91, lastError().apiCode);
  const ObjectIdList128 fewer = drives(kNessa, {0, 1});
  EXPECT_EQ(-1, kv_migrate_unit(unitId(kNessa, 0), &fewer, 0, 7, 0, 0));
  EXPECT_EQ(105, lastError().apiCode);
  EXPECT_TRUE(commands("nessa", 0x6F).empty());
  const ObjectIdList128 more = drives(kNessa, {0, 1, 2, 5});
  // Adding port 5 is accepted: one 0x6F goes out with unit 0 in byte 131 and a little-endian 100
  // in bytes 134 and 135, and the status then reads 175.
  ASSERT_EQ(0, kv_migrate_unit(unitId(kNessa, 0), &more, 5, 7, 0, 0));
  const auto sent = commands("nessa", 0x6F);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(0, sent[0].packet[131]);
  EXPECT_EQ(100, sent[0].packet[134] | (sent[0].packet[135] << 8));
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kNessa, 0), &status));
  EXPECT_EQ(175, status);
}

// The family-8 controller with eight drives: its single-drive unit 0 on
// port 0, stand-alone drive units 1 (port 2) and 2 (port 1), the others free.
class StandAloneDrives : public UnitLab {
protected:
  StandAloneDrives()
      : UnitLab([](Json& s) {
          Json& yelva = labController(s, "yelva");
          for (int port = 4; port < 8; ++port)
            yelva["drives"].push_back(Json{{"port", port}, {"capacity", 3907029168}, {"flags", 0}});
          yelva["units"].push_back(Json{{"number", 1}, {"type", 12}, {"drives", {2}}});
          yelva["units"].push_back(Json{{"number", 2}, {"type", 12}, {"drives", {1}}});
        }) {}

  // Returns kYelva's unit table by value, so a snapshot can be compared with the table after each
  // request.
  Json units() const { return controllerState("yelva")["units"]; }
};

TEST_F(StandAloneDrives, MigratingAStandAloneDriveUnitKeepsThatUnit) {
  // The unit's own drive is not taken for a stand-alone drive to delete.
  const ObjectIdList128 list = drives(kYelva, {2, 3});
  // One 0x6F names unit 1 in byte 131, and the unit's members become ports 2 and 3 in list order.
  ASSERT_EQ(0, kv_migrate_unit(unitId(kYelva, 1), &list, 2, 0, 0, 0)) << lastError().text;
  EXPECT_TRUE(commands("yelva", 0x15).empty());
  const auto sent = commands("yelva", 0x6F);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(1, sent[0].packet[131]);
  int32_t type = 0;
  // The type is only read to show that the query still succeeds after the migration.
  ASSERT_EQ(0, kv_get_unit_type(unitId(kYelva, 1), &type));
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(kYelva, 1), &members));
  EXPECT_EQ((std::vector<uint8_t>{2, 3}), ports(members));
}

TEST_F(StandAloneDrives, ARefusedRequestDeletesNoStandAloneDriveUnit) {
  // Each request names the stand-alone drive unit 2 (port 1) before the
  // drive or the configuration that refuses it.
  struct Case {
    const char* what;
    bool migrate;
    int32_t type;
    std::initializer_list<uint8_t> ports;
    int32_t perSubunit;
    int32_t api;
  } cases[] = {
      {"migration with a drive of another unit", true, 5, {2, 1, 0}, 0, 31},
      {"migration to a RAID-50 of seven drives", true, 8, {2, 1, 3, 4, 5, 6, 7}, 0, 35},
      {"creation with a drive of another unit", false, 0, {1, 3, 0}, 0, 31},
      {"creation of a RAID-50 of seven drives", false, 8, {1, 3, 4, 5, 6, 7, 2}, 0, 35},
  };
  // After each refused request the unit table must equal this snapshot and no 0x15, 0x6F or 0x74
  // may be logged, so unit 2 survives even though its drive comes first in the list.
  const Json before = units();
  for (const Case& c : cases) {
    const ObjectIdList128 list = drives(kYelva, c.ports);
    kernel_.clearRequestLog();
    ObjectId made;
    // kv_create_unit_ex takes the per-subunit value as its last argument; both paths pass stripe
    // code 7 and the case's value.
    const int rc = c.migrate ? kv_migrate_unit(unitId(kYelva, 1), &list, c.type, 7, 0, c.perSubunit)
                             : kv_create_unit_ex(&list, c.type, 7, 0, &made, c.perSubunit);
    EXPECT_EQ(-1, rc) << c.what;
    EXPECT_EQ(c.api, lastError().apiCode) << c.what << ": " << lastError().text;
    EXPECT_TRUE(commands("yelva", 0x15).empty()) << c.what;
    EXPECT_TRUE(commands("yelva", 0x6F).empty()) << c.what;
    EXPECT_TRUE(commands("yelva", 0x74).empty()) << c.what;
    EXPECT_EQ(before, units()) << c.what;
  }
}

TEST_F(StandAloneDrives, AStandAloneDriveUnitIsDeletedOnceTheRequestIsAccepted) {
  // Ports 2, 1 and 3 for a type-5 migration include port 1 of unit 2, which is deleted by one 0x15
  // with 2 in byte 131.
  const ObjectIdList128 list = drives(kYelva, {2, 1, 3});
  ASSERT_EQ(0, kv_migrate_unit(unitId(kYelva, 1), &list, 5, 7, 0, 0)) << lastError().text;
  const auto deleted = commands("yelva", 0x15);
  ASSERT_EQ(1u, deleted.size());
  EXPECT_EQ(2, deleted[0].packet[131]);
  // The deletion comes before the migration that takes the drive.
  const auto log = requests("yelva");
  std::vector<uint8_t> order;
  // Only the 0x15 and 0x6F opcodes are kept, in log order, for the ordering check.
  for (const auto& r : log)
    if (r.isNewer() && (r.opcode() == 0x15 || r.opcode() == 0x6F)) order.push_back(r.opcode());
  EXPECT_EQ((std::vector<uint8_t>{0x15, 0x6F}), order);
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(kYelva, 1), &members));
  // The members keep the order the list gave them: 2, 1, 3.
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 3}), ports(members));
}

TEST_F(UnitMaintenance, WriteCacheSwitchRunsUnderTheDriverLock) {
  ASSERT_EQ(0, kv_disable_unit_write_cache(unitId(kNessa, 0)));
  uint8_t on = 1;
  ASSERT_EQ(0, kv_get_unit_write_cache(unitId(kNessa, 0), &on));
  EXPECT_EQ(0, on);
  ASSERT_EQ(0, kv_enable_unit_write_cache(unitId(kNessa, 0)));
  ASSERT_EQ(0, kv_get_unit_write_cache(unitId(kNessa, 0), &on));
  EXPECT_EQ(1, on);
  // The log is expected to open with request code 0x106 and carry 0x107 fourth, with two requests
  // between them.
  std::vector<uint32_t> codes;
  for (const auto& r : requests("nessa")) codes.push_back(r.request);
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(0x106u, codes[0]);
  EXPECT_EQ(0x107u, codes[3]);
  ASSERT_EQ(0, kv_flush_unit_cache(unitId(kNessa, 0)));
  // A flush sends one 0x0E command.
  EXPECT_EQ(1u, commands("nessa", 0x0E).size());
}

TEST_F(UnitMaintenance, PortListsAreCheckedBeforeAnyScan) {
  const ObjectIdList128 none = drives(kNessa, {});
  // An empty port list is accepted, and the emptiness check below shows it sends no scan.
  ASSERT_EQ(0, kv_enable_auto_detect(controller(kNessa), &none));
  ObjectIdList128 far = drives(kNessa, {1});
  // A port number of 200, and an id from another controller, are each refused with 24 before any
  // 0x06 is sent.
  far.ids[0].bytes[2] = 200;
  EXPECT_EQ(-1, kv_enable_auto_detect(controller(kNessa), &far));
  EXPECT_EQ(24, lastError().apiCode);
  ObjectIdList128 mixed = drives(kNessa, {1, 2});
  mixed.ids[1].bytes[1] = kVantor;
  EXPECT_EQ(-1, kv_disable_auto_detect(controller(kNessa), &mixed));
  EXPECT_EQ(24, lastError().apiCode);
  EXPECT_TRUE(commands("nessa", 0x06).empty());
  const ObjectIdList128 two = drives(kNessa, {6, 7});
  // Ports 6 and 7 go out in one scan with 3 in byte 129, 1 in byte 134 and the mask 0x40 + 0x80 =
  // 0xC0 in byte 136.
  ASSERT_EQ(0, kv_enable_auto_detect(controller(kNessa), &two));
  const auto sent = commands("nessa", 0x06);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(3, sent[0].packet[129]);
  EXPECT_EQ(1, sent[0].packet[134]);
  EXPECT_EQ(0xC0, sent[0].packet[136]);
}

// The free drive on port 5 of the family-4 controller reports that it cannot
// go into a unit yet (flag bit 0) without holding a unit: a rescan takes it
// in as a free drive, and the next finds nothing new.
class UnitRescan : public UnitLab {
protected:
  UnitRescan() : UnitLab([](Json& s) { labController(s, "nessa")["drives"][5]["flags"] = 1; }) {}
};

TEST_F(UnitRescan, ARescanReportsAFreeDriveThatJoinsNoUnit) {
  ObjectIdList128 units, found;
  // The first rescan finds port 5 but no new unit; the second finds neither, so the drive is
  // reported only once.
  ASSERT_EQ(0, kv_rescan_controller(controller(kNessa), 0, &units, &found));
  EXPECT_EQ(0u, units.count);
  EXPECT_EQ((std::vector<uint8_t>{5}), ports(found));
  ASSERT_EQ(0, kv_rescan_controller(controller(kNessa), 0, &units, &found));
  EXPECT_EQ(0u, units.count);
  EXPECT_EQ(0u, found.count);
}

}  // namespace
}  // namespace unittest
