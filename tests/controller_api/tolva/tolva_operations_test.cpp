// The older series' operations over the simulated controller: information,
// rates, driver version, events, units and drives, unit creation, deletion,
// write cache, verify, rebuild with pause and resume, adding and removing
// drives, the rescan and the firmware download.
#include <algorithm>
#include <array>
#include <cstring>

#include "families/tolva_family.h"
#include "sim_firmware.h"
#include "tolva_fixture.h"

namespace {

using namespace tolvatest;

// Inherits the OlderSeries fixture unchanged, so every test below starts from the same simulated
// older-series controller and reads its state through the public kv_ calls and the simulator's
// request log.
class OlderOperations : public OlderSeries {};

TEST_F(OlderOperations, ControllerTextsAreTrimmedAndZeroFilled) {
  // Each case pairs one controller text getter with the exact string it must return, so a single
  // loop covers every text.
  struct Case {
    int (*call)(ObjectId, char*);
    const char* expected;
  } cases[] = {{kv_get_controller_serial, "T3004A0001234"}, {kv_get_controller_firmware_version, "FW 1.05.00.068"},
               {kv_get_controller_bios_version, "BIOS 1.08.00.048"}, {kv_get_controller_pcb_version, "Rev5"},
               {kv_get_controller_achip_version, "3.20"}, {kv_get_controller_pchip_version, "1.10"},
               {kv_get_controller_monitor_version, "BM 1.08.00.001"}};
  for (const Case& c : cases) {
    char text[32];
    // Pre-filling with 'x' exposes any byte the getter leaves untouched. The inner loop then
    // requires every byte after the terminator, up to all 32, to be zero.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(0, c.call(controllerId(0), text)) << c.expected;
    EXPECT_STREQ(c.expected, text);
    for (std::size_t i = std::strlen(text); i < sizeof text; ++i) EXPECT_EQ(0, text[i]) << c.expected;
  }
  int32_t memory = 0, ports = 0, drives = 0, units = 0;
  EXPECT_EQ(0, kv_get_controller_memory_size(controllerId(0), &memory));
  // 64 << 20 is 67,108,864, the simulated controller's memory size in bytes.
  EXPECT_EQ(64 << 20, memory);
  EXPECT_EQ(0, kv_get_port_count(controllerId(0), &ports));
  EXPECT_EQ(8, ports);
  EXPECT_EQ(0, kv_get_drive_count(controllerId(0), &drives));
  EXPECT_EQ(6, drives);
  EXPECT_EQ(0, kv_get_unit_count(controllerId(0), &units));
  EXPECT_EQ(2, units);
  int32_t maxUnits = 0;
  EXPECT_EQ(0, kv_get_max_unit_count(controllerId(0), &maxUnits));
  EXPECT_EQ(8, maxUnits);
}

TEST_F(OlderOperations, SerialIsWrittenAsTwentyBytes) {
  // The serial is written and read back through the public calls. The last check pins the data
  // length of the first logged request at 24.
  ASSERT_EQ(0, kv_set_controller_serial(controllerId(0), "NEW1"));
  char serial[32];
  ASSERT_EQ(0, kv_get_controller_serial(controllerId(0), serial));
  EXPECT_STREQ("NEW1", serial);
  EXPECT_EQ(24u, requests().front().dataLength);
}

TEST_F(OlderOperations, OneTaskRateServesRebuildAndVerify) {
  // Both getters start at 3. Setting the rebuild rate to 5 shows up in the verify rate read
  // afterwards, because one stored task rate answers both.
  int32_t rebuild = 0, verify = 0;
  ASSERT_EQ(0, kv_get_rebuild_rate(controllerId(0), &rebuild));
  ASSERT_EQ(0, kv_get_verify_rate(controllerId(0), &verify));
  EXPECT_EQ(3, rebuild);
  EXPECT_EQ(3, verify);
  const int32_t five = 5;
  ASSERT_EQ(0, kv_set_rebuild_rate(controllerId(0), &five));
  ASSERT_EQ(0, kv_get_verify_rate(controllerId(0), &verify));
  EXPECT_EQ(5, verify);
}

TEST_F(OlderOperations, UnknownRatePairReadsAsMinusOne) {
  const ObjectId controller = controllerId(0);
  const uint8_t twenty = 20;
  // Writes the raw byte 20 into parameter 0x405 through the family, bypassing the rate setter. The
  // rebuild-rate read still returns 0 but reports -1, since the stored pair is not one it knows.
  ASSERT_EQ(0, kv::TolvaFamily::instance().setParam(&controller, 0x405, 4, 1, &twenty, 0));
  int32_t rate = 0;
  EXPECT_EQ(0, kv_get_rebuild_rate(controller, &rate));
  EXPECT_EQ(-1, rate);
}

TEST_F(OlderOperations, DriverVersionComesFromTheDriversHostPage) {
  uint8_t info[128];
  // The 'x' fill shows the call terminated the string. The empty request log shows the version was
  // found on the host side without asking the controller.
  std::memset(info, 'x', sizeof info);
  ASSERT_EQ(0, kv_get_driver_version(controllerId(0), info)) << lastError().text;
  EXPECT_STREQ("1.26.02.002", reinterpret_cast<char*>(info));
  EXPECT_TRUE(requests().empty());
}

TEST_F(OlderOperations, EventsCarryTheCatalogueTextAndTheNumber) {
  EventRecord e;
  // The message joins the code prefix, the catalogue text and the parameter, and messageLength
  // equals its strlen. The request that fetched it carries 0x1C, pinned below.
  ASSERT_EQ(0, kv_get_first_event(controllerId(0), &e)) << lastError().text;
  EXPECT_EQ(2, e.code);
  EXPECT_EQ(1, e.severity);
  EXPECT_STREQ("(0x0F:0x0002): Unit degraded: Unit #3", e.message);
  EXPECT_EQ(std::strlen(e.message), e.messageLength);
  EXPECT_STREQ("3", e.parameter);
  EXPECT_EQ(1, e.parameterLength);
  EXPECT_EQ(0u, e.sequence);
  EXPECT_EQ(0x1Cu, requests().back().request);
  // The queue is empty now: code 0, information.
  ASSERT_EQ(0, kv_get_next_event(controllerId(0), 77, &e));
  EXPECT_EQ(0, e.code);
  EXPECT_EQ(3, e.severity);
  EXPECT_STREQ("(0x0F:0x0000): AEN queue empty", e.message);
  EXPECT_EQ(0, e.parameterLength);
}

TEST_F(OlderOperations, ErrorLogFillsTheCallersBuffer) {
  // Static keeps the 32 KiB buffer off the stack. The 0xAA fill shows the log text is terminated
  // inside it.
  static std::array<uint8_t, 32768> log;
  log.fill(0xAA);
  ASSERT_EQ(0, kv_get_error_log(controllerId(0), log.data())) << lastError().text;
  EXPECT_STREQ("E1 port 2 timeout\n", reinterpret_cast<char*>(log.data()));
  // The first eight bytes of the last logged packet are compared whole: the opcode byte followed
  // by its fixed header.
  const auto sent = requests();
  EXPECT_EQ((std::vector<uint8_t>{0x59, 4, 0, 0, 0, 0, 2, 0}),
            std::vector<uint8_t>(sent.back().packet.begin(), sent.back().packet.begin() + 8));
  // Both trailing calls return 0 on this series. The firmware check merely receives the log buffer
  // and a length of 10.
  EXPECT_EQ(0, kv_commit_transactions(controllerId(0)));
  EXPECT_EQ(0, kv_check_firmware_image(controllerId(0), log.data(), 10));
}

TEST_F(OlderOperations, UnitsDrivesAndTheirPlaces) {
  ObjectIdList128 units;
  ASSERT_EQ(0, kv_get_unit_list(controllerId(0), &units));
  ASSERT_EQ(2u, units.count);
  // Byte 4 of a unit id holds the unit number. Byte 3 of unit 1 is 1, the depth of a top-level
  // unit.
  EXPECT_EQ(0, units.ids[0].bytes[4]);
  EXPECT_EQ(1, units.ids[1].bytes[4]);
  EXPECT_EQ(1, units.ids[1].bytes[3]);

  int32_t type = -1, stripe = 0, count = 0;
  uint64_t capacity = 0;
  uint8_t status = 0, cache = 9;
  EXPECT_EQ(0, kv_get_unit_type(unitId(0), &type));
  EXPECT_EQ(2, type);
  EXPECT_EQ(0, kv_get_unit_capacity(unitId(0), &capacity));
  EXPECT_EQ(997952u, capacity);
  EXPECT_EQ(0, kv_get_unit_stripe_size(unitId(0), &stripe));
  EXPECT_EQ(-1, stripe);  // RAID 1 has no stripe
  EXPECT_EQ(0, kv_get_subunit_count(unitId(0), &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, kv_get_unit_status(unitId(0), &status));
  // 255 is unit 0 as the fixture builds it, intact. Later tests read 239 after a member leaves,
  // 251 while verifying and 223 while rebuilding.
  EXPECT_EQ(255, status);
  EXPECT_EQ(0, kv_get_unit_write_cache(unitId(0), &cache));
  EXPECT_EQ(1, cache);
  // Unit 1 has no write cache, so reading it fails with code 42, the same code the enable call
  // gets later.
  EXPECT_EQ(-1, kv_get_unit_write_cache(unitId(1), &cache));
  EXPECT_EQ(42, lastError().apiCode);

  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(0), &members));
  ASSERT_EQ(2u, members.count);
  // Members come back in member order, each drive's port in byte 2.
  EXPECT_EQ(0, members.ids[0].bytes[2]);
  EXPECT_EQ(1, members.ids[1].bytes[2]);

