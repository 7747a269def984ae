// kv_update as a whole program on the simulated lab, started through
// `kvsim run`: its command line, discovery messages, the firmware update
// with and without confirmation, exit statuses and the action log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_copy.h"
#include "sim_kernel.h"

namespace {

namespace fs = std::filesystem;

// Result of one child run: its status and the full text it wrote to standard output and standard
// error.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Reads a whole file into a string. A file that cannot be opened yields an empty string, which is
// how actionLog reports a log that was never written.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts non-overlapping matches: each search resumes after the end of the previous match, so "aa"
// is found once in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Runs argv with the given text on standard input and extra environment.
Outcome runProgram(const std::vector<std::string>& argv, const std::string& scratch, const std::string& input,
                   const std::vector<std::string>& environment = {}) {
  // The three streams go through files in scratch, so each run overwrites the previous run's
  // stdin, stdout and stderr files.
  const std::string inPath = scratch + "/stdin", outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  std::ofstream(inPath) << input;
  pid_t child = ::fork();
  // In the child, the files replace descriptors 0, 1 and 2 before exec, so the program reads the
  // given input and its output lands in the files.
  if (child == 0) {
    int in = ::open(inPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    int err = ::open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // putenv keeps pointers into the strings of environment, which stay alive in the child's copy
    // of the caller's memory until execv replaces the process image.
    for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    // execv does no PATH search, so argv[0] must be a path to the program. If exec fails, the
    // child exits with 127, a status the root test treats as not startable.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The parent waits for the child before reading the files, so both output files are complete
  // when read.
  int status = 0;
  ::waitpid(child, &status, 0);
  Outcome o;
  // A normal exit gives its own status; a child killed by a signal gives 128 plus the signal
  // number, as a shell reports it, for example 139 for signal 11.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = readFile(outPath);
  o.err = readFile(errPath);
  return o;
}

// Compared byte for byte with stdout, trailing spaces and surrounding blank lines included.
const std::string kUsage =
    "\n"
    "  kv_update fw=absolute_filename  [force]                    (Nessa series)\n"
    "  kv_update help or ?                                                  \n"
    "  kv_update version                                                    \n"
    "\n";

// Printed once at the start of a run without force, before any controller is examined.
const std::string kWarning =
    "\nWarning: Updating the firmware can render the device driver and/or\n"
    "management tools incompatible. Before you update the firmware,\n"
    "it is recommended that you:\n\n"
    "1) Back up your data.\n\n"
    "2) Make sure you have a copy of the current firmware image so that\n"
    "you can roll back, if necessary.\n\n"
    "3) Close all applications.\n";

// Written to standard error during discovery for a controller with no family; the tests check that
// it appears exactly once.
const std::string kNoFamilyMessage =
    "\nError: (VAVUZARE:004) Firmware not compatible, please make sure you are running corresponding firmware & "
    "software.\n\n";

class KvUpdate : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX of pattern in place, so afterwards pattern holds the
    // new directory's name.
    char pattern[] = "/tmp/kv-update-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch = pattern;
    // files is the root given to kvsim run for the program's files; the action log is read from
    // var/log under it.
    files = scratch + "/files";
  }
  void TearDown() override {
    // remove_all with an error code does not throw, so a failed cleanup does not fail the test.
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  Outcome kvsim(std::vector<std::string> args) {
    // Runs a simulator subcommand directly with empty input: make-image, show, clock and reboot
    // use it.
    args.insert(args.begin(), KVSIM_PROGRAM);
    return runProgram(args, scratch, "");
  }

  // Keeps only the named controllers of the lab: every controller costs the
  // simulator a few dozen requests at each discovery.
  void keepOnly(const std::set<std::string>& names) {
    // Replaces the lab with a fresh copy whose controller array holds only the named entries, in
    // their original order.
    lab = std::make_unique<kvsim::ScenarioCopy>(KVSIM_LAB_SCENARIO, [&names](kvsim::Json& s) {
      kvsim::Json kept = kvsim::Json::array();
      for (const auto& c : s["controllers"])
        if (names.count(c["name"].get<std::string>()) != 0) kept.push_back(c);
      s["controllers"] = kept;
    });
  }

  // kv_update with the arguments on the lab's writable copy.
  Outcome kvUpdate(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& environment = {}) {
    // kvsim run gets the writable scenario and the files root; everything after -- is the program
    // and its arguments.
    std::vector<std::string> argv{KVSIM_PROGRAM, "run", "--scenario", lab->path(), "--files", files, "--",
                                  KV_UPDATE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, scratch, input, environment);
  }

  std::string makeImage(const std::string& name, const std::vector<std::string>& options = {}) {
    // The image lands in scratch under the given name; options pass straight to make-image, for
    // example --arch and --version.
    const std::string path = scratch + "/" + name;
    std::vector<std::string> args{"make-image"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", path});
    const Outcome o = kvsim(args);
    // A failed build is recorded, but the path is still returned, so the test goes on and fails
    // later on its own checks.
    EXPECT_EQ(o.status, 0) << o.err;
    return path;
  }

  std::string show() {
    // Prints the scenario's state. Tests search it for "pending none" for a controller without a
    // pending image, or for the running and pending firmware.
    const Outcome o = kvsim({"show", "--scenario", lab->path()});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  std::string actionLog() { return readFile(files + "/var/log/kv_mgmt.log"); }

  // Defaults to the full lab; keepOnly or a test may replace it before kv_update runs.
  std::unique_ptr<kvsim::ScenarioCopy> lab = std::make_unique<kvsim::ScenarioCopy>(KVSIM_LAB_SCENARIO);
  std::string scratch, files;
};

TEST_F(KvUpdate, WithoutArgumentsPrintsTheUsageAndExitsZeroWithoutTouchingAController) {
  const Outcome o = kvUpdate({});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kUsage);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(contains(show(), "pending none"));
}

TEST_F(KvUpdate, VersionAndHelpWordsInAnyCaseRunDiscoveryThenPrint) {
  // Latest is kept because its missing family produces the message these runs must show once on
  // stderr.
  keepOnly({"nessa", "latest"});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"-V"}, "\nkv_update Version : 1.01.00.019\n\n"},
      {{"HELP"}, kUsage},
  };
  for (const Case& c : cases) {
    const Outcome o = kvUpdate(c.args);
    EXPECT_EQ(o.status, 0) << c.args[0] << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[0];
    // Discovery ran first: the newest generation's controller has no class
    // and is reported once, between an empty line and two line ends.
    EXPECT_TRUE(contains(o.err, kNoFamilyMessage)) << c.args[0] << o.err;
    EXPECT_EQ(occurrences(o.err, "(VAVUZARE:004)"), 1u) << o.err;
  }
}

