// Unit configurations built for creation and read back: RAID-50 grouping,
// an empty first entry, and a rebuild over several replacement drives.
#include <cstring>

#include "units_lab.h"

namespace unittest {
namespace {

using kvsim::Json;

class UnitConfiguration : public UnitLab {
protected:
  // The lab state is edited before start-up: yelva loses its bay and gains free drives on ports 4
  // to 15, and nessa gains unit 2 of type 255 with an empty drive list.
  UnitConfiguration()
      : UnitLab([](Json& s) {
          Json& yelva = labController(s, "yelva");
          withoutBay(yelva);
          for (int p = 4; p < 16; ++p) yelva["drives"].push_back(Json{{"port", p}});
          labController(s, "nessa")["units"].push_back(Json{{"number", 2}, {"type", 255}, {"drives", Json::array()}});
        }) {}
};

TEST_F(UnitConfiguration, Raid50OfTwelveDrivesGroupsThemByTheDrivesPerSubunit) {
  const ObjectIdList128 list = drives(kYelva, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ObjectId made;
  // Twelve drives do not split into subunits of five, so the call fails with code 35 before any
  // 0x74 command is sent.
  EXPECT_EQ(-1, kv_create_unit_ex(&list, 8, 7, 0, &made, 5));
  EXPECT_EQ(35, lastError().apiCode);
  EXPECT_TRUE(commands("yelva", 0x74).empty());
  ASSERT_EQ(0, kv_create_unit_ex(&list, 8, 7, 0, &made, 4));
  const auto sent = commands("yelva", 0x74);
  ASSERT_EQ(1u, sent.size());
  // Sixteen 20-byte entries: one top entry, then for each of three subunits one subunit entry
  // followed by its four drives (1 + 3 × 5).
  ASSERT_EQ(16u * 20u, sent[0].dataLength);
  const uint8_t* d = sent[0].data.data();
  // The top entry reports 3 subunits. Each subunit entry, found at entries 1, 6 and 11, reports 4
  // drives, type 5 and stripe code 7.
  const uint8_t top[3] = {3, 0, 0};
  const uint8_t sub[3] = {4, 5, 7};
  EXPECT_EQ(0, std::memcmp(top, d, 3));
  EXPECT_EQ(0, std::memcmp(sub, d + 20, 3));
  EXPECT_EQ(0, std::memcmp(sub, d + 6 * 20, 3));
  EXPECT_EQ(0, std::memcmp(sub, d + 11 * 20, 3));
  EXPECT_EQ(12, d[15 * 20 + 3]);  // the last drive's port
  int32_t type = 0, stripe = 0;
  ASSERT_EQ(0, kv_get_unit_type(made, &type));
  EXPECT_EQ(8, type);
  ASSERT_EQ(0, kv_get_unit_stripe_size(made, &stripe));
  EXPECT_EQ(64, stripe);
}

TEST_F(UnitConfiguration, AnEmptyFirstEntryIsUndeterminedAndHasNoChildren) {
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kNessa, 2), &status));
  // 17 is the status read for a unit whose entry has no drives.
  EXPECT_EQ(17, status);
  ObjectIdList128 list;
  ASSERT_EQ(0, kv_get_subunit_list(unitId(kNessa, 2), &list));
  EXPECT_EQ(0u, list.count);
  // With no subunits there is no subunit 0, so listing its drives fails.
  EXPECT_EQ(-1, kv_get_unit_drive_list(unitId(kNessa, 2, 0), &list));
}

TEST_F(UnitConfiguration, ASecondReplacementForAUnitAlreadyRebuildingCountsAsDone) {
  const ObjectIdList128 spares = drives(kVantor, {8, 9});
  // Two spares are offered for a unit already rebuilding. The call returns 0 yet leaves code 50,
  // the status stays 223, and only one 0x09 replacement is sent.
  ASSERT_EQ(0, kv_rebuild_unit(unitId(kVantor, 1), &spares, 0));
  EXPECT_EQ(50, lastError().apiCode);
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 1), &status));
  EXPECT_EQ(223, status);
  EXPECT_EQ(1u, commands("vantor", 0x09).size());
}

