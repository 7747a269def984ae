// The family dispatch, driven through the public entry points across one
// controller of every family code: served, refused with "Feature not
// supported", or -1 with the last-error record exactly as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <type_traits>

#include "core/family_dispatch.h"
#include "lab_fixture.h"

namespace {

using kvtest::controllerId;
using kvtest::kLabSlots;
using kvtest::lastError;

// Column letters for families 3, 4, 6, 8, 9, then -1 and the empty slot:
// S served, R refused with API code 2, U untouched, O served by the older
// series (this recording kernel answers newer-family requests only; the
// older series' answers are checked over the simulator in the tolva tests).
struct OperationCase {
  const char* name;
  // One letter per kLabSlots entry, indexed by position, so the order of the letters must follow
  // kLabSlots and the string must cover all seven slots.
  const char* columns;
  // When true, a served call must reach the slot's controller at least once. When false, a served
  // call must send no request at all.
  bool sendsRequest;
  std::function<int(ObjectId)> call;
};

// Builds a phy id on the controller named by byte 1 of the given controller id. The builder's
// return value is not checked.
ObjectId phyOf(ObjectId controller, uint8_t phy) {
  ObjectId id;
  kv_make_phy_id(controller.bytes[1], phy, &id);
  return id;
}

// Each row ties one public entry point to its outcome on each lab slot. For
// kv_get_ignore_fua_policy, "RSRRUUU" means that slot 0 is refused and slot 1 is served. Slots 2
// to 4 are refused, and the familyless and empty slots return -1 with the record as it was.
const OperationCase kOperations[] = {
    {"kv_get_controller_model", "OSSSSUU", true,
     [](ObjectId id) {
       char model[64];
       return kv_get_controller_model(id, model);
     }},
    {"kv_get_error_log", "OSSSSUU", true,
     [](ObjectId id) {
       // Static, so the 32768-byte buffer is not on the stack. It is shared by every call of this
       // row, and its contents are never checked.
       static std::array<uint8_t, 32768> log;
       return kv_get_error_log(id, log.data());
     }},
    {"kv_get_port_count", "OSSSUUU", true,
     [](ObjectId id) {
       int32_t n;
       return kv_get_port_count(id, &n);
     }},
    {"kv_get_rebuild_rate", "OSSSUUU", true,
     [](ObjectId id) {
       int32_t rate;
       return kv_get_rebuild_rate(id, &rate);
     }},
    {"kv_commit_transactions", "SSSSUUU", false, [](ObjectId id) { return kv_commit_transactions(id); }},
    {"kv_get_firmware_level", "RSSSSUU", true,
     [](ObjectId id) {
       uint32_t level;
       return kv_get_firmware_level(id, &level);
     }},
    {"kv_get_second_error_log", "RSSSSUU", true,
     [](ObjectId id) {
       static std::array<uint8_t, 32768> log;
       return kv_get_second_error_log(id, log.data());
     }},
    {"kv_get_stagger_time", "RSSSUUU", true,
     [](ObjectId id) {
       int32_t s;
       return kv_get_stagger_time(id, &s);
     }},
    {"kv_get_schedule_tasks", "RSSSUUU", true,
     [](ObjectId id) {
       ScheduleSlot slots[7];
       return kv_get_schedule_tasks(id, slots);
     }},
    {"kv_disable_av_mode", "RSSSUUU", true, [](ObjectId id) { return kv_disable_av_mode(id); }},
    {"kv_get_extended_stagger_time", "RRSSUUU", true,
     [](ObjectId id) {
       int32_t s;
       return kv_get_extended_stagger_time(id, &s);
     }},
    {"kv_get_phy_device_type", "RRSSUUU", true,
     [](ObjectId id) {
       uint8_t type;
       return kv_get_phy_device_type(phyOf(id, 2), &type);
     }},
    {"kv_get_ignore_fua_policy", "RSRRUUU", true,
     [](ObjectId id) {
       uint8_t v;
       return kv_get_ignore_fua_policy(id, &v);
     }},
    {"kv_get_max_unit_count", "OSSSUUU", true,
     [](ObjectId id) {
       int32_t n;
       return kv_get_max_unit_count(id, &n);
     }},
    {"kv_get_auto_detect", "RSSSUUU", false,
     [](ObjectId id) {
       // Served without any request on families 4 to 9, as its false sendsRequest flag states.
       // Only the return code and the log are checked, never v.
       uint8_t v = 9;
       return kv_get_auto_detect(id, 0, 0, &v);
     }},
    {"kv_enable_av_mode", "RSSSUUU", true, [](ObjectId id) { return kv_enable_av_mode(id); }},
};

// A record no operation of these tests writes by itself.
void setSentinel() {
  kv::ApiError::clear();
  // The record carries API and OS bits and non-zero codes, so a U check can tell an untouched
  // record from one that was cleared or replaced.
  kv::ApiError::set(KV_ERR_API | KV_ERR_OS, 45, 5, 0, 0, nullptr, nullptr);
}

// Each test starts on the Lab recording kernel with seven slots, filled parameter tables and an
// empty request log.
class Dispatch : public kvtest::Lab {};

TEST_F(Dispatch, EachOperationServesRefusesOrLeavesTheRecordByFamily) {
  for (const OperationCase& op : kOperations) {
    for (std::size_t i = 0; i < std::size(kLabSlots); ++i) {
      const auto& lab = kLabSlots[i];
      if (op.columns[i] == 'O') continue;
      SCOPED_TRACE(std::string(op.name) + " on slot " + std::to_string(lab.slot) + " (family " +
                   std::to_string(lab.family) + ")");
      // Log and record are both reset for each cell, so each expectation sees only this call's
      // effects.
      kernel.log.clear();
      setSentinel();
      const ::ApiError before = lastError();
      const int rc = op.call(controllerId(static_cast<uint8_t>(lab.slot)));
      const ::ApiError after = lastError();
      switch (op.columns[i]) {
        case 'S':
          EXPECT_EQ(0, rc);
          if (op.sendsRequest)
            EXPECT_GE(requestsTo(lab.slot), 1u);
          else
            EXPECT_TRUE(kernel.log.empty());
          // However many requests were sent, each must have gone to this slot's controller node.
          EXPECT_EQ(kernel.log.size(), requestsTo(lab.slot));
          break;
        case 'R':
          EXPECT_EQ(-1, rc);
          EXPECT_EQ(1u, after.flags);
          EXPECT_EQ(2, after.apiCode);
          EXPECT_STREQ("(0x0B:0x0002): Feature not supported", after.text);
          EXPECT_TRUE(kernel.log.empty());
          break;
        default:
          EXPECT_EQ(-1, rc);
          // The whole record is compared byte for byte, text fields included, against the copy
          // taken just before the call.
          EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
          EXPECT_TRUE(kernel.log.empty());
      }
    }
  }
}

// The kind check comes first. A controller id passed to a phy operation fails with 120 even with
// controller byte 200, which outside the slots would otherwise give 8. The output byte keeps 0x5A
// and nothing is sent.
TEST_F(Dispatch, KindChecksRefuseBeforeAnyFamilyLookUp) {
  for (const auto& lab : kLabSlots) {
    // A controller id where a phy id is required, on every family code,
    // and with a controller byte outside the slots.
    for (uint8_t controllerByte : {static_cast<uint8_t>(lab.slot), uint8_t{200}}) {
      ObjectId id = controllerId(static_cast<uint8_t>(lab.slot));
      id.bytes[1] = controllerByte;
      kernel.log.clear();
      setSentinel();
      uint8_t type = 0x5A;
      EXPECT_EQ(-1, kv_get_phy_device_type(id, &type));
      EXPECT_EQ(120, lastError().apiCode) << lab.slot;
      EXPECT_EQ(0x5A, type);
      EXPECT_TRUE(kernel.log.empty());
    }
  }
}

// Bytes 16, 127 and 254 all give code 8, both from a request-sending operation and from the
// request-free family query. The empty slot 6, which is within range, leaves the record alone
// instead.
TEST_F(Dispatch, ControllerByteOutsideTheSlotsIsAnInvalidControllerId) {
  for (uint8_t byte : {uint8_t{16}, uint8_t{127}, uint8_t{254}}) {
    ObjectId id = controllerId(1);
    id.bytes[1] = byte;
    setSentinel();
    char model[64];
    EXPECT_EQ(-1, kv_get_controller_model(id, model));
    EXPECT_EQ(8, lastError().apiCode);
    int32_t family = 0;
    EXPECT_EQ(-1, kv_get_controller_family(id, &family));
    EXPECT_EQ(8, lastError().apiCode);
  }
  EXPECT_TRUE(kernel.log.empty());
}

// The family is reported without any request on all seven slots. For the family -1 entries the
// call returns -1, keeps 77 in the output and leaves the record byte-identical.
TEST_F(Dispatch, ControllerFamilyIsReportedWithoutARequest) {
  for (const auto& lab : kLabSlots) {
    setSentinel();
    const ::ApiError before = lastError();
    int32_t family = 77;
    const int rc = kv_get_controller_family(controllerId(static_cast<uint8_t>(lab.slot)), &family);
    if (lab.family == -1) {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(77, family);
      const ::ApiError after = lastError();
      EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    } else {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(lab.family, family);
    }
  }
  EXPECT_TRUE(kernel.log.empty());
}

// The supports query reads the level only on slots 2 and 3, where 36 gives 1 and 35 gives 0. Every
// other slot returns 0 with flag 0 and no request, including family 4 at level 36, which the check
// query below rates 1.
TEST_F(Dispatch, NewFirmwareFeaturesDependOnFamilyAndLevel) {
  struct Case {
    int slot;
    uint32_t level;
    int32_t expected;
    bool asks;
  } cases[] = {{0, 36, 0, false}, {1, 36, 0, false}, {2, 35, 0, true}, {2, 36, 1, true},
               {3, 35, 0, true},  {3, 36, 1, true},  {4, 36, 0, false}, {5, 36, 0, false}, {6, 36, 0, false}};
  for (const Case& c : cases) {
    // 0x402/11 holds the firmware level that controllers report, and only slots 1 to 5 have a
    // controller node whose tables are set.
    if (c.slot >= 1 && c.slot <= 5) tables.set(kernel.nodeOf(c.slot), 0x402, 11, kvtest::le(c.level, 4));
    kernel.log.clear();
    int32_t flag = 9;
    EXPECT_EQ(0, kv_supports_new_firmware_features(controllerId(static_cast<uint8_t>(c.slot)), &flag));
    EXPECT_EQ(c.expected, flag) << "slot " << c.slot << " level " << c.level;
    EXPECT_EQ(c.asks ? 1u : 0u, kernel.log.size()) << "slot " << c.slot;
  }
}

// Each case takes exactly one request. Levels 0 and 35 give 0 while 36 and 0xFFFFFFFF give 1, so
// the level is compared as an unsigned value.
TEST_F(Dispatch, CheckNewFirmwareFeaturesComparesTheLevelWithThirtyFive) {
  // Every family that has a firmware level answers from it, family 6 and 8
  // alike with families 4 and 9.
  struct Case {
    int slot;
    uint32_t level;
    int32_t expected;
  } cases[] = {{1, 35, 0}, {1, 36, 1}, {2, 35, 0}, {2, 36, 1}, {3, 0, 0},
               {3, 35, 0}, {3, 36, 1}, {3, 0xFFFFFFFF, 1}, {4, 35, 0}, {4, 36, 1}};
  for (const Case& c : cases) {
    tables.set(kernel.nodeOf(c.slot), 0x402, 11, kvtest::le(c.level, 4));
    kernel.log.clear();
    setSentinel();
    int32_t flag = 9;
    EXPECT_EQ(0, kv_check_new_firmware_features(controllerId(static_cast<uint8_t>(c.slot)), &flag));
    EXPECT_EQ(c.expected, flag) << "slot " << c.slot << " level " << c.level;
    EXPECT_EQ(1u, requestsTo(c.slot));
  }
}

TEST_F(Dispatch, CheckNewFirmwareFeaturesLeavesTheOutputAloneWhenNoLevelIsRead) {
  // The older series has no firmware level: "Feature not supported".
  int32_t flag = 9;
  setSentinel();
  EXPECT_EQ(-1, kv_check_new_firmware_features(controllerId(0), &flag));
  EXPECT_EQ(9, flag);
  EXPECT_EQ(1u, lastError().flags);
  EXPECT_EQ(2, lastError().apiCode);
  EXPECT_STREQ("(0x0B:0x0002): Feature not supported", lastError().text);
  EXPECT_TRUE(kernel.log.empty());

  // A controller whose level cannot be read keeps the controller's error.
  tables.set(kernel.nodeOf(3), 0x402, 11, {1, 2});
  EXPECT_EQ(-1, kv_check_new_firmware_features(controllerId(3), &flag));
  EXPECT_EQ(9, flag);
  EXPECT_EQ(0x010C, lastError().controllerCode);

  // No family, or an empty slot: -1 with the record as it was.
  for (uint8_t slot : {uint8_t{5}, uint8_t{6}}) {
    setSentinel();
    const ::ApiError before = lastError();
    EXPECT_EQ(-1, kv_check_new_firmware_features(controllerId(slot), &flag));
    EXPECT_EQ(9, flag);
    const ::ApiError after = lastError();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before)) << "slot " << int(slot);
  }
}