TEST_F(KvUpdate, AWordThatIsNoCommandIsMessageElevenWithStatusOne) {
  keepOnly({"nessa", "latest"});
  const std::string image = makeImage("image.bin");
  // An extra word after fw= and an unknown leading word are both refused, each with status 1 and
  // nothing on stdout.
  const std::vector<std::vector<std::string>> lines = {{"fw=" + image, "now"}, {"update", "fw=" + image}};
  for (const auto& args : lines) {
    const Outcome o = kvUpdate(args);
    EXPECT_EQ(o.status, 1) << args[0];
    EXPECT_TRUE(contains(o.err, "\nError: (VAVUZARE:011) Invalid command.\n\n")) << args[0] << o.err;
    EXPECT_EQ(o.out, "") << args[0];
  }
  EXPECT_TRUE(contains(show(), "pending none"));
}

TEST_F(KvUpdate, TheShowWordsOfTheInterpreterAreNoCommandsOfTheCommandLine) {
  // The displays serve the interactive interpreter only; on the command line
  // they are refused after discovery and print nothing.
  keepOnly({"nessa"});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show"}, {"/c2", "show", "model"}}) {
    const Outcome o = kvUpdate(args);
    EXPECT_EQ(o.status, 1) << args[0];
    EXPECT_TRUE(contains(o.err, "\nError: (VAVUZARE:011) Invalid command.\n\n")) << args[0] << o.err;
    EXPECT_EQ(o.out, "") << args[0];
  }
}