TEST_F(UnitConfiguration, RemovingAUnitExportsItAndTakesOutItsDrives) {
  // Removal sends one export (0x15), then one 0x0A request per member drive, for ports 3 and 4.
  // Drive 3 afterwards reads status 0.
  ASSERT_EQ(0, kv_remove_unit(unitId(kNessa, 1), 0));
  EXPECT_EQ(64, commands("nessa", 0x15).at(0).packet[135]);
  const auto removed = commands("nessa", 0x0A);
  ASSERT_EQ(2u, removed.size());
  EXPECT_EQ(3, removed[0].packet[135]);
  EXPECT_EQ(4, removed[1].packet[135]);
  uint8_t status = 0xFF;
  ASSERT_EQ(0, kv_get_drive_status(driveId(kNessa, 3), &status));
  EXPECT_EQ(0, status);
}

TEST_F(UnitConfiguration, ASingleDriveMigratedToAMirrorTakesAFreeDriveAsItsSecondHalf) {
  const ObjectIdList128 pair = drives(kYelva, {0, 1});
  // Drive 0's single-drive unit becomes type 2 with drive 1 as its second half, and it reads 223,
  // the rebuilding status.
  ASSERT_EQ(0, kv_migrate_unit(unitId(kYelva, 0), &pair, 2, 0, 0, 0));
  const auto sent = commands("yelva", 0x6F);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(0, sent[0].packet[131]);
  EXPECT_EQ(1, sent[0].packet[136]);
  EXPECT_EQ(8, sent[0].packet[138]);
  EXPECT_EQ(1, sent[0].packet[139]);  // the stand-alone unit made of drive 1
  EXPECT_EQ(1980u, sent[0].dataLength);
  int32_t type = 0;
  ASSERT_EQ(0, kv_get_unit_type(unitId(kYelva, 0), &type));
  EXPECT_EQ(2, type);
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kYelva, 0), &status));
  EXPECT_EQ(223, status);
}

TEST_F(UnitConfiguration, AtaDataLengthFollowsTheSectorCount) {
  struct Case {
    uint16_t count;
    uint32_t length;
  } cases[] = {{2, 1024}, {0, 131072}};
  // Sized for the largest case.
  std::vector<uint8_t> data(131072);
  for (const Case& c : cases) {
    // Count 2 gives 2 × 512 = 1,024 bytes. Count 0 stands for 256 sectors, so 256 × 512 = 131,072.
    uint16_t features = 0, count = c.count, low = 0, mid = 0, high = 0;
    uint8_t device = 0, command = 0x20;
    kernel_.clearRequestLog();
    ASSERT_EQ(0, kv_ata_pass_through(driveId(kYelva, 1), 1, 13, &features, &count, &low, &mid, &high, &device,
                                     &command, data.data()));
    const auto sent = commands("yelva", 0xB1);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.length, sent[0].dataLength) << c.count;
  }
}

TEST_F(UnitConfiguration, RebuildOfAVerifyingUnitIsRefusedAsBusy) {
  const ObjectIdList128 spare = drives(kVantor, {8});
  // A RAID-10 unit verifies through its mirrors: busy, not degraded.
  ASSERT_EQ(0, kv_start_verify_unit(unitId(kVantor, 0)));
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(kVantor, 0), &status));
  EXPECT_EQ(251, status);
  // A unit under verify is busy, so the rebuild is refused with 51, apart from 49 for intact and
  // 50 for rebuilding units.
  EXPECT_EQ(-1, kv_rebuild_unit(unitId(kVantor, 0), &spare, 0));
  EXPECT_EQ(51, lastError().apiCode);
}

TEST_F(UnitConfiguration, TheOperatingSystemDeviceLookUpIsNotOffered) {
  ObjectId unit;
  // Code 2, the same code a family returns for a SCSI command it does not offer.
  EXPECT_EQ(-1, kv_get_unit_id_for_os_device(0, &unit));
  EXPECT_EQ(2, lastError().apiCode);
}

}  // namespace
}  // namespace unittest
