// The older series' command core as the controller receives it: the literal
// bytes of the parameter requests and of a few commands, the controller's
// error codes as the last-error record shows them, and arguments refused
// before any request.
#include <array>
#include <cstring>

#include "families/tolva_family.h"
#include "tolva_fixture.h"

namespace {

using namespace tolvatest;

// The length is clamped to the vector's size, so a short logged buffer compares as shorter instead
// of reading past its end.
std::vector<uint8_t> head(const std::vector<uint8_t>& bytes, std::size_t n) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

class OlderCommands : public OlderSeries {};

TEST_F(OlderCommands, ParameterReadSendsTheBlockHeaderAndTheValueRoom) {
  char model[64];
  ASSERT_EQ(0, kv_get_controller_model(controllerId(0), model));
  EXPECT_STREQ("KX-3004", model);
  const auto log = requests();
  ASSERT_EQ(1u, log.size());
  const auto& r = log[0];
  EXPECT_EQ(0x1Fu, r.request);
  EXPECT_EQ(512u, r.packet.size());
  EXPECT_EQ((std::vector<uint8_t>{0x52, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), head(r.packet, 12));
  EXPECT_EQ((std::vector<uint8_t>{0x02, 0x04, 0x08, 0x10}), head(r.data, 4));
  EXPECT_EQ(20u, r.dataLength);
  EXPECT_EQ((std::vector<uint8_t>{20, 0, 0, 0}), r.header);
}

// Rate 3 becomes two writes with opcode 0x53 to table 0x405. Parameter 3 gets 16 and parameter 4
// gets 25, one request each.
TEST_F(OlderCommands, RateThreeWritesTheRatePairSixteenAndTwentyFive) {
  const int32_t rate = 3;
  ASSERT_EQ(0, kv_set_verify_rate(controllerId(0), &rate));
  const auto log = requests();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ((std::vector<uint8_t>{0x53, 4, 0, 0, 0, 0, 1, 0}), head(log[0].packet, 8));
  EXPECT_EQ((std::vector<uint8_t>{0x05, 0x04, 3, 1, 16}), log[0].data);
  EXPECT_EQ((std::vector<uint8_t>{0x05, 0x04, 4, 1, 25}), log[1].data);
}

TEST_F(OlderCommands, CommandsCarryTheirFieldsAtTheirOffsets) {
  struct Case {
    const char* name;
    std::function<int()> call;
    std::vector<uint8_t> packet;  // first bytes of the last request's packet
  };
  // This receives add_drive's output id, which the cases never check.
  ObjectId scratch;
  const Case cases[] = {
      {"port scan of port 6 (mask bit 6)", [&] { return kv_add_drive(driveId(6), &scratch); },
       {0x06, 3, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}},
      {"media scan start", [] { return kv_start_media_scan(controllerId(0)); }, {0x18, 2, 0, 0, 0, 4, 1, 0}},
      {"media scan stop", [] { return kv_stop_media_scan(controllerId(0)); }, {0x18, 2, 0, 0, 0, 4, 0, 0}},
      {"flush of unit 0", [] { return kv_flush_unit_cache(unitId(0)); }, {0x0E, 2, 0, 0, 0, 0, 0, 0}},
      {"export of unit 1", [] { return kv_export_unit(unitId(1), 0); }, {0x15, 2, 0, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The log is cleared per case so that `log.back()` is that case's last request. Every command
    // goes out as request 0x1F.
    machine.kernel().clearRequestLog();
    ASSERT_EQ(0, c.call()) << c.name << ": " << lastError().text;
    const auto log = requests();
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(c.packet, head(log.back().packet, c.packet.size())) << c.name;
    EXPECT_EQ(0x1Fu, log.back().request) << c.name;
  }
}

TEST_F(OlderCommands, DeleteSendsMode0x80AndUnitNumber) {
  ASSERT_EQ(0, kv_delete_unit(unitId(1), 0)) << lastError().text;
  const auto log = requests();
  EXPECT_EQ((std::vector<uint8_t>{0x15, 2, 0, 1, 0, 0, 0, 0x80}), head(log.back().packet, 8));
  EXPECT_TRUE(unit(1).is_null());
}

// Byte 3 carries port 2 and byte 19 the ATA identify command 0xEC, with 512 data bytes. The
// fixture gives drive 2 the model "ST3500 2", so "ST" lands in word 27.
TEST_F(OlderCommands, IdentifyGoesAsAtaCommandWithDataOnTheDrivesPort) {
  std::array<uint8_t, 512> data{};
  ASSERT_EQ(0, kv_get_drive_identify_data(driveId(2), data.data())) << lastError().text;
  const auto log = requests();
  const auto& r = log.back();
  EXPECT_EQ((std::vector<uint8_t>{0xB1, 7, 0xFF, 2, 0, 1, 13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC}),
            head(r.packet, 20));
  EXPECT_EQ(512u, r.dataLength);
  // Model text in words 27-46, two characters per word, high byte first.
  EXPECT_EQ('S', data[55]);
  EXPECT_EQ('T', data[54]);
}

// A second machine is built from the current state plus a fault limited to the model read (table
// 0x402, parameter 8) and installed as the layer. The fixture's destructor later reinstalls an
// empty machine.
TEST_F(OlderCommands, ControllerErrorBytesBecomeTheOlderSeriesCode) {
  Json s = machine.state();
  s["faults"] = Json::array({{{"kind", "controllerError"}, {"controller", "older"}, {"code", "0x02C6"},
                              {"match", {{"table", "0x402"}, {"param", 8}}}}});
  ostest::SimMachine faulty(s);
  kv::LinuxOsLayer::reset(faulty.kernel());
  char model[64];
  EXPECT_EQ(-1, kv_get_controller_model(controllerId(0), model));
  const ::ApiError e = lastError();
  EXPECT_EQ(0x10008u, e.flags);
  EXPECT_EQ(0x02C6, e.controllerCode);
  EXPECT_NE(nullptr, std::strstr(e.text, "Firmware command queue full")) << e.text;
}

TEST_F(OlderCommands, UnknownParameterGetsTheFirmwaresStrictAnswer) {
  // The unit table of a unit that does not exist.
  uint8_t cache = 9;
  const ObjectId controller = controllerId(0);
  // The arguments are table, parameter, size, buffer and a trailing 0. The firmware answers a
  // missing unit's table with 0x15C1 and a wrong size (2 for parameter 10) with 0x0EC1.
  EXPECT_EQ(-1, kv::TolvaFamily::instance().getParam(&controller, 0x307, 7, 1, &cache, 0));
  EXPECT_EQ(0x15C1, lastError().controllerCode);
  // A size that is not the parameter's.
  uint8_t buffer[4];
  EXPECT_EQ(-1, kv::TolvaFamily::instance().getParam(&controller, 0x402, 10, 2, buffer, 0));
  EXPECT_EQ(0x0EC1, lastError().controllerCode);
}

// Arguments that are refused before any request reaches the controller.
TEST_F(OlderCommands, RefusedArgumentsNeverReachTheController) {
  // An `apiCode` of 0 means the call must succeed. Any other value is the code the refusal must
  // leave in the record.
  struct Case {
    const char* name;
    int32_t apiCode;
    std::function<int()> call;
  };
  ObjectId out;
  ObjectIdList128 units, listOut;
  const Case cases[] = {
      {"rate 0", 45, [] { const int32_t r = 0; return kv_set_rebuild_rate(controllerId(0), &r); }},
      {"rate 6", 45, [] { const int32_t r = 6; return kv_set_verify_rate(controllerId(0), &r); }},
      {"create type 7", 25, [&] { auto l = driveList({2, 3}); return kv_create_unit(&l, 7, 7, 0, &out); }},
      {"RAID 5 of three with stripe 6", 27, [&] { auto l = driveList({2, 3, 4}); return kv_create_unit(&l, 5, 6, 0, &out); }},
      {"RAID 10 of five", 26, [&] { auto l = driveList({0, 1, 2, 3, 4}); return kv_create_unit(&l, 6, 7, 0, &out); }},
      {"RAID 1 of three", 26, [&] { auto l = driveList({2, 3, 4}); return kv_create_unit(&l, 2, 0, 0, &out); }},
      {"RAID 0 with stripe 12", 27, [&] { auto l = driveList({2, 3}); return kv_create_unit(&l, 0, 12, 0, &out); }},
      {"empty import", 36, [&] { auto l = driveList({}); return kv_import_unit(&l, 0, &units); }},
      {"no model buffer", 122, [] { return kv_get_controller_model(controllerId(0), nullptr); }},
      {"no rescan lists", 122, [&] { return kv_rescan_controller(controllerId(0), 0, nullptr, &listOut); }},
      {"drive status of port 0xFF", 0, [] { uint8_t s = 7; int rc = kv_get_drive_status(driveId(0xFF), &s); return rc == 0 && s == 0 ? 0 : -1; }},
  };
  for (const Case& c : cases) {
    machine.kernel().clearRequestLog();
    kv::ApiError::clear();
    const int rc = c.call();
    if (c.apiCode == 0) {
      EXPECT_EQ(0, rc) << c.name;
    } else {
      EXPECT_EQ(-1, rc) << c.name;
      EXPECT_EQ(c.apiCode, lastError().apiCode) << c.name;
    }
    // Every case, refused or not, must leave the older controller's request log empty.
    EXPECT_TRUE(requests().empty()) << c.name;
  }
}

// Slot 1 holds the family-4 controller and slot 2 is empty. Both refuse these older-series
// operations with API code 2 and no request.
TEST_F(OlderCommands, OlderSeriesOnlyOperationsRefuseOtherFamiliesWithoutARequest) {
  for (uint8_t slot : {uint8_t{1}, uint8_t{2}}) {
    kv::ApiError::clear();
    EXPECT_EQ(-1, kv_pause_rebuild(unitId(0, 0xFF, 0xFF, slot)));
    EXPECT_EQ(2, lastError().apiCode);
    EXPECT_EQ(-1, kv_start_media_scan(controllerId(slot)));
    EXPECT_EQ(2, lastError().apiCode);
  }
  EXPECT_TRUE(requests().empty());
}

}  // namespace