TEST_F(KvUpdate, AForcedUpdateFlashesTheControllerOfTheImagesArchitectureAndTheOthersSayWhyNot) {
  // One image fits one architecture; the lab's three newer-family
  // controllers have architectures 5, 6 and 8.
  keepOnly({"older", "nessa", "vantor", "latest"});
  // Architecture 5 is nessa's, so only /c2 accepts this image.
  const std::string forNessa = makeImage("nessa.bin", {"--arch", "5", "--version", "KXFW 4.12.00.001"});

  // The words are upper case, and fw, = and the path come as three separate arguments, yet they
  // still parse as one forced update.
  const Outcome first = kvUpdate({"FW", "=", forNessa, "FORCE"});
  EXPECT_EQ(first.status, 0) << first.err;
  // rfind with position 0 is a prefix test: the output must start with /c2's examination and
  // download.
  EXPECT_EQ(first.out.rfind("\nExamining compatibility data from firmware image and /c2 ... Done.\n"
                            "Downloading the firmware from file " + forNessa + " ... Done. \n"
                            "The new image will take effect after reboot.\n",
                            0),
            0u)
      << first.out;
  // The other two say why they refuse this image, and the loop goes on.
  EXPECT_TRUE(contains(first.out, "\nExamining compatibility data from firmware image and /c3 ... Failed.\n\n("))
      << first.out;
  EXPECT_EQ(occurrences(first.out, "Incompatible firmware architecture."), 1u) << first.out;
  // The older-series controller and the family-less one are not examined at all, so /c0 and /c6
  // never appear.
  EXPECT_FALSE(contains(first.out, "/c0")) << first.out;
  EXPECT_FALSE(contains(first.out, "/c6")) << first.out;
  // With force, no question is asked.
  EXPECT_FALSE(contains(first.out, "Do you want to continue")) << first.out;

  const std::string state = show();
  EXPECT_TRUE(contains(state, "firmware running \"FW 4.06.00.004\", pending \"KXFW 4.12.00.001\"")) << state;
  // Of the four kept controllers, only nessa has a pending image.
  EXPECT_EQ(occurrences(state, "pending none"), 3u) << state;
}

