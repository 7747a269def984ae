// Unit and drive information read from the simulated lab: lists, types,
// statuses derived from the unit tree, percentages, capacities and the drive
// table's texts.
#include <cstring>

#include "units_lab.h"

namespace unittest {
namespace {

using kvsim::Json;

class UnitInformation : public UnitLab {};

TEST_F(UnitInformation, UnitListNamesEachUnitOfTheControllerAtDepthOne) {
  ObjectIdList128 list;
  ASSERT_EQ(0, kv_get_unit_list(controller(kNessa), &list));
  ASSERT_EQ(2u, list.count);
  // Byte 0 is 2 for a unit id, byte 1 the controller slot, byte 3 the depth and byte 4 the unit
  // number, with 0xFF in fields that do not apply; entry 1 is unit 1 at depth 1.
  const uint8_t expected[8] = {2, kNessa, 0xFF, 1, 1, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(expected, list.ids[1].bytes, 8));
  // Entries past the count are all 0xFF.
  for (uint8_t b : list.ids[2].bytes) EXPECT_EQ(0xFF, b);
}

TEST_F(UnitInformation, TypesAreReportedAsTheTreeSaysWithNestedUnitsNamedByTheirFirstChild) {
  struct Case {
    uint8_t slot, unit;
    // Each case pairs a slot and unit number with the type the lab's tree should report; both are
    // streamed with a failure so the failing case can be told apart.
    int32_t type;
  } cases[] = {{kNessa, 0, 5}, {kNessa, 1, 2}, {kVantor, 0, 6}, {kVantor, 1, 7}, {kYelva, 0, 11}};
  for (const Case& c : cases) {
    int32_t type = -1;
    ASSERT_EQ(0, kv_get_unit_type(unitId(c.slot, c.unit), &type)) << int(c.slot) << "/" << int(c.unit);
    EXPECT_EQ(c.type, type) << int(c.slot) << "/" << int(c.unit);
  }
}

TEST_F(UnitInformation, DrivesOfUnitsAndSubunitsComeInTreeOrderWithAnEmptySlotAsPort255) {
  ObjectIdList128 list;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(kNessa, 0), &list));
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2}), ports(list));
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(kVantor, 1), &list));
  // Unit 1 of kVantor has five member slots; the last holds no drive and comes back as port 0xFF
  // instead of being dropped, so the list still has one entry per slot.
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 7, 0xFF}), ports(list));
  // Subunit ids are unit ids at depth 2 (byte 3) with the subunit index in byte 5; entry 1 is
  // subunit 1, whose drive list is then read on its own.
  ASSERT_EQ(0, kv_get_subunit_list(unitId(kVantor, 0), &list));
  ASSERT_EQ(2u, list.count);
  EXPECT_EQ(2, list.ids[1].bytes[3]);
  EXPECT_EQ(1, list.ids[1].bytes[5]);
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(list.ids[1], &members));
  EXPECT_EQ((std::vector<uint8_t>{2, 3}), ports(members));
  int32_t count = 0;
  ASSERT_EQ(0, kv_get_subunit_count(unitId(kNessa, 0), &count));
  EXPECT_EQ(3, count);  // the member drives
}

TEST_F(UnitInformation, DegradedRaid6MemberIsTheOneNamedByTheDegradedEntries) {
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 1), &status));
  // The unit and its member 4, the slot listed as 0xFF, both read 239, while member 0 reads 255.
  EXPECT_EQ(239, status);
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 1, 4), &status));
  EXPECT_EQ(239, status);
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 1, 0), &status));
  EXPECT_EQ(255, status);
  // The parity list holds two ids; entry 1 has byte 0 set to 11 rather than the unit kind 2, yet
  // its status reads 239 like the unit's.
  ObjectIdList128 parity;
  ASSERT_EQ(0, kv_get_unit_parity_list(unitId(kVantor, 1), &parity));
  ASSERT_EQ(2u, parity.count);
  EXPECT_EQ(11, parity.ids[1].bytes[0]);
  EXPECT_EQ(1, parity.ids[1].bytes[2]);
  ASSERT_EQ(0, kv_get_unit_status(parity.ids[1], &status));
  EXPECT_EQ(239, status);
  // A parity list of a unit that is not RAID-6.
  EXPECT_EQ(-1, kv_get_unit_parity_list(unitId(kVantor, 0), &parity));
  EXPECT_EQ(2, lastError().apiCode);
}

