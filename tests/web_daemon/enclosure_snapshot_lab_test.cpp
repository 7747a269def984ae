// Enclosure snapshots over the simulated lab: everything read from an SES
// enclosure, the monitor's status-only read, a SAF-TE enclosure, and the
// states derived from element statuses and fault flags.
#include <gtest/gtest.h>

#include <string>

#include "enclosure_lab.h"
#include "snapshots/enclosure_snapshot.h"

namespace {

using namespace enclosuretest;

// Fan 0 OK, fan 1 off at speed code 3 (12960 rpm); sensors at -7 and 37
// degrees; supply 0 under-voltage and over-current, supply 1 over-voltage
// and over-current; slots 0 and 2 hold a device, 1 and 3 do not.
const SesStates kStates = {
    {kSesFan, {"01000000", "01051013"}},
    {kSesSensor, {"01000d00", "01003900"}},
    {kSesSupply, {"01000600", "01000a00"}},
    {kSesSlot, {"01000000", "00000000", "01000000", "00000400"}},
};

// Fixture whose simulated lab starts from kStates, so every snapshot below reads the fan, sensor,
// supply and slot statuses listed above.
class EnclosureSnapshotLab : public EnclosureLab {
protected:
  EnclosureSnapshotLab() : EnclosureLab(kStates) {}
};

TEST(EnclosureSnapshotStates, PowerVoltageAndCurrentStatesFollowStatusAndFaultFlags) {
  struct Case {
    uint8_t status;
    uint8_t power;
  };
  // Status 0 maps to power state 1, statuses 1 to 3 map to 0, and 4 and 128 both give 128.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, 128}, Case{128, 128}})
    EXPECT_EQ(element_power_state(c.status), c.power) << int(c.status);
  struct Flags {
    uint8_t flags;
    int32_t voltage;
    int32_t current;
  };
  // With bits 0x02 and 0x04 both set (0x06) the voltage state is 2, so 0x02 takes precedence; the
  // current state follows bit 0x01 alone, as 0x05 and 0x01 both give 1.
  for (const Flags& f : {Flags{0x00, 0, 0}, Flags{0x04, 4, 0}, Flags{0x02, 2, 0}, Flags{0x06, 2, 0}, Flags{0x05, 4, 1},
                         Flags{0x01, 0, 1}}) {
    EXPECT_EQ(supply_voltage_state(f.flags), f.voltage) << int(f.flags);
    EXPECT_EQ(supply_current_state(f.flags), f.current) << int(f.flags);
  }
}

TEST_F(EnclosureSnapshotLab, EverythingIsReadFromAnSesEnclosure) {
  // The expectations below show the last three numbers coming back as number, controllerIndex and
  // controllerNumber, and kReadEverything also building the slot and alarm entries.
  const EnclosureSnapshot e(firstEnclosure(kvtest::kYelvaSlot), 0, 1, 4, kReadEverything);
  EXPECT_EQ(e.number, 0);
  EXPECT_EQ(std::string(e.vendor), "SIMENC  ");
  EXPECT_EQ(std::string(e.product), "SIM-SES-12      ");
  EXPECT_EQ(std::string(e.revision), "0102");
  EXPECT_EQ(e.controllerIndex, 1);
  EXPECT_EQ(e.controllerNumber, 4);
  EXPECT_EQ(e.driveCount, 0);

  ASSERT_EQ(e.slotIds.count, 4u);
  ASSERT_NE(e.slots[3], nullptr);
  EXPECT_EQ(e.slots[2]->number, 2);
  // Bit 0x01 of statusFlags marks an occupied slot: slot 2 holds a device in kStates, slot 1 does
  // not.
  EXPECT_EQ(e.slots[2]->statusFlags & 0x01, 1u);
  EXPECT_EQ(e.slots[2]->drivePort, 1);
  EXPECT_EQ(e.slots[0]->drivePort, 255);  // a device no drive table names
  EXPECT_EQ(e.slots[1]->statusFlags & 0x01, 0u);
  EXPECT_EQ(e.slots[1]->drivePort, 255);

  ASSERT_EQ(e.fanIds.count, 2u);
  EXPECT_EQ(e.fans[0]->status, 0);
  EXPECT_EQ(e.fans[0]->powerState, 1);
  EXPECT_EQ(e.fans[1]->number, 1);
  EXPECT_EQ(e.fans[1]->status, 3);
  EXPECT_EQ(e.fans[1]->powerState, 0);
  EXPECT_EQ(e.fans[1]->speedCode, 3);
  EXPECT_EQ(e.fans[1]->speed, 12960);
  EXPECT_EQ(e.fans[1]->identifySupport, 1);
  EXPECT_EQ(e.fans[1]->identify, 0);

  ASSERT_EQ(e.sensorIds.count, 2u);
  EXPECT_EQ(e.sensors[0]->celsius, -7);
  EXPECT_EQ(e.sensors[0]->fahrenheit, 20);  // -63 / 5 truncates to -12
  EXPECT_EQ(e.sensors[1]->celsius, 37);
  // 37 * 9 = 333, 333 / 5 truncates to 66, and 66 + 32 gives 98.
  EXPECT_EQ(e.sensors[1]->fahrenheit, 98);
  EXPECT_EQ(e.sensors[1]->status, 0);

  ASSERT_EQ(e.supplyIds.count, 2u);
  // Flags 0x03 combine 0x02, voltage state 2, with 0x01, current state 1; supply 1's 0x05 gets
  // voltage state 4 from bit 0x04, as in the flag table of the first test.
  EXPECT_EQ(e.supplies[0]->faultFlags, 0x03);
  EXPECT_EQ(e.supplies[0]->voltageState, 2);
  EXPECT_EQ(e.supplies[0]->currentState, 1);
  EXPECT_EQ(e.supplies[1]->faultFlags, 0x05);
  EXPECT_EQ(e.supplies[1]->voltageState, 4);
  EXPECT_EQ(e.supplies[1]->powerState, 1);

  EXPECT_EQ(e.doorIds.count, 0u);
  ASSERT_EQ(e.alarmIds.count, 1u);
  ASSERT_NE(e.alarms[0], nullptr);
  EXPECT_EQ(e.alarms[0]->number, 0);
}

TEST_F(EnclosureSnapshotLab, MonitorFlagsReadStatusesOnlyAndBuildNoSlots) {
  // With kReadMonitored the slot ids are still counted but no slot object is built, and elements
  // get their statuses without the extra readings.
  const EnclosureSnapshot e(firstEnclosure(kvtest::kYelvaSlot), 0, 0, 4, kReadMonitored);
  EXPECT_EQ(e.slotIds.count, 4u);
  for (const auto& slot : e.slots) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(e.alarmIds.count, 0u);  // the alarm list is not read

  ASSERT_NE(e.fans[1], nullptr);
  EXPECT_EQ(e.fans[1]->status, 3);
  // Status 3 is read, yet power state, speed and identify support keep the values that the full
  // read replaces.
  EXPECT_EQ(e.fans[1]->powerState, 128);
  EXPECT_EQ(e.fans[1]->speedCode, 0);
  EXPECT_EQ(e.fans[1]->speed, 0);
  EXPECT_EQ(e.fans[1]->identifySupport, 128);

  ASSERT_NE(e.sensors[0], nullptr);
  // The temperature is not read here, so both scales keep 127 rather than one being converted from
  // the other.
  EXPECT_EQ(e.sensors[0]->celsius, 127);
  EXPECT_EQ(e.sensors[0]->fahrenheit, 127);
  EXPECT_EQ(e.sensors[0]->status, 0);

  ASSERT_NE(e.supplies[0], nullptr);
  EXPECT_EQ(e.supplies[0]->status, 0);
  // Voltage and current states are still derived from the fault flags in this mode, while the
  // power state stays 128.
  EXPECT_EQ(e.supplies[0]->voltageState, 2);
  EXPECT_EQ(e.supplies[0]->currentState, 1);
  EXPECT_EQ(e.supplies[0]->powerState, 128);
}

TEST_F(EnclosureSnapshotLab, SafteEnclosureKeepsTheDefaultsOfWhatItDoesNotReport) {
  // The enclosure in the other lab slot has eight slots and no vendor string.
  const EnclosureSnapshot e(firstEnclosure(kvtest::kVantorSlot), 0, 0, 3, kReadEverything);
  EXPECT_EQ(e.number, 0);
  EXPECT_EQ(std::string(e.vendor), "");
  EXPECT_EQ(e.slotIds.count, 8u);
  ASSERT_NE(e.slots[7], nullptr);
  ASSERT_EQ(e.fanIds.count, 2u);
  EXPECT_EQ(e.fans[0]->identifySupport, 0);
  EXPECT_EQ(e.fans[0]->identify, 128);
  ASSERT_EQ(e.sensorIds.count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    int32_t celsius = 0;
    // The expected value comes from kv_get_temperature on the same sensor id, and the Fahrenheit
    // check repeats the snapshot's integer conversion, which truncates toward zero.
    ASSERT_EQ(kv_get_temperature(e.sensorIds.ids[i], &celsius), 0);
    EXPECT_EQ(e.sensors[i]->celsius, celsius);
    EXPECT_EQ(e.sensors[i]->fahrenheit, celsius * 9 / 5 + 32);
  }
  ASSERT_EQ(e.supplyIds.count, 2u);
  EXPECT_EQ(e.supplies[0]->status, 0);
  EXPECT_EQ(e.supplies[0]->faultFlags, 0);
  EXPECT_EQ(e.supplies[0]->voltageState, 0);
}

}  // namespace
