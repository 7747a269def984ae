// Drive ports and enclosure slots over the simulated lab: SES through the
// drive table's enclosure and slot numbers, SAF-TE through the SCSI ids the
// slots report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "units_lab.h"

namespace {

using namespace unittest;

void slotMapping(kvsim::Json& s) {
  // The drive on port 1 of the family-8 controller sits in slot 2 of enclosure 0.
  labController(s, "yelva")["params"]["0x0201"] = {{"30", 0}, {"31", 2}};
  // The eighth slot reports SCSI id 9, not 7, so no slot answers for port 7 in
  // SafteSlotsAreFoundBySCSIId; the other slots report their own index.
  labController(s, "vantor")["enclosures"][0]["slotIds"] = {0, 1, 2, 3, 4, 5, 6, 9};
}

// Builds the unit lab with slotMapping as its scenario edit, so every test in this fixture sees
// the yelva and vantor changes above.
class SlotLab : public UnitLab {
protected:
  SlotLab() : UnitLab(slotMapping) {}
};

TEST_F(SlotLab, SesSlotOfADriveBuildsTheRecordAndMapsBack) {
  ObjectId slot;
  // Port 1 carries enclosure 0 and slot 2, so the id holds kind slot, the yelva controller, slot 2
  // in byte 2 and 64 in byte 4 (enclosure 0, as the transport tests write enclosure 2 as 66);
  // kv_get_slot_drive maps that id back to port 1.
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
  // Port 0 has no enclosure numbers in this lab and fails with API code 101; port 30 fails with
  // code 11 instead.
  EXPECT_EQ(kv_get_drive_slot(driveId(kYelva, 0), &slot), -1);
  EXPECT_EQ(lastError().apiCode, 101);
  EXPECT_EQ(kv_get_drive_slot(driveId(kYelva, 30), &slot), -1);
  EXPECT_EQ(lastError().apiCode, 11);
}

TEST_F(SlotLab, SafteSlotsAreFoundBySCSIId) {
  ObjectId slot;
  // Vantor port 3 is found because slot 3 reports SCSI id 3, and the reverse lookup reads that id
  // back as port 3.
  ASSERT_EQ(kv_get_drive_slot(driveId(kVantor, 3), &slot), 0);
  EXPECT_EQ(slot.bytes[2], 3);
  EXPECT_EQ(slot.bytes[4], 64);
  ObjectId port;
  ASSERT_EQ(kv_get_slot_drive(slot, &port), 0);
  EXPECT_EQ(port.bytes[2], 3);
  // No slot reports port 7: success, and the id names no slot.
  ASSERT_EQ(kv_get_drive_slot(driveId(kVantor, 7), &slot), 0);
  EXPECT_EQ(slot.bytes[0], KV_KIND_SLOT);
  // Byte 2 at 0xFF marks the slot id of a port that no slot reported.
  EXPECT_EQ(slot.bytes[2], 0xFF);
}

}  // namespace

namespace {

using namespace unittest;

// Places the drive on yelva port 0 in enclosure 0, slot 1, and gives the cooling elements the two
// status entries that the fan-off test reads back.
void identifyMapping(kvsim::Json& s) {
  kvsim::Json& yelva = labController(s, "yelva");
  yelva["params"]["0x0200"] = {{"30", 0}, {"31", 1}};
  for (kvsim::Json& group : yelva["enclosures"][0]["subenclosures"][0]["elements"])
    if (group["type"] == 3) group["status"] = {"01000000", "01051013"};
}

class IdentifyLab : public UnitLab {
protected:
  IdentifyLab() : UnitLab(identifyMapping) {}
};

TEST_F(IdentifyLab, PortAndUnitIdentifyGoThroughTheDriveSlot) {
  uint8_t on = 0xEE;
  ASSERT_EQ(kv_get_port_identify(driveId(kYelva, 0), &on), 0);
  EXPECT_EQ(on, 0);
  // Setting identify on unit 0 makes port 0's identify read 1 and the unit getter read 1 too, so
  // both reach the same slot.
  ASSERT_EQ(kv_set_unit_identify(unitId(kYelva, 0), 1), 0);
  ASSERT_EQ(kv_get_port_identify(driveId(kYelva, 0), &on), 0);
  EXPECT_EQ(on, 1);
  ASSERT_EQ(kv_get_unit_identify(unitId(kYelva, 0), &on), 0);
  EXPECT_EQ(on, 1);
  // A port without enclosure numbers has no slot.
  EXPECT_EQ(kv_set_port_identify(driveId(kYelva, 2), 1), -1);
  EXPECT_EQ(lastError().apiCode, 101);
  // Kind checks come first.
  EXPECT_EQ(kv_get_port_identify(unitId(kYelva, 0), &on), -1);
  EXPECT_EQ(lastError().apiCode, 11);
  EXPECT_EQ(kv_get_unit_identify(driveId(kYelva, 0), &on), -1);
  EXPECT_EQ(lastError().apiCode, 9);
}

TEST_F(IdentifyLab, FanOffAnswersOneZeroOr128) {
  ObjectIdList16 list;
  ASSERT_EQ(kv_get_enclosure_list(controller(kYelva), &list), 0);
  ObjectId fan;
  int32_t off = -1;
  ASSERT_EQ(kv_make_fan_id(list.ids[0], 1, &fan), 0);
  // Fan 1 reports off as 1 and fan 0 as 0, from the two cooling status entries set by
  // identifyMapping.
  ASSERT_EQ(kv_is_fan_off(fan, &off), 0);
  EXPECT_EQ(off, 1);
  ASSERT_EQ(kv_make_fan_id(list.ids[0], 0, &fan), 0);
  ASSERT_EQ(kv_is_fan_off(fan, &off), 0);
  EXPECT_EQ(off, 0);
  ObjectId supply;
  ASSERT_EQ(kv_make_power_supply_id(list.ids[0], 0, &supply), 0);
  ASSERT_EQ(kv_is_power_supply_off(supply, &off), 0);
  EXPECT_EQ(off, 0);
  // A failed read leaves the output as it was.
  off = 77;
  const ObjectId bad = {{KV_KIND_FAN, kYelva, 16, 0xFF, 64, 0, 1, 1}};
  EXPECT_EQ(kv_is_fan_off(bad, &off), -1);
  EXPECT_EQ(off, 77);
}

}  // namespace

namespace {

using namespace unittest;

TEST_F(IdentifyLab, IdentifyPortIsLoggedWithTheFlagAsYesOrNo) {
  char dir[] = "/tmp/kv_encl_log_XXXXXX";
  const std::string d = mkdtemp(dir);
  const std::string path = d + "/kv_mgmt.log";
  {
    // The log object is destroyed at the closing brace, before the file is opened for reading.
    kv::ActionLog log("CLI", path.c_str(), 1);
    EXPECT_EQ(log.identifyPort(driveId(kYelva, 0), 1), 0);
    EXPECT_EQ(log.identifyPort(driveId(kYelva, 2), 0), -1);
  }
  std::ifstream in(path);
  std::vector<std::string> got;
  // Keeps the text between the first '[' and the last ']' of each line, so only the bracketed
  // message is compared.
  for (std::string l; std::getline(in, l);) got.push_back(l.substr(l.find('[') + 1, l.rfind(']') - l.find('[') - 1));
  std::remove(path.c_str());
  rmdir(d.c_str());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "Identify Port(controller=4, port=0, enable=yes): Success");
  // Flag 0 is logged as enable=no, and the -1 from the slotless port 2 as Failed.
  EXPECT_EQ(got[1], "Identify Port(controller=4, port=2, enable=no): Failed");
}

}  // namespace
