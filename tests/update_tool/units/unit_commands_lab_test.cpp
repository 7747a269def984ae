// The commands of a unit path over the simulated lab: the command words and
// their refusals, "set" with its progress lines, verify and rebuild, the
// migration hand-over and the mirror split, deletion.
#include <cstring>

#include "units/logical_disk_migrator.h"
#include "unit_lab.h"

namespace unittest {
namespace {

class NessaUnits : public UnitLab {
protected:
  explicit NessaUnits(const std::function<void(kvsim::Json&)>& more = {}) : UnitLab({"nessa"}, more) {}
  LogicalDisk* u0() { return unit("c2", "u0"); }
  LogicalDisk* u1() { return unit("c2", "u1"); }
};

// Each line goes through refused and its result is compared with the catalogue code. A 0, as for
// "import anything", means the line was taken. The streamed line names the failing case, because
// one loop covers every case.
TEST_F(NessaUnits, MalformedCommandsAreRefusedWithTheirCodesAndPrintNothing) {
  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"", 39},
      {"   ", 39},
      {"bogus", 38},
      {"Show", 38},
      {"import anything", 0},
      {"flush now", 67},
      {"del bogus", 78},
      {"del noscan q x", 78},
      {"remove now", 79},
      {"export quiet x", 79},
      {"start", 68},
      {"start rebuild", 68},
      {"start rebuild verify", 68},
      {"start rebuild rebuild disk=5", 68},
      {"start rebuild bogus", 68},
      {"start verify now", 68},
      {"start disk=5", 68},
      {"stop", 71},
      {"stop rebuild", 71},
      {"stop verify now", 71},
      {"resume", 76},
      {"resume rebuild now", 76},
      {"pause", 74},
      {"pause rebuild x", 74},
      {"pause now", 74},
      // The newer family has no rebuild pause or resume.
      {"pause rebuild", 24},
      {"resume rebuild", 24},
      {"set", 80},
      {"set bogus", 80},
      {"set cache=maybe", 81},
      {"set cache=on autoverify=on", 81},
      {"set autoverify=yes", 82},
      {"set ignoreecc=1", 83},
      {"set qpolicy=x", 106},
      {"set pellow=fast", 108},
      {"set pellow=balance loud", 81},
      {"migrate", 40},
      {"migrate disk=5", 40},
      {"migrate type=raid7", 46},
      {"migrate type=jbod", 46},
      {"show bogus", 66},
  };
  // The unit pointer is taken before any line runs, so the check after the loop can show that the
  // refused migrate lines left the map's entry in place.
  LogicalDisk* before = u1();
  for (const auto& c : cases) EXPECT_EQ(refused(u1(), c.line), c.code) << "'" << c.line << "'";
  // The captured output is drained only once, after all the cases, so text printed by any refused
  // line would show up here.
  EXPECT_EQ(io_.out(), "");
  // The unit map holds the same unit after a refused migration.
  EXPECT_EQ(u1(), before);
  // The value is seeded with 9 so that a 0 can only come from the getter. It shows autoverify
  // stayed off after "set autoverify=yes" and "set cache=on autoverify=on" were refused.
  uint8_t autoVerify = 9;
  ASSERT_EQ(kv_get_unit_auto_verify(u1()->getObjectId(), &autoVerify), 0);
  EXPECT_EQ(autoVerify, 0);
}

