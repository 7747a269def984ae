/*
 * Checks the kv API's ObjectId builders and decoders by their exact bytes. Builders put a kind
 * byte first and 0xFF in unused positions. They refuse out-of-range arguments with an API code
 * chosen per builder, and leave the output untouched when they do. Decoders must accept their own
 * kind and refuse any other with their own code. The helpers copy an id's eight bytes to and from
 * a std::array, so whole ids compare and print in gtest assertions. lastApiCode reads the
 * process-wide last-error record, which the tests clear before each refused call.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "core/api_error.h"
#include "kvapi/kvapi.h"

namespace {

using Bytes = std::array<uint8_t, 8>;

// Reads exactly eight bytes from the id, so ids compare element by element with EXPECT_EQ and show
// every byte on failure.
Bytes bytesOf(const ObjectId& id) {
  Bytes b;
  std::memcpy(b.data(), id.bytes, 8);
  return b;
}

// The inverse of bytesOf: it turns an eight-byte literal into an id, so decoders can be fed ids
// that no builder produced.
ObjectId idOf(Bytes b) {
  ObjectId id;
  std::memcpy(id.bytes, b.data(), 8);
  return id;
}

// A fixed pattern written into an output before a builder runs. A refused build must leave all
// eight bytes equal to it, and an accepted one must differ from it.
ObjectId sentinel() { return idOf({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}); }

// Gives the API code only when the flags are exactly KV_ERR_API. A record that also carries OS,
// driver or controller bits yields -1, so a matching code also proves that no other part was
// recorded.
int lastApiCode() {
  ApiError e;
  kv_get_last_error(&e);
  return e.flags == KV_ERR_API ? e.apiCode : -1;
}

// Unit ids hold kind 2, the controller, 0xFF, a depth, the unit, then up to three subunit indices.
// The depth is one plus the number of indices met before the first 0xFF or 32, and every index
// from that point on is stored as 0xFF. For s1=2, s2=32, s3=7 the path stops at s2, so the depth
// is 2 and bytes 6 and 7 are 0xFF. With s1=32 nothing is kept and the depth is 1.
TEST(UnitIdBuilder, DepthFollowsTheFirstMissingSubunitIndex) {
  struct Case {
    uint8_t s1, s2, s3;
    Bytes expected;
  } cases[] = {
      {0xFF, 0xFF, 0xFF, {2, 3, 0xFF, 1, 5, 0xFF, 0xFF, 0xFF}},
      {2, 0xFF, 0xFF, {2, 3, 0xFF, 2, 5, 2, 0xFF, 0xFF}},
      {2, 32, 7, {2, 3, 0xFF, 2, 5, 2, 0xFF, 0xFF}},  // 32 ends the path like 0xFF
      {2, 4, 0xFF, {2, 3, 0xFF, 3, 5, 2, 4, 0xFF}},
      {2, 4, 6, {2, 3, 0xFF, 4, 5, 2, 4, 6}},
      {32, 4, 6, {2, 3, 0xFF, 1, 5, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    ObjectId id;
    // The builder takes the controller, s3, the unit, s1 and s2 in that order, so s3 is passed
    // second although it lands in the last byte.
    ASSERT_EQ(0, kv_make_unit_id(3, c.s3, 5, c.s1, c.s2, &id));
    EXPECT_EQ(c.expected, bytesOf(id)) << int(c.s1) << "," << int(c.s2) << "," << int(c.s3);
  }
}

// The decoder returns the fields in the builder's argument order, so feeding them straight back
// must rebuild identical bytes. Unit 31 is the highest unit that the range test below shows being
// accepted.
TEST(UnitIdBuilder, DecodingAndRebuildingGivesTheSameId) {
  ObjectId id;
  ASSERT_EQ(0, kv_make_unit_id(7, 9, 31, 1, 2, &id));
  uint8_t c, s3, u, s1, s2;
  ASSERT_EQ(0, kv_get_unit_address(id, &c, &s3, &u, &s1, &s2));
  EXPECT_EQ((std::array<uint8_t, 5>{7, 9, 31, 1, 2}), (std::array<uint8_t, 5>{c, s3, u, s1, s2}));
  ObjectId again;
  ASSERT_EQ(0, kv_make_unit_id(c, s3, u, s1, s2, &again));
  EXPECT_EQ(bytesOf(id), bytesOf(again));
}

// The code depends on the builder and not on the argument. Port 128 gives 10 from the drive
// builder but 11 from the port builder. The unit builder gives 9 both for unit 32 and for
// controller 16. The controller builder accepts 16 and refuses 17, while the unit and drive
// builders refuse controller 16. 0xFF is accepted as a unit and as a port.
TEST(IdBuilders, RefuseOutOfRangeArgumentsWithTheirCodeAndLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    int (*build)(ObjectId*);
    int rc;
    int code;
  } cases[] = {
      {"unit 0xFF", [](ObjectId* o) { return kv_make_unit_id(0, 0xFF, 0xFF, 0xFF, 0xFF, o); }, 0, 0},
      {"unit 32", [](ObjectId* o) { return kv_make_unit_id(0, 0xFF, 32, 0xFF, 0xFF, o); }, -1, 9},
      {"unit controller 16", [](ObjectId* o) { return kv_make_unit_id(16, 0xFF, 1, 0xFF, 0xFF, o); }, -1, 9},
      {"drive port 127", [](ObjectId* o) { return kv_make_drive_id(1, 127, o); }, 0, 0},
      {"drive port 128", [](ObjectId* o) { return kv_make_drive_id(1, 128, o); }, -1, 10},
      {"port port 128", [](ObjectId* o) { return kv_make_port_id(1, 128, o); }, -1, 11},
      {"port 0xFF", [](ObjectId* o) { return kv_make_port_id(1, 0xFF, o); }, 0, 0},
      {"phy 200", [](ObjectId* o) { return kv_make_phy_id(1, 200, o); }, -1, 11},
      {"drive controller 16", [](ObjectId* o) { return kv_make_drive_id(16, 0, o); }, -1, 10},
      {"controller 16", [](ObjectId* o) { return kv_make_controller_id(16, o); }, 0, 0},
      {"controller 17", [](ObjectId* o) { return kv_make_controller_id(17, o); }, -1, 8},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a code left by an earlier case cannot satisfy the check.
    kv::ApiError::clear();
    ObjectId out = sentinel();
    EXPECT_EQ(c.rc, c.build(&out)) << c.name;
    if (c.rc != 0) {
      EXPECT_EQ(c.code, lastApiCode()) << c.name;
      // The failed build must not write even part of an id.
      EXPECT_EQ(bytesOf(sentinel()), bytesOf(out)) << c.name;
    } else {
      EXPECT_NE(bytesOf(sentinel()), bytesOf(out)) << c.name;
    }
  }
}

// Drive and port builders yield the same kind-3 bytes, which is why the decoder test below uses
// kind 3 for both. The phy id differs only in its kind byte, 14.
TEST(IdBuilders, DriveAndPortBuildTheSameId) {
  ObjectId d, p, phy;
  ASSERT_EQ(0, kv_make_drive_id(4, 12, &d));
  ASSERT_EQ(0, kv_make_port_id(4, 12, &p));
  ASSERT_EQ(0, kv_make_phy_id(4, 12, &phy));
  EXPECT_EQ((Bytes{3, 4, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), bytesOf(d));
  EXPECT_EQ(bytesOf(d), bytesOf(p));
  EXPECT_EQ((Bytes{14, 4, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), bytesOf(phy));
}

// Every decoder, called on an id of another kind, with the code it must give.
TEST(IdDecoders, RefuseEveryOtherKindWithTheirOwnCode) {
  // Shared outputs captured by reference in every decoder lambda. Only the return codes are
  // checked, never these values.
  uint8_t a, b, c, d, e;
  struct Case {
    const char* name;
    uint8_t kind;
    int code;
    std::function<int(ObjectId)> decode;
  } cases[] = {
      {"controller", 1, 8, [&](ObjectId id) { return kv_get_controller_number(id, &a); }},
      {"unit", 2, 9, [&](ObjectId id) { return kv_get_unit_address(id, &a, &b, &c, &d, &e); }},
      {"drive", 3, 10, [&](ObjectId id) { return kv_get_drive_address(id, &a, &b); }},
      {"port", 3, 11, [&](ObjectId id) { return kv_get_port_address(id, &a, &b); }},
      {"phy", 14, 11, [&](ObjectId id) { return kv_get_phy_address(id, &a, &b); }},
      {"enclosure", 4, 92, [&](ObjectId id) { return kv_get_enclosure_address(id, &a, &b); }},
      {"enclosure location", 4, 92, [&](ObjectId id) { return kv_get_enclosure_location(id, &a, &b); }},
      {"fan", 5, 93, [&](ObjectId id) { return kv_get_fan_address(id, &a, &b, &c); }},
      {"door", 7, 94, [&](ObjectId id) { return kv_get_door_address(id, &a, &b, &c); }},
      {"alarm", 8, 95, [&](ObjectId id) { return kv_get_alarm_address(id, &a, &b, &c); }},
      {"slot", 9, 96, [&](ObjectId id) { return kv_get_slot_address(id, &a, &b, &c); }},
      {"sensor", 13, 110, [&](ObjectId id) { return kv_get_temp_sensor_address(id, &a, &b, &c); }},
      {"supply", 6, 117, [&](ObjectId id) { return kv_get_power_supply_address(id, &a, &b, &c); }},
      {"enclosure index", 4, 92, [&](ObjectId id) { return kv_get_enclosure_index(id, &a); }},
      {"fan index", 5, 93, [&](ObjectId id) { return kv_get_fan_index(id, &a, &b); }},
      {"door index", 7, 94, [&](ObjectId id) { return kv_get_door_index(id, &a, &b); }},
      {"alarm index", 8, 95, [&](ObjectId id) { return kv_get_alarm_index(id, &a, &b); }},
      {"slot index", 9, 96, [&](ObjectId id) { return kv_get_slot_index(id, &a, &b); }},
      {"sensor index", 13, 110, [&](ObjectId id) { return kv_get_temp_sensor_index(id, &a, &b); }},
      {"supply index", 6, 117, [&](ObjectId id) { return kv_get_power_supply_index(id, &a, &b); }},
  };
  for (const Case& c : cases) {
    // The id is first decoded with the case's own kind and must succeed. The later failure can
    // then come only from the changed kind byte.
    ObjectId right = idOf({c.kind, 1, 2, 3, 65, 0, 0, 1});
    EXPECT_EQ(0, c.decode(right)) << c.name;
    ObjectId wrong = right;
    // Kind 2 is wrong for every decoder except the unit decoder, which gets kind 12 instead. Drive
    // and port share kind 3, and the three enclosure decoders share kind 4, yet each reports its
    // own code.
    wrong.bytes[0] = c.kind == 2 ? 12 : 2;
    kv::ApiError::clear();
    EXPECT_EQ(-1, c.decode(wrong)) << c.name;
    EXPECT_EQ(c.code, lastApiCode()) << c.name;
  }
}

// The global index is 16 × controller + (byte 4 − 64), kept to eight bits, as these cases bear
// out. For the first fan id, controller 2 and byte 65 give 16 × 2 + 1 = 33. For the enclosure with
// byte 79, controller 15 gives 255, and byte 66 decodes as enclosure 2.
TEST(IdDecoders, EnclosureNumbersAndGlobalIndex) {
  uint8_t index = 0, element = 0, ctl = 0, encl = 0;
  ASSERT_EQ(0, kv_get_fan_index(idOf({5, 2, 7, 0xFF, 65, 0xFF, 0xFF, 1}), &index, &element));
  EXPECT_EQ(33, index);
  EXPECT_EQ(7, element);
  // With byte 4 at 0xFF the fan's index becomes 0xFF, but its element number 7 still comes back.
  ASSERT_EQ(0, kv_get_fan_index(idOf({5, 2, 7, 0xFF, 0xFF, 0xFF, 0xFF, 1}), &index, &element));
  EXPECT_EQ(0xFF, index);
  EXPECT_EQ(7, element);
  // The slot decoder reports 0xFF for the element too, even though byte 2 holds 7.
  ASSERT_EQ(0, kv_get_slot_index(idOf({9, 2, 7, 0xFF, 0xFF, 0xFF, 0xFF, 1}), &index, &element));
  EXPECT_EQ(0xFF, index);
  EXPECT_EQ(0xFF, element);
  ASSERT_EQ(0, kv_get_enclosure_index(idOf({4, 15, 0xFF, 0xFF, 79, 0xFF, 0xFF, 1}), &index));
  EXPECT_EQ(255, index);  // 16 x 15 + 15, modulo 256
  ASSERT_EQ(0, kv_get_enclosure_address(idOf({4, 3, 0xFF, 0xFF, 66, 0xFF, 0xFF, 1}), &ctl, &encl));
  EXPECT_EQ(3, ctl);
  EXPECT_EQ(2, encl);
  // With the enclosure byte at 0xFF, the supply decoder reports 0xFF for all three fields,
  // although byte 1 holds controller 3.
  ASSERT_EQ(0, kv_get_power_supply_address(idOf({6, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1}), &ctl, &encl, &element));
  EXPECT_EQ((std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}), (std::array<uint8_t, 3>{ctl, encl, element}));
}

}  // namespace