TEST_F(UnitInformation, CapacityStripeAndNameComeFromTheUnitTable) {
  uint64_t blocks = 0;
  ASSERT_EQ(0, kv_get_unit_capacity(unitId(kNessa, 0), &blocks));
  // A RAID-5 unit of three 976773168-block drives loses one drive's worth to parity: 3 - 1 = 2
  // data drives, 1953546336 blocks.
  EXPECT_EQ(2ull * 976773168ull, blocks);
  ASSERT_EQ(0, kv_get_unit_capacity(unitId(kNessa, 0, 1), &blocks));
  // A member reports only its own drive's size.
  EXPECT_EQ(976773168ull, blocks);
  int32_t stripe = 0;
  ASSERT_EQ(0, kv_get_unit_stripe_size(unitId(kNessa, 0), &stripe));
  EXPECT_EQ(64, stripe);
  // Unit 1 of kNessa is type 2, which has no stripe size, so the call fails with api code 60.
  EXPECT_EQ(-1, kv_get_unit_stripe_size(unitId(kNessa, 1), &stripe));
  EXPECT_EQ(60, lastError().apiCode);
  char name[21];
  // Filling the buffer with 'x' first means a name written without its terminator would not pass
  // unnoticed.
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(0, kv_get_unit_name(unitId(kNessa, 1), name));
  EXPECT_STREQ("system", name);
  char renamed[21] = "boot";
  ASSERT_EQ(0, kv_set_unit_name(unitId(kNessa, 1), renamed));
  ASSERT_EQ(0, kv_get_unit_name(unitId(kNessa, 1), name));
  EXPECT_STREQ("boot", name);
}

TEST_F(UnitInformation, ModeOfASubunitIsAnsweredWithoutTheController) {
  uint8_t mode = 0;
  // The kNessa request count before and after the call shows that the member's mode comes from
  // state already held, with no request to the controller.
  const auto before = requests("nessa").size();
  ASSERT_EQ(0, kv_get_unit_mode(unitId(kNessa, 0, 1), &mode));
  EXPECT_EQ(127, mode);
  EXPECT_EQ(before, requests("nessa").size());
}

TEST_F(UnitInformation, DriveListsAndTheUnitEachDriveBelongsTo) {
  ObjectIdList128 list;
  ASSERT_EQ(0, kv_get_drive_list(controller(kNessa), &list));
  // Six ports hold drives, while the port list below counts all eight ports, the empty ones too.
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 4, 5}), ports(list));
  ASSERT_EQ(0, kv_get_port_list(controller(kNessa), &list));
  EXPECT_EQ(8u, list.count);  // the controller reports 8 ports
  ObjectId owner;
  ASSERT_EQ(0, kv_get_drive_unit(driveId(kNessa, 1), &owner));
  // Drive 1 of kNessa belongs to member 1 of unit 0, so its owner id has depth 2, unit 0 and
  // member index 1.
  const uint8_t member[8] = {2, kNessa, 0xFF, 2, 0, 1, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(member, owner.bytes, 8));
  // Drive 0 of kYelva belongs to unit 0 at depth 1; drive 2 belongs to no unit, yet the call
  // succeeds with 0xFF in the unit byte.
  ASSERT_EQ(0, kv_get_drive_unit(driveId(kYelva, 0), &owner));
  EXPECT_EQ(1, owner.bytes[3]);
  EXPECT_EQ(0, owner.bytes[4]);
  ASSERT_EQ(0, kv_get_drive_unit(driveId(kYelva, 2), &owner));
  EXPECT_EQ(0xFF, owner.bytes[4]);
  // An empty port and a drive id without a port.
  for (uint8_t port : {uint8_t{7}, uint8_t{0xFF}}) {
    // On failure the owner id is still written, with the unit kind 2 in byte 0 and 0xFF in the
    // unit byte.
    EXPECT_EQ(-1, kv_get_drive_unit(driveId(kNessa, port), &owner));
    EXPECT_EQ(62, lastError().apiCode);
    EXPECT_EQ(2, owner.bytes[0]);
    EXPECT_EQ(0xFF, owner.bytes[4]);
  }
  // Starting from 1 shows that a drive id without a port gets status 0 written instead of a
  // failure.
  uint8_t status = 1;
  ASSERT_EQ(0, kv_get_drive_status(driveId(kNessa, 0xFF), &status));
  EXPECT_EQ(0, status);
}