// Enabling AV mode writes 1 to 0x403/10 and 0 to 0x00A/5. A controller that has no 0x00A/5 answers
// with controller error 0x010C, which the call absorbs: it still returns 0 and leaves the flags at
// 0.
TEST_F(Dispatch, AvModeToleratesAControllerWithoutLbaReordering) {
  const ObjectId id = controllerId(2);
  // With the LBA-reordering setting: AV mode on, reordering off.
  ASSERT_EQ(0, kv_enable_av_mode(id));
  EXPECT_EQ((std::vector<uint8_t>{1}), *tables.get(kernel.nodeOf(2), 0x403, 10));
  EXPECT_EQ((std::vector<uint8_t>{0}), *tables.get(kernel.nodeOf(2), 0x00A, 5));

  // Without it (controller error 0x010C): still done, record cleared.
  kvtest::ParamTables without;
  // Only 0x403/10 exists in this set, so the 0x00A/5 write finds no entry.
  without.set(kernel.nodeOf(2), 0x403, 10, {0});
  // From here to the end of the test, every request is answered from the reduced tables instead of
  // the fixture's.
  kernel.responder = [&](const kvtest::Request& r, uint8_t* data) { return without.answer(r, data); };
  setSentinel();
  EXPECT_EQ(0, kv_enable_av_mode(id));
  EXPECT_EQ(0u, lastError().flags);
  EXPECT_EQ((std::vector<uint8_t>{1}), *without.get(kernel.nodeOf(2), 0x403, 10));
}