  ObjectId place;
  // Drive 1 is member 1 of unit 0, so its place is a unit-kind id (byte 0 is 2), depth 2, unit 0
  // in byte 4 and member 1 in byte 5.
  ASSERT_EQ(0, kv_get_drive_unit(driveId(1), &place));
  EXPECT_EQ(2, place.bytes[0]);
  EXPECT_EQ(2, place.bytes[3]);  // a member: depth 2
  EXPECT_EQ(0, place.bytes[4]);
  EXPECT_EQ(1, place.bytes[5]);
  ASSERT_EQ(0, kv_get_drive_unit(driveId(2), &place));
  // A drive outside every unit yields a unit-kind id whose other seven bytes are all 0xFF.
  const uint8_t none[8] = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(none, place.bytes, 8));
  // Port 7 holds no drive: the lookup fails with code 62 and byte 0 of the output still reads 2.
  EXPECT_EQ(-1, kv_get_drive_unit(driveId(7), &place));
  EXPECT_EQ(62, lastError().apiCode);
  EXPECT_EQ(2, place.bytes[0]);

  ObjectIdList128 drives, ports;
  ASSERT_EQ(0, kv_get_drive_list(controllerId(0), &drives));
  // Six drives sit on the eight ports.
  EXPECT_EQ(6u, drives.count);
  ASSERT_EQ(0, kv_get_port_list(controllerId(0), &ports));
  EXPECT_EQ(8u, ports.count);
  char model[64], serial[32], firmware[32];
  uint64_t blocks = 0;
  ASSERT_EQ(0, kv_get_drive_model(driveId(0), model));
  EXPECT_STREQ("WDC WD5000AAKS", model);
  ASSERT_EQ(0, kv_get_drive_serial(driveId(0), serial));
  EXPECT_STREQ("SN0", serial);
  ASSERT_EQ(0, kv_get_drive_firmware_version(driveId(0), firmware));
  EXPECT_STREQ("3.AAE", firmware);
  ASSERT_EQ(0, kv_get_drive_capacity(driveId(1), &blocks));
  // Drive 1 reports 1,200,000 blocks, more than the 997,952 each mirror member contributes to unit
  // 0.
  EXPECT_EQ(1200000u, blocks);
}

