// Element settings over the simulated lab: SES control pages (identify,
// fan speed, alarm muting) and SAF-TE commands (fan speed mapping, global
// flags, slot identify), each checked in the simulated enclosure's state.
#include <gtest/gtest.h>

#include <cstring>

#include "families/nessa_family.h"
#include "units_lab.h"

namespace {

using namespace unittest;

class ControlLab : public UnitLab {
protected:
  // Expects exactly one enclosure on the controller in the given slot and returns its id from the
  // public list call.
  ObjectId firstEnclosure(uint8_t slot) {
    ObjectIdList16 list;
    EXPECT_EQ(kv_get_enclosure_list(controller(slot), &list), 0);
    EXPECT_EQ(list.count, 1u);
    return list.ids[0];
  }
  // Returns the JSON by value, so each call sees vantor's enclosure state as it stands at that
  // moment. The mapping loop calls it again after every set.
  kvsim::Json safte() { return controllerState("vantor")["enclosures"][0]; }
};

TEST_F(ControlLab, SesFanSpeedIsSentAsAControlPageAndReadBack) {
  const ObjectId e = firstEnclosure(kYelva);
  ObjectId fan;
  ASSERT_EQ(kv_make_fan_id(e, 1, &fan), 0);
  kernel_.clearRequestLog();
  // On the SES enclosure a speed of 0 is refused with 124 before any request. The SAF-TE test
  // below accepts 0.
  EXPECT_EQ(kv_set_fan_speed(fan, 0), -1);
  EXPECT_EQ(lastError().apiCode, 124);
  EXPECT_TRUE(requests("yelva").empty());

  ASSERT_EQ(kv_set_fan_speed(fan, 9), 0);
  const auto sent = commands("yelva", 0x10);
  // The three pass-throughs are the status page read, the control page send and the read-back, so
  // the send is at index 1.
  ASSERT_EQ(sent.size(), 3u);  // read, send, read back
  const auto& send = sent[1];
  // SEND DIAGNOSTIC with page format, length = page length + 4.
  const uint16_t pageLength = static_cast<uint16_t>((send.data[2] << 8) | send.data[3]);
  // Byte 136 of the packet holds 0x1D, the SCSI SEND DIAGNOSTIC opcode. The next byte is checked
  // as 0x10, and the parameter list length is big-endian in bytes 139 and 140. For example, a page
  // length of 36 gives 40.
  EXPECT_EQ(send.packet[136], 0x1D);
  EXPECT_EQ(send.packet[137], 0x10);
  EXPECT_EQ((send.packet[139] << 8) | send.packet[140], pageLength + 4);
  // The data starts with page code 2, the SES enclosure control page.
  EXPECT_EQ(send.data[0], 2);
  uint8_t speed = 0;
  ASSERT_EQ(kv_get_fan_speed(fan, &speed), 0);
  // The read-back goes through the status page, and after sending 9 the lab reports 1 there.
  EXPECT_EQ(speed, 1);
}

TEST_F(ControlLab, SesIdentifyIsSetAndReadBackPerKind) {
  const ObjectId e = firstEnclosure(kYelva);
  ObjectId fan, slot;
  ASSERT_EQ(kv_make_fan_id(e, 0, &fan), 0);
  ASSERT_EQ(kv_make_slot_id(e, 3, &slot), 0);
  uint8_t on = 0;
  // Fans and slots are set and read back through their own calls. Slot 3 is switched on and then
  // off, to check both directions.
  ASSERT_EQ(kv_set_fan_identify(fan, 1), 0);
  ASSERT_EQ(kv_get_fan_identify(fan, &on), 0);
  EXPECT_EQ(on, 1);
  ASSERT_EQ(kv_set_slot_identify(slot, 1), 0);
  ASSERT_EQ(kv_get_slot_identify(slot, &on), 0);
  EXPECT_EQ(on, 1);
  ASSERT_EQ(kv_set_slot_identify(slot, 0), 0);
  ASSERT_EQ(kv_get_slot_identify(slot, &on), 0);
  EXPECT_EQ(on, 0);
  uint32_t supported = 0;
  // The probe reports 1 for this fan, and the read that follows still sees the identify set
  // earlier.
  ASSERT_EQ(kv_get_element_identify_support(fan, &supported), 0);
  EXPECT_EQ(supported, 1u);
  // The support probe leaves the identify as it found it.
  ASSERT_EQ(kv_get_fan_identify(fan, &on), 0);
  EXPECT_EQ(on, 1);
}

TEST_F(ControlLab, SesIdentifyLeavesFansAndPowerSuppliesRunningAsTheyWere) {
  const ObjectId e = firstEnclosure(kYelva);
  ObjectId fan, supply;
  ASSERT_EQ(kv_make_fan_id(e, 0, &fan), 0);
  ASSERT_EQ(kv_make_power_supply_id(e, 1, &supply), 0);
  uint32_t supported = 0;
  // Both support probes run before the identify sets, so the status checks below also cover any
  // state the probes touch.
  ASSERT_EQ(kv_get_element_identify_support(fan, &supported), 0);
  ASSERT_EQ(kv_get_element_identify_support(supply, &supported), 0);
  ASSERT_EQ(kv_set_fan_identify(fan, 1), 0);
  ASSERT_EQ(kv_set_power_supply_identify(supply, 1), 0);
  uint8_t status = 0xFF;
  ASSERT_EQ(kv_get_fan_status(fan, &status), 0);
  // Turning identify on leaves the fan's status at 0.
  EXPECT_EQ(status, 0);
  ASSERT_EQ(kv_get_power_supply_status(supply, &status), 0);
  EXPECT_EQ(status, 128);  // the lab's second supply stays non-critical (not reportable)
  // A fan that is off stays off.
  ASSERT_EQ(kv_turn_fan_off(fan), 0);
  ASSERT_EQ(kv_set_fan_identify(fan, 0), 0);
  ASSERT_EQ(kv_get_fan_status(fan, &status), 0);
  // Status 3 is the same value the batch test reads for a fan that is off, so clearing identify
  // did not restart it.
  EXPECT_EQ(status, 3);
}

TEST_F(ControlLab, SesAlarmMuteAndDoorLock) {
  const ObjectId e = firstEnclosure(kYelva);
  ObjectId alarm;
  ASSERT_EQ(kv_make_alarm_id(e, 0, &alarm), 0);
  EXPECT_EQ(kv_mute_alarm(alarm), 0);
  EXPECT_EQ(kv_unmute_alarm(alarm), 0);
  // The door id is built by hand with byte 3 set to 0xFF. Through the family object, setDoorLock
  // returns 0 without sending anything to yelva.
  ObjectId door = {{KV_KIND_DOOR, kYelva, 0, 0xFF, 64, 0, 1, 1}};
  kernel_.clearRequestLog();
  EXPECT_EQ(kv::NessaFamily::instance().setDoorLock(door, 1), 0);
  EXPECT_TRUE(requests("yelva").empty());
}

TEST_F(ControlLab, SafteFanSpeedSettingsAreMapped) {
  const ObjectId e = firstEnclosure(kVantor);
  ObjectId fan;
  ASSERT_EQ(kv_make_fan_id(e, 1, &fan), 0);
  struct Case {
    uint8_t speed;
    int written;
  };
  // Each case pairs a requested SAF-TE speed with the value stored in the enclosure's fanSpeeds
  // entry for fan 1. For example, 3 is stored as 1, 7 as 4, and 9 and 0 unchanged.
  for (const Case& c : {Case{3, 1}, Case{4, 2}, Case{6, 3}, Case{7, 4}, Case{9, 9}, Case{0, 0}}) {
    ASSERT_EQ(kv_set_fan_speed(fan, c.speed), 0) << int(c.speed);
    EXPECT_EQ(safte()["fanSpeeds"]["1"], c.written) << int(c.speed);
  }
  ASSERT_EQ(kv_turn_fan_on(fan), 0);
  // Turning the fan on stores 2, the same value a requested speed of 4 gives.
  EXPECT_EQ(safte()["fanSpeeds"]["1"], 2);
  ObjectId missing;
  ASSERT_EQ(kv_make_fan_id(e, 2, &missing), 0);
  // The builder accepts fan number 2 (it checks only the 0 to 15 range). The set is still refused
  // with 97, as the read of the same fan is in the element test.
  EXPECT_EQ(kv_set_fan_speed(missing, 1), -1);
  EXPECT_EQ(lastError().apiCode, 97);
}

TEST_F(ControlLab, SafteAlarmAndSlotIdentifyWriteUnderTheDriverLock) {
  const ObjectId e = firstEnclosure(kVantor);
  ObjectId alarm, slot;
  ASSERT_EQ(kv_make_alarm_id(e, 0, &alarm), 0);
  ASSERT_EQ(kv_unmute_alarm(alarm), 0);
  // The alarm state is stored in the flags string. Unmuting gives "010000" and muting gives
  // "000000".
  EXPECT_EQ(safte()["flags"], "010000");
  ASSERT_EQ(kv_mute_alarm(alarm), 0);
  EXPECT_EQ(safte()["flags"], "000000");
  ASSERT_EQ(kv_make_slot_id(e, 1, &slot), 0);
  ASSERT_EQ(kv_set_slot_identify(slot, 1), 0);
  uint8_t on = 0;
  ASSERT_EQ(kv_get_slot_identify(slot, &on), 0);
  EXPECT_EQ(on, 1);
  // The lock was released: another lock request succeeds.
  EXPECT_EQ(kv::NessaFamily::instance().lockController(controller(kVantor), 5000), 0);
  // Unlocking right after the lock also succeeds, which leaves the driver lock free for any later
  // test.
  EXPECT_EQ(kv::NessaFamily::instance().unlockController(controller(kVantor)), 0);
}

}  // namespace
