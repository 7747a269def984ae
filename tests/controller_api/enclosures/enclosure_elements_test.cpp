// Element reads over the simulated lab: counts, lists and statuses of the
// SES enclosure (family 8) through its status page, and of the SAF-TE
// enclosure (family 6) through its buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "units_lab.h"

namespace {

using namespace unittest;

// Sets the SES status entries by element type (the same type numbers the batch lab uses) and the
// SAF-TE buffers by name, so the reads below decode fixed data.
void elementStates(kvsim::Json& s) {
  kvsim::Json& ses = labController(s, "yelva")["enclosures"][0]["subenclosures"][0];
  for (kvsim::Json& group : ses["elements"]) {
    const int type = group["type"].get<int>();
    if (type == 3) group["status"] = {"01000000", "01051013"};
    if (type == 4) group["status"] = {"01003c00", "05000000"};
    if (type == 23) group["status"] = {"01000000", "00000800", "01000200", "00000400"};
    // Supply 0 DC over-voltage; supply 1 under-voltage and over-current.
    if (type == 2) group["status"] = {"01000800", "01000600"};
  }
  kvsim::Json& safte = labController(s, "vantor")["enclosures"][0];
  safte["fanStatus"] = {0, 3};
  safte["doorStatus"] = 1;
  // The four SAF-TE slot entries differ only in slots 2 and 3, which the SAF-TE test reads as
  // flags 9 and 6.
  safte["slotStatus"] = {"00000000", "00000000", "00000005", "00000002"};
  safte["identify"] = {0, 0, 1, 0};
}

class ElementLab : public UnitLab {
protected:
  ElementLab() : UnitLab(elementStates) {}