// All five maxima come back as 8 on slots 1 and 2, the value the fixture stores at 0x403/3. They
// do not come from the 32, 32 and 16 at 0x403/39 to 41.
TEST_F(Dispatch, MaximaAreThePortCountOnFamiliesFourAndSix) {
  for (int slot : {1, 2}) {
    const ObjectId id = controllerId(static_cast<uint8_t>(slot));
    int32_t units = 0, unitCount = 0, active = 0, perUnit = 0, drives = 0;
    ASSERT_EQ(0, kv_get_max_units(id, &units));
    ASSERT_EQ(0, kv_get_max_unit_count(id, &unitCount));
    ASSERT_EQ(0, kv_get_max_active_unit_count(id, &active));
    ASSERT_EQ(0, kv_get_max_drives_per_unit(id, &perUnit));
    ASSERT_EQ(0, kv_get_max_drives(id, &drives));
    for (int32_t v : {units, unitCount, active, perUnit, drives}) EXPECT_EQ(8, v) << "slot " << slot;
  }
}

// Only slot 1 stores the setting, at 0x403/22. Slot 2, family 6, refuses with code 2 and sends
// nothing.
TEST_F(Dispatch, IgnoreFuaIsWrittenOnFamilyFourOnly) {
  ASSERT_EQ(0, kv_enable_ignore_fua(controllerId(1)));
  EXPECT_EQ((std::vector<uint8_t>{1}), *tables.get(kernel.nodeOf(1), 0x403, 22));
  ASSERT_EQ(0, kv_disable_ignore_fua(controllerId(1)));
  EXPECT_EQ((std::vector<uint8_t>{0}), *tables.get(kernel.nodeOf(1), 0x403, 22));
  kernel.log.clear();
  EXPECT_EQ(-1, kv_enable_ignore_fua(controllerId(2)));
  EXPECT_EQ(2, lastError().apiCode);
  EXPECT_TRUE(kernel.log.empty());
}