TEST_F(UnitInformation, AnEightByteCapacityKeepsAllSixtyFourBits) {
  // The lab's RAID 6 of five 1 TB members, one of them missing: three data drives.
  uint64_t blocks = 0;
  ASSERT_EQ(0, kv_get_unit_capacity(unitId(kVantor, 1), &blocks));
  // 3 data drives × 1953525168 blocks = 5860575504, above 2^32 = 4294967296, so a 32-bit value
  // would wrap.
  EXPECT_EQ(5860575504u, blocks);
}

TEST_F(UnitInformation, CountsOverUnitsAndDrives) {
  int32_t active = -1;
  ASSERT_EQ(0, kv_get_active_drive_count(controller(kNessa), &active));
  EXPECT_EQ(5, active);
  int32_t total = -1, expected = 0;
  // The expected total is built from public calls over kYelva's 24 ports: only drives with status
  // bit 0x80 set whose connection count can be read add to it.
  ASSERT_EQ(0, kv_get_total_connection_count(controller(kYelva), &total));
  for (uint8_t p = 0; p < 24; ++p) {
    int32_t c = 0;
    uint8_t status = 0;
    ASSERT_EQ(0, kv_get_drive_status(driveId(kYelva, p), &status));
    if ((status & 0x80) != 0 && kv_get_drive_connections(driveId(kYelva, p), &c) == 0) expected += c;
  }
  EXPECT_EQ(expected, total);
}

class UnitTextsAndTasks : public UnitLab {
protected:
  UnitTextsAndTasks()
      : UnitLab([](Json& s) {
          Json& nessa = labController(s, "nessa");
          nessa["drives"][0]["model"] = "  SIM DISK X\t  ";
          nessa["units"][0]["status"] = 223;
          nessa["units"][0]["member"] = 1;
          nessa["units"][0]["progress"] = 512;
          Json& vantor = labController(s, "vantor");
          vantor["units"][0]["subunits"][0]["status"] = 251;
          vantor["units"][0]["subunits"][0]["progress"] = 512;
          labController(s, "yelva")["units"][0]["progress"] = 1025;
          labController(s, "yelva")["units"].push_back(Json{{"number", 1}, {"type", 0}, {"stripe", 7},
              {"subunits", Json::array({Json{{"type", 2}, {"drives", {1, 2}}, {"status", 239}},
                                        Json{{"type", 2}, {"drives", {3, 255}}, {"status", 191}}})}});
        }) {}
};

TEST_F(UnitTextsAndTasks, DriveModelComesBackTrimmedAndZeroFilled) {
  char model[64];
  std::memset(model, 'x', sizeof model);
  ASSERT_EQ(0, kv_get_drive_model(driveId(kNessa, 0), model));
  EXPECT_STREQ("SIM DISK X", model);
  // Every byte after the trimmed text must be zero, so the 'x' fill shows any byte the call leaves
  // unwritten.
  for (std::size_t i = std::strlen(model); i < sizeof model; ++i) EXPECT_EQ(0, model[i]) << i;
}

TEST_F(UnitTextsAndTasks, PercentagesFollowTheProgressWords) {
  int32_t percent = -1;
  ASSERT_EQ(0, kv_get_unit_percent_complete(unitId(kNessa, 0), &percent));
  // A progress word of 512 reads as 50 percent.
  EXPECT_EQ(50, percent);
  // A RAID-10 unit averages its subunits: one verifying at 50, one OK.
  ASSERT_EQ(0, kv_get_unit_percent_complete(unitId(kVantor, 0), &percent));
  // (50 + 100) / 2 = 75, so the subunit that is OK counts as 100.
  EXPECT_EQ(75, percent);
  // A progress word of 1025 is refused with api code 17 instead of being reported.
  EXPECT_EQ(-1, kv_get_unit_percent_complete(unitId(kYelva, 0), &percent));
  EXPECT_EQ(17, lastError().apiCode);
  // A member of a one-level unit has no percentage.
  EXPECT_EQ(-1, kv_get_unit_percent_complete(unitId(kNessa, 0, 0), &percent));
  EXPECT_EQ(55, lastError().apiCode);
}

TEST_F(UnitTextsAndTasks, NestedStatusTakesTheWorstSubunitWithRecoveringFirst) {
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 0), &status));
  // The verifying subunit's 251 becomes the status of unit 0.
  EXPECT_EQ(251, status);
  ASSERT_EQ(0, kv_get_unit_status(unitId(kYelva, 1), &status));
  // With subunits at 239 and 191, the unit reports 191.
  EXPECT_EQ(191, status);
  // Member 1 of the rebuilding RAID-5 unit is the one being rebuilt.
  ASSERT_EQ(0, kv_get_unit_status(unitId(kNessa, 0, 1), &status));
  EXPECT_EQ(239, status);
  // Member 2 is not being rebuilt and stays OK at 255.
  ASSERT_EQ(0, kv_get_unit_status(unitId(kNessa, 0, 2), &status));
  EXPECT_EQ(255, status);
}

