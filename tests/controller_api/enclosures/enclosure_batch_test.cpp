// Batch reads over the simulated lab: one status page read per
// sub-enclosure, fill values past the list's count, output checks before
// any request, and the temperature batch that goes on past a bad sensor.
#include <gtest/gtest.h>

#include <cstring>

#include "families/nessa_family.h"
#include "units_lab.h"

namespace {

using namespace unittest;

// Rewrites the first sub-enclosure of the yelva controller's first enclosure before the lab
// starts. Each element group is picked by its type number and given fixed status entries, so the
// batch reads below decode known data.
void batchStates(kvsim::Json& s) {
  kvsim::Json& ses = labController(s, "yelva")["enclosures"][0]["subenclosures"][0];
  for (kvsim::Json& group : ses["elements"]) {
    const int type = group["type"].get<int>();
    if (type == 3) group["status"] = {"05000000", "01051013"};
    if (type == 4) group["status"] = {"01003c00", "01000000"};
    if (type == 23) {
      // The count of 4 is why kv_get_slot_list returns exactly four slots in the slot test,
      // matching the four status entries given here.
      group["count"] = 4;
      group["status"] = {"01000000", "00000200", "01000200", "00000400"};
    }
  }
}

// The constructor resolves one SES enclosure (yelva) and one SAF-TE enclosure (vantor) through the
// public list call, then clears the request log so each test counts only its own requests.
class BatchLab : public UnitLab {
protected:
  BatchLab() : UnitLab(batchStates) {
    ObjectIdList16 list;
    EXPECT_EQ(kv_get_enclosure_list(controller(kYelva), &list), 0);
    ses = list.ids[0];
    EXPECT_EQ(kv_get_enclosure_list(controller(kVantor), &list), 0);
    safte = list.ids[0];
    kernel_.clearRequestLog();
  }
  ObjectId ses{};
  ObjectId safte{};
};

TEST_F(BatchLab, FanStatusBatchReadsThePageOnceAndFillsThePositionsPastTheCount) {
  ObjectIdList16 fans;
  ASSERT_EQ(kv_get_fan_list(ses, &fans), 0);
  // The log is cleared again after the fan list read, so the single 0x10 pass-through counted
  // below is the status page read by the batch itself.
  kernel_.clearRequestLog();
  uint8_t status[16];
  // The 0xEE fill shows which bytes the batch writes. The loop below expects 128 in positions 2 to
  // 15, so positions past the list's count get a fill value rather than being left as found.
  std::memset(status, 0xEE, sizeof status);
  ASSERT_EQ(kv_get_fan_status_batch(fans, status, sizeof status), 0);
  EXPECT_EQ(commands("yelva", 0x10).size(), 1u);
  EXPECT_EQ(status[0], 2);  // not installed
  EXPECT_EQ(status[1], 3);  // byte 3 bit 4: OFF
  for (int i = 2; i < 16; ++i) EXPECT_EQ(status[i], 128) << i;

  uint8_t codes[16];
  // Only the codes output is given here, with null and size 0 for the rpm output. The next call
  // does the reverse, so one output alone is enough; both null is refused further down.
  ASSERT_EQ(kv_get_fan_speed_batch(fans, codes, sizeof codes, nullptr, 0), 0);
  EXPECT_EQ(codes[0], 128);  // not installed keeps the fill value
  EXPECT_EQ(codes[1], 3);
  int32_t rpm[2] = {-1, -1};
  ASSERT_EQ(kv_get_fan_speed_batch(fans, nullptr, 0, rpm, sizeof rpm), 0);
  EXPECT_EQ(rpm[0], 0);
  EXPECT_EQ(rpm[1], 12960);
}

TEST_F(BatchLab, SlotBatchesCopyNoMoreThanTheOutputSize) {
  ObjectIdList128 slots;
  ASSERT_EQ(kv_get_slot_list(ses, &slots), 0);
  ASSERT_EQ(slots.count, 4u);
  uint8_t identify[6];
  std::memset(identify, 0xEE, sizeof identify);
  // A size of 4 limits the copy to four bytes, so bytes 4 and 5 keep the 0xEE fill even though the
  // array holds six.
  ASSERT_EQ(kv_get_slot_identify_batch(slots, identify, 4), 0);
  EXPECT_EQ((std::vector<uint8_t>(identify, identify + 6)), (std::vector<uint8_t>{0, 1, 1, 0, 0xEE, 0xEE}));
  uint32_t flags[4];
  ASSERT_EQ(kv_get_slot_status_batch(slots, flags, sizeof flags), 0);
  EXPECT_EQ((std::vector<uint32_t>(flags, flags + 4)), (std::vector<uint32_t>{9, 0, 9, 4}));
}

TEST_F(BatchLab, TemperatureBatchKeepsGoingPastASensorWithoutReading) {
  ObjectIdList32 sensors;
  ASSERT_EQ(kv_get_temp_sensor_list(ses, &sensors), 0);
  int32_t celsius[2] = {-1, -1};
  // The batch returns -1 with code 121, yet both outputs are written: 40 for the first sensor and
  // 0 for the second. The failure on one sensor does not stop the others.
  EXPECT_EQ(kv_get_temperature_batch(sensors, celsius, sizeof celsius), -1);
  EXPECT_EQ(lastError().apiCode, 121);
  EXPECT_EQ(celsius[0], 40);
  EXPECT_EQ(celsius[1], 0);
}

TEST_F(BatchLab, OutputsAreCheckedBeforeAnyRequest) {
  ObjectIdList16 fans;
  ASSERT_EQ(kv_get_fan_list(ses, &fans), 0);
  kernel_.clearRequestLog();
  uint8_t one[1];
  int32_t rpm[1];
  // Each call is refused with 122 before any request: a null status output with a nonzero size,
  // then a 1-byte output for the two fans.
  EXPECT_EQ(kv_get_fan_status_batch(fans, nullptr, 16), -1);
  EXPECT_EQ(lastError().apiCode, 122);
  EXPECT_EQ(kv_get_fan_status_batch(fans, one, 1), -1);
  EXPECT_EQ(lastError().apiCode, 122);
  // Both outputs null is refused. A 7-byte rpm output is also refused, while the 8-byte one in the
  // first test is accepted.
  EXPECT_EQ(kv_get_fan_speed_batch(fans, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(kv_get_fan_speed_batch(fans, nullptr, 0, rpm, 7), -1);
  EXPECT_EQ(lastError().apiCode, 122);
  EXPECT_TRUE(requests("yelva").empty());
}

TEST_F(BatchLab, BatchesServeSesEnclosuresOnlyAndCheckTheFirstEntry) {
  ObjectIdList16 fans;
  // Listing fans on the SAF-TE enclosure succeeds, but its batch read is refused with code 2.
  ASSERT_EQ(kv_get_fan_list(safte, &fans), 0);
  uint8_t status[16];
  EXPECT_EQ(kv_get_fan_status_batch(fans, status, sizeof status), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  // An empty list: its first entry is all 0xFF, refused by its number.
  ObjectIdList16 empty;
  std::memset(&empty, 0xFF, sizeof empty);
  empty.count = 0;
  // The family object is called directly with a hand-made list. With its first id all 0xFF and a
  // count of 0, it is refused with 97.
  EXPECT_EQ(kv::NessaFamily::instance().getFanStatusBatch(empty, status, sizeof status), -1);
  EXPECT_EQ(lastError().apiCode, 97);
}

}  // namespace