// The mechanism itself, with rules that no operation has yet.
namespace rules {
using namespace kv::dispatch;
// Uses kShape12 with KV_FAMILY_TOLVA refused. In the test below every lab slot then ends with code
// 2, slot 0 and the empty slot included.
constexpr Rule kOlderSeriesOnly{"olderSeriesOnly", kShape12.refusing(KV_FAMILY_TOLVA), kAnyKind, Decider::Argument};
// Its five implementations line up with families 3, 4, 6, 8 and 9. Family 3 is refused and each of
// the others gets its own family class.
constexpr Rule kGenerations{"generations",
                            Shape{{Impl::Refused, Impl::Nessa, Impl::Vantor, Impl::Yelva, Impl::Latest}},
                            kAnyKind, Decider::Argument};
// kShape5 limited to kElementKinds. The last test shows which kind bytes get through.
constexpr Rule kElements{"elements", kShape5, kElementKinds, Decider::Argument};
}  // namespace rules

// Unlike the public operations, whose familyless and empty-slot cells leave the record untouched,
// this rule sets code 2 on all seven slots.
TEST_F(Dispatch, OlderSeriesOnlyOperationsRefuseEveryOtherCodeIncludingNone) {
  for (const auto& lab : kLabSlots) {
    setSentinel();
    const int rc = kv::FamilyDispatch::run<rules::kOlderSeriesOnly>(controllerId(static_cast<uint8_t>(lab.slot)),
                                                                    [](auto&) { return 0; });
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(2, lastError().apiCode) << lab.slot;
  }
}