TEST_F(OlderOperations, RaidZeroCapacityIsRoundedToWholeRows) {
  // 1,000,000 and 1,200,000 blocks, stripe code 7: m = 997,952, row 256.
  ObjectIdList128 list = driveList({2, 3});
  ObjectId made;
  // Type 0, stripe code 7, no OS notice. Each member's 997,952 blocks are rounded down to whole
  // rows of 256: 3,898 × 256 = 997,888. Two members therefore give the 1,995,776 read back below.
  ASSERT_EQ(0, kv_create_unit(&list, 0, 7, 0, &made)) << lastError().text;
  EXPECT_EQ(2, made.bytes[0]);
  EXPECT_EQ(1, made.bytes[3]);
  EXPECT_EQ(2, made.bytes[4]);  // units 0 and 1 are taken
  const auto log = requests();
  const kvsim::LoggedRequest* create = nullptr;
  // The last logged request whose opcode byte is 0x54 is taken as the creation.
  for (const auto& r : log)
    if (r.packet[0] == 0x54) create = &r;
  ASSERT_NE(nullptr, create);
  // The creation's data buffer is 204 bytes, while packet byte 6 declares 36 of them used.
  EXPECT_EQ(204u, create->dataLength);
  EXPECT_EQ(36, create->packet[6]);  // 12 + 12 x 2
  uint64_t capacity = 0;
  ASSERT_EQ(0, kv_get_unit_capacity(made, &capacity));
  EXPECT_EQ(1995776u, capacity);
  // The id built by unitId(2, 1) reads 997,888, exactly one member's rounded share.
  ASSERT_EQ(0, kv_get_unit_capacity(unitId(2, 1), &capacity));
  EXPECT_EQ(997888u, capacity);
  int32_t stripe = 0;
  ASSERT_EQ(0, kv_get_unit_stripe_size(made, &stripe));
  // Stripe code 7 reads back as 64.
  EXPECT_EQ(64, stripe);
  // The new unit's write cache was switched on.
  EXPECT_EQ(1, unit(2).value("writeCache", 0));
}

