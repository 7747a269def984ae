// Enclosure discovery, records and attributes over the simulated lab: an
// SES enclosure behind the family-8 controller, a SAF-TE enclosure behind
// the family-6 controller, and the refusals of the id builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "units_lab.h"

namespace {

using namespace unittest;

// The getters must write a terminating NUL for this copy to stop at the attribute's end.
std::string text(const char* s) { return std::string(s); }

class EnclosureLab : public UnitLab {
protected:
  using UnitLab::UnitLab;

  // Counts only 0x10 pass-through commands, not every request sent to that controller.
  std::size_t passThroughs(const std::string& name) const { return commands(name, 0x10).size(); }

  // The list is zeroed first. The 0xFF that the SES test then finds in the second entry was
  // therefore written by the list call itself.
  ObjectIdList16 listOf(uint8_t slot) {
    ObjectIdList16 list;
    std::memset(&list, 0, sizeof list);
    EXPECT_EQ(kv_get_enclosure_list(controller(slot), &list), 0);
    return list;
  }
};

TEST_F(EnclosureLab, SesEnclosureIsListedWithItsProtocolModeAndRecord) {
  const ObjectIdList16 list = listOf(kYelva);
  ASSERT_EQ(list.count, 1u);
  const ObjectId e = list.ids[0];
  EXPECT_EQ(e.bytes[0], KV_KIND_ENCLOSURE);
  EXPECT_EQ(e.bytes[1], kYelva);
  // Byte 4 is 64 plus the enclosure number: the id builder test below turns enclosure 3 into 67.
  EXPECT_EQ(e.bytes[4], 64);
  EXPECT_EQ(e.bytes[5], 0);
  EXPECT_EQ(e.bytes[6], 1);  // access mode of position 0
  EXPECT_EQ(e.bytes[7], 1);  // SES
  EXPECT_EQ(list.ids[1].bytes[0], 0xFF);

  char vendor[9], product[17], revision[5];
  ASSERT_EQ(kv_get_enclosure_vendor(e, vendor), 0);
  ASSERT_EQ(kv_get_enclosure_product(e, product), 0);
  ASSERT_EQ(kv_get_enclosure_revision(e, revision), 0);
  // Vendor, product and revision come back space-padded to 8, 16 and 4 characters. The buffers
  // hold one more byte for the terminating NUL.
  EXPECT_EQ(text(vendor), "SIMENC  ");
  EXPECT_EQ(text(product), "SIM-SES-12      ");
  EXPECT_EQ(text(revision), "0102");
  uint8_t logical[8];
  ASSERT_EQ(kv_get_enclosure_logical_id(e, logical), 0);
  const uint8_t expected[8] = {0x50, 0x00, 0xC5, 0x00, 0x00, 0x00, 0x00, 0x01};
  // The logical id is compared as 8 raw bytes, with no terminator.
  EXPECT_EQ(0, std::memcmp(logical, expected, 8));
}

TEST_F(EnclosureLab, HelpTextNeedsRoomForTheWholeText) {
  const ObjectId e = listOf(kYelva).ids[0];
  char small[8];
  int32_t size = sizeof small;
  // The 8-byte buffer is refused with 116, and size is set to 23, the length the text needs. The
  // retry with 64 bytes keeps size at 23, and the text is compared over those 23 bytes.
  EXPECT_EQ(kv_get_enclosure_help_text(e, small, &size), -1);
  EXPECT_EQ(lastError().apiCode, 116);
  EXPECT_EQ(size, 23);
  char help[64] = {};
  size = sizeof help;
  ASSERT_EQ(kv_get_enclosure_help_text(e, help, &size), 0);
  EXPECT_EQ(size, 23);
  EXPECT_EQ(std::string(help, 23), "Bay 1: front drive cage");
}

TEST_F(EnclosureLab, SafteEnclosureIsListedWithoutLogicalIdOrSerial) {
  const ObjectIdList16 list = listOf(kVantor);
  ASSERT_EQ(list.count, 1u);
  const ObjectId e = list.ids[0];
  EXPECT_EQ(e.bytes[4], 64);
  // Byte 7 is 0 here, where the SES enclosure had 1.
  EXPECT_EQ(e.bytes[7], 0);
  uint8_t logical[8];
  // The logical id and serial reads are refused with code 2 on SAF-TE, while the vendor read below
  // succeeds and leaves the buffer untouched.
  EXPECT_EQ(kv_get_enclosure_logical_id(e, logical), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  char serial[128];
  EXPECT_EQ(kv_get_enclosure_serial(e, serial), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  // Vendor of a SAF-TE enclosure: success, nothing written.
  char vendor[9] = "unset";
  EXPECT_EQ(kv_get_enclosure_vendor(e, vendor), 0);
  EXPECT_EQ(text(vendor), "unset");
}

TEST_F(EnclosureLab, AllEnclosureListJoinsTheControllersAboveFamilyFive) {
  ObjectIdList16 all;
  ASSERT_EQ(kv_get_all_enclosure_list(&all), 0);
  // The joined list holds the vantor and yelva enclosures in that order. nessa is not asked for
  // any pass-through, because it does not take part.
  ASSERT_EQ(all.count, 2u);
  EXPECT_EQ(all.ids[0].bytes[1], kVantor);
  EXPECT_EQ(all.ids[1].bytes[1], kYelva);
  EXPECT_EQ(passThroughs("nessa"), 0u);
}

TEST_F(EnclosureLab, FamiliesWithoutEnclosureServicesAreRefused) {
  ObjectIdList16 list;
  // The nessa controller and the older one are both refused with code 2.
  EXPECT_EQ(kv_get_enclosure_list(controller(kNessa), &list), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_EQ(kv_get_enclosure_list(controller(kOlder), &list), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  ObjectId e;
  // Building a SAF-TE enclosure id succeeds, but the SCSI pass-through (a 36-byte INQUIRY CDB) is
  // refused with code 2.
  ASSERT_EQ(kv_make_enclosure_id(kVantor, 0, &e), 0);
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t status = 0;
  uint8_t data[36];
  EXPECT_EQ(kv_send_enclosure_scsi_command(e, cdb, 6, &status, nullptr, 0, data, 36), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

TEST_F(EnclosureLab, EnclosureIdBuilderAsksTheProtocolExceptForTheBlankEnclosure) {
  ObjectId e;
  // Enclosure number 0xFF builds a blank id with 0xFF in bytes 4 and 7 and sends nothing to yelva.
  ASSERT_EQ(kv_make_enclosure_id(kYelva, 0xFF, &e), 0);
  EXPECT_EQ(e.bytes[4], 0xFF);
  EXPECT_EQ(e.bytes[7], 0xFF);
  EXPECT_TRUE(requests("yelva").empty());
  // A real number makes the builder ask the controller for the protocol. On yelva, 3 gives byte 4
  // = 64 + 3 = 67 and byte 7 = 1; on vantor, byte 7 is 0.
  ASSERT_EQ(kv_make_enclosure_id(kYelva, 3, &e), 0);
  EXPECT_EQ(e.bytes[0], KV_KIND_ENCLOSURE);
  EXPECT_EQ(e.bytes[4], 67);
  EXPECT_EQ(e.bytes[7], 1);
  ASSERT_EQ(kv_make_enclosure_id(kVantor, 3, &e), 0);
  EXPECT_EQ(e.bytes[7], 0);
}

TEST_F(EnclosureLab, IdBuildersRefuseOutOfRangeArgumentsWithoutARequest) {
  ObjectId e;
  // This build happens before the log is cleared, so the final check that nothing was sent covers
  // only the element builders and the refused enclosure builds.
  ASSERT_EQ(kv_make_enclosure_id(kVantor, 1, &e), 0);  // SAF-TE: no resolution needed
  kernel_.clearRequestLog();
  ObjectId blank;
  ASSERT_EQ(kv_make_enclosure_id(kVantor, 0xFF, &blank), 0);
  using Builder = int (*)(ObjectId, uint8_t, ObjectId*);
  struct Case {
    const char* what;
    Builder build;
    ObjectId enclosure;
    uint8_t number;
    int result;
    int32_t apiCode;
  };
  // Element numbers are accepted below 16 for fans (0xFF too), below 128 for slots and below 32
  // for sensors. The 16 refused for doors, alarms and supplies each has its own code. A blank
  // enclosure is refused with 92 whatever the number.
  const Case cases[] = {
      {"fan 15", kv_make_fan_id, e, 15, 0, 0},
      {"fan 16", kv_make_fan_id, e, 16, -1, 93},
      {"fan 0xFF", kv_make_fan_id, e, 0xFF, 0, 0},
      {"door 16", kv_make_door_id, e, 16, -1, 94},
      {"alarm 16", kv_make_alarm_id, e, 16, -1, 95},
      {"slot 127", kv_make_slot_id, e, 127, 0, 0},
      {"slot 128", kv_make_slot_id, e, 128, -1, 96},
      {"sensor 31", kv_make_temp_sensor_id, e, 31, 0, 0},
      {"sensor 32", kv_make_temp_sensor_id, e, 32, -1, 110},
      {"supply 16", kv_make_power_supply_id, e, 16, -1, 117},
      {"blank enclosure", kv_make_fan_id, blank, 0, -1, 92},
  };
  for (const Case& c : cases) {
    ObjectId out;
    // The 0x5A fill shows whether a refused build wrote anything to its output.
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(c.build(c.enclosure, c.number, &out), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(lastError().apiCode, c.apiCode) << c.what;
      EXPECT_EQ(out.bytes[0], 0x5A) << c.what;
    } else {
      // A successful build puts the element number in byte 2.
      EXPECT_EQ(out.bytes[2], c.number) << c.what;
      // SAF-TE: bytes 3 and 5 stay as the enclosure id has them.
      EXPECT_EQ(out.bytes[3], e.bytes[3]) << c.what;
      EXPECT_EQ(out.bytes[5], e.bytes[5]) << c.what;
    }
  }
  ObjectId out;
  // A controller slot of 16 or an enclosure number of 16 is refused with 92, the same code as the
  // blank enclosure.
  EXPECT_EQ(kv_make_enclosure_id(16, 0, &out), -1);
  EXPECT_EQ(lastError().apiCode, 92);
  EXPECT_EQ(kv_make_enclosure_id(0, 16, &out), -1);
  EXPECT_EQ(lastError().apiCode, 92);
  EXPECT_TRUE(requests("vantor").empty());
}

TEST_F(EnclosureLab, ElementEnclosureIdAndDoorLocks) {
  // The enclosure id of a hand-built fan id is the same eight bytes with the kind byte replaced.
  // No controller is needed for this.
  ObjectId fan = {{KV_KIND_FAN, 4, 3, 1, 65, 0, 1, 1}};
  ObjectId e;
  ASSERT_EQ(kv_get_element_enclosure_id(fan, &e), 0);
  const ObjectId expected = {{KV_KIND_ENCLOSURE, 4, 3, 1, 65, 0, 1, 1}};
  EXPECT_EQ(0, std::memcmp(&e, &expected, 8));
  // Locking and unlocking a yelva door through the public calls is refused with code 2, and
  // nothing is sent.
  ObjectId door = {{KV_KIND_DOOR, kYelva, 0, 0, 64, 0, 1, 1}};
  EXPECT_EQ(kv_lock_door(door), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_EQ(kv_unlock_door(door), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_TRUE(requests("yelva").empty());
}

// Three sub-enclosures answer as enclosure services devices; the fourth LUN
// is another device type. Fans 2, 2 and 4.
void threeSubEnclosures(kvsim::Json& s) {
  kvsim::Json& yelva = labController(s, "yelva");
  auto sub = [](int fans, int deviceType) {
    return kvsim::Json{{"vendor", "SIMENC"}, {"product", "SIM-SES-4"}, {"revision", "0001"},
                       {"deviceType", deviceType},
                       {"elements", kvsim::Json::array({{{"type", 3}, {"count", fans}}})}};
  };
  // The fans split cumulatively: 0 and 1 in sub-enclosure 0, 2 and 3 in sub-enclosure 1, and 4 to
  // 7 in sub-enclosure 2. The fourth LUN's device type is 0.
  yelva["enclosures"][0]["subenclosures"] = kvsim::Json::array({sub(2, 13), sub(2, 13), sub(4, 13), sub(1, 0)});
}

class SubEnclosureLab : public EnclosureLab {
protected:
  // The base constructor takes the state editor, so this lab starts with the four sub-enclosures
  // above.
  SubEnclosureLab() : EnclosureLab(threeSubEnclosures) {}
};

TEST_F(SubEnclosureLab, AccessModeOneCountsTheAnsweringLunsAndElementsResolveAcrossThem) {
  const ObjectIdList16 list = listOf(kYelva);
  ASSERT_EQ(list.count, 1u);
  // The list entry carries the last LUN read.
  EXPECT_EQ(list.ids[0].bytes[5], 2);
  struct Case {
    uint8_t fan;
    uint8_t sub;
    uint8_t index;
  };
  // Each fan number is counted down through the sub-enclosures' fan counts. For example, fan 5 is
  // 5 - 2 - 2 = 1, giving sub-enclosure 2 and index 1; fan 7 gives index 3 there, and fan 2 gives
  // sub-enclosure 1 and index 0.
  for (const Case& c : {Case{1, 0, 1}, Case{5, 2, 1}, Case{2, 1, 0}, Case{7, 2, 3}}) {
    ObjectId fan;
    ASSERT_EQ(kv_make_fan_id(list.ids[0], c.fan, &fan), 0) << int(c.fan);
    EXPECT_EQ(fan.bytes[0], KV_KIND_FAN);
    EXPECT_EQ(fan.bytes[2], c.fan);
    EXPECT_EQ(fan.bytes[5], c.sub) << int(c.fan);
    EXPECT_EQ(fan.bytes[3], c.index) << int(c.fan);
  }
}

TEST_F(EnclosureLab, SesElementIdOfAnUnlistedEnclosureIsRefused) {
  ObjectId e;
  // Enclosure 5 builds, but an element id under it is refused with 130 because the list reported
  // no such enclosure.
  ASSERT_EQ(kv_make_enclosure_id(kYelva, 5, &e), 0);
  ObjectId fan;
  EXPECT_EQ(kv_make_fan_id(e, 0, &fan), -1);
  EXPECT_EQ(lastError().apiCode, 130);
}

}  // namespace

namespace {

using namespace unittest;

class NullOutputs : public UnitLab {};

TEST_F(NullOutputs, AreRefusedWith122BeforeAnyRequest) {
  // The ids are built by hand, so no list read is sent before the null checks.
  const ObjectId e = {{KV_KIND_ENCLOSURE, kYelva, 0xFF, 0xFF, 64, 0, 1, 1}};
  const ObjectId fan = {{KV_KIND_FAN, kYelva, 0, 0xFF, 64, 0, 1, 1}};
  struct Case {
    const char* what;
    // Captureless lambdas convert to this function pointer type. The two ids are passed in as
    // arguments instead of being captured.
    int (*call)(ObjectId, ObjectId);
  };
  const Case cases[] = {
      {"enclosure list", [](ObjectId, ObjectId) { return kv_get_enclosure_list(controller(kYelva), nullptr); }},
      {"enclosure count", [](ObjectId, ObjectId) { return kv_get_enclosure_count(controller(kYelva), nullptr); }},
      {"all enclosures", [](ObjectId, ObjectId) { return kv_get_all_enclosure_list(nullptr); }},
      {"vendor", [](ObjectId x, ObjectId) { return kv_get_enclosure_vendor(x, nullptr); }},
      {"fan count", [](ObjectId x, ObjectId) { return kv_get_fan_count(x, nullptr); }},
      {"fan status", [](ObjectId, ObjectId f) { return kv_get_fan_status(f, nullptr); }},
      {"element enclosure", [](ObjectId, ObjectId f) { return kv_get_element_enclosure_id(f, nullptr); }},
      {"fan id", [](ObjectId x, ObjectId) { return kv_make_fan_id(x, 0, nullptr); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(e, fan), -1) << c.what;
    EXPECT_EQ(lastError().apiCode, 122) << c.what;
  }
  // None of the calls refused with 122 reached the controller.
  EXPECT_TRUE(requests("yelva").empty());
}

}  // namespace

namespace {

using namespace unittest;

// Position 0 in access mode 2 with two LUNs that answer, position 1 in mode
// 0 and position 2 in mode 3, each with an enclosure; position 3 in mode 1
// with a vendor whose revision comes from the INQUIRY data.
void accessModes(kvsim::Json& s) {
  kvsim::Json& yelva = labController(s, "yelva");
  yelva["params"]["0x0008"]["4"] = {{"hex", "0200030100000000000000000000000000000000000000000000000000000000"}};
  auto sub = [](const char* vendor, int fans) {
    return kvsim::Json{{"vendor", vendor}, {"product", "SIM-SES"}, {"revision", "0100"}, {"inquiryRevision", "R7X9"},
                       {"elements", kvsim::Json::array({{{"type", 3}, {"count", fans}}})}};
  };
  // The lab's default enclosures are replaced. Positions 0 to 2 each get two SIMENC
  // sub-enclosures, and position 3 gets one AMI sub-enclosure.
  yelva["enclosures"] = kvsim::Json::array();
  for (int position = 0; position < 3; ++position)
    yelva["enclosures"].push_back({{"position", position}, {"subenclosures", {sub("SIMENC", 2), sub("SIMENC", 3)}}});
  yelva["enclosures"].push_back({{"position", 3}, {"subenclosures", {sub("AMI", 1)}}});
}

class AccessModeLab : public UnitLab {
protected:
  AccessModeLab() : UnitLab(accessModes) {}
};

TEST_F(AccessModeLab, OnlyModesOneAndTwoReportSesEnclosures) {
  ObjectIdList16 list;
  ASSERT_EQ(kv_get_enclosure_list(controller(kYelva), &list), 0);
  // Only positions 0 and 3 are listed: the first with access mode 2 in byte 6, the second with
  // byte 4 = 67 and mode 1.
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.ids[0].bytes[4], 64);
  EXPECT_EQ(list.ids[0].bytes[6], 2);
  EXPECT_EQ(list.ids[1].bytes[4], 67);
  EXPECT_EQ(list.ids[1].bytes[6], 1);
  // Mode 2: one sub-enclosure, although LUN 1 would answer.
  int32_t fans = 0;
  // Only the first sub-enclosure's two fans are counted, not the three of the second.
  ASSERT_EQ(kv_get_fan_count(list.ids[0], &fans), 0);
  EXPECT_EQ(fans, 2);
  // A vendor "AMI     " in mode 1 reports INQUIRY bytes 37-40 as its revision.
  char revision[5];
  // The revision is "R7X9" from the INQUIRY data, not the record's "0100".
  ASSERT_EQ(kv_get_enclosure_revision(list.ids[1], revision), 0);
  EXPECT_EQ(std::string(revision), "R7X9");
}

}  // namespace
