// `kvsim run` with whole programs: a program linked with the controller API
// lists the scenario's controllers, its device nodes land in the simulated
// state, and the host's /etc, /var/log and /dev stay as they were. And
// `kvsim clock`, which holds, advances and runs a scenario's clock for
// every process on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "scenario_copy.h"

namespace {

namespace fs = std::filesystem;

// The result of one child run: its exit status and everything it wrote to standard output and
// standard error, read back from the scratch directory.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Reads the whole file into a string; a file that cannot be opened gives an empty string rather
// than an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Forks, points the child's standard output and error at files in the scratch directory, and execs
// argv[0] as a path with no PATH search. An exec that fails exits 127. The parent waits and then
// reads both files back, so each call overwrites the previous run's captures.
Outcome runProgram(const std::vector<std::string>& argv, const std::string& scratch) {
  const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  pid_t child = ::fork();
  if (child == 0) {
    // O_TRUNC makes every run start from empty capture files, so no output from an earlier run
    // leaks into this Outcome.
    int out = ::open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    int err = ::open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    // execv takes non-const char pointers. The strings stay alive because argv is still in scope
    // in the child until the exec replaces it.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Outcome o;
  // A normal exit keeps its code, so `exit 7` gives 7. A death by signal is shifted past 128, so
  // SIGKILL (9) gives 137.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = readFile(outPath);
  o.err = readFile(errPath);
  return o;
}

// Top-level entry names only, so changes inside an existing entry are not seen. The error_code
// overload means a missing or unreadable directory gives an empty set instead of throwing.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// The host's directories that a run must leave alone.
struct HostPicture {
  // Default member initialisers take the snapshot when a HostPicture is constructed. One built
  // before a run, compared with one built after it, shows whether a name was added to or removed
  // from these directories.
  std::set<std::string> dev = namesIn("/dev"), etc = namesIn("/etc"), varLog = namesIn("/var/log");
  bool etcZorim2 = fs::exists("/etc/zorim2");
  // The defaulted comparison compares all four members.
  bool operator==(const HostPicture&) const = default;
};

class KvsimRun : public ::testing::Test {
protected:
  // mkdtemp rewrites the X's in place, so pattern then names the new directory. The files
  // directory is only a path here; kvsim run is given it with --files.
  void SetUp() override {
    char pattern[] = "/tmp/kvsim-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch = pattern;
    files = scratch + "/files";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(scratch, ec);
  }

  // The vector is taken by value, so the kvsim binary is put in front without touching the
  // caller's arguments.
  Outcome kvsim(std::vector<std::string> args) {
    args.insert(args.begin(), KVSIM_PROGRAM);
    return runProgram(args, scratch);
  }

  // Each test gets its own copy of the lab scenario. The tests that run kvsim on the sample itself
  // check that the sample is left byte for byte as it was.
  kvsim::ScenarioCopy scenario{KVSIM_LAB_SCENARIO};
  std::string scratch, files;
};

// Parameterised by the path of the program to run, so the same test runs on each build of the
// listing program.
class KvsimRunBothBuilds : public KvsimRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(KvsimRunBothBuilds, AProgramLinkedWithTheLibraryListsTheLabControllers) {
  const HostPicture before;
  Outcome o = kvsim({"run", "--scenario", scenario.path(), "--files", files, "--", GetParam()});
  EXPECT_EQ(o.status, 0) << o.err;
  // Each number after "controller" is the second byte of an id as the listing program prints it.
  // The gaps at 1 and 5 show that the ids are not consecutive.
  EXPECT_EQ(o.out,
            "controllers: 5\n"
            "controller 0 family 3\n"
            "controller 2 family 4\n"
            "controller 3 family 6\n"
            "controller 4 family 8\n"
            "controller 6 family 9\n")
      << o.err;
  EXPECT_EQ(HostPicture(), before);

  // The nodes were created in the simulated state, 16 per loaded driver, mode 0600.
  Outcome show = kvsim({"show", "--scenario", scenario.path()});
  ASSERT_EQ(show.status, 0) << show.err;
  // The first, a middle and the last node of three drivers. The minor number is the node's index,
  // 0 to 15, and each driver has its own major number.
  for (const char* line : {"  /dev/kve15 char 254:15 mode 0600\n", "  /dev/kva0 char 253:0 mode 0600\n",
                           "  /dev/kvn7 char 252:7 mode 0600\n"})
    EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;
  EXPECT_NE(show.out.find("host 4: yelva"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("#1 pid "), std::string::npos) << show.out;
}

// The names follow the order of Values: index 0 is the daemon's build and index 1 the update
// tool's.
INSTANTIATE_TEST_SUITE_P(Builds, KvsimRunBothBuilds,
                         ::testing::Values(KV_LIST_CONTROLLERS_PROGRAM, KV_LIST_CONTROLLERS_UPDATE_PROGRAM),
                         [](const auto& info) { return info.index == 0 ? "DaemonBuild" : "UpdateToolBuild"; });

// The shell writes into /etc and /var/log; those files must appear under the files directory
// instead. uname must report the scenario's machine, i686.
TEST_F(KvsimRun, StreamsAndExitStatusPassThroughAndFilesLandInTheFilesDirectory) {
  const HostPicture before;
  Outcome o = kvsim({"run", "--scenario", scenario.path(), "--files", files, "--", "/bin/sh", "-c",
                     "uname -m; echo to-err >&2; echo cfg > /etc/zorim2/settings; echo log > /var/log/kvsim-e2e.log;"
                     " exit 7"});
  EXPECT_EQ(o.status, 7) << o.err;
  EXPECT_EQ(o.out, "i686\n");
  EXPECT_EQ(o.err, "to-err\n");
  EXPECT_EQ(readFile(files + "/etc/zorim2/settings"), "cfg\n");
  EXPECT_EQ(readFile(files + "/var/log/kvsim-e2e.log"), "log\n");
  EXPECT_EQ(HostPicture(), before);
}

TEST_F(KvsimRun, ASampleScenarioIsRunFromItsCopyInTheFilesDirectory) {
  const std::string sample = readFile(KVSIM_LAB_SCENARIO);
  Outcome o = kvsim({"run", "--scenario", KVSIM_LAB_SCENARIO, "--files", files, "--", KV_LIST_CONTROLLERS_PROGRAM});
  EXPECT_EQ(o.status, 0) << o.err;
  // rfind at position 0 is a prefix test, so output after the count line does not matter here.
  EXPECT_EQ(o.out.rfind("controllers: 5\n", 0), 0u) << o.out;
  EXPECT_EQ(readFile(KVSIM_LAB_SCENARIO), sample);
  // Running the sample writes the run's state, including the created nodes, into this copy.
  ASSERT_TRUE(fs::exists(files + "/scenario.json"));
  Outcome show = kvsim({"show", "--scenario", files + "/scenario.json"});
  EXPECT_NE(show.out.find("/dev/kva15 char 253:15"), std::string::npos) << show.out;
}

// The file is rejected for its "kvsim": 0 field, and the program never runs, as the empty stdout
// shows. Leaving out the program after the options is a usage error, status 2.
TEST_F(KvsimRun, AnUnusableScenarioIsRefusedBeforeTheProgramStarts) {
  std::ofstream(scratch + "/old.json") << "{\"kvsim\": 0, \"drivers\": [], \"controllers\": []}";
  Outcome o = kvsim({"run", "--scenario", scratch + "/old.json", "--", "/bin/echo", "started"});
  EXPECT_EQ(o.status, 125);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("make a fresh copy of simulator/scenarios/lab.json"), std::string::npos) << o.err;
  Outcome usage = kvsim({"run", "--scenario", scenario.path()});
  EXPECT_EQ(usage.status, 2);
}

// env -u keeps a KVSIM_SCENARIO in the test's own environment from reaching the program.
TEST_F(KvsimRun, ThePreloadedLibraryRefusesToRunWithoutAScenario) {
  // Never fall back to the real drivers: without a scenario the program stops.
  const std::string asan = KVSIM_TEST_ASAN;
  // With no ASan runtime the preload is the library alone. Otherwise it is "runtime:library", with
  // the runtime loaded first.
  const std::string preload = (asan.empty() ? "" : asan + ":") + KVSIM_PRELOAD;
  Outcome o = runProgram({"/usr/bin/env", "-u", "KVSIM_SCENARIO", "LD_PRELOAD=" + preload, KV_LIST_CONTROLLERS_PROGRAM},
                         scratch);
  EXPECT_EQ(o.status, 125);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("KVSIM_SCENARIO is not set"), std::string::npos) << o.err;
}

// The callback edits only this copy before it is used; here it changes only uname.machine.
TEST_F(KvsimRun, AProgramOnA64BitMachineScenarioFindsNoControllerAndCreatesNoNode) {
  kvsim::ScenarioCopy wide(KVSIM_LAB_SCENARIO, [](kvsim::Json& s) { s["uname"]["machine"] = "x86_64"; });
  Outcome o = kvsim({"run", "--scenario", wide.path(), "--files", files, "--", KV_LIST_CONTROLLERS_PROGRAM});
  // Status 1 comes from the listing program's failure branch, which prints the library's error
  // text.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("controller list failed"), std::string::npos) << o.out;
  Outcome show = kvsim({"show", "--scenario", wide.path()});
  EXPECT_NE(show.out.find("nodes: none"), std::string::npos) << show.out;
}

// The instant in "clock: held at ... (N ms)".
long long heldInstant(const std::string& line) {
  const std::size_t open = line.rfind('('), ms = line.rfind(" ms)");
  if (line.rfind("clock: held at ", 0) != 0 || open == std::string::npos || ms == std::string::npos) return -1;
  return std::stoll(line.substr(open + 1, ms - open - 1));
}

// One state file is driven through each mode in turn: running with offset 0, held, held and moved
// forward 90000 ms, then running again.
TEST_F(KvsimRun, ClockHoldsAdvancesAndRunsTheScenariosClockForEveryProcessOnIt) {
  Outcome shown = kvsim({"clock", "--scenario", scenario.path()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("clock: running at ", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find(" UTC ("), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" ms), the wall clock plus 0 ms\n"), std::string::npos) << shown.out;

  const Outcome hold = kvsim({"clock", "--scenario", scenario.path(), "hold"});
  ASSERT_EQ(hold.status, 0) << hold.err;
  const long long held = heldInstant(hold.out);
  ASSERT_GT(held, 0) << hold.out;
  // The state holds it, and a process that comes later finds it where it stood.
  EXPECT_EQ(kvsim::Json::parse(readFile(scenario.path()))["clock"], (kvsim::Json{{"heldAtMs", held}}));
  EXPECT_EQ(kvsim({"clock", "--scenario", scenario.path()}).out, hold.out);

  const Outcome advanced = kvsim({"clock", "--scenario", scenario.path(), "advance", "90000"});
  ASSERT_EQ(advanced.status, 0) << advanced.err;
  EXPECT_EQ(heldInstant(advanced.out), held + 90000) << advanced.out;
  const Outcome show = kvsim({"show", "--scenario", scenario.path()});
  // The show command must contain the clock line exactly as the clock command printed it.
  EXPECT_NE(show.out.find(advanced.out), std::string::npos) << show.out;

  const Outcome run = kvsim({"clock", "--scenario", scenario.path(), "run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("clock: running at ", 0), 0u) << run.out;
  const kvsim::Json clock = kvsim::Json::parse(readFile(scenario.path()))["clock"];
  EXPECT_FALSE(clock.contains("heldAtMs")) << clock.dump();
  EXPECT_TRUE(clock.contains("offsetMs")) << clock.dump();
}

// Every case must print nothing on stdout and give its reason on stderr. Status 2 marks argument
// errors, which also print the usage help; status 1 marks errors in the state.
TEST_F(KvsimRun, ClockRefusesWhatItCannotDoWithTheReasonAndLeavesTheStateAsItWas) {
  const std::string misspelt = scratch + "/misspelt.json";
  kvsim::Json bad = kvsim::Json::parse(readFile(scenario.path()));
  // A misspelt field name, which must be reported by its name rather than ignored.
  bad["clock"] = {{"heldAt", 5}};
  std::ofstream(misspelt) << bad.dump();
  // A clock a day before 1970, whatever the wall clock says.
  const std::string early = scratch + "/early.json";
  bad["clock"] = {{"offsetMs", -4000000000000}};
  std::ofstream(early) << bad.dump();
  // Taken before any case runs, to show the failed hold did not rewrite the file.
  const std::string earlyState = readFile(early);
  // The two large advances are told apart by parsing. The largest signed 64-bit value parses but
  // cannot be added to the clock, giving status 1. One more does not parse as a number at all,
  // giving status 2.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"clock"}, 2, "kvsim clock: --scenario FILE is missing\nusage: kvsim clock --scenario FILE [hold | run | advance MS]\n"},
      {{"clock", "--scenario"}, 2, "--scenario needs a file"},
      {{"clock", "--scenario", scenario.path(), "stop"}, 2, "unknown argument \"stop\""},
      {{"clock", "--scenario", scenario.path(), "advance"}, 2, "advance needs the milliseconds to move the clock by"},
      {{"clock", "--scenario", scenario.path(), "advance", "-5"}, 2, "a whole number of milliseconds, 0 or more, not \"-5\""},
      {{"clock", "--scenario", scenario.path(), "advance", "2s"}, 2, "not \"2s\""},
      {{"clock", "--scenario", scenario.path(), "hold", "run"}, 2, "one action at a time: \"hold\" and then \"run\""},
      {{"clock", "--scenario", KVSIM_LAB_SCENARIO, "hold"}, 1, "is a sample, whose state is never written"},
      {{"clock", "--scenario", scratch + "/none.json"}, 1, "none.json"},
      {{"clock", "--scenario", misspelt, "hold"}, 1, "clock: unknown field \"heldAt\""},
      // The clock never takes an instant it cannot read back.
      {{"clock", "--scenario", scenario.path(), "advance", "9223372036854775807"}, 1,
       "kvsim clock: the clock cannot be advanced by 9223372036854775807 ms: from "},
      {{"clock", "--scenario", scenario.path(), "advance", "9223372036854775808"}, 2, "not \"9223372036854775808\""},
      {{"clock", "--scenario", early, "hold"}, 1,
       "clock: \"offsetMs\" -4000000000000 puts the clock outside the instants it can show"},
  };
  // Snapshots taken after the fixture files are written and before any case runs.
  const std::string state = readFile(scenario.path()), sample = readFile(KVSIM_LAB_SCENARIO);
  for (const auto& c : cases) {
    // The trace is the last argument. Several cases end in "hold", so those are told apart only by
    // their expected message.
    SCOPED_TRACE(c.args.back());
    const Outcome o = kvsim(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    if (c.status == 2) {
      EXPECT_NE(o.err.find("  advance MS  moves the clock forward"), std::string::npos) << o.err;
    }
  }
  // None of the refused commands may have changed any of the three files.
  EXPECT_EQ(readFile(scenario.path()), state);
  EXPECT_EQ(readFile(KVSIM_LAB_SCENARIO), sample);
  EXPECT_EQ(readFile(early), earlyState);
}

}  // namespace