TEST_F(OlderOperations, RaidZeroDescriptorBytesAsSent) {
  // Port 3 is listed before port 2 to show that members are written in list order, not sorted by
  // port.
  ObjectIdList128 list = driveList({3, 2});
  ObjectId made;
  ASSERT_EQ(0, kv_create_unit(&list, 0, 7, 0, &made)) << lastError().text;
  const auto log = requests();
  const kvsim::LoggedRequest* create = nullptr;
  for (const auto& r : log)
    if (r.packet[0] == 0x54) create = &r;
  ASSERT_NE(nullptr, create);
  EXPECT_EQ((std::vector<uint8_t>{0x54, 4, 0, 0, 0, 0, 36, 0}),
            std::vector<uint8_t>(create->packet.begin(), create->packet.begin() + 8));
  // Header: two members, RAID 0, stripe 7, total 1,995,776 (0x1E7400).
  // Members in list order: port 3 index 0, port 2 index 1, 997,888 (0xF3A00) each.
  const std::vector<uint8_t> expected = {2, 0, 7, 0, 0, 0, 0, 0, 0x00, 0x74, 0x1E, 0x00,
                                         0, 12, 3, 0, 0, 0, 0, 0, 0x00, 0x3A, 0x0F, 0x00,
                                         0, 12, 2, 1, 0, 0, 0, 0, 0x00, 0x3A, 0x0F, 0x00};
  // The 36 used bytes are checked exactly: a 12-byte header, then one 12-byte entry per member.
  // Each entry has the port in byte 2, the member index in byte 3, and a little-endian size from
  // byte 8.
  EXPECT_EQ(expected, std::vector<uint8_t>(create->data.begin(), create->data.begin() + 36));
  // Everything past the 36 used bytes of the 204-byte buffer must be zero.
  EXPECT_TRUE(std::all_of(create->data.begin() + 36, create->data.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(OlderOperations, NotifiedCreationTellsTheScsiLayerAndAFailedNoticeTakesTheUnitBack) {
  ObjectIdList128 list = driveList({2, 3});
  ObjectId made;
  // Type 2 with stripe code 0 and the last flag set to 1 asks for the OS to be told. The creation
  // must leave a SCSI write whose data contains "0 2 0".
  ASSERT_EQ(0, kv_create_unit(&list, 2, 0, 1, &made)) << lastError().text;
  const Json writes = machine.state().value("scsiWrites", Json::array());
  ASSERT_FALSE(writes.empty());
  EXPECT_NE(std::string::npos, writes.back().value("data", "").find("0 2 0")) << writes.back().dump();

  // The notice fails: the new unit is deleted again and the call fails.
  Json s = machine.state();
  // Both writes the notice can use fail with EIO: the one to /proc/scsi/scsi and the one to the
  // host's scan file.
  s["faults"] = Json::array({{{"kind", "writeFails"}, {"path", "/proc/scsi/scsi"}, {"errno", "EIO"}},
                             {{"kind", "writeFails"}, {"path", "/sys/class/scsi_host/host0/scan"}, {"errno", "EIO"}}});
  // A second simulated machine is built from the current state plus the faults, and the OS layer
  // is reset onto its kernel. The mirror made above therefore carries over.
  ostest::SimMachine failing(s);
  kv::LinuxOsLayer::reset(failing.kernel());
  ObjectIdList128 other = driveList({4});
  // A type-15 unit on drive 4 fails as a whole with code 70 once the notice cannot be delivered.
  EXPECT_EQ(-1, kv_create_unit(&other, 15, 0, 1, &made));
  EXPECT_EQ(70, lastError().apiCode) << lastError().text;
  ObjectIdList128 units;
  ASSERT_EQ(0, kv_get_unit_list(controllerId(0), &units));
  EXPECT_EQ(3u, units.count);  // units 0, 1 and the mirror made above
}

TEST_F(OlderOperations, RaidTenOfFourSendsNinetySixBytesInA312ByteBuffer) {
  ObjectIdList128 list = driveList({2, 3, 4, 5});
  ObjectId made;
  // Port 5 holds a single-drive unit of type 12: it is deleted first.
  ASSERT_EQ(0, kv_create_unit(&list, 6, 7, 0, &made)) << lastError().text;
  const kvsim::LoggedRequest* create = nullptr;
  const auto log = requests();
  for (const auto& r : log)
    if (r.packet[0] == 0x54) create = &r;
  ASSERT_NE(nullptr, create);
  // The buffer is 312 bytes, though packet byte 6 declares only 96 of them used.
  EXPECT_EQ(312u, create->dataLength);
  EXPECT_EQ(96, create->packet[6]);
  int32_t count = 0;
  ASSERT_EQ(0, kv_get_subunit_count(made, &count));
  // Four drives taken in pairs make two subunits.
  EXPECT_EQ(2, count);
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(made, &members));
  ASSERT_EQ(4u, members.count);
  EXPECT_EQ(5, members.ids[3].bytes[2]);
  ObjectId place;
  // Drive 4 is third in the list, so it sits at depth 3 as member 0 of subunit 1.
  ASSERT_EQ(0, kv_get_drive_unit(driveId(4), &place));
  EXPECT_EQ(3, place.bytes[3]);
  EXPECT_EQ(1, place.bytes[5]);
  EXPECT_EQ(0, place.bytes[6]);
  // Pre-set to 7 so the check proves the read overwrote it.
  int32_t percent = 7;
  ASSERT_EQ(0, kv_get_unit_percent_complete(made, &percent));
  EXPECT_EQ(0, percent);  // no subunit busy
}

TEST_F(OlderOperations, CreationRefusesDrivesInOtherUnitsAndUnusableStatus) {
  ObjectId made;
  ObjectIdList128 inRaid = driveList({1, 2});
  // Drive 1 already belongs to unit 0: code 31.
  EXPECT_EQ(-1, kv_create_unit(&inRaid, 0, 7, 0, &made));
  EXPECT_EQ(31, lastError().apiCode);
  ObjectIdList128 duplicate = driveList({2, 2});
  // The same drive listed twice: code 29.
  EXPECT_EQ(-1, kv_create_unit(&duplicate, 0, 7, 0, &made));
  EXPECT_EQ(29, lastError().apiCode);
  ObjectIdList128 empty = driveList({2, 7});
  // Port 7 holds no drive: code 30.
  EXPECT_EQ(-1, kv_create_unit(&empty, 0, 7, 0, &made));
  EXPECT_EQ(30, lastError().apiCode);
}

TEST_F(OlderOperations, WriteCacheVerifyAndMediaScan) {
  ASSERT_EQ(0, kv_disable_unit_write_cache(unitId(0)));
  // unit(0) reads the simulator's JSON state, so the write cache flag is checked where the
  // controller keeps it rather than through the getter.
  EXPECT_EQ(0, unit(0).value("writeCache", 9));
  ASSERT_EQ(0, kv_enable_unit_write_cache(unitId(0)));
  EXPECT_EQ(1, unit(0).value("writeCache", 9));
  EXPECT_EQ(-1, kv_enable_unit_write_cache(unitId(1)));
  EXPECT_EQ(42, lastError().apiCode);

  // Stopping a verify that is not running fails with code 72.
  EXPECT_EQ(-1, kv_stop_verify_unit(unitId(0)));
  EXPECT_EQ(72, lastError().apiCode);
  ASSERT_EQ(0, kv_start_verify_unit(unitId(0))) << lastError().text;
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(0), &status));
  // 251 is the status of a unit under verify.
  EXPECT_EQ(251, status);
  ASSERT_EQ(0, kv_stop_verify_unit(unitId(0))) << lastError().text;
  EXPECT_EQ(-1, kv_start_verify_unit(unitId(1)));
  // Unit 1 cannot be verified: code 73.
  EXPECT_EQ(73, lastError().apiCode);

  // Each media scan call flips the mediaScan flag in the older controller's simulated state, which
  // older() exposes.
  ASSERT_EQ(0, kv_start_media_scan(controllerId(0)));
  EXPECT_TRUE(older().value("mediaScan", false));
  ASSERT_EQ(0, kv_stop_media_scan(controllerId(0)));
  EXPECT_FALSE(older().value("mediaScan", true));
}