TEST_F(KvUpdate, TheVantorAndYelvaGenerationsTakeTheirOwnImages) {
  struct Case {
    const char* controller;
    const char* arch;
    const char* version;
    const char* running;
  };
  const Case cases[] = {{"vantor", "6", "KXFW 4.20.00.002", "FW 4.10.00.027"},
                        {"yelva", "8", "KXFW 5.20.00.003", "FW 5.12.00.007"}};
  for (const Case& c : cases) {
    // Each case builds a fresh lab holding one controller, so the earlier case's flash does not
    // carry over.
    keepOnly({c.controller});
    const std::string image = makeImage(std::string(c.controller) + ".bin", {"--arch", c.arch, "--version", c.version});
    const Outcome o = kvUpdate({"fw=" + image, "force"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(occurrences(o.out, "The new image will take effect after reboot."), 1u) << o.out;
    EXPECT_TRUE(contains(show(), std::string("firmware running \"") + c.running + "\", pending \"" + c.version + "\""))
        << c.controller;
  }
}

TEST_F(KvUpdate, AControllerThatCannotBeModelledIsLeftOutWithItsEnclosureAndTheOthersAreFlashed) {
  // The family-6 controller, which has an enclosure, reports a migrating
  // unit of three parts, which the model cannot hold; the family-4
  // controller beside it is healthy.
  lab = std::make_unique<kvsim::ScenarioCopy>(KVSIM_LAB_SCENARIO, [](kvsim::Json& s) {
    kvsim::Json kept = kvsim::Json::array();
    for (auto& c : s["controllers"]) {
      const std::string name = c["name"].get<std::string>();
      if (name == "vantor") {
        ASSERT_FALSE(c["enclosures"].empty());
        c["units"][1] = {{"number", 1},
                         {"type", 32},
                         {"status", 0xAF},
                         {"subunits", kvsim::Json::array({{{"type", 0}, {"stripe", 7}, {"drives", {4, 5}}},
                                                          {{"type", 5}, {"stripe", 7}, {"drives", {4, 5, 6}}},
                                                          {{"type", 5}, {"stripe", 7}, {"drives", {4, 5, 6, 7}}}})}};
      }
      if (name == "nessa" || name == "vantor") kept.push_back(c);
    }
    s["controllers"] = kept;
  });
  const std::string forNessa = makeImage("nessa.bin", {"--arch", "5", "--version", "KXFW 4.12.00.001"});
  const Outcome o = kvUpdate({"fw=" + forNessa, "force"});
  // The run still succeeds, although one controller could not be built.
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // The bad controller is reported once, as any controller that cannot be built.
  EXPECT_EQ(o.err, "\nI can not have more than 2 subunits for a migrator\n\n");
  EXPECT_FALSE(contains(o.err + o.out, "(VAVUZARE:003)")) << o.err;
  // The healthy one is examined and flashed; the left-out one is not visited.
  EXPECT_EQ(o.out, "\nExamining compatibility data from firmware image and /c2 ... Done.\n"
                   "Downloading the firmware from file " + forNessa + " ... Done. \n"
                   "The new image will take effect after reboot.\n");
  const std::string state = show();
  EXPECT_TRUE(contains(state, "firmware running \"FW 4.06.00.004\", pending \"KXFW 4.12.00.001\"")) << state;
  // Only vantor, which was left out, keeps no pending image.
  EXPECT_EQ(occurrences(state, "pending none"), 1u) << state;
}

TEST_F(KvUpdate, AnImageNoControllerTakesIsRefusedByEachAndNothingIsSent) {
  keepOnly({"older", "nessa", "vantor"});
  // Architecture 99 matches none of the kept controllers.
  const std::string image = makeImage("foreign.bin", {"--arch", "99"});
  const Outcome o = kvUpdate({"fw=" + image, "force"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Two failures, not three: as in the forced test above, the older controller is not examined.
  EXPECT_EQ(occurrences(o.out, " ... Failed.\n"), 2u) << o.out;
  EXPECT_FALSE(contains(o.out, "Downloading")) << o.out;
  EXPECT_EQ(occurrences(show(), "pending none"), 3u);
  // Nothing was flashed, so no action was logged.
  EXPECT_EQ(actionLog(), "");
}

TEST_F(KvUpdate, AMissingImageFileIsReportedPerControllerAndTheStatusStaysZero) {
  keepOnly({"nessa", "vantor"});
  // Without force and with no input, the missing file is reported for each controller; the status
  // is still 0.
  const Outcome o = kvUpdate({"fw=" + scratch + "/missing.bin"}, "");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(occurrences(o.out, "No such file or directory"), 2u) << o.out;
  // The warning is printed once, before the first controller's check.
  EXPECT_EQ(o.out.rfind(kWarning, 0), 0u) << o.out;
  EXPECT_EQ(occurrences(o.out, "Warning: Updating the firmware"), 1u);
}

TEST_F(KvUpdate, AnsweringNoAfterAnInvalidAnswerAbortsAndNothingIsFlashed) {
  keepOnly({"nessa"});
  const std::string image = makeImage("image.bin");
  // "maybe" is neither yes nor no, so the question is asked again, and "N" then aborts.
  const Outcome o = kvUpdate({"fw=" + image}, "maybe\nN\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind(kWarning, 0), 0u) << o.out;
  const std::string report =
      "\nExamining compatibility data from firmware image and /c2 ... Done.\n"
      "\nNew-Firmware        Current-Firmware    Current-Driver    Current-API \n" +
      std::string(70, '-') + "\n" + "KXFW 4.12.00.001    FW 4.06.00.004      ";
  EXPECT_TRUE(contains(o.out, report)) << o.out;
  EXPECT_TRUE(contains(o.out, "\n\nBoth API and Driver are compatible with the new firmware.\n"
                              "Recommendation: proceed to update.\n\n"
                              "Given the above recommendation...\n"
                              "Do you want to continue ? Y|N [N]: "
                              "Given the above recommendation...\n"
                              "Do you want to continue ? Y|N [N]: "
                              "The command is aborted.\n"))
      << o.out;
  EXPECT_FALSE(contains(o.out, "Downloading")) << o.out;
  EXPECT_TRUE(contains(show(), "pending none"));
}

TEST_F(KvUpdate, AnsweringYesFlashesAndTheActionLogRecordsIt) {
  keepOnly({"nessa"});
  const std::string image = makeImage("image.bin");
  // "Yes" in mixed case is accepted. The download follows the prompt on the same line, since the
  // answer read from the file is not echoed.
  const Outcome o = kvUpdate({"fw=" + image}, "Yes\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(contains(o.out, "Do you want to continue ? Y|N [N]: Downloading the firmware from file " + image +
                                  " ... Done. \nThe new image will take effect after reboot.\n"))
      << o.out;
  EXPECT_TRUE(contains(show(), "pending \"KXFW 4.12.00.001\""));
  const std::string log = actionLog();
  EXPECT_TRUE(contains(log, " CLI [Download firmware(controller=2, filename=" + image + "): Success]\n")) << log;
  // Exactly one line: the download is the only logged action of the run.
  EXPECT_EQ(occurrences(log, "\n"), 1u) << log;
}

TEST_F(KvUpdate, EndOfInputAtTheQuestionMeansNo) {
  keepOnly({"nessa"});
  const std::string image = makeImage("image.bin");
  // With empty input, the first read of the answer hits end of file, which aborts like N.
  const Outcome o = kvUpdate({"fw=" + image}, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(occurrences(o.out, "The command is aborted.\n"), 1u) << o.out;
  EXPECT_TRUE(contains(show(), "pending none"));
}

TEST_F(KvUpdate, TheActionLogIsOffWhenKvCliLogSaysOff) {
  keepOnly({"nessa"});
  const std::string image = makeImage("image.bin");
  // KV_CLI_LOG=off goes into the environment of kvsim run; the update still completes, but the log
  // stays empty.
  const Outcome o = kvUpdate({"fw=" + image, "force"}, "", {"KV_CLI_LOG=off"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(contains(o.out, "The new image will take effect after reboot.")) << o.out;
  EXPECT_EQ(actionLog(), "");
}

TEST_F(KvUpdate, AUserWhoIsNotRootGetsMessageOneWhateverTheArguments) {
  // The scenario must be writable for the unprivileged user's library.
  fs::permissions(lab->directory(), fs::perms::all);
  fs::permissions(lab->path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"version"}}) {
    // setpriv drops to uid and gid 65534 with no supplementary groups, then starts kv_update
    // inside kvsim run.
    std::vector<std::string> argv{KVSIM_PROGRAM, "run", "--scenario", lab->path(), "--files", files, "--",
                                  "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  KV_UPDATE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // setpriv itself is not built with the sanitizers, so kvsim does not put
    // their runtime first for it; a sanitized kv_update started by it is
    // told not to insist.
    const Outcome o = runProgram(argv, scratch, "", {"ASAN_OPTIONS=verify_asan_link_order=0"});
    // 126 and 127 mean a program in the chain could not be run. That depends on the host, so the
    // test is skipped rather than failed.
    if (o.status == 126 || o.status == 127) GTEST_SKIP() << "the program cannot be started as another user";
    // The root check comes first: with no arguments or with version, only error 001 is printed.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "\nError: (VAVUZARE:001) Only root/administrator can run this program.\n\n");
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(KvUpdate, OnASixtyFourBitMachineItRefusesToRunBeforeAnythingElse) {
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  // Only an x86_64 host can show the refusal; elsewhere the test is skipped.
  if (std::string(names.machine) != "x86_64") GTEST_SKIP() << "the host is not a 64-bit machine";
  // Started directly, without kvsim's 32-bit personality.
  const Outcome o = runProgram({KV_UPDATE_PROGRAM, "version"}, scratch, "");
  // Status 1 and only error 094, even though version was asked for.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "\nError: (VAVUZARE:094) Invalid OS architecture for the application.\n\n");
  EXPECT_EQ(o.out, "");
}

// The reboot that brings a flashed image into service is a controller reset:
// the controller posts it as its newest event, at the simulated clock (held
// for the test, so the event's time is the clock's instant exactly).
TEST_F(KvUpdate, TheRebootAfterAnUpdateRunsTheNewImageAndThePostedResetIsTheNewestEvent) {
  keepOnly({"nessa"});
  // Holding the clock before the update and reboot fixes the instant read back at the end.
  const Outcome hold = kvsim({"clock", "--scenario", lab->path(), "hold"});
  ASSERT_EQ(hold.status, 0) << hold.err;
  const std::string image = makeImage("nessa.bin", {"--arch", "5", "--version", "KXFW 4.12.00.001"});
  const Outcome update = kvUpdate({"fw=" + image, "force"});
  ASSERT_EQ(update.status, 0) << update.err;
  // The reboot brings the pending image into service and reports the running version for each
  // controller.
  const Outcome reboot = kvsim({"reboot", "--scenario", lab->path(), "--controller", "nessa"});
  ASSERT_EQ(reboot.status, 0) << reboot.err;
  EXPECT_EQ(reboot.out, "nessa: running KXFW 4.12.00.001\n");

  // A SimKernel on the scenario path reads back the state the runs left; nessa is the only
  // controller, so it is at index 0.
  kvsim::SimKernel kernel(lab->path());
  const kvsim::Json state = kernel.state();
  const kvsim::Json& events = state["controllers"][0]["events"];
  ASSERT_FALSE(events.empty());
  const kvsim::Json& reset = events.back();
  EXPECT_EQ(reset.value("code", 0), 1);
  EXPECT_EQ(reset.value("severity", 0), 3);
  EXPECT_EQ(reset.value("parameter", std::string("-")), "");
  // The event time is in seconds, so the held clock's milliseconds are divided by 1000.
  EXPECT_EQ(reset.value("time", std::int64_t{0}), kernel.nowMs() / 1000);
}

}  // namespace
