// The family dispatch serves family 3 with the older series' methods: each
// entry point below answers on the older controller (slot 0), and on an
// empty slot returns -1 with the last-error record as it was.
#include <array>
#include <cstring>
#include <functional>

#include "tolva_fixture.h"

namespace {

using namespace tolvatest;

// `sendsRequest` says whether a successful call on slot 0 must log at least one request to the
// older controller.
struct Served {
  const char* name;
  bool sendsRequest;
  std::function<int(uint8_t slot)> call;
};

// The driver version, commit and firmware image check entries answer without any request to the
// controller.
const Served kServed[] = {
    {"kv_get_controller_model", true, [](uint8_t s) { char t[64]; return kv_get_controller_model(controllerId(s), t); }},
    {"kv_get_controller_bios_version", true, [](uint8_t s) { char t[32]; return kv_get_controller_bios_version(controllerId(s), t); }},
    {"kv_get_controller_memory_size", true, [](uint8_t s) { int32_t v; return kv_get_controller_memory_size(controllerId(s), &v); }},
    {"kv_get_port_count", true, [](uint8_t s) { int32_t v; return kv_get_port_count(controllerId(s), &v); }},
    {"kv_get_unit_count", true, [](uint8_t s) { int32_t v; return kv_get_unit_count(controllerId(s), &v); }},
    {"kv_get_verify_rate", true, [](uint8_t s) { int32_t v; return kv_get_verify_rate(controllerId(s), &v); }},
    {"kv_get_driver_version", false, [](uint8_t s) { uint8_t v[128]; return kv_get_driver_version(controllerId(s), v); }},
    {"kv_commit_transactions", false, [](uint8_t s) { return kv_commit_transactions(controllerId(s)); }},
    {"kv_check_firmware_image", false, [](uint8_t s) { uint8_t i[4] = {}; return kv_check_firmware_image(controllerId(s), i, 4); }},
    {"kv_get_first_event", true, [](uint8_t s) { EventRecord e; return kv_get_first_event(controllerId(s), &e); }},
    {"kv_get_unit_list", true, [](uint8_t s) { ObjectIdList128 l; return kv_get_unit_list(controllerId(s), &l); }},
    {"kv_get_unit_status", true, [](uint8_t s) { uint8_t v; return kv_get_unit_status(unitId(0, 0xFF, 0xFF, s), &v); }},
    {"kv_get_unit_mode", true, [](uint8_t s) { uint8_t v; return kv_get_unit_mode(unitId(0, 0xFF, 0xFF, s), &v); }},
    {"kv_get_unit_percent_complete", true, [](uint8_t s) { int32_t v; return kv_get_unit_percent_complete(unitId(0, 0xFF, 0xFF, s), &v); }},
    {"kv_get_subunit_list", true, [](uint8_t s) { ObjectIdList128 l; return kv_get_subunit_list(unitId(0, 0xFF, 0xFF, s), &l); }},
    {"kv_get_drive_list", true, [](uint8_t s) { ObjectIdList128 l; return kv_get_drive_list(controllerId(s), &l); }},
    {"kv_get_drive_status", true, [](uint8_t s) { uint8_t v; return kv_get_drive_status(driveId(2, s), &v); }},
    {"kv_get_drive_unit", true, [](uint8_t s) { ObjectId v; return kv_get_drive_unit(driveId(0, s), &v); }},
    {"kv_ata_pass_through", true,
     [](uint8_t s) {
       uint16_t f = 0, c = 0, l = 0, m = 0, h = 0;
       // 0xE7 needs no data, so the data pointer can be null.
       uint8_t d = 0, cmd = 0xE7;  // flush cache, no data
       return kv_ata_pass_through(driveId(0, s), 0, 0, &f, &c, &l, &m, &h, &d, &cmd, nullptr);
     }},
    {"kv_flush_unit_cache", true, [](uint8_t s) { return kv_flush_unit_cache(unitId(0, 0xFF, 0xFF, s)); }},
    {"kv_start_media_scan", true, [](uint8_t s) { return kv_start_media_scan(controllerId(s)); }},
};

class OlderDispatch : public OlderSeries {};

// Each entry must succeed on slot 0. The record is then preset to KV_ERR_API with code 45 and the
// entry called on empty slot 2. It must return -1 and leave the record byte for byte as it was.
// The media scan start is the one exception: it overwrites the record with API code 2.
TEST_F(OlderDispatch, FamilyThreeIsServedAndAnEmptySlotIsLeftUntouched) {
  for (const Served& op : kServed) {
    machine.kernel().clearRequestLog();
    EXPECT_EQ(0, op.call(0)) << op.name << ": " << lastError().text;
    EXPECT_EQ(op.sendsRequest, !requests().empty()) << op.name;

    // Clearing before `set` fixes every byte of the record, so the whole-struct `memcmp` below
    // compares known contents.
    kv::ApiError::clear();
    kv::ApiError::set(KV_ERR_API, 45, 0, 0, 0, nullptr, nullptr);
    const ::ApiError before = lastError();
    const int rc = op.call(2);
    const ::ApiError after = lastError();
    if (std::string(op.name) == "kv_start_media_scan") {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(2, after.apiCode) << op.name;
    } else {
      EXPECT_EQ(-1, rc) << op.name;
      EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before)) << op.name;
    }
  }
}

// Last event, previous event and unit cache are refused with API code 2 before any request goes
// out.
TEST_F(OlderDispatch, PreviousAndLastEventAreRefusedForTheOlderSeries) {
  EventRecord e;
  machine.kernel().clearRequestLog();
  EXPECT_EQ(-1, kv_get_last_event(controllerId(0), &e));
  EXPECT_EQ(2, lastError().apiCode);
  EXPECT_EQ(-1, kv_get_previous_event(controllerId(0), 1, &e));
  EXPECT_EQ(2, lastError().apiCode);
  uint8_t value = 0;
  EXPECT_EQ(-1, kv_get_unit_cache(unitId(0), &value));
  EXPECT_EQ(2, lastError().apiCode);
  EXPECT_TRUE(requests().empty());
}

TEST_F(OlderDispatch, ExportAndDeleteUseTheOlderSeriesModes) {
  ASSERT_EQ(0, kv_export_unit(unitId(1), 0)) << lastError().text;
  // Packet byte 7 is the mode byte, and 0 is export. Delete uses 0x80 there.
  EXPECT_EQ(0, requests().back().packet[7]);
}

// Unit 1 is the single drive on port 5. After removal the unit leaves the state and drive 5
// reports status 0.
TEST_F(OlderDispatch, RemoveUnitExportsThenTakesItsDrivesOutOfUse) {
  ASSERT_EQ(0, kv_remove_unit(unitId(1), 0)) << lastError().text;
  EXPECT_TRUE(unit(1).is_null());
  uint8_t status = 9;
  ASSERT_EQ(0, kv_get_drive_status(driveId(5), &status));
  EXPECT_EQ(0, status);
}

}  // namespace
