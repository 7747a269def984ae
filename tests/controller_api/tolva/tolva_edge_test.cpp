// Edge cases of the older series' unit records and states: the status
// ranges, the records an id selects, descriptor lengths, progress, the
// status bytes creation and import accept, and the refusals of rebuild,
// verify and removal.
#include <cstring>
#include <memory>

#include "families/tolva_family.h"
#include "tolva_fixture.h"

namespace {

using namespace tolvatest;

// A machine of its own for each case, installed as the library's layer.
class Machine {
public:
  // The simulated machine lives on the heap and is installed as the library's layer. Its log is
  // cleared so tests see only their own requests.
  explicit Machine(Json older) : sim_(std::make_unique<ostest::SimMachine>(scenario(std::move(older)))) {
    kv::LinuxOsLayer::reset(sim_->kernel());
    sim_->kernel().clearRequestLog();
  }
  // This runs before `sim_` is destroyed, so the library is moved to a static empty machine before
  // the kernel it used is freed. The static is built on first use and shared by every `Machine`.
  ~Machine() {
    static ostest::SimMachine nothing(ostest::machine(Json::array(), Json::array()));
    kv::LinuxOsLayer::reset(nothing.kernel());
  }
  std::vector<kvsim::LoggedRequest> requests() { return sim_->kernel().requestLog("older"); }

private:
  std::unique_ptr<ostest::SimMachine> sim_;
};

// This replaces the fixture's two units and keeps its drives, events and params.
Json withUnits(Json units) {
  Json c = olderController();
  c["units"] = std::move(units);
  return c;
}

// `extra` keys are added or override the defaults, for example `descriptorLength` or `progress`.
Json unitJson(int number, int state, const std::vector<uint8_t>& descriptor, Json extra = Json::object()) {
  Json u = {{"number", number}, {"state", state}, {"descriptor", hex(descriptor)}, {"writeCache", 1}};
  for (auto& [k, v] : extra.items()) u[k] = v;
  return u;
}

// A RAID 10 descriptor of two mirrors over ports 0-3, with the given subunit states.
std::vector<uint8_t> raid10(uint8_t state0, uint8_t state1, uint16_t degraded = 0) {
  // The layout is a 24-byte header and two 36-byte subunit records. Header byte 0 is the subunit
  // count (2), byte 1 type 6 and byte 2 stripe code 7. Bytes 14-23 are per-subunit state bytes,
  // 0xFF unless set.
  std::vector<uint8_t> d(24 + 36 * 2, 0);
  d[0] = 2;
  d[1] = 6;
  d[2] = 7;
  d[3] = static_cast<uint8_t>(degraded);
  put32(d, 8, 1995776);
  d[12] = 0xFF;
  for (int i = 14; i < 24; ++i) d[i] = 0xFF;
  d[14] = state0;
  d[15] = state1;
  for (int s = 0; s < 2; ++s) {
    const std::size_t at = 24 + 36 * s;
    d[at] = 2;
    d[at + 1] = 2;
    // Each subunit takes its own two-bit slice of `degraded`. For 0x4, subunit 0 gets 0 and
    // subunit 1 gets (0x4 >> 2) & 3 = 1.
    d[at + 3] = static_cast<uint8_t>((degraded >> (2 * s)) & 3);
    put32(d, at + 8, 997952);
    for (int k = 0; k < 2; ++k) {
      d[at + 12 + 12 * k + 1] = 12;
      // Members of subunit `s` sit on ports 2s and 2s+1, so subunit 1 covers ports 2 and 3.
      d[at + 12 + 12 * k + 2] = static_cast<uint8_t>(2 * s + k);
      d[at + 12 + 12 * k + 3] = static_cast<uint8_t>(k);
      put32(d, at + 12 + 12 * k + 8, 997952);
    }
  }
  return d;
}

// Unit numbers are the case indexes. Mode is the raw byte's low seven bits, for example 0xFE gives
// 0x7E. Only a raw state of 0 makes `unitExists` false, so the unit list counts 8 of the 9 units.
TEST(OlderUnitStates, RawStatesMapToTheirStatusRanges) {
  struct Case {
    int raw;
    int status;
  } cases[] = {{0xFE, 255}, {0xFC, 255}, {0xF8, 251}, {0xF4, 247}, {0xEC, 239}, {0xDC, 223}, {0xC0, 17}, {0x01, 17}, {0, 0}};
  Json units = Json::array();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    units.push_back(unitJson(i, cases[i].raw, singleDescriptor(15, 0, 1000)));
  Machine m(withUnits(units));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    uint8_t status = 1, mode = 0;
    ASSERT_EQ(0, kv_get_unit_status(unitId(static_cast<uint8_t>(i)), &status)) << cases[i].raw;
    EXPECT_EQ(cases[i].status, status) << cases[i].raw;
    ASSERT_EQ(0, kv_get_unit_mode(unitId(static_cast<uint8_t>(i)), &mode));
    EXPECT_EQ(cases[i].raw & 0x7F, mode);
    EXPECT_EQ(cases[i].raw != 0, kv::TolvaFamily::instance().unitExists(controllerId(0), static_cast<uint8_t>(i)));
  }
  // A state of 0 is no unit: the list leaves it out.
  ObjectIdList128 list;
  ASSERT_EQ(0, kv_get_unit_list(controllerId(0), &list));
  EXPECT_EQ(std::size(cases) - 1, list.count);
}

