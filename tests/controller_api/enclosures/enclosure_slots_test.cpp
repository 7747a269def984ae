// Drive ports and enclosure slots over the simulated lab: SES through the
// drive table's enclosure and slot numbers, SAF-TE through the SCSI ids the
// slots report.
#include <gtest/gtest.h>

#include "units_lab.h"

namespace {

using namespace unittest;

void slotMapping(kvsim::Json& s) {
  // The drive on port 1 of the family-8 controller sits in slot 2 of enclosure 0.
  labController(s, "yelva")["params"]["0x0201"] = {{"30", 0}, {"31", 2}};
  labController(s, "vantor")["enclosures"][0]["slotIds"] = {0, 1, 2, 3, 4, 5, 6, 9};
}

class SlotLab : public UnitLab {
protected:
  SlotLab() : UnitLab(slotMapping) {}
};

TEST_F(SlotLab, SesSlotOfADriveBuildsTheRecordAndMapsBack) {
  ObjectId slot;
  ASSERT_EQ(kv_get_drive_slot(driveId(kYelva, 1), &slot), 0);
  EXPECT_EQ(slot.bytes[0], KV_KIND_SLOT);
  EXPECT_EQ(slot.bytes[1], kYelva);
  EXPECT_EQ(slot.bytes[2], 2);
  EXPECT_EQ(slot.bytes[4], 64);
  EXPECT_EQ(slot.bytes[7], 1);
  ObjectId port;
  ASSERT_EQ(kv_get_slot_drive(slot, &port), 0);
  EXPECT_EQ(port.bytes[0], KV_KIND_DRIVE);
  EXPECT_EQ(port.bytes[2], 1);
}

TEST_F(SlotLab, SesDriveWithoutEnclosureNumbersIsNotConnected) {
  ObjectId slot;
  EXPECT_EQ(kv_get_drive_slot(driveId(kYelva, 0), &slot), -1);
  EXPECT_EQ(lastError().apiCode, 101);
  EXPECT_EQ(kv_get_drive_slot(driveId(kYelva, 30), &slot), -1);
  EXPECT_EQ(lastError().apiCode, 11);
}

TEST_F(SlotLab, SafteSlotsAreFoundBySCSIId) {
  ObjectId slot;
  ASSERT_EQ(kv_get_drive_slot(driveId(kVantor, 3), &slot), 0);
  EXPECT_EQ(slot.bytes[2], 3);
  EXPECT_EQ(slot.bytes[4], 64);
  ObjectId port;
  ASSERT_EQ(kv_get_slot_drive(slot, &port), 0);
  EXPECT_EQ(port.bytes[2], 3);
  // No slot reports port 7: success, and the id names no slot.
  ASSERT_EQ(kv_get_drive_slot(driveId(kVantor, 7), &slot), 0);
  EXPECT_EQ(slot.bytes[0], KV_KIND_SLOT);
  EXPECT_EQ(slot.bytes[2], 0xFF);
}

}  // namespace