TEST_F(OlderOperations, RemovedMemberDegradesTheUnitAndARebuildReplacesIt) {
  // Drive 1 leaves the mirror: the unit is degraded.
  ASSERT_EQ(0, kv_remove_drive(driveId(1))) << lastError().text;
  uint8_t status = 0;
  ASSERT_EQ(0, kv_get_unit_status(unitId(0), &status));
  // 239 marks the degraded mirror, down from 255.
  EXPECT_EQ(239, status);
  // No rebuild is running yet, so a pause fails with code 64.
  EXPECT_EQ(-1, kv_pause_rebuild(unitId(0)));
  EXPECT_EQ(64, lastError().apiCode);

  // Port 2 takes its place.
  ObjectIdList128 replacement = driveList({2});
  // Port 2 is the single replacement; the unit then reads 223 while rebuilding.
  ASSERT_EQ(0, kv_rebuild_unit(unitId(0), &replacement, 1)) << lastError().text;
  ASSERT_EQ(0, kv_get_unit_status(unitId(0), &status));
  EXPECT_EQ(223, status);
  const auto log = requests();
  const kvsim::LoggedRequest* replace = nullptr;
  const kvsim::LoggedRequest* task = nullptr;
  // The last replace request (0x09) and the last task request (0x17) are kept for the checks
  // below.
  for (const auto& r : log) {
    if (r.packet[0] == 0x09) replace = &r;
    if (r.packet[0] == 0x17) task = &r;
  }
  ASSERT_NE(nullptr, replace);
  ASSERT_NE(nullptr, task);
  EXPECT_EQ(2, replace->packet[1]);
  EXPECT_EQ(0, replace->packet[3]);  // unit 0
  EXPECT_EQ(1, replace->packet[7]);  // member 1
  EXPECT_EQ(0xC4, task->packet[6]);  // mode 3 (ignore ECC), start
  // Both pointers point into the same log vector, so comparing them shows the replacement was
  // logged before the task start.
  EXPECT_LT(replace, task);
  ObjectIdList128 members;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(0), &members));
  // Port 2 now fills member slot 1.
  EXPECT_EQ(2, members.ids[1].bytes[2]);

  // Rebuilding: a second rebuild is refused, pause and resume are sent.
  EXPECT_EQ(-1, kv::TolvaFamily::instance().rebuildUnit(unitId(0), &replacement, 0));
  EXPECT_EQ(50, lastError().apiCode);
  ASSERT_EQ(0, kv_pause_rebuild(unitId(0)));
  EXPECT_TRUE(unit(0).value("paused", false));
  // Pause and resume are task requests carrying 0x02 and 0x04 in byte 6, against 0xC4 for the
  // start.
  EXPECT_EQ(0x02, requests().back().packet[6]);
  ASSERT_EQ(0, kv_resume_rebuild(unitId(0)));
  EXPECT_FALSE(unit(0).value("paused", true));
  EXPECT_EQ(0x04, requests().back().packet[6]);
}