// The state byte of subunit 0 is header byte 14 (0xFE), not the unit's own 0xEF. Member 0 of
// subunit 1 is flagged by the degraded mask and reads 239, while member 1 reads 255.
TEST(OlderUnitStates, MirrorSubunitStateIsTheRawByteAndMembersFollowTheMask) {
  Machine m(withUnits(Json::array({unitJson(0, 0xEF, raid10(0xFE, 0xEF, 0x4))})));
  uint8_t raw = 0, status = 0;
  ASSERT_EQ(0, kv::TolvaFamily::instance().getUnitStateByte(unitId(0, 0), &raw));
  EXPECT_EQ(0xFE, raw);
  ASSERT_EQ(0, kv_get_unit_status(unitId(0, 0), &status));
  EXPECT_EQ(255, status);
  ASSERT_EQ(0, kv_get_unit_status(unitId(0, 1, 0), &status));
  EXPECT_EQ(239, status);  // bit 2 x 1 + 0
  ASSERT_EQ(0, kv_get_unit_status(unitId(0, 1, 1), &status));
  EXPECT_EQ(255, status);
  // A subunit record is 36 bytes at 24 + 36 x index.
  uint8_t record[512];
  ASSERT_EQ(0, kv::TolvaFamily::instance().getUnitDescriptor(unitId(0, 1), record));
  EXPECT_EQ(2, record[0]);
  EXPECT_EQ(2, record[1]);
  // Subunit 1's first member is on port 2 × 1 + 0 = 2.
  EXPECT_EQ(2, record[14]);  // first member's port
}

TEST(OlderUnitStates, RecordsOfMemberUnitsAndDepthsTheyDoNotHave) {
  // RAID 5 of ports 0-2 with stripe code 7, member 1 degraded.
  Machine m(withUnits(Json::array({unitJson(0, 0xEF, memberDescriptor(5, 7, {0, 1, 2}, 1995776, 997888, 0x2))})));
  uint8_t record[512];
  ASSERT_EQ(0, kv::TolvaFamily::instance().getUnitDescriptor(unitId(0, 1), record));
  // Naming member 1 returns its 12-byte entry: byte 1 is 12 and byte 2 its port, 1.
  EXPECT_EQ(12, record[1]);
  EXPECT_EQ(1, record[2]);
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(0, 1), &status));
  EXPECT_EQ(239, status);
  ASSERT_EQ(0, kv_get_unit_status(unitId(0, 2), &status));
  EXPECT_EQ(255, status);
  // A RAID 5 has no third level, so depth three is refused: code 43 for status and 44 for the
  // subunit list.
  EXPECT_EQ(-1, kv_get_unit_status(unitId(0, 1, 0), &status));
  EXPECT_EQ(43, lastError().apiCode);
  int32_t stripe = 0;
  ASSERT_EQ(0, kv_get_unit_stripe_size(unitId(0), &stripe));
  // Stripe code 7 is reported as 64.
  EXPECT_EQ(64, stripe);
  ObjectIdList128 subunits;
  ASSERT_EQ(0, kv_get_subunit_list(unitId(0), &subunits));
  EXPECT_EQ(3u, subunits.count);
  EXPECT_EQ(-1, kv_get_subunit_list(unitId(0, 1, 0), &subunits));
  EXPECT_EQ(44, lastError().apiCode);
  // Verify needs an intact unit.
  EXPECT_EQ(-1, kv_start_verify_unit(unitId(0)));
  // The degraded unit refuses a verify with code 72.
  EXPECT_EQ(72, lastError().apiCode);
}