TEST_F(UnitInformation, RefusalsByFamilyAndUnitsThatDoNotExist) {
  ObjectIdList128 list;
  // failApi(45) sets the error record in advance, so a refusal that leaves the record alone can be
  // told from one that writes it.
  kv::ApiError::failApi(45);
  EXPECT_EQ(-1, kv_get_unit_list(controller(kLatest), &list));
  EXPECT_EQ(45, lastError().apiCode);  // family 9: the record is left as it was
  uint8_t cache = 0;
  // The unit cache query on kOlder is refused by family with api code 2.
  EXPECT_EQ(-1, kv_get_unit_cache(unitId(kOlder, 0), &cache));
  EXPECT_EQ(2, lastError().apiCode);
  int32_t type = 0;
  // kNessa has no unit 9, so the query fails with api code 63.
  EXPECT_EQ(-1, kv_get_unit_type(unitId(kNessa, 9), &type));
  EXPECT_EQ(63, lastError().apiCode);
}

// Units with many LUNs: unit 0 of the family-6 controller reports 70, unit 1
// the 255 that a one-byte count can name. LUN i has a capacity of 1000 + i.
class ManyLuns : public UnitLab {
protected:
  ManyLuns()
      : UnitLab([](Json& s) {
          Json& vantor = labController(s, "vantor");
          for (int unit : {0, 1}) {
            Json volumes = Json::array();
            for (int i = 0; i < (unit == 0 ? 70 : 255); ++i) volumes.push_back(1000 + i);
            vantor["units"][unit]["volumes"] = volumes;
          }
        }) {}
};

TEST_F(ManyLuns, LunListNamesTheFirstSixtyFourAndEveryLunStaysReadable) {
  for (uint8_t unit : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE("unit " + std::to_string(unit));
    const uint8_t total = unit == 0 ? 70 : 255;
    uint8_t count = 0;
    ASSERT_EQ(0, kv_get_unit_lun_count(unitId(kVantor, unit), &count)) << lastError().text;
    EXPECT_EQ(total, count);

    ObjectIdList128 list;
    // Zeroing the list first means the 0xFF bytes in entry 64 must come from the call.
    std::memset(&list, 0, sizeof list);
    ASSERT_EQ(0, kv_get_unit_lun_list(unitId(kVantor, unit), &list)) << lastError().text;
    // Only the first 64 LUNs are listed, even though the count is 70 or 255.
    ASSERT_EQ(64u, list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
      // LUN ids have 12 in byte 0, the slot, the LUN number in byte 2, depth 1 and the unit
      // number.
      const uint8_t expected[8] = {12, kVantor, static_cast<uint8_t>(i), 1, unit, 0xFF, 0xFF, 0xFF};
      EXPECT_EQ(0, std::memcmp(expected, list.ids[i].bytes, 8)) << "entry " << i;
    }
    for (uint8_t b : list.ids[64].bytes) EXPECT_EQ(0xFF, b);

    // The descriptors past the listed 64 are read too: the last LUN's
    // capacity comes back, and the number after the count is refused.
    ObjectId lun = list.ids[0];
    // Reusing entry 0 with byte 2 set to total - 1 reaches a LUN past the listed 64; for unit 0
    // that is LUN 69, with capacity 1069.
    lun.bytes[2] = static_cast<uint8_t>(total - 1);
    uint64_t blocks = 0;
    ASSERT_EQ(0, kv_get_lun_capacity(lun, &blocks)) << lastError().text;
    EXPECT_EQ(1000u + total - 1, blocks);
    // Only unit 0 tries the number after its count; for unit 1 that number would be 255.
    if (total < 255) {
      lun.bytes[2] = total;
      EXPECT_EQ(-1, kv_get_lun_capacity(lun, &blocks));
      EXPECT_EQ(108, lastError().apiCode);
      // The text carries api code 108 in hex as 0x006C.
      EXPECT_STREQ("(0x0B:0x006C): Invalid lun ID", lastError().text);
    }
  }
}

}  // namespace
}  // namespace unittest