  // Expects exactly one enclosure on the given controller and returns its id.
  ObjectId firstEnclosure(uint8_t slot) {
    ObjectIdList16 list;
    EXPECT_EQ(kv_get_enclosure_list(controller(slot), &list), 0);
    EXPECT_EQ(list.count, 1u);
    return list.ids[0];
  }
};

TEST_F(ElementLab, SesCountsComeFromTheRecordWithoutARequest) {
  const ObjectId e = firstEnclosure(kYelva);
  // Clearing the log after the list read shows that every count below comes from data already
  // held, with no new request.
  kernel_.clearRequestLog();
  struct Case {
    const char* what;
    int (*count)(ObjectId, int32_t*);
    int32_t expected;
  };
  const Case cases[] = {{"fans", kv_get_fan_count, 2},           {"supplies", kv_get_power_supply_count, 2},
                        {"sensors", kv_get_temp_sensor_count, 2}, {"doors", kv_get_door_count, 0},
                        {"alarms", kv_get_alarm_count, 1},        {"slots", kv_get_slot_count, 12}};
  for (const Case& c : cases) {
    int32_t n = -1;
    ASSERT_EQ(c.count(e, &n), 0) << c.what;
    EXPECT_EQ(n, c.expected) << c.what;
  }
  EXPECT_TRUE(requests("yelva").empty());
}

TEST_F(ElementLab, SesFanSpeedRpmAndTemperatureFromTheStatusPage) {
  const ObjectId e = firstEnclosure(kYelva);
  ObjectIdList16 fans;
  ASSERT_EQ(kv_get_fan_list(e, &fans), 0);
  ASSERT_EQ(fans.count, 2u);
  EXPECT_EQ(fans.ids[1].bytes[0], KV_KIND_FAN);
  EXPECT_EQ(fans.ids[1].bytes[2], 1);
  int32_t rpm = 0;
  // The rpm matches the batch test's 12960 for the fan with the same status entry.
  ASSERT_EQ(kv_get_fan_rpm(fans.ids[1], &rpm), 0);
  EXPECT_EQ(rpm, 12960);
  uint8_t speed = 0, status = 0xFF;
  ASSERT_EQ(kv_get_fan_speed(fans.ids[1], &speed), 0);
  EXPECT_EQ(speed, 3);
  ASSERT_EQ(kv_get_fan_status(fans.ids[0], &status), 0);
  EXPECT_EQ(status, 0);

  ObjectId sensor;
  ASSERT_EQ(kv_make_temp_sensor_id(e, 0, &sensor), 0);
  int32_t celsius = 0;
  ASSERT_EQ(kv_get_temperature(sensor, &celsius), 0);
  EXPECT_EQ(celsius, 40);
  ASSERT_EQ(kv_make_temp_sensor_id(e, 1, &sensor), 0);
  // The second sensor has no reading and is refused with 111, yet its status can still be read and
  // is 2.
  EXPECT_EQ(kv_get_temperature(sensor, &celsius), -1);
  EXPECT_EQ(lastError().apiCode, 111);
  ASSERT_EQ(kv_get_temp_sensor_status(sensor, &status), 0);
  EXPECT_EQ(status, 2);
}

TEST_F(ElementLab, SesSupplyFaultFlagsAreShiftedToOverVoltageUnderVoltageOverCurrent) {
  const ObjectId e = firstEnclosure(kYelva);
  ObjectIdList16 supplies;
  ASSERT_EQ(kv_get_power_supply_list(e, &supplies), 0);
  ASSERT_EQ(supplies.count, 2u);
  uint8_t flags = 0xFF;
  ASSERT_EQ(kv_get_power_supply_fault_flags(supplies.ids[0], &flags), 0);
  // Following the test's name and the comment in elementStates, 0x04 marks over-voltage, and 0x03
  // marks under-voltage together with over-current.
  EXPECT_EQ(flags, 0x04);
  ASSERT_EQ(kv_get_power_supply_fault_flags(supplies.ids[1], &flags), 0);
  EXPECT_EQ(flags, 0x03);
  uint8_t status[2] = {}, batch[2] = {};
  // The batch fills a status array and a fault-flag array in one call. Its flags match the single
  // reads.
  ASSERT_EQ(kv_get_power_supply_status_batch(supplies, status, sizeof status, batch, sizeof batch), 0);
  EXPECT_EQ(batch[0], 0x04);
  EXPECT_EQ(batch[1], 0x03);
}

TEST_F(ElementLab, SesSlotStatusFlagsAndIdentify) {
  const ObjectId e = firstEnclosure(kYelva);
  struct Case {
    uint8_t slot;
    uint32_t flags;
    uint8_t identify;
  };
  // Slot 1's status entry differs from the batch lab's, which is why it reads 2 here where the
  // slot batch read 0.
  for (const Case& c : {Case{0, 9, 0}, Case{1, 2, 0}, Case{2, 9, 1}, Case{3, 4, 0}}) {
    ObjectId slot;
    ASSERT_EQ(kv_make_slot_id(e, c.slot, &slot), 0);
    uint32_t flags = 0;
    uint8_t identify = 0xFF;
    ASSERT_EQ(kv_get_slot_status(slot, &flags), 0) << int(c.slot);
    EXPECT_EQ(flags, c.flags) << int(c.slot);
    ASSERT_EQ(kv_get_slot_identify(slot, &identify), 0) << int(c.slot);
    EXPECT_EQ(identify, c.identify) << int(c.slot);
  }
}

TEST_F(ElementLab, SafteElementsComeFromTheBuffersAndAreCheckedAgainstItsCounts) {
  const ObjectId e = firstEnclosure(kVantor);
  int32_t fans = 0;
  // The SAF-TE fan count is 2. Fan 2 still builds, but its status read is refused with 97 and its
  // speed read with code 2.
  ASSERT_EQ(kv_get_fan_count(e, &fans), 0);
  EXPECT_EQ(fans, 2);
  ObjectId fan;
  ASSERT_EQ(kv_make_fan_id(e, 1, &fan), 0);
  uint8_t status = 0;
  ASSERT_EQ(kv_get_fan_status(fan, &status), 0);
  EXPECT_EQ(status, 3);
  ASSERT_EQ(kv_make_fan_id(e, 2, &fan), 0);
  EXPECT_EQ(kv_get_fan_status(fan, &status), -1);
  EXPECT_EQ(lastError().apiCode, 97);
  uint8_t speed = 0;
  EXPECT_EQ(kv_get_fan_speed(fan, &speed), -1);
  EXPECT_EQ(lastError().apiCode, 2);

  ObjectId sensor;
  ASSERT_EQ(kv_make_temp_sensor_id(e, 1, &sensor), 0);
  int32_t celsius = 0;
  ASSERT_EQ(kv_get_temperature(sensor, &celsius), 0);
  EXPECT_EQ(celsius, 31);  // raw 41, Celsius flag set

  ObjectId slot;
  ASSERT_EQ(kv_make_slot_id(e, 2, &slot), 0);
  uint32_t flags = 0;
  ASSERT_EQ(kv_get_slot_status(slot, &flags), 0);
  EXPECT_EQ(flags, 9u);
  uint8_t identify = 0;
  ASSERT_EQ(kv_get_slot_identify(slot, &identify), 0);
  EXPECT_EQ(identify, 1);
  ASSERT_EQ(kv_make_slot_id(e, 3, &slot), 0);
  ASSERT_EQ(kv_get_slot_status(slot, &flags), 0);
  EXPECT_EQ(flags, 6u);

  ObjectId door;
  ASSERT_EQ(kv_make_door_id(e, 0, &door), 0);
  int32_t doorStatus = 0;
  ASSERT_EQ(kv_get_door_status(door, &doorStatus), 0);
  EXPECT_EQ(doorStatus, 1);
}

TEST_F(ElementLab, ElementOperationsCheckTheKindAndTheNumberBeforeAnyRequest) {
  // An enclosure id given to a fan call is refused with 93. Fan 16, supply 16 and slot 128 get 97,
  // 118 and 100, and nothing reaches yelva.
  ObjectId e = {{KV_KIND_ENCLOSURE, kYelva, 0xFF, 0xFF, 64, 0, 1, 1}};
  uint8_t status = 0;
  EXPECT_EQ(kv_get_fan_status(e, &status), -1);
  EXPECT_EQ(lastError().apiCode, 93);
  ObjectId fan = {{KV_KIND_FAN, kYelva, 16, 0xFF, 64, 0, 1, 1}};
  EXPECT_EQ(kv_get_fan_status(fan, &status), -1);
  EXPECT_EQ(lastError().apiCode, 97);
  ObjectId supply = {{KV_KIND_POWER_SUPPLY, kYelva, 16, 0xFF, 64, 0, 1, 1}};
  EXPECT_EQ(kv_get_power_supply_status(supply, &status), -1);
  EXPECT_EQ(lastError().apiCode, 118);
  ObjectId slot = {{KV_KIND_SLOT, kYelva, 128, 0xFF, 64, 0, 1, 1}};
  uint32_t flags = 0;
  EXPECT_EQ(kv_get_slot_status(slot, &flags), -1);
  EXPECT_EQ(lastError().apiCode, 100);
  EXPECT_TRUE(requests("yelva").empty());
}

}  // namespace