TEST(OlderUnitStates, ADescriptorLengthBelowThreeIsRefusedBeforeTheDescriptorIsRead) {
  Json c = withUnits(Json::array({unitJson(0, 0xFF, singleDescriptor(15, 0, 1000), {{"descriptorLength", 2}})}));
  Machine m(c);
  uint8_t record[512];
  EXPECT_EQ(-1, kv::TolvaFamily::instance().getUnitDescriptor(unitId(0), record));
  EXPECT_EQ(13, lastError().apiCode);
  // A length of 2 is refused with code 13, and parameter 6 must never have been requested.
  for (const auto& r : m.requests()) EXPECT_NE(6, r.param()) << "parameter 6 was read";
}

// Unit 0's progress 455 tenths truncates to 45. For the RAID 10, subunit 0 (state 0xDF, 300
// tenths) gives 30 and intact subunit 1 counts as 100, so the result is 65.
TEST(OlderUnitStates, ProgressIsTenthsOfAPercentAndMirrorsAverageTheirBusySubunits) {
  Machine m(withUnits(Json::array({
      unitJson(0, 0xDF, memberDescriptor(5, 7, {0, 1, 2}, 1995776, 997888), {{"progress", {455, 0, 0, 0, 0, 0, 0, 0}}}),
      unitJson(1, 0xDF, raid10(0xDF, 0xFF), {{"progress", {300, 0, 0, 0, 0, 0, 0, 0}}}),
  })));
  int32_t percent = 0;
  ASSERT_EQ(0, kv_get_unit_percent_complete(unitId(0), &percent));
  EXPECT_EQ(45, percent);
  ASSERT_EQ(0, kv_get_unit_percent_complete(unitId(1), &percent));
  EXPECT_EQ((30 + 100) / 2, percent);
  // The progress read names the unit in packet byte 3.
  bool sawUnit1 = false;
  // Progress is read from table 0x406, and packet byte 3 must name unit 1 in at least one request.
  for (const auto& r : m.requests()) sawUnit1 = sawUnit1 || (r.table() == 0x406 && r.packet[3] == 1);
  EXPECT_TRUE(sawUnit1);
}

TEST(OlderUnitStates, DriveStatusBytesForCreationAndImport) {
  struct Case {
    int status;
    int32_t createCode;
    int32_t importCode;
  } cases[] = {{0x81, 30, 0}, {0xFE, 30, 40}, {0x7F, 30, 39}};
  for (const Case& c : cases) {
    Json older = withUnits(Json::array());
    older["drives"][2]["status"] = c.status;
    // Drive 2 is given a type-15 configuration on its own port, which import reads back as a unit.
    older["drives"][2]["config"] = hex(singleDescriptor(15, 2, 1000000));
    Machine m(older);
    ObjectIdList128 list = driveList({2});
    ObjectId made;
    EXPECT_EQ(-1, kv_create_unit(&list, 15, 0, 0, &made)) << c.status;
    EXPECT_EQ(c.createCode, lastError().apiCode) << c.status;
    ObjectIdList128 units;
    const int rc = kv_import_unit(&list, 0, &units);
    if (c.importCode == 0) {
      EXPECT_EQ(0, rc) << c.status << ": " << lastError().text;
      EXPECT_EQ(1u, units.count);
    } else {
      EXPECT_EQ(-1, rc) << c.status;
      EXPECT_EQ(c.importCode, lastError().apiCode) << c.status;
    }
  }
}

TEST(OlderUnitStates, RebuildAndRemovalRefusals) {
  Machine m(withUnits(Json::array({
      unitJson(0, 0xDF, raid10(0xFF, 0xDF)),
      unitJson(1, 0xFF, singleDescriptor(15, 4, 2000000)),
  })));
  ObjectIdList128 replacement = driveList({5});
  // Unit 0 here is the RAID 10 over ports 0-3 with subunit 1 in state 0xDF. Its rebuild onto port
  // 5 is refused with code 50.
  EXPECT_EQ(-1, kv::TolvaFamily::instance().rebuildUnit(unitId(0), &replacement, 0));
  EXPECT_EQ(50, lastError().apiCode);
  // Port 4 holds single unit 1, so its removal is refused with code 47.
  EXPECT_EQ(-1, kv_remove_drive(driveId(4)));
  EXPECT_EQ(47, lastError().apiCode);
  // A member of a mirror inside RAID 10 can leave: its parent is a RAID 1 subunit.
  EXPECT_EQ(0, kv_remove_drive(driveId(1))) << lastError().text;
}

TEST(OlderUnitStates, DriveCountIsTheLowTwoBytes) {
  Json c = olderController();
  Machine m(c);
  // Starting at -7 sets the upper bytes, so reading back exactly 6 shows the whole value was
  // written. The fixture has six drives.
  int32_t count = -7;
  ASSERT_EQ(0, kv_get_drive_count(controllerId(0), &count));
  EXPECT_EQ(6, count);
}

}  // namespace