TEST_F(Dispatch, EachColumnCallsItsOwnFamilyClass) {
  // Picks out the concrete family class by its type at compile time and returns the family it
  // stands for. run passes that value through, and refused or familyless slots yield -1 instead.
  auto which = [](auto& family) {
    using T = std::remove_cvref_t<decltype(family)>;
    if constexpr (std::is_same_v<T, kv::NessaFamilyLatest>) return 9;
    if constexpr (std::is_same_v<T, kv::NessaFamilyYelva>) return 8;
    if constexpr (std::is_same_v<T, kv::NessaFamilyVantor>) return 6;
    return 4;
  };
  const int expected[] = {-1, 4, 6, 8, 9, -1, -1};
  for (std::size_t i = 0; i < std::size(kLabSlots); ++i) {
    const int rc = kv::FamilyDispatch::run<rules::kGenerations>(
        controllerId(static_cast<uint8_t>(kLabSlots[i].slot)), which);
    EXPECT_EQ(expected[i], rc) << kLabSlots[i].slot;
  }
}

// Kinds 2, 3, 9 and 13 pass and return the callback's 0. Kinds 1, 10, 11 and 14 fail with 119.
// Only byte 0 changes, so the controller byte still names slot 2.
TEST_F(Dispatch, ElementKindSetAcceptsUnitsDrivesAndElementsOnly) {
  struct Case {
    uint8_t kind;
    bool accepted;
  } cases[] = {{1, false}, {2, true}, {3, true}, {9, true}, {10, false}, {11, false}, {13, true}, {14, false}};
  for (const Case& c : cases) {
    ObjectId id = controllerId(2);
    id.bytes[0] = c.kind;
    setSentinel();
    const int rc = kv::FamilyDispatch::run<rules::kElements>(id, [](auto&) { return 0; });
    EXPECT_EQ(c.accepted ? 0 : -1, rc) << int(c.kind);
    if (!c.accepted) {
      EXPECT_EQ(119, lastError().apiCode) << int(c.kind);
    }
  }
}

}  // namespace
