/*
 * Checks how scenarios are loaded and validated. A table of single edits to the lab scenario must
 * each be refused with a ScenarioError that names the file and the problem. The unedited lab must
 * pass, text that is not JSON and a missing file must be refused, and ScenarioCopy must drop the
 * sample mark and apply its edit. Events dated with "secondsAgo" must be given an absolute time
 * from a held clock, both in a copy on disk and in a kernel loaded from the sample. Every test
 * parses the lab afresh, so no edit leaks into another case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>

#include "scenario.h"
#include "scenario_copy.h"
#include "scenario_error.h"
#include "sim_clock.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

// Current wall-clock milliseconds since 1970, used to build an offset that lands before 1970
// whatever day the test runs.
std::int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Parsed again on each call, so every case edits its own copy of the lab.
Json lab() {
  std::ifstream in(KVSIM_LAB_SCENARIO);
  return Json::parse(in);
}

// One refusal case: what names the case and its test name, and edit breaks one thing in the lab.
struct BadScenario {
  const char* what;
  std::function<void(Json&)> edit;
  const char* expected;  // part of the error text
};

// Lets gtest print a case by its description instead of dumping the struct's bytes, which hold a
// std::function.
void PrintTo(const BadScenario& b, std::ostream* os) { *os << b.what; }

class ScenarioRefusal : public ::testing::TestWithParam<BadScenario> {};

// Validation must throw a ScenarioError; returning normally fails the case. The text must carry
// the file name that was passed in and the expected phrase.
TEST_P(ScenarioRefusal, NamesTheProblemAndWhatToDo) {
  Json s = lab();
  GetParam().edit(s);
  try {
    validateScenario(s, "test.json");
    FAIL() << "accepted: " << GetParam().what;
  } catch (const ScenarioError& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("scenario test.json"), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
  }
}

// Each case changes one field of the lab. The range messages end at 4294967295999 ms, which is
// 2^32-1 seconds plus 999 ms, the last instant a 32-bit event time can give. kLastClockMs + 1
// appears in the text as 4294967296000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioRefusal,
    ::testing::Values(
        BadScenario{"no format", [](Json& s) { s.erase("kvsim"); }, "start from a copy of simulator/scenarios/lab.json"},
        BadScenario{"newer format", [](Json& s) { s["kvsim"] = 2; }, "this kvsim reads format 1 only"},
        BadScenario{"unknown driver", [](Json& s) { s["drivers"][0]["name"] = "vx-zzzz"; }, "must be one of"},
        BadScenario{"major twice", [](Json& s) { s["drivers"][1]["major"] = 254; }, "used twice"},
        BadScenario{"bad listing", [](Json& s) { s["drivers"][0]["hosts"] = "dmesg"; }, "\"hosts\" must be"},
        BadScenario{"host twice", [](Json& s) { s["controllers"][1]["host"] = 0; }, "SCSI host 0 is used twice"},
        BadScenario{"node out of range", [](Json& s) { s["controllers"][1]["node"] = 16; },
                    "\"node\" must be a number from 0 to 15"},
        BadScenario{"node twice", [](Json& s) { s["controllers"][2]["node"] = 15; }, "already has a controller"},
        BadScenario{"newer without architecture", [](Json& s) { s["controllers"][1].erase("architecture"); },
                    "\"architecture\" is missing"},
        BadScenario{"older with architecture", [](Json& s) { s["controllers"][0]["architecture"] = 3; },
                    "belongs to newer-family"},
        BadScenario{"family disagrees", [](Json& s) { s["controllers"][1]["family"] = 6; }, "does not follow"},
        BadScenario{"unknown parameter", [](Json& s) { s["controllers"][1]["params"]["0x0402"]["99"] = 1; },
                    "no such parameter"},
        BadScenario{"text too long", [](Json& s) { s["controllers"][1]["model"] = "a model name of 26 letters"; },
                    "longer than the 16-byte parameter"},
        BadScenario{"value too wide", [](Json& s) { s["controllers"][1]["params"]["0x0403"]["3"] = 256; },
                    "does not fit 1 bytes"},
        BadScenario{"unknown fault", [](Json& s) { s["faults"] = Json::array({{{"kind", "gremlins"}}}); },
                    "unknown fault kind \"gremlins\""},
        BadScenario{"fault on unknown controller",
                    [](Json& s) { s["faults"] = Json::array({{{"kind", "driverBusy"}, {"controller", "nobody"}}}); },
                    "no controller is named \"nobody\""},
        BadScenario{"bad errno", [](Json& s) {
                      s["faults"] = Json::array({{{"kind", "openFails"}, {"path", "/dev/kva0"}, {"errno", "EWHAT"}}});
                    },
                    "not an errno name"},
        BadScenario{"node outside /dev", [](Json& s) {
                      s["nodes"] = Json::array({{{"path", "/tmp/kva0"}, {"major", 253}, {"minor", 0}}});
                    },
                    "directly in /dev"},
        BadScenario{"offset not whole", [](Json& s) { s["clock"] = {{"offsetMs", 1.5}}; },
                    "clock: \"offsetMs\" must be a whole number of milliseconds"},
        BadScenario{"held instant a text", [](Json& s) { s["clock"] = {{"heldAtMs", "now"}}; },
                    "clock: \"heldAtMs\" must be a whole number of milliseconds since 1970"},
        // The clock holds only instants an event's 32-bit time can give, 1970 to 2106.
        BadScenario{"held before 1970", [](Json& s) { s["clock"] = {{"heldAtMs", -1}}; },
                    "clock: \"heldAtMs\" must be a whole number of milliseconds since 1970, from 1970-01-01 "
                    "00:00:00.000 UTC (0 ms) to 2106-02-07 06:28:15.999 UTC (4294967295999 ms)"},
        BadScenario{"held after 2106", [](Json& s) { s["clock"] = {{"heldAtMs", kLastClockMs + 1}}; },
                    "to 2106-02-07 06:28:15.999 UTC (4294967295999 ms)"},
        BadScenario{"held beyond 64 bits", [](Json& s) { s["clock"] = {{"heldAtMs", ~std::uint64_t{0}}}; },
                    "\"heldAtMs\" must be a whole number of milliseconds since 1970, from 1970-01-01"},
        BadScenario{"offset before 1970", [](Json& s) { s["clock"] = {{"offsetMs", -wallMs() - 86400000}}; },
                    "puts the clock outside the instants it can show, from 1970-01-01 00:00:00.000 UTC (0 ms)"},
        BadScenario{"offset beyond any clock in range", [](Json& s) { s["clock"] = {{"offsetMs", kLastClockMs + 1}}; },
                    "clock: \"offsetMs\" 4294967296000 puts the clock outside the instants it can show"},
        BadScenario{"offset at the 64-bit edge",
                    [](Json& s) { s["clock"] = {{"offsetMs", std::numeric_limits<std::int64_t>::max()}}; },
                    "with the wall clock as it is, the offset must lie between -"},
        BadScenario{"held and running", [](Json& s) { s["clock"] = {{"offsetMs", 0}, {"heldAtMs", 1000}}; },
                    "give \"offsetMs\" for a running clock or \"heldAtMs\" for a held one, not both"},
        BadScenario{"misspelt clock field", [](Json& s) { s["clock"] = {{"heldMs", 1000}}; },
                    "clock: unknown field \"heldMs\": a running clock has \"offsetMs\""}),
    [](const auto& info) {
      // gtest parameter names must be identifiers, so each character that is not alphanumeric
      // becomes '_': "no format" becomes "no_format". The descriptions are distinct, so the names
      // are too.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The unedited lab is the baseline that every refusal case edits.
TEST(ScenarioLoading, TheLabScenarioIsValid) { EXPECT_NO_THROW(validateScenario(lab(), "lab.json")); }

// The first call checks only that truncated JSON is refused; the second checks that the message
// carries the file name.
TEST(ScenarioLoading, TextThatIsNotJsonIsRefusedWithTheFileName) {
  EXPECT_THROW(parseScenario("{ \"kvsim\": 1, ", "broken.json"), ScenarioError);
  try {
    parseScenario("{ nope", "broken.json");
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.json: not valid JSON"), std::string::npos);
  }
}

// A path that cannot be read surfaces as ScenarioError from the kernel's constructor.
TEST(ScenarioLoading, AMissingFileIsRefused) {
  EXPECT_THROW(SimKernel("/nonexistent/scenario.json"), ScenarioError);
}

// The copy is read back from disk, so this checks the written file and not only the object in
// memory.
TEST(ScenarioLoading, ACopyDropsTheSampleMarkAndAppliesTheEdit) {
  ScenarioCopy copy(KVSIM_LAB_SCENARIO, [](Json& s) { s["uname"]["release"] = "2.6.9"; });
  std::ifstream in(copy.path());
  Json s = Json::parse(in);
  EXPECT_FALSE(s.contains("sample"));
  EXPECT_EQ(s["uname"]["release"], "2.6.9");
}

TEST(ScenarioLoading, EventsDatedRelativeToTheClockGetTheirTimeInACopyAndInALoadedSample) {
  // A sample whose clock is held: the copy and the load date its events
  // from the instant it stands at.
  constexpr std::int64_t kHeldAt = 1765500000000;
  // The held clock fixes the reference instant, so the expected times do not depend on when the
  // test runs.
  Json sample = lab();
  sample["clock"] = {{"heldAtMs", kHeldAt}};
  // This copy is used only for its directory, a place to write the held sample.
  ScenarioCopy scratch(KVSIM_LAB_SCENARIO);
  const std::string heldSample = scratch.directory() + "/held-sample.json";
  std::ofstream(heldSample) << sample.dump(2);
  ScenarioCopy copy(heldSample);
  std::ifstream in(copy.path());
  const Json copied = Json::parse(in);
  // The kernel loads the sample itself, and state() gives what it holds in memory.
  SimKernel loaded(heldSample);
  const Json inMemory = loaded.state();
  std::size_t dated = 0;
  // Events are matched by index in both states, so conversion must keep their order. With kHeldAt
  // / 1000 = 1765500000 and secondsAgo 60, the expected time is 1765499940.
  for (std::size_t c = 0; c < sample["controllers"].size(); ++c) {
    const Json& events = sample["controllers"][c].value("events", Json::array());
    for (std::size_t e = 0; e < events.size(); ++e) {
      if (!events[e].contains("secondsAgo")) continue;
      ++dated;
      const std::int64_t ago = events[e]["secondsAgo"].get<std::int64_t>();
      for (const Json* state : {&copied, &inMemory}) {
        const Json& event = (*state)["controllers"][c]["events"][e];
        EXPECT_FALSE(event.contains("secondsAgo")) << event.dump();
        EXPECT_EQ(event.value("time", std::int64_t{0}), kHeldAt / 1000 - ago) << event.dump();
      }
    }
  }
  // This guards against a vacuous pass if the lab ever lacked "secondsAgo" events.
  EXPECT_GT(dated, 0u);
}

}  // namespace
}  // namespace kvsim