// Each keyword prints its own progress line in the order written. The q after "cache=off" is read
// as a mode of that keyword, so "name=data" is still applied afterwards.
TEST_F(NessaUnits, SetAppliesEachKeywordInTurnWithItsProgressLine) {
  // A quiet mode after "cache=" lets the command go on.
  EXPECT_EQ(run(u1(), "set autoverify=on cache=off q name=data"),
            "Setting Auto-Verify Policy on /c2/u1 to [on] ... Done.\n"
            "Setting Write Cache Policy on /c2/u1 to [off] ... Done.\n"
            "Naming unit /c2/u1 to [data] ... Done.\n");
  // One seeded variable serves both getters. Autoverify must read back 1 and the write cache 0,
  // matching "on" and "off".
  uint8_t value = 9;
  ASSERT_EQ(kv_get_unit_auto_verify(u1()->getObjectId(), &value), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(kv_get_unit_write_cache(u1()->getObjectId(), &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(run(u1(), "set ignoreecc=on"), "Setting Ignore ECC Policy on /c2/u1 to [on] ... Done.\n");
  // The buffer is zero-filled, so it holds a terminated string for EXPECT_STREQ to compare.
  char name[22] = {};
  ASSERT_EQ(kv_get_unit_name(u1()->getObjectId(), name), 0);
  EXPECT_STREQ(name, "data");
  // A setter's own refusal comes after its progress text.
  EXPECT_EQ(refused(u1(), "set qpolicy=on"), 106);
  EXPECT_EQ(io_.out(), "Setting Command Queuing Policy for unit /c2/u1 to [on] ... Failed.\n");
  // Only the help text's first 23 characters are compared: two spaces, "/cx/ux" (6), " set" (4)
  // and " autoverify" (11) make 23.
  EXPECT_EQ(run(u1(), "set ?").substr(0, 23), "  /cx/ux set autoverify");
}

// A second start while verifying and a stop when nothing runs both give 19, and neither prints
// anything.
TEST_F(NessaUnits, VerifyStartsOnceAndStopsOnlyWhileItRuns) {
  EXPECT_EQ(run(u1(), "start verify"), "Sending start verify message to /c2/u1 ... Done.\n");
  EXPECT_EQ(u1()->getStatusText(), "VERIFYING");
  EXPECT_EQ(refused(u1(), "start verify"), 19);
  EXPECT_EQ(run(u1(), "stop verify"), "Stopped verify on /c2/u1\n");
  EXPECT_EQ(refused(u1(), "stop verify"), 19);
  // The old maint verify syntax is called directly with an unknown word and refused with 16, the
  // code the old rebuild and creation words also use.
  std::istringstream old("bogus");
  EXPECT_EQ(thrownCode([&] { u1()->verifyCommand(old); }), 16);
  EXPECT_EQ(io_.out(), "");
}

// The migrate prints both the request line and the split line naming the new unit list.
TEST_F(NessaUnits, MirrorSplitsIntoSingleUnitsAndTheMapKeepsItsUnit) {
  LogicalDisk* before = u1();
  EXPECT_EQ(run(u1(), "migrate type=single"),
            "Sending migration message to /c2/u1 ... Done.\n"
            "Split or migrate u1 to [u1, u2].\n");
  // The pointer is compared before rediscovery: the split itself must keep the same LogicalDisk
  // object under "u1".
  EXPECT_EQ(u1(), before);
  // Only after rediscovery do both halves of the split show their new type, including the new u2.
  rediscover();
  EXPECT_EQ(u1()->getTypeName(), "SINGLE");
  EXPECT_EQ(unit("c2", "u2")->getTypeName(), "SINGLE");
  // A single drive becomes a mirror again with one added drive.
  EXPECT_EQ(run(u1(), "migrate type=raid1 disk=5"), "Sending migration message to /c2/u1 ... Done.\n");
}

// Builds a migration by hand to inspect the port order without sending anything.
TEST_F(NessaUnits, MigrationSendsTheSourcesDrivesLastFirstThenTheAddedOnes) {
  auto target = LogicalDisk::makeNew("raid5", controller("c2"));
  // A raw pointer is kept because ownership of the target moves into the migrator on the next
  // line.
  LogicalDisk* targetUnit = target.get();
  LogicalDiskMigrator migrator(controller("c2"), u0(), std::move(target));
  std::istringstream words("disk=5 nocache");
  // The words are parsed against the source u0, so only the added drive 5 lands in the target's
  // own port list.
  targetUnit->parseMigrateParams(u0(), words);
  EXPECT_EQ(targetUnit->getPorts(true), std::list<int32_t>{5});
  // No stripe word was given, so the code stays 7, the raid5 default seen in the keyword tests.
  EXPECT_EQ(targetUnit->getStripeCode(true), 7);
  EXPECT_FALSE(targetUnit->getWriteCache(true));
  // u0's drives are ports 0, 1 and 2 (see the old-style listing below). Reversed they give 2, 1,
  // 0, and then the added 5 follows.
  EXPECT_EQ(migrator.getMigrationPorts(), (std::list<int32_t>{2, 1, 0, 5}));

  const struct {
    const char* line;
    int code;
  } refusals[] = {
      {"migrate type=raid1", 45},        {"migrate type=single", 45}, {"migrate type=raid5 Stripe=64", 40},
      {"migrate type=raid5 disk=1", 8},  {"migrate type=raid5 bogus", 40},
  };
  // From a raid5 source, raid1 and single are refused with 45 and stray words with 40. "disk=1"
  // gives 8, the port-list code for a repeated port, and port 1 is already one of u0's drives.
  for (const auto& c : refusals) EXPECT_EQ(refused(u0(), c.line), c.code) << c.line;
  EXPECT_EQ(io_.out(), "");
  EXPECT_EQ(run(u0(), "migrate type=raid5 disk=5"), "Sending migration message to /c2/u0 ... Done.\n");
  // The accepted migration leaves u0 reporting MIGRATING in the same run, without rediscovery.
  EXPECT_EQ(u0()->getStatusText(), "MIGRATING");
}

// "del noscan q" runs without a question, so run returns once the unit is removed.
TEST_F(NessaUnits, DeleteWithoutQuestionForgetsTheUnit) {
  const ObjectId id = u1()->getObjectId();
  run(u1(), "del noscan q");
  EXPECT_EQ(controller("c2")->getUnits().count("u1"), 0u);
  int32_t type = -1;
  // This passes if the lookup fails, leaves type at -1, or reports 12. It fails only when a
  // successful lookup still reports some other type for the deleted id.
  EXPECT_NE(kv_get_unit_type(id, &type) == 0 && type != -1 && type != 12, true);
}

TEST_F(NessaUnits, TheOldOutputStyleListsAUnitInDetail) {
  ::setenv("KV_CLI_STYLE", "OLD", 1);
  Shell oldStyle;
  theShell = &oldStyle;
  std::stringstream none;
  // The call is wrapped in thrownCode, so a throw cannot skip restoring theShell to the fixture's
  // shell and clearing the variable before the local shell goes out of scope.
  const int code = thrownCode([&] { u0()->show(none); });
  theShell = shell_.get();
  ::unsetenv("KV_CLI_STYLE");
  EXPECT_EQ(code, 0);
  std::string expected =
      "Unit /c2/u0\n"
      "---------------------\n"
      "Status:        OK\n"
      "Unit Type:     RAID 5\n"
      "Stripe Size:   64k\n"
      "Size:          931.52 GB (1953546336 blocks)\n"
      "# of subunits: 3\n";
  // Appends one subunit block for each of ports 0, 1 and 2. The physical and logical port in each
  // block match the subunit number.
  for (const char* port : {"0", "1", "2"})
    expected += std::string("\n\tSubunit ") + port + ":    CBOD: OK\n\tPhysical Port: " + port +
                "\n\tLogical  Port: " + port + "\n";
  EXPECT_EQ(io_.out(), expected);
}

// The scenario edit changes unit number 0 on every kept controller, here only nessa, before the
// lab is built.
class DegradedNessa : public NessaUnits {
protected:
  DegradedNessa()
      : NessaUnits([](kvsim::Json& s) {
          for (auto& c : s["controllers"])
            for (auto& u : c["units"])
              if (u["number"] == 0) {
                // These are the values the fixture's name relies on; they are set as raw scenario
                // fields.
                u["status"] = 0xEF;
                u["member"] = 2;
              }
        }) {}
};

TEST_F(DegradedNessa, ADegradedUnitIsNeitherVerifiedNorMigratedButRebuilt) {
  // In this state verify and migrate are refused with 19, the same code as a second verify start.
  EXPECT_EQ(refused(u0(), "start verify"), 19);
  EXPECT_EQ(refused(u0(), "migrate type=raid0"), 19);
  // The old maint syntax: a port list and optionally "ignoreecc".
  for (const char* words : {"x", "p5 x", "", "5"}) {
    std::istringstream old(words);
    EXPECT_EQ(thrownCode([&] { u0()->rebuildCommand(old); }), 16) << words;
  }
  // A rebuild with ignoreecc but no disk word is refused with 10, the code the drive-count checks
  // give.
  EXPECT_EQ(refused(u0(), "start rebuild ignoreecc"), 10);
  EXPECT_EQ(io_.out(), "");
  // The rebuild line names the drive count and list, "1 disk(s) [5]", and ends with an empty line.
  EXPECT_EQ(run(u0(), "start rebuild disk=5"), "Sending rebuild start request to /c2/u0 on 1 disk(s) [5] ... Done.\n\n");
  EXPECT_EQ(u0()->getStatusText(), "REBUILDING");
}

// Every unit on the kept controllers is marked as not initialized.
class UninitializedNessa : public NessaUnits {
protected:
  UninitializedNessa()
      : NessaUnits([](kvsim::Json& s) {
          for (auto& c : s["controllers"])
            for (auto& u : c["units"]) u["initialized"] = false;
        }) {}
};

// Only the raid5 unit u0 gets the extra line about initialization before verify; the mirror u1
// prints just the request line.
TEST_F(UninitializedNessa, AParityUnitIsInitializedBeforeItIsVerifiedAMirrorIsNot) {
  EXPECT_EQ(run(u0(), "start verify"),
            "Sending start verify message to /c2/u0 ... Done.\n"
            "Unit was not previously initialized.  Will be initialized first before verified.\n");
  EXPECT_EQ(run(u1(), "start verify"), "Sending start verify message to /c2/u1 ... Done.\n");
}

// A unit the controller reports as migrating: the first subunit is the
// source, the second the target.
class MigratingNessa : public NessaUnits {
protected:
  // Adds a unit number 2 to every kept controller. Its first subunit uses drives 5 and 6 and its
  // second uses drives 5, 6 and 7, both with stripe code 7.
  MigratingNessa()
      : NessaUnits([](kvsim::Json& s) {
          for (auto& c : s["controllers"])
            c["units"].push_back({{"number", 2},
                                  {"type", 32},
                                  {"status", 0xAF},
                                  {"subunits", kvsim::Json::array({{{"type", 0}, {"stripe", 7}, {"drives", {5, 6}}},
                                                                   {{"type", 5}, {"stripe", 7}, {"drives", {5, 6, 7}}}})}});
        }) {}
};

TEST_F(MigratingNessa, AMigratingUnitShowsItsOwnRowThenItsSourceAndItsTarget) {
  // Discovery gives this unit the Migrator type name rather than either subunit's type.
  EXPECT_EQ(unit("c2", "u2")->getTypeName(), "Migrator");
  // The table has the unit row, then su rows for the source, then du rows for the target, each
  // group after an empty line. Stripe code 7 prints as 64K, and the target's size column prints 0.
  EXPECT_EQ(run(unit("c2", "u2"), "show"),
            "\nUnit     UnitType  Status         %RCmpl  %V/I/M  Port  Stripe  Size(GB)\n" + std::string(72, '-') +
                "\n"
                "u2       Migrator  MIGRATE-PAUSED -       0       -     -       -         \n"
                "\n"
                "su2      RAID-0    OK             -       -       -     64K     931.523   \n"
                "su2-0    DISK      OK             -       -       p5    -       465.762   \n"
                "su2-1    DISK      OK             -       -       p6    -       465.762   \n"
                "\n"
                "du2      RAID-5    OK             -       -       -     64K     0         \n"
                "du2-0    DISK      OK             -       -       p5    -       465.762   \n"
                "du2-1    DISK      OK             -       -       p6    -       465.762   \n"
                "du2-2    DISK      OK             -       -       p7    -       465.762   \n");
}

// A fixture that keeps only the vantor controller, whose u1 the test below reads.
class VantorUnits : public UnitLab {
protected:
  VantorUnits() : UnitLab({"vantor"}) {}
};

TEST_F(VantorUnits, ShowAllOfARaid6WalksEveryAttributeThenTheTable) {
  // Each line beginning "/c3/u1 " is an attribute line. The word after that 7-character prefix is
  // collected, so "/c3/u1 Parity Number = 2" gives "Parity".
  const std::string out = run(unit("c3", "u1"), "show all");
  std::vector<std::string> labels;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("/c3/u1 ", 0) == 0) labels.push_back(line.substr(7, line.find(' ', 7) - 7));
  // The labels must come in this order, with three lines whose second word is "is".
  EXPECT_EQ(labels, (std::vector<std::string>{"status", "is", "is", "is", "Cache", "volume(s)", "name", "serial",
                                              "Ignore", "Auto", "Pellow", "Command", "Parity"}));
  // The parity line is padded with trailing spaces before its newline, and the table header
  // follows the attribute lines.
  EXPECT_NE(out.find("/c3/u1 Parity Number = 2         \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nUnit     UnitType  Status"), std::string::npos);
}

}  // namespace
}  // namespace unittest