TEST_F(OlderOperations, RebuildOfAHealthyUnitIsRefused) {
  ObjectIdList128 replacement = driveList({2});
  // Unit 0 is intact, so a rebuild is refused with code 49.
  EXPECT_EQ(-1, kv_rebuild_unit(unitId(0), &replacement, 0));
  EXPECT_EQ(49, lastError().apiCode);
}

TEST_F(OlderOperations, AddingAndRemovingDrives) {
  ObjectId added;
  // Drive 2 is already present: code 23.
  EXPECT_EQ(-1, kv_add_drive(driveId(2), &added));
  EXPECT_EQ(23, lastError().apiCode);
  // Port 7 has no drive to remove: code 46.
  EXPECT_EQ(-1, kv_remove_drive(driveId(7)));
  EXPECT_EQ(46, lastError().apiCode);
  // A single drive of type 12 is exported first, then removed; a scan finds it again.
  ASSERT_EQ(0, kv_remove_drive(driveId(5))) << lastError().text;
  // Unit 1, the single drive on port 5, is gone from the simulated state.
  EXPECT_TRUE(unit(1).is_null());
  uint8_t status = 9;
  ASSERT_EQ(0, kv_get_drive_status(driveId(5), &status));
  // A drive taken out of use reads status 0. Adding it back returns a drive-kind id (byte 0 is 3,
  // port in byte 2), and the drive reads 255 again.
  EXPECT_EQ(0, status);
  ASSERT_EQ(0, kv_add_drive(driveId(5), &added)) << lastError().text;
  EXPECT_EQ(3, added.bytes[0]);
  EXPECT_EQ(5, added.bytes[2]);
  ASSERT_EQ(0, kv_get_drive_status(driveId(5), &status));
  EXPECT_EQ(255, status);
  // A port beyond the controller's is refused before the scan.
  machine.kernel().clearRequestLog();
  // The controller has eight ports, 0 to 7, so port 8 is refused with code 24. Only the port count
  // read is sent.
  EXPECT_EQ(-1, kv::TolvaFamily::instance().sendPortScan(driveId(8)));
  EXPECT_EQ(24, lastError().apiCode);
  EXPECT_EQ(1u, requests().size());  // the port count only
}

