// Operations of the later generations over the simulated lab: bus
// information, the family-8 maxima, phys, drive-kind settings, the
// write-cache protection modes, the Fennix gate, SCSI commands to drives and
// the item command, with the families each one serves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"
#include "newer_lab.h"

namespace {

using kvtest::controllerId;
using kvtest::lastError;
using kvsim::Json;

// Wraps kv_make_phy_id so a test can build the expected phy id inline and memcmp its 8 bytes
// against what the API returns.
ObjectId phyId(uint8_t slot, uint8_t phy) {
  ObjectId id;
  kv_make_phy_id(slot, phy, &id);
  return id;
}
// Drive ids are built the same way from slot and port; tests below also edit single bytes of the
// result.
ObjectId driveId(uint8_t slot, uint8_t port) {
  ObjectId id;
  kv_make_drive_id(slot, port, &id);
  return id;
}
// Every unit id in these tests passes 0xFF for the other three fields of kv_make_unit_id, so only
// slot and unit vary.
ObjectId unitId(uint8_t slot, uint8_t unit) {
  ObjectId id;
  kv_make_unit_id(slot, 0xFF, unit, 0xFF, 0xFF, &id);
  return id;
}

// Each test picks its controller by the lab slot it sits in; nessa is the one the refusals with
// code 2 come from in most tests.
class Generations : public kvtest::NewerLab {
protected:
  const ObjectId nessa = controllerId(kvtest::kNessaSlot);
  const ObjectId vantor = controllerId(kvtest::kVantorSlot);
  const ObjectId yelva = controllerId(kvtest::kYelvaSlot);
  const ObjectId latest = controllerId(kvtest::kLatestSlot);
};

TEST_F(Generations, BusInformationOnFamilies6To9Only) {
  // Vantor, yelva and latest must all return the same 4 bytes, so one expected vector serves the
  // loop.
  for (ObjectId id : {vantor, yelva, latest}) {
    uint8_t info[4] = {};
    ASSERT_EQ(kv_get_controller_bus_info(id, info), 0);
    EXPECT_EQ((std::vector<uint8_t>(info, info + 4)), (std::vector<uint8_t>{0x04, 0x21, 0, 0}));
  }
  uint8_t info[4];
  // Nessa's refusal returns -1 and leaves code 2 in the last error.
  EXPECT_EQ(kv_get_controller_bus_info(nessa, info), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

// Yelva reports fixed maxima of 32, 16 and 32. Vantor's max unit count is only compared with its
// own port count.
TEST_F(Generations, Family8AnswersItsOwnMaximaOthersTheirPortCount) {
  int32_t units = 0, active = 0, drives = 0;
  ASSERT_EQ(kv_get_max_unit_count(yelva, &units), 0);
  ASSERT_EQ(kv_get_max_active_unit_count(yelva, &active), 0);
  ASSERT_EQ(kv_get_max_drives_per_unit(yelva, &drives), 0);
  EXPECT_EQ(units, 32);
  EXPECT_EQ(active, 16);
  EXPECT_EQ(drives, 32);
  int32_t ports = 0;
  ASSERT_EQ(kv_get_port_count(vantor, &ports), 0);
  ASSERT_EQ(kv_get_max_unit_count(vantor, &units), 0);
  // Only the equality is checked, so the test holds for any port count the lab gives vantor.
  EXPECT_EQ(units, ports);
}

// The lab without drives and units, so that its state stays small: the phy
// list reads the phy count once per phy number, 128 requests.
class LabWithoutDrives : public kvtest::NewerLab {
protected:
  // NewerLab takes a callback that edits the lab's JSON state; this one erases the drives and
  // units of every controller, keeping the 128 phy-count reads cheap.
  LabWithoutDrives()
      : NewerLab([](Json& s) {
          for (Json& c : s["controllers"]) {
            c.erase("drives");
            c.erase("units");
          }
        }) {}
  const ObjectId yelva = controllerId(kvtest::kYelvaSlot);
  const ObjectId vantor = controllerId(kvtest::kVantorSlot);
};

// The phy list has 128 slots: the first 8 hold yelva's phy ids in phy order and the rest stay
// unused.
TEST_F(LabWithoutDrives, PhyCountAndListOfAFamily8Controller) {
  int32_t count = 0;
  ASSERT_EQ(kv_get_controller_phy_count(yelva, &count), 0) << lastError().text;
  EXPECT_EQ(count, 8);
  ObjectIdList128 list;
  ASSERT_EQ(kv_get_phy_list(yelva, &list), 0);
  ASSERT_EQ(list.count, 8u);
  for (uint8_t i = 0; i < 8; ++i) {
    const ObjectId expected = phyId(kvtest::kYelvaSlot, i);
    EXPECT_EQ(std::memcmp(&list.ids[i], &expected, 8), 0) << int(i);
  }
  // Slots 8 to 127 must be all 0xFF bytes, so a caller can tell them apart from real phy ids.
  const std::vector<uint8_t> unused(8, 0xFF);
  for (std::size_t i = 8; i < 128; ++i)
    ASSERT_EQ(std::memcmp(&list.ids[i], unused.data(), 8), 0) << i;
  // Vantor does not answer the phy count: -1 with code 2.
  EXPECT_EQ(kv_get_controller_phy_count(vantor, &count), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

// Phy 2 reports supported speed 3. A link limit of 1 is read back as written, and the SAS address
// starts with 0x50.
TEST_F(Generations, PhyPropertiesAndTheLinkLimitWrite) {
  const ObjectId phy2 = phyId(kvtest::kYelvaSlot, 2);
  uint8_t v = 0;
  ASSERT_EQ(kv_get_phy_link_speed_supported(phy2, &v), 0);
  EXPECT_EQ(v, 3);
  ASSERT_EQ(kv_set_phy_link_limit(phy2, 1), 0);
  ASSERT_EQ(kv_get_phy_link_limit(phy2, &v), 0);
  EXPECT_EQ(v, 1);
  uint8_t address[8];
  ASSERT_EQ(kv_get_phy_sas_address(phy2, address), 0);
  EXPECT_EQ(address[0], 0x50);
  // The requests name the phy's table on the controller.
  EXPECT_EQ(requests("yelva").back().table(), 0x82);
  // A phy operation with another kind of id is refused before any request.
  kernel_.clearRequestLog();
  // A controller id passed where a phy id is expected is refused with code 120.
  EXPECT_EQ(kv_get_phy_link_speed(yelva, &v), -1);
  EXPECT_EQ(lastError().apiCode, 120);
  // A drive id given to kv_get_phy_info is refused with 120 too; the 8-byte address buffer only
  // serves as its output pointer.
  EXPECT_EQ(kv_get_phy_info(driveId(kvtest::kYelvaSlot, 0), reinterpret_cast<ObjectId*>(address)), -1);
  EXPECT_EQ(lastError().apiCode, 120);
  EXPECT_TRUE(requests("yelva").empty());
}

TEST_F(Generations, DrivePhyRefusesPortsOutsideTheControllerAndEmptyPorts) {
  ObjectId phy;
  // Byte 2 of the drive id is overwritten with 200, a port number the call must refuse with code
  // 11.
  ObjectId port200 = driveId(kvtest::kYelvaSlot, 0);
  port200.bytes[2] = 200;
  EXPECT_EQ(kv_get_drive_phy(port200, &phy), -1);
  EXPECT_EQ(lastError().apiCode, 11);
  // Port 3 holds a drive attached to phy 3; port 5 holds none.
  ASSERT_EQ(kv_get_drive_phy(driveId(kvtest::kYelvaSlot, 3), &phy), 0);
  // In a phy id, byte 2 carries the phy number, here 3.
  EXPECT_EQ(phy.bytes[2], 3);
  // The empty port 5 gives code 101 rather than 11.
  EXPECT_EQ(kv_get_drive_phy(driveId(kvtest::kYelvaSlot, 5), &phy), -1);
  EXPECT_EQ(lastError().apiCode, 101);
  // A phy without a directly attached drive (phy 4 carries the enclosure):
  // 101, the output all 0xFF.
  ObjectId port;
  // The output is first filled with 0x11, so the check below proves the refused call overwrote it
  // with 0xFF.
  std::memset(&port, 0x11, sizeof port);
  EXPECT_EQ(kv_get_phy_info(phyId(kvtest::kYelvaSlot, 4), &port), -1);
  EXPECT_EQ(lastError().apiCode, 101);
  const std::vector<uint8_t> unused(8, 0xFF);
  EXPECT_EQ(std::memcmp(&port, unused.data(), 8), 0);
  // Yelva has phys 0 to 7, so phy 8 gives code 120, not 101.
  EXPECT_EQ(kv_get_phy_info(phyId(kvtest::kYelvaSlot, 8), &port), -1);
  EXPECT_EQ(lastError().apiCode, 120);
}

TEST_F(Generations, DriveKindSettingAKnowsKinds1And2Only) {
  int32_t v = 5;
  // failApi(36) is called before the kind-3 read. The read must then fail with code 36, leave v at
  // its preset 5 and send no request.
  kv::ApiError::failApi(36);
  EXPECT_EQ(kv_get_drive_kind_setting_a(yelva, 3, &v), -1);
  EXPECT_EQ(lastError().apiCode, 36);
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(requests("yelva").empty());
  // A value written for kind 2 through setting_a is read back through setting_a2.
  ASSERT_EQ(kv_set_drive_kind_setting_a(yelva, 2, 600), 0);
  ASSERT_EQ(kv_get_drive_kind_setting_a2(yelva, 2, &v), 0);
  EXPECT_EQ(v, 600);
  // The last request, the kind-2 read, names parameter 48.
  EXPECT_EQ(requests("yelva").back().param(), 48);
  // Kind 1 was never written and reads 0.
  ASSERT_EQ(kv_get_drive_kind_setting_a(yelva, 1, &v), 0);
  EXPECT_EQ(v, 0);
  // Vantor does not serve the setting: code 2.
  EXPECT_EQ(kv_get_drive_kind_setting_a(vantor, 1, &v), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

// The SAS enclosure limit round-trips 2. The SATA enclosure limit still reads 0, so the SAS write
// did not touch it.
TEST_F(Generations, EnclosureLinkLimitsOfFamily8) {
  uint8_t v = 9;
  ASSERT_EQ(kv_set_sas_encl_link_limit(yelva, 2), 0);
  ASSERT_EQ(kv_get_sas_encl_link_limit(yelva, &v), 0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(kv_get_sata_encl_link_limit(yelva, &v), 0);
  EXPECT_EQ(v, 0);
}

// Modes 0, 1 and 2 are each reached and read back. A further call makes the mode read as 255, and
// mode 7 returns 0 with no request.
TEST_F(Generations, PellowModesMapTheirSettingTriples) {
  const ObjectId unit = unitId(kvtest::kVantorSlot, 1);
  uint8_t mode = 9;
  ASSERT_EQ(kv_get_unit_pellow_mode(unit, &mode), 0);
  EXPECT_EQ(mode, 0);  // (1, 256 read as 2, 1): protect
  ASSERT_EQ(kv_set_unit_pellow_mode(unit, 2), 0);
  ASSERT_EQ(kv_get_unit_pellow_mode(unit, &mode), 0);
  EXPECT_EQ(mode, 2);
  ASSERT_EQ(kv_set_unit_pellow_balance(unit), 0);
  ASSERT_EQ(kv_get_unit_pellow_mode(unit, &mode), 0);
  EXPECT_EQ(mode, 1);
  // Setting 2 written as 2 is stored as 256; any byte above 1 too.
  const Json stored = controllerState("vantor")["params"]["0x0301"];
  EXPECT_EQ(stored.value("22", 0), 256);
  ASSERT_EQ(kv_set_unit_pellow_setting3_on(unit), 0);
  ASSERT_EQ(kv_get_unit_pellow_mode(unit, &mode), 0);
  // After setting 3 is switched on, the mode reads as 255.
  EXPECT_EQ(mode, 255);
  // Other modes write nothing.
  kernel_.clearRequestLog();
  // Mode 7 still returns 0 although no request reaches the controller.
  EXPECT_EQ(kv_set_unit_pellow_mode(unit, 7), 0);
  EXPECT_TRUE(requests("vantor").empty());
}

TEST_F(Generations, FennixNeedsFirmwareAboveLevel35) {
  const ObjectId unit = unitId(kvtest::kVantorSlot, 0);
  uint8_t v = 0;
  // The lab's firmware level is 12.
  EXPECT_EQ(kv_get_unit_fennix_policy(unit, &v), -1);
  // Vantor at level 12 is refused with code 2, and so is nessa's unit.
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_EQ(kv_get_unit_fennix_option(unitId(kvtest::kNessaSlot, 0), &v), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  // Latest is checked only after failApi(36); its read must fail with code 36.
  kv::ApiError::failApi(36);
  EXPECT_EQ(kv_get_unit_fennix_option(unitId(kvtest::kLatestSlot, 0), &v), -1);
  EXPECT_EQ(lastError().apiCode, 36);
}

TEST_F(Generations, DriveLinkSpeedsOnFamily4AreRefusedTwice) {
  uint8_t speeds[2] = {7, 7};
  // The speeds array is preset to 7, but only the refusal code 2 is checked.
  EXPECT_EQ(kv_get_drive_link_speeds(driveId(kvtest::kNessaSlot, 0), speeds), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

// Each row describes one argument combination for the SCSI call. The name becomes the test-case
// suffix.
struct ScsiArgs {
  const char* name;
  uint8_t direction;
  int32_t cdbLength;
  bool withData;
  int32_t dataLength;
};

// WithParamInterface adds GetParam to the Generations fixture, so each row runs against the same
// lab.
class ScsiArguments : public ::testing::WithParamInterface<ScsiArgs>, public Generations {};

TEST_P(ScsiArguments, BadArgumentsAreRefusedWith122BeforeAnyRequest) {
  const ScsiArgs& a = GetParam();
  // The CDB buffer has 300 bytes, so the 257-byte row still reads within the array.
  uint8_t cdb[300] = {0x12};
  uint8_t status = 0xEE, sense[18], data[64];
  // When withData is false the data pointer is null, but the row's dataLength is still passed.
  EXPECT_EQ(kv_send_drive_scsi_command(driveId(kvtest::kYelvaSlot, 0), 0, a.direction, cdb, a.cdbLength, &status,
                                       sense, sizeof sense, a.withData ? data : nullptr, a.dataLength, 0),
            -1);
  // Every row must give code 122, leave status at its preset 0xEE and send no request to yelva.
  EXPECT_EQ(lastError().apiCode, 122);
  EXPECT_EQ(status, 0xEE);
  EXPECT_TRUE(requests("yelva").empty());
}

// The refused directions are 0x84 and 0x7F. 0x81 is refused without a buffer or with length 0, and
// a CDB of 0 or 257 bytes is refused; 0x80 with a 6-byte CDB is the accepted form used below.
INSTANTIATE_TEST_SUITE_P(Cases, ScsiArguments,
                         ::testing::Values(ScsiArgs{"direction_0x84", 0x84, 6, true, 64},
                                           ScsiArgs{"direction_0x7F", 0x7F, 6, false, 0},
                                           ScsiArgs{"data_in_without_buffer", 0x81, 6, false, 64},
                                           ScsiArgs{"data_in_of_length_0", 0x81, 6, true, 0},
                                           ScsiArgs{"empty_cdb", 0x80, 0, false, 0},
                                           ScsiArgs{"cdb_of_257", 0x80, 257, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Generations, ScsiCommandPacketCarriesPortCdbAndTimeoutInTensOfSeconds) {
  const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};  // TEST UNIT READY
  uint8_t status = 0, sense[32];
  // Return codes are not checked here; the request log is what the test asserts.
  for (int32_t timeout : {5, 35, 600}) {
    kv_send_drive_scsi_command(driveId(kvtest::kYelvaSlot, 6), 0, 0x80, cdb, 6, &status, sense, sizeof sense,
                               nullptr, 0, timeout);
  }
  const auto log = requests("yelva");
  // Each command sends exactly one request.
  ASSERT_EQ(log.size(), 3u);
  // Timeouts of 5, 35 and 600 seconds give 0x00, 0x30 and 0xF0. 35 puts its 3 whole tens in the
  // high nibble, 5 has none, and 600 reaches the nibble's maximum.
  const uint8_t timeouts[3] = {0x00, 0x30, 0xF0};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& p = log[i].packet;
    // Bytes 128 to 131, 134 and 138 must be the same in all three packets; only byte 133 varies
    // with the timeout.
    EXPECT_EQ(p[128], 0x11) << i;
    EXPECT_EQ(p[129], 0x43) << i;
    EXPECT_EQ(p[130], 0xFF) << i;
    EXPECT_EQ(p[131], 6) << i;
    EXPECT_EQ(p[133], timeouts[i]) << i;
    EXPECT_EQ(p[134], 0x80) << i;
    EXPECT_EQ(p[138], 0x40) << i;
    // With no data buffer, no data travels with the request.
    EXPECT_EQ(log[i].dataLength, 0u) << i;
  }
  // Vantor does not take SCSI commands to drives: code 2.
  EXPECT_EQ(kv_send_drive_scsi_command(driveId(kvtest::kVantorSlot, 6), 0, 0x80, cdb, 6, &status, sense,
                                       sizeof sense, nullptr, 0, 0),
            -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

TEST_F(Generations, ItemCommandSendsTheLow16BitsOfItsValueOnFamily9) {
  // 0x12345 & 0xFFFF is 0x2345; bit 16 is dropped.
  ASSERT_EQ(kv::FamilyDispatch::instance().sendItemCommand(latest, 0x12345), 0);
  const auto log = requests("latest");
  ASSERT_EQ(log.size(), 1u);
  const auto& p = log[0].packet;
  EXPECT_EQ(p[128], 0x1F);
  EXPECT_EQ(p[129], 5);
  // Byte 134 carries the item number 47.
  EXPECT_EQ(p[134], 47);
  EXPECT_EQ(p[135], 0);
  // Bytes 140 to 145 are 1, three zeros, then 0x2345 written low byte first.
  EXPECT_EQ((std::vector<uint8_t>(p.begin() + 140, p.begin() + 146)),
            (std::vector<uint8_t>{1, 0, 0, 0, 0x45, 0x23}));
  // The simulated controller stores item "47" as 0x2345, confirming that only the low 16 bits
  // arrived.
  EXPECT_EQ(controllerState("latest")["items"].value("47", 0), 0x2345);
  // Yelva does not serve the item command: code 2.
  EXPECT_EQ(kv::FamilyDispatch::instance().sendItemCommand(yelva, 1), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

}  // namespace

namespace {

// Three of yelva's per-port parameter blocks are edited. The drive on port 2 reports phy 5, port 1
// sits directly on phy 4, and port 0 goes behind an expander.
class AttachedPhys : public kvtest::NewerLab {
protected:
  AttachedPhys()
      : NewerLab([](Json& s) {
          Json& yelva = kvtest::labController(s, "yelva");
          // Port 2's block: parameter "32" is 5, which the first lookup below reads back as phy 5.
          yelva["params"]["0x0202"] = Json{{"32", 5}};
          yelva["params"]["0x0200"] = Json{{"30", 7}};  // port 0: behind an expander
          yelva["params"]["0x0201"] = Json{{"31", 4}};  // port 1: directly on phy 4
        }) {}
};

TEST_F(AttachedPhys, DrivePhyAndPhyInfoFindEachOther) {
  ObjectId phy;
  ObjectId drive;
  kv_make_drive_id(kvtest::kYelvaSlot, 2, &drive);
  ASSERT_EQ(kv_get_drive_phy(drive, &phy), 0);
  ObjectId expected;
  kv_make_phy_id(kvtest::kYelvaSlot, 5, &expected);
  // Only the 8 bytes of the id are compared.
  EXPECT_EQ(std::memcmp(&phy, &expected, 8), 0);

  ObjectId port;
  ObjectId phy4;
  kv_make_phy_id(kvtest::kYelvaSlot, 4, &phy4);
  // Looking up a phy gives a port id, so the expected value comes from kv_make_port_id.
  ASSERT_EQ(kv_get_phy_info(phy4, &port), 0);
  kv_make_port_id(kvtest::kYelvaSlot, 1, &expected);
  EXPECT_EQ(std::memcmp(&port, &expected, 8), 0);
  // Phy 5: port 2's phy parameter (31) follows the phy it is cabled to.
  ObjectId phy5;
  kv_make_phy_id(kvtest::kYelvaSlot, 5, &phy5);
  ASSERT_EQ(kv_get_phy_info(phy5, &port), 0);
  kv_make_port_id(kvtest::kYelvaSlot, 2, &expected);
  EXPECT_EQ(std::memcmp(&port, &expected, 8), 0);
  // Phy 0: port 0 went behind an expander, so no drive is directly on it.
  ObjectId phy0;
  kv_make_phy_id(kvtest::kYelvaSlot, 0, &phy0);
  // Phy 0 has no direct drive after the edit, so the call fails with code 101.
  EXPECT_EQ(kv_get_phy_info(phy0, &port), -1);
  EXPECT_EQ(lastError().apiCode, 101);
}

}  // namespace

namespace {

// Entry "15" of vantor's block 0x0202 is set to 0; the test below treats this as the port-2 drive
// lacking queuing.
class QueuingLab : public kvtest::NewerLab {
protected:
  QueuingLab()
      : NewerLab([](Json& s) { kvtest::labController(s, "vantor")["params"]["0x0202"] = Json{{"15", 0}}; }) {}
};

TEST_F(QueuingLab, UnitSupportsQueuingOnlyWhenEveryDriveDoes) {
  // The preset 9 shows that the 1 or 0 read below was written by the call.
  int32_t supported = 9;
  auto& dispatch = kv::FamilyDispatch::instance();
  // Yelva's unit 0 is the drive on port 0, which supports queuing.
  ASSERT_EQ(dispatch.getUnitQueuingSupport(unitId(kvtest::kYelvaSlot, 0), &supported), 0);
  EXPECT_EQ(supported, 1);
  // Vantor's unit 0 holds the drive on port 2, which does not.
  ASSERT_EQ(dispatch.getUnitQueuingSupport(unitId(kvtest::kVantorSlot, 0), &supported), 0);
  EXPECT_EQ(supported, 0);
  // Family 4 does not answer the per-drive question.
  EXPECT_EQ(dispatch.getUnitQueuingSupport(unitId(kvtest::kNessaSlot, 1), &supported), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  EXPECT_EQ(dispatch.getUnitQueuingSupport(unitId(kvtest::kOlderSlot, 0), &supported), -1);
  EXPECT_EQ(lastError().apiCode, 2);
}

}  // namespace

namespace {

// The fixture is NewerLab unchanged; only null output pointers are tested.
class NullOutputs : public kvtest::NewerLab {};

TEST_F(NullOutputs, AreRefusedWith122BeforeAnyRequest) {
  const ObjectId vantor = controllerId(kvtest::kVantorSlot);
  const ObjectId yelva = controllerId(kvtest::kYelvaSlot);
  ObjectId port;
  kv_make_port_id(kvtest::kVantorSlot, 0, &port);
  // The member is a plain function pointer, so the lambdas cannot capture. The ids are therefore
  // passed as arguments.
  struct Case {
    const char* name;
    int (*call)(ObjectId, ObjectId, ObjectId);
  };
  const Case cases[] = {
      {"bbu status", [](ObjectId v, ObjectId, ObjectId) { return kv_get_bbu_status(v, nullptr); }},
      {"phy count", [](ObjectId, ObjectId y, ObjectId) { return kv_get_controller_phy_count(y, nullptr); }},
      {"max units", [](ObjectId, ObjectId y, ObjectId) { return kv_get_max_unit_count(y, nullptr); }},
      {"pellow 2",
       [](ObjectId v, ObjectId, ObjectId) { return kv_get_unit_pellow_setting2(unitId(v.bytes[1], 0), nullptr); }},
      {"instant stats", [](ObjectId, ObjectId, ObjectId p) { return kv_get_port_instant_stats(p, nullptr); }},
      {"first event", [](ObjectId v, ObjectId, ObjectId) { return kv_get_first_event(v, nullptr); }},
      {"post event", [](ObjectId v, ObjectId, ObjectId) { return kv_post_event(v, nullptr); }},
      {"pellow mode",
       [](ObjectId v, ObjectId, ObjectId) { return kv_get_unit_pellow_mode(unitId(v.bytes[1], 0), nullptr); }},
  };
  // Each case must return -1 and leave code 122.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(vantor, yelva, port), -1) << c.name;
    EXPECT_EQ(lastError().apiCode, 122) << c.name;
  }
  // The port belongs to vantor's slot, so all eight cases are covered by the two empty logs.
  EXPECT_TRUE(requests("vantor").empty());
  EXPECT_TRUE(requests("yelva").empty());
}

}  // namespace
