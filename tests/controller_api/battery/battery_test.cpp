// The battery backup unit over the simulated lab: the readers and the
// status word's gates (disabled, no module, no battery pack), the switch,
// the battery test and BBU commands with their bytes, the families served,
// and the action log lines.
#include <gtest/gtest.h>

#include <ctime>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "kvapi/kvapi.h"
#include "newer_lab.h"
#include "sim_controller.h"

namespace {

using kvtest::controllerId;
using kvtest::lastError;
using kvsim::Json;

// Status-word bits as these tests set them: bit 31 for the module, bit 30 for the battery pack and
// bit 3 for ready. Voltage is read from bits 4 up and temperature from bits 8 up, as the word
// cases build them.
constexpr uint32_t kModule = 1u << 31;
constexpr uint32_t kPack = 1u << 30;
constexpr uint32_t kReady = 1u << 3;

// The lab with the family-6 controller's battery set to the given fields.
std::function<void(Json&)> battery(Json fields) {
  // Runs on the scenario before the lab starts and replaces the vantor controller's battery object
  // whole. With the default empty object, every value comes from the simulator, which is what the
  // first test reads.
  return [fields](Json& scenario) { kvtest::labController(scenario, "vantor")["battery"] = fields; };
}

class Battery : public kvtest::NewerLab {
protected:
  explicit Battery(Json fields = Json::object()) : NewerLab(battery(std::move(fields))) {}
  const ObjectId vantor = controllerId(kvtest::kVantorSlot);
  // Requests logged for the vantor controller. commandsSent counts those with a given opcode, so
  // tests can prove that no 0x1E test or 0x1F command went out.
  std::vector<kvsim::LoggedRequest> sent() const { return requests("vantor"); }
  std::size_t commandsSent(uint8_t opcode) const {
    std::size_t n = 0;
    for (const auto& r : sent()) n += r.opcode() == opcode ? 1 : 0;
    return n;
  }
};

TEST_F(Battery, ReadersOfAPresentReadyBatteryWithItsIdentity) {
  uint32_t word = 0;
  ASSERT_EQ(kv_get_bbu_status_word(vantor, &word), 0);
  EXPECT_EQ(word, kModule | kPack | kReady);
  int32_t v = -5;
  EXPECT_EQ(kv_is_bbu_present(vantor, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(kv_is_battery_present(vantor, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(kv_is_bbu_ready(vantor, &v), 0);
  // Ready reports the kReady bit's own value, 8, not 1.
  EXPECT_EQ(v, 8);
  EXPECT_EQ(kv_get_bbu_voltage_state(vantor, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(kv_get_bbu_temperature_state(vantor, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(kv_get_bbu_status(vantor, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(kv_get_bbu_online_state(vantor, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(kv_get_backup_capacity_hours(vantor, &v), 0);
  EXPECT_EQ(v, 63);  // this battery's own estimate
  EXPECT_EQ(kv_get_bbu_pcb_revision(vantor, &v), 0);
  EXPECT_EQ(v, 65);

  // Texts fill the caller's buffer: the wire bytes, then zeros.
  char serial[32];
  // Filling with x first means the zero check below proves the API itself wrote zeros after the
  // serial's 11 characters.
  std::memset(serial, 'x', sizeof serial);
  ASSERT_EQ(kv_get_bbu_serial(vantor, serial), 0);
  EXPECT_EQ(std::string(serial), "BBU-0003456");  // after its controller's serial N6016C0003456
  for (std::size_t i = 11; i < sizeof serial; ++i) ASSERT_EQ(serial[i], 0) << i;
  char text[64];
  ASSERT_EQ(kv_get_bbu_firmware_version(vantor, text), 0);
  EXPECT_EQ(std::string(text), "BBU FW 2.01");
  ASSERT_EQ(kv_get_bbu_boot_loader_version(vantor, text), 0);
  EXPECT_EQ(std::string(text), "BBU BL 1.04");
  char date[16];
  ASSERT_EQ(kv_get_battery_install_date(vantor, date), 0);
  EXPECT_EQ(std::string(date), "10-Jan-2026");
  ASSERT_EQ(kv_get_last_capacity_test_date(vantor, date), 0);
  EXPECT_EQ(std::string(date), "20-May-2026");
}

TEST_F(Battery, InitReturnsZeroForAnyIdAndSendsNothing) {
  EXPECT_EQ(kv_init_bbu(vantor), 0);
  // Even the empty slot's id gets 0, and neither call puts any request on the log.
  EXPECT_EQ(kv_init_bbu(controllerId(kvtest::kEmptySlot)), 0);
  EXPECT_TRUE(sent().empty());
}

// One status word and what each reader makes of it: a value, or an API code.
struct WordCase {
  const char* name;
  uint32_t word;
  int32_t present, battery, ready, voltage, temperature;  // below 0: that API code negated
};

class BatteryWords : public ::testing::WithParamInterface<WordCase>, public Battery {
protected:
  // Each case becomes a battery whose only field is statusWord, so every other value stays at the
  // simulator's default.
  BatteryWords() : Battery(Json{{"statusWord", GetParam().word}}) {}
};

// Any expected value above -70 is a reading, such as the -1 that voltage 7 gives. Lower values are
// negated API codes: the reader must return -1, report that code and leave v at its 12345
// sentinel.
void expectReader(int (*reader)(ObjectId, int32_t*), ObjectId id, int32_t expected, const char* what) {
  int32_t v = 12345;
  if (expected >= -1 || expected > -70) {
    EXPECT_EQ(reader(id, &v), 0) << what;
    EXPECT_EQ(v, expected) << what;
  } else {
    EXPECT_EQ(reader(id, &v), -1) << what;
    EXPECT_EQ(lastError().apiCode, -expected) << what;
    EXPECT_EQ(v, 12345) << what;
  }
}

TEST_P(BatteryWords, ReadersFollowTheModuleAndPackBits) {
  const WordCase& c = GetParam();
  expectReader(kv_is_bbu_present, vantor, c.present, "present");
  expectReader(kv_is_battery_present, vantor, c.battery, "battery");
  expectReader(kv_is_bbu_ready, vantor, c.ready, "ready");
  expectReader(kv_get_bbu_voltage_state, vantor, c.voltage, "voltage");
  expectReader(kv_get_bbu_temperature_state, vantor, c.temperature, "temperature");
}

// Traced cases: with no module, every reader except present fails with 74. Voltage 7 and
// temperature 5 each read -1. Voltage 1 with temperature 4 reads 1 and 4 while ready stays 0,
// because kReady is not set.
INSTANTIATE_TEST_SUITE_P(
    Words, BatteryWords,
    ::testing::Values(
        // Module and ready, no pack: the pack readers fail with 75, identity still reads.
        WordCase{"module_ready_no_pack", kModule | kReady, 1, 0, 8, -75, -75},
        WordCase{"no_module", 0, 0, -74, -74, -74, -74},
        WordCase{"voltage_7_reads_minus_1", kModule | kPack | (7u << 4), 1, 1, 0, -1, 0},
        WordCase{"voltage_low_temperature_too_high", kModule | kPack | (1u << 4) | (4u << 8), 1, 1, 0, 1, 4},
        WordCase{"temperature_5_reads_minus_1", kModule | kPack | kReady | (5u << 8), 1, 1, 8, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

class BatteryWithoutPack : public Battery {
protected:
  BatteryWithoutPack() : Battery(Json{{"statusWord", kModule | kReady}}) {}
};

// Without the pack, the serial still reads, but the install date and the test both fail with 75,
// and no 0x1E request is sent.
TEST_F(BatteryWithoutPack, IdentityReadsWhileDatesAndTheTestNeedThePack) {
  char serial[32];
  EXPECT_EQ(kv_get_bbu_serial(vantor, serial), 0);
  char date[16];
  EXPECT_EQ(kv_get_battery_install_date(vantor, date), -1);
  EXPECT_EQ(lastError().apiCode, 75);
  EXPECT_EQ(kv_start_bbu_test(vantor), -1);
  EXPECT_EQ(lastError().apiCode, 75);
  EXPECT_EQ(commandsSent(0x1E), 0u);
}

class BatteryAbsent : public Battery {
protected:
  BatteryAbsent() : Battery(Json{{"statusWord", 0}}) {}
};

// With no module, even the serial fails, with 74, unlike the no-pack case; neither opcode 0x1E nor
// 0x1F is sent.
TEST_F(BatteryAbsent, TestAndCommandAreRefusedWith74AndNothingIsSent) {
  EXPECT_EQ(kv_start_bbu_test(vantor), -1);
  EXPECT_EQ(lastError().apiCode, 74);
  EXPECT_EQ(kv_send_bbu_command(vantor), -1);
  EXPECT_EQ(lastError().apiCode, 74);
  char serial[32];
  EXPECT_EQ(kv_get_bbu_serial(vantor, serial), -1);
  EXPECT_EQ(lastError().apiCode, 74);
  EXPECT_EQ(commandsSent(0x1E) + commandsSent(0x1F), 0u);
}

struct StatusCase {
  uint32_t stored;
  int32_t reported;
};

class BatteryStatusCodes : public ::testing::WithParamInterface<StatusCase>, public Battery {
protected:
  BatteryStatusCodes() : Battery(Json{{"status", GetParam().stored}}) {}
};

// Stored codes 0 through 9 pass through unchanged; 10, 12 and 255 all read as -1.
TEST_P(BatteryStatusCodes, CodesAbove9ReadAsMinus1) {
  int32_t v = 0;
  ASSERT_EQ(kv_get_bbu_status(vantor, &v), 0);
  EXPECT_EQ(v, GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(Codes, BatteryStatusCodes,
                         ::testing::Values(StatusCase{0, 0}, StatusCase{9, 9}, StatusCase{10, -1},
                                           StatusCase{12, -1}, StatusCase{255, -1}));

TEST_F(Battery, DisabledBatteryAnswersOnlyItsOnlineStateUntilEnabledAgain) {
  ASSERT_EQ(kv_disable_bbu(vantor), 0);
  int32_t v = 7;
  EXPECT_EQ(kv_get_bbu_online_state(vantor, &v), 0);
  // Online state is the one reader a disabled battery still answers, and it reads 0; the others
  // fail with 90.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(kv_is_bbu_present(vantor, &v), -1);
  EXPECT_EQ(lastError().apiCode, 90);
  EXPECT_EQ(kv_get_bbu_status(vantor, &v), -1);
  EXPECT_EQ(lastError().apiCode, 90);
  uint32_t word = 0;
  EXPECT_EQ(kv_get_bbu_status_word(vantor, &word), -1);
  EXPECT_EQ(lastError().apiCode, 90);
  // The switch is parameter 64 of table 0x8006, written as one byte.
  const auto log = sent();
  ASSERT_FALSE(log.empty());
  // log[0] is the disable write, because it is the first request sent.
  EXPECT_EQ(log[0].opcode(), 0x53);
  // table() reports 0x0006 even though the data bytes carry 0x8006 as 06 80, with the parameter
  // following as 64 0.
  EXPECT_EQ(log[0].table(), 0x0006);
  EXPECT_EQ(log[0].param(), 64);
  ASSERT_EQ(log[0].data.size(), 9u);
  EXPECT_EQ((std::vector<uint8_t>(log[0].data.begin(), log[0].data.end())),
            (std::vector<uint8_t>{0x06, 0x80, 64, 0, 1, 0, 0, 0, 0}));
  ASSERT_EQ(kv_enable_bbu(vantor), 0);
  EXPECT_EQ(kv_is_bbu_present(vantor, &v), 0);
  EXPECT_EQ(v, 1);
}

TEST_F(Battery, StartTestSendsOpcode1EWithCount1AndTheBatteryIsTesting) {
  ASSERT_EQ(kv_start_bbu_test(vantor), 0);
  const auto log = sent();
  ASSERT_FALSE(log.empty());
  const auto& p = log.back().packet;
  EXPECT_EQ(log.back().request, 0x108u);
  // Byte 128 holds opcode 0x1E, byte 129 the value 2 and byte 134 the count 1. Every other byte
  // checked stays zero, and no data goes with the request.
  EXPECT_EQ(p[128], 0x1E);
  EXPECT_EQ(p[129], 2);
  EXPECT_EQ(p[134], 1);
  EXPECT_EQ(p[135], 0);
  for (std::size_t i : {130u, 131u, 133u, 136u, 137u, 138u, 139u, 140u, 141u, 142u, 143u}) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(log.back().dataLength, 0u);
  int32_t status = 0;
  ASSERT_EQ(kv_get_bbu_status(vantor, &status), 0);
  // Status 3 means a test is running; once the clock ends the test, it reads 0 again.
  EXPECT_EQ(status, 3);
  // The controller logs the start.
  EventRecord event;
  ASSERT_EQ(kv_get_last_event(vantor, &event), 0);
  EXPECT_EQ(+event.code, 0x004E);
  EXPECT_EQ(std::string(event.message), "(0x04:0x004E): Battery capacity test started");
  // A second test while one runs: the firmware's "in use" error.
  EXPECT_EQ(kv_start_bbu_test(vantor), -1);
  const ::ApiError e = lastError();
  // The refusal comes from the controller, not the API: the flags carry KV_ERR_CONTROLLER and the
  // controller code is 0x0302.
  EXPECT_NE(e.flags & KV_ERR_CONTROLLER, 0u);
  EXPECT_EQ(e.controllerCode, 0x0302);
}

TEST_F(Battery, TheClockEndsTheTestWithTheBatteryOkAndACompletionEvent) {
  ASSERT_EQ(kv_start_bbu_test(vantor), 0);
  // One second short of kBatteryTestMs the battery is still testing; the final 1000 ms ends the
  // test.
  kernel_.advanceClock(kvsim::kBatteryTestMs - 1000);
  int32_t status = 0;
  ASSERT_EQ(kv_get_bbu_status(vantor, &status), 0);
  EXPECT_EQ(status, 3);
  kernel_.advanceClock(1000);
  ASSERT_EQ(kv_get_bbu_status(vantor, &status), 0);
  EXPECT_EQ(status, 0);
  EventRecord started, ended;
  ASSERT_EQ(kv_get_last_event(vantor, &ended), 0);
  EXPECT_EQ(std::string(ended.message), "(0x04:0x0050): Battery capacity test completed");
  // The event before the completion is the start, and their times differ by kBatteryTestMs
  // expressed in seconds.
  ASSERT_EQ(kv_get_previous_event(vantor, ended.sequence, &started), 0);
  EXPECT_EQ(+started.code, 0x004E);
  EXPECT_EQ(ended.time - started.time, kvsim::kBatteryTestMs / 1000);
  // The day the test ended is the battery's last capacity test; another test may start.
  char date[16] = {};
  ASSERT_EQ(kv_get_last_capacity_test_date(vantor, date), 0);
  char expected[16];
  const std::time_t at = ended.time;
  // The expected date is the completion time formatted in UTC as dd-Mon-yyyy, the same form the
  // date readers return.
  std::strftime(expected, sizeof expected, "%d-%b-%Y", std::gmtime(&at));
  EXPECT_STREQ(date, expected);
  // A new test is accepted because the first has ended, unlike the in-use refusal of a test that
  // is still running.
  EXPECT_EQ(kv_start_bbu_test(vantor), 0);
}

TEST_F(Battery, BbuCommandIsItem24WithTheWord1) {
  ASSERT_EQ(kv_send_bbu_command(vantor), 0);
  const auto log = sent();
  ASSERT_FALSE(log.empty());
  const auto& p = log.back().packet;
  EXPECT_EQ(p[128], 0x1F);
  // Opcode 0x1F with byte 129 set to 5 and item 24 at byte 134; bytes 140 to 143 carry the word 1
  // little-endian.
  EXPECT_EQ(p[129], 5);
  EXPECT_EQ(p[134], 24);
  EXPECT_EQ(p[135], 0);
  EXPECT_EQ((std::vector<uint8_t>(p.begin() + 140, p.begin() + 144)), (std::vector<uint8_t>{1, 0, 0, 0}));
  // The simulator counts each command received in the battery's commands field.
  EXPECT_EQ(controllerState("vantor")["battery"].value("commands", 0), 1);
}

TEST_F(Battery, FamiliesServedRefusedAndUntouched) {
  int32_t v = 0;
  // Nessa, vantor, yelva and latest controllers are served; the older controller is refused with
  // API code 2.
  for (uint8_t slot : {kvtest::kNessaSlot, kvtest::kVantorSlot, kvtest::kYelvaSlot, kvtest::kLatestSlot})
    EXPECT_EQ(kv_is_bbu_present(controllerId(slot), &v), 0) << int(slot);
  EXPECT_EQ(kv_is_bbu_present(controllerId(kvtest::kOlderSlot), &v), -1);
  EXPECT_EQ(lastError().apiCode, 2);
  // With the last error preset to 36, the empty slot's failing call must leave it reading 36.
  kv::ApiError::failApi(36);
  EXPECT_EQ(kv_start_bbu_test(controllerId(kvtest::kEmptySlot)), -1);
  EXPECT_EQ(lastError().apiCode, 36);
}

TEST_F(Battery, ActionLogWritesTheBatteryLines) {
  const std::string path = copy_.directory() + "/action.log";
  kv::ActionLog log("CLI", path.c_str(), 1);
  EXPECT_EQ(log.disableBbu(vantor), 0);
  EXPECT_EQ(log.enableBbu(vantor), 0);
  EXPECT_EQ(log.startBbuBatteryTest(vantor), 0);
  EXPECT_EQ(log.startBbuBatteryTest(vantor), -1);  // a test already runs
  std::ifstream in(path);
  std::vector<std::string> lines;
  // Each line is cut at its first [, so anything before the bracket is left out of the comparison.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('[')));
  EXPECT_EQ(lines, (std::vector<std::string>{"[Disable BBU(controller=3): Success]",
                                             "[Enable BBU(controller=3): Success]",
                                             "[Start BBU Battery Test(controller=3): Success]",
                                             "[Start BBU Battery Test(controller=3): Failed]"}));
}

}  // namespace