TEST_F(OlderOperations, RescanAddsFoundDrivesAndImportsTheirUnits) {
  // Ports 2 and 3 were taken out of use; port 3 carries a JBOD unit.
  ASSERT_EQ(0, kv_remove_drive(driveId(2)));
  ASSERT_EQ(0, kv_remove_drive(driveId(3)));
  Json s = machine.state();
  // Port 3's drive is given a configuration descriptor for a type-15 unit of 1,200,000 blocks, so
  // the rescan has a unit to import.
  for (Json& c : s["controllers"])
    if (c["name"] == "older")
      for (Json& d : c["drives"])
        if (d["port"] == 3) d["config"] = hex(singleDescriptor(15, 3, 1200000));
  ostest::SimMachine again(s);
  kv::LinuxOsLayer::reset(again.kernel());
  ObjectIdList128 units, drives;
  // Filled with 0x11 so the entries after those the rescan found must have been rewritten by it.
  std::memset(&drives, 0x11, sizeof drives);
  ASSERT_EQ(0, kv_rescan_controller(controllerId(0), 0, &units, &drives));
  ASSERT_EQ(1u, units.count);
  // The imported unit takes number 2, the first free after units 0 and 1.
  EXPECT_EQ(2, units.ids[0].bytes[4]);
  ASSERT_EQ(1u, drives.count);
  // Port 2 returns as a plain drive. The entry after it carries 0xFF in byte 0.
  EXPECT_EQ(2, drives.ids[0].bytes[2]);
  EXPECT_EQ(0xFF, drives.ids[1].bytes[0]);
  int32_t type = 0;
  ASSERT_EQ(0, kv_get_unit_type(units.ids[0], &type));
  EXPECT_EQ(15, type);
}

TEST_F(OlderOperations, FirmwareImageIsSentWholeAndPending) {
  kvsim::ImageOptions options;
  options.version = "FW 1.06.00.001";
  options.size = 4096;
  // A 4,096-byte image carrying that version string.
  const std::vector<uint8_t> image = kvsim::makeFirmwareImage(options);
  ASSERT_EQ(0, kv_download_firmware(controllerId(0), image.data(), static_cast<uint32_t>(image.size())))
      << lastError().text;
  const auto log = requests();
  const auto& r = log.back();
  // The packet header is fixed, and the data length equals the whole image, sent in one request.
  EXPECT_EQ((std::vector<uint8_t>{0x56, 4, 0, 0, 0, 0, 8, 0}), std::vector<uint8_t>(r.packet.begin(), r.packet.begin() + 8));
  EXPECT_EQ(image.size(), r.dataLength);
  // The simulated controller records the image's version as pending.
  EXPECT_EQ("FW 1.06.00.001", older()["firmware"].value("pending", ""));
  // A damaged image is the firmware's to refuse; an empty one is never sent.
  std::vector<uint8_t> damaged = image;
  damaged[100] ^= 0xFF;
  // The image with byte 100 flipped is passed on, and the controller refuses it with code 0x2DC1.
  EXPECT_EQ(-1, kv_download_firmware(controllerId(0), damaged.data(), static_cast<uint32_t>(damaged.size())));
  EXPECT_EQ(0x2DC1, lastError().controllerCode);
  machine.kernel().clearRequestLog();
  // A zero length fails without any request being logged.
  EXPECT_EQ(-1, kv_download_firmware(controllerId(0), image.data(), 0));
  EXPECT_TRUE(requests().empty());
}

TEST_F(OlderOperations, ADownloadAnsweredNextImageBufferCountsAsSent) {
  Json s = machine.state();
  // The first fault answers one 0x56 request with 0x0231. The second, with no count, answers the
  // later download with 0x2EC1.
  s["faults"] = Json::array({{{"kind", "controllerError"}, {"controller", "older"}, {"code", "0x0231"},
                              {"match", {{"opcode", "0x56"}}}, {"times", 1}},
                             {{"kind", "controllerError"}, {"controller", "older"}, {"code", "0x2EC1"},
                              {"match", {{"opcode", "0x56"}}}}});
  ostest::SimMachine faulty(s);
  kv::LinuxOsLayer::reset(faulty.kernel());
  const std::vector<uint8_t> image = kvsim::makeFirmwareImage(kvsim::ImageOptions{});
  // The download returns 0 despite the 0x0231 answer, because that code counts as the image having
  // been sent.
  EXPECT_EQ(0, kv_download_firmware(controllerId(0), image.data(), static_cast<uint32_t>(image.size())))
      << lastError().text;
  // Any other controller error fails the download.
  EXPECT_EQ(-1, kv_download_firmware(controllerId(0), image.data(), static_cast<uint32_t>(image.size())));
  EXPECT_EQ(0x2EC1, lastError().controllerCode);
  // The failed download leaves flags 0x10008 alongside the controller code.
  EXPECT_EQ(0x10008u, lastError().flags);
}

TEST_F(OlderOperations, SmartDataReadsThroughTheAtaCommand) {
  std::array<uint8_t, 512> data{};
  ASSERT_EQ(0, kv_get_drive_smart_data(driveId(0), data.data())) << lastError().text;
  EXPECT_EQ(0x10, data[0]);
  // The drive's own full attribute table, power-on hours (9) among them,
  // and a checksum that makes the page add up to 0.
  EXPECT_EQ(9, data[2 + 5 * 12]);
  EXPECT_GT(data[2 + 5 * 12 + 5] | data[2 + 5 * 12 + 6] << 8, 0);
  // The byte sum of all 512 bytes, modulo 256, must be 0.
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(0, sum);
  const auto log = requests();
  const auto& r = log.back();
  // The ATA registers in the packet carry feature 0xD0, the 0x4F and 0xC2 signature in the LBA mid
  // and high bytes, and command 0xB0.
  EXPECT_EQ(0xD0, r.packet[8]);
  EXPECT_EQ(0x4F, r.packet[14]);
  EXPECT_EQ(0xC2, r.packet[16]);
  EXPECT_EQ(0xB0, r.packet[19]);
}

}  // namespace
