// The controller's command words over the simulated lab: the set, add, del,
// start, stop and remove words, the policies and counters of each family,
// event listings and background-task schedules, with the lines they print
// and the codes they refuse with.
#include <iostream>
#include <sstream>
#include <string>

#include "controllers/controller.h"
#include "controllers/controller_ambrel.h"
#include "controllers/controller_mgr.h"
#include "controllers/controller_tolva.h"
#include "frontend/kv_exception.h"
#include "units/logical_disk.h"
#include "model_lab.h"

namespace modeltest {
namespace {

// Events of the newer family ({seq, time, code, severity, message}) and of
// the older series (codes), added to the lab.
void withEvents(kvsim::Json& s) {
  // Events are replaced only on the controllers named nessa and older; the others keep the lab's
  // events.
  for (auto& c : s["controllers"]) {
    if (c["name"] == "nessa") {
      // Seq 2 (code 49) and seq 3 (severity 4) are the entries the listing must drop; time 86400
      // puts seq 4 one day after seq 1.
      c["events"] = kvsim::Json::parse(R"([
        {"seq": 1, "time": 0, "code": 41, "severity": 1, "parameter": "", "message": "first"},
        {"seq": 2, "time": 60, "code": 49, "severity": 3, "parameter": "", "message": "hidden code"},
        {"seq": 3, "time": 120, "code": 42, "severity": 4, "parameter": "", "message": "hidden debug"},
        {"seq": 4, "time": 86400, "code": 43, "severity": 2, "parameter": "", "message": "last"}])");
    } else if (c["name"] == "older") {
      // Older-series events carry only a code and a number; the listing prints the code in hex, so
      // 39 becomes 0x0027, and the number as a port or unit.
      c["events"] = kvsim::Json::parse(R"([{"code": 39, "number": 1}, {"code": 40, "number": 2},
                                           {"code": 41, "number": 3}])");
    }
  }
}

// The older-series and the Nessa controller (c0 and c2); AllControllers adds
// the Vantor (c3) and the Yelva (c4) controller.
void olderAndNessa(kvsim::Json& s) {
  keeping({"older", "nessa"})(s);
  withEvents(s);
}

void allFamilies(kvsim::Json& s) {
  keeping({"older", "nessa", "vantor", "yelva"})(s);
  withEvents(s);
}

class Controllers : public CommandLab {
public:
  // Pointers stay null for controllers the edit removed, because findController is called only for
  // names the manager holds. The two io_ reads drain what discovery printed, so each test starts
  // with empty output and error buffers.
  explicit Controllers(const std::function<void(kvsim::Json&)>& edit = olderAndNessa) : CommandLab(edit) {
    const auto& all = mgr.getControllers();
    auto found = [&](const char* name) { return all.count(name) != 0 ? mgr.findController(name) : nullptr; };
    older = found("c0");
    nessa = found("c2");
    vantor = found("c3");
    yelva = found("c4");
    io_.out();
    io_.err();
  }

  Controller* older = nullptr;
  Controller* nessa = nullptr;
  Controller* vantor = nullptr;
  Controller* yelva = nullptr;
};

class AllControllers : public Controllers {
public:
  // Keeps all four families, so vantor and yelva are set as well.
  AllControllers() : Controllers(allFamilies) {}
};

// Each case picks a controller through a pointer to a fixture member and gives the code it must
// refuse with. The final check shows that none of the refused remove or deleteunit lines touched
// nessa's two units.
TEST_F(Controllers, CommandWordsAndTheirRefusals) {
  struct Case {
    Controller* Controllers::*target;
    const char* line;
    int code;
  };
  const Case cases[] = {
      {&Controllers::nessa, "", 32},
      {&Controllers::nessa, "bogus", 31},
      {&Controllers::nessa, "set", 32},
      {&Controllers::nessa, "set nonsense", 33},
      {&Controllers::nessa, "add disk=0:1", 57},
      {&Controllers::nessa, "del nonsense", 33},
      {&Controllers::nessa, "start nonsense", 33},
      {&Controllers::nessa, "rescan nonsense", 32},
      {&Controllers::nessa, "start mediascan", 24},
      {&Controllers::older, "add type=raid50 disk=0:1", 26},
      {&Controllers::older, "add rebuild=sun:2:4", 57},
      {&Controllers::older, "del verify=1", 57},
      {&Controllers::older, "set exportjbod=on", 24},
      {&Controllers::older, "set spinup=4", 24},
      {&Controllers::older, "set stagger=2", 24},
      {&Controllers::older, "set lbareorder=on", 24},
      {&Controllers::older, "set rebuild=3", 24},
      {&Controllers::older, "update fw=x.img", 24},
      {&Controllers::older, "createunit k64 p0:1:2", 16},
      {&Controllers::older, "createunit r", 16},
      {&Controllers::older, "createunit rraid6 p0:1", 26},
      {&Controllers::nessa, "set spinup=0", 33},
      {&Controllers::nessa, "set spinup=129", 33},
      {&Controllers::nessa, "set stagger=61", 33},
      {&Controllers::nessa, "set exportjbod=yes", 33},
      {&Controllers::nessa, "remove", 16},
      {&Controllers::nessa, "remove u1 extra", 16},
      {&Controllers::nessa, "remove u1 noscan more", 16},
      {&Controllers::nessa, "remove p3x", 9},
      {&Controllers::nessa, "remove p30", 9},
      {&Controllers::nessa, "remove x1", 16},
      {&Controllers::nessa, "remove u7", 6},
      {&Controllers::nessa, "flush x1", 16},
      {&Controllers::nessa, "flush u1:a", 16},
      {&Controllers::nessa, "deleteunit u0 other", 16},
  };
  // this->*c.target reads the fixture field that the case names.
  for (const Case& c : cases) EXPECT_EQ(code(this->*c.target, c.line), c.code) << c.line;
  EXPECT_EQ(nessa->getUnits().size(), 2u);
}

TEST_F(Controllers, DeleteUnitWithoutNameFailsAfterTheProgressText) {
  // The progress text is printed before the missing name is found, so it ends at "c2/ ..." with no
  // "Done".
  EXPECT_EQ(code(nessa, "deleteunit"), 6);
  EXPECT_EQ(io_.out(), "Deleting unit c2/ ...");
}

TEST_F(Controllers, RemovedAndDeletedUnitsLeaveTheUnitMap) {
  // Both remove and deleteunit drop the unit from the map at once, and getNumUnits follows.
  EXPECT_EQ(run(nessa, "remove u1 noscan"), "Removing /c2/u1 ... Done.\n\n");
  EXPECT_EQ(nessa->getUnits().count("u1"), 0u);
  EXPECT_EQ(run(nessa, "deleteunit u0"), "Deleting unit c2/u0 ...Done.\n\n");
  EXPECT_TRUE(nessa->getUnits().empty());
  EXPECT_EQ(nessa->getNumUnits(), 0);
}

TEST_F(Controllers, UnitFlushListIsSortedAndHasNoRepeats) {
  // The list 1:0:1 is sorted and has its repeats removed, so u0 and then u1 are each flushed once.
  EXPECT_EQ(run(nessa, "flush u1:0:1"),
            "Flushing write-cache on unit /c2/u0 ...Done.\n"
            "Flushing write-cache on unit /c2/u1 ...Done.\n");
}

// Each setter prints one line per word and stores the value. Yelva's spinup takes 16 but refuses 0
// and 17, and stagger refuses 7 while keeping 0. Rates take 1 to 5: 0, 6 and 9 give 14, and words
// that are not numbers give 63 for rebuild and 64 for verify.
TEST_F(AllControllers, PolicySettersPrintTheirProgressAndChangeThePolicy) {
  EXPECT_EQ(run(nessa, "set exportjbod=on"), "Enabling JBOD Export Policy on /c2... Done.\n");
  EXPECT_EQ(nessa->getExportJbod(), "on");
  EXPECT_EQ(run(yelva, "set spinup=16 stagger=0"),
            "Setting Disk Spinup Policy on /c4 to [16] ... Done.\n"
            "Setting Spinup Stagger Time Policy on /c4 to [0] ... Done.\n");
  EXPECT_EQ(yelva->getSpinup(), "16");
  for (const char* line : {"set spinup=0", "set spinup=17", "set stagger=7"}) EXPECT_EQ(code(yelva, line), 33) << line;
  EXPECT_EQ(yelva->getStagger(), "0");
  EXPECT_EQ(run(nessa, "set rebuild=3"), "Setting Rebuild Rate on /c2 to 3 (Balanced Rebuild and I/O )...Done.\n");
  EXPECT_EQ(nessa->getRebuildRate(), 3);
  EXPECT_EQ(run(nessa, "set verify=5"), "Setting Verify Rate on /c2 to 5 (Fastest I/O)...Done.\n");
  EXPECT_EQ(nessa->getVerifyRate(), "5");
  for (const char* line : {"set rebuild=0", "set rebuild=6", "set verify=9"})
    EXPECT_EQ(code(nessa, line), 14) << line;
  EXPECT_EQ(code(nessa, "set rebuild=on"), 63);
  EXPECT_EQ(code(nessa, "set verify=on"), 64);
}

TEST_F(Controllers, OldStyleSetReachesRatesAndUnitPolicies) {
  ControllerMgr& m = mgr;
  // setPolicyOldStyle reads a policy name, a controller, an optional unit, then the value. A
  // missing value gives 14, an unknown controller 3, and the older series refuses autoverify with
  // 24.
  auto runSet = [&](const std::string& line) {
    std::stringstream words(line);
    m.setPolicyOldStyle(words);
    return io_.out();
  };
  EXPECT_EQ(runSet("rebuild c2 2"), "Setting Rebuild Rate on /c2 to 2 (Faster Rebuild)...Done.\n");
  EXPECT_EQ(thrownCode([&] { runSet("rebuild c2"); }), 14);
  EXPECT_EQ(thrownCode([&] { runSet("autoverify c0 u0 on"); }), 24);
  EXPECT_EQ(thrownCode([&] { runSet("cache c2 u0 maybe"); }), 14);
  EXPECT_EQ(thrownCode([&] { runSet("rebuild c9 2"); }), 3);
  EXPECT_EQ(runSet("autoverify c2 u0 on"), "Setting AutoVerify Policy on /c2/u0 to on ... Done.\n");
}

TEST_F(Controllers, AutoDetectSortsPortsIntoEmptyPortsAndDisks) {
  // In disk=5-7, port 5 holds a drive and counts as a disk, while 6 and 7 hold none and are listed
  // as ports, so the two groups print apart.
  EXPECT_EQ(run(nessa, "set autodetect=on disk=5-7"),
            "Setting Auto-Detect on /c2 to [on] for port [6,7] and for disk [5]... Done.\n");
  // A number the controller's list holds already is refused.
  EXPECT_EQ(code(nessa, "set autodetect=on disk=0-3:2"), 8);
  EXPECT_EQ(io_.out(), "Setting Auto-Detect on /c2 to [on] ...Failed.\n");
  // Malformed ranges give 141, while a bad value, a missing list, or "ports" in place of "disk"
  // gives 31.
  for (const char* line : {"set autodetect=off disk=3-", "set autodetect=off disk=1::2", "set autodetect=off disk=a"})
    EXPECT_EQ(code(nessa, line), 141) << line;
  EXPECT_EQ(code(nessa, "set autodetect=maybe disk=1"), 31);
  EXPECT_EQ(code(nessa, "set autodetect=on"), 31);
  EXPECT_EQ(code(nessa, "set autodetect=on ports=1"), 31);
  EXPECT_EQ(code(older, "set autodetect=on disk=1"), 24);
}

TEST_F(Controllers, MediaScanOnlyOnTheOlderSeries) {
  // Media scans start and stop only on the older series (nessa refuses with 24 above); an extra
  // word after the verb gives 16.
  EXPECT_EQ(run(older, "start mediascan"), "Sending MediaScan-Start request to /0 ... Done.\n\n");
  EXPECT_EQ(run(older, "stop mediascan"), "Sending MediaScan-Stop request to /0 ... Done.\n\n");
  std::stringstream words("start extra");
  EXPECT_EQ(thrownCode([&] { older->mediascanCommand(words); }), 16);
}

TEST_F(Controllers, MigrationToAnUnknownTypeLeavesTheUnitMapAsItWas) {
  // The unit pointer is kept so that after an unknown type (46) and the older series' refusal
  // (24), findUnit can be shown to return the same unit.
  LogicalDisk* before = nessa->findUnit("u0");
  std::stringstream none;
  EXPECT_EQ(thrownCode([&] { nessa->migrateUnit("u0", "raid7", none); }), 46);
  EXPECT_EQ(thrownCode([&] { older->migrateUnit("u0", "raid5", none); }), 24);
  EXPECT_EQ(nessa->findUnit("u0"), before);
}

// The listing drops severity-4 and code-49 entries and shows the rest by their time in seconds, so
// 0 and 86400 print a day apart. The reverse listing prints no header.
TEST_F(Controllers, NewerFamilyEventsSkipDebugAndCode49InBothOrders) {
  const std::string first = "c2   [Thu Jan  1 00:00:00 1970]  ERROR     first\n";
  const std::string last = "c2   [Fri Jan  2 00:00:00 1970]  WARNING   last\n";
  EXPECT_EQ(run(nessa, "show alarms"), "\nCtl  Date                        Severity  Alarm Message\n" +
                                          std::string(78, '-') + "\n" + first + last);
  io_.out();
  nessa->showAlarmsReverse();
  EXPECT_EQ(io_.out(), last + first);
  // Reading leaves the newer family's log as it is.
  nessa->showAlarms();
  EXPECT_EQ(io_.out(), first + last);
  // Severities outside the known ones print as UNKNOWN padded to eight characters.
  EXPECT_EQ(ControllerAmbrel::severityText(7), "UNKNOWN ");
}

// The older series prints "-" for the date, since its events carry no time.
const char* const kOlderA = "c0   -                           ERROR     (0x0F:0x0027): DCB checksum error: Port #1\n";
const char* const kOlderB =
    "c0   -                           ERROR     (0x0F:0x0028): DCB unsupported version: Port #2\n";
const char* const kOlderC = "c0   -                           INFO      (0x0F:0x0029): Verify started: Unit #3\n";

// The older series reads events off a queue: the first listing prints the last one read first and
// empties the queue, so later listings in either order print nothing.
TEST_F(Controllers, OlderSeriesEventsShowTheLastReadFirstAndLeaveTheQueue) {
  older->showAlarms();
  EXPECT_EQ(io_.out(), std::string(kOlderC) + kOlderB + kOlderA);
  older->showAlarms();
  older->showAlarmsReverse();
  EXPECT_EQ(io_.out(), "");
}

TEST_F(Controllers, OlderSeriesEventsInReadOrder) {
  // The reverse word prints in read order, codes 39, 40, 41, under the header; ControllerTolva's
  // UNKNOWN has no padding, unlike ControllerAmbrel's.
  EXPECT_EQ(run(older, "show alarms reverse"), "\nCtl  Date                        Severity  Alarm Message\n" +
                                                   std::string(78, '-') + "\n" + kOlderA + kOlderB + kOlderC);
  EXPECT_EQ(ControllerTolva::severityText(4), "DEBUG");
  EXPECT_EQ(ControllerTolva::severityText(7), "UNKNOWN");
}

// Day names match in any case and print capitalized; slots fill from 1, and the rebuild table
// lists seven slots, with dashes for empty ones. Hour 23 prints as 11:00pm. Disabling keeps the
// slots but marks every row disabled.
TEST_F(Controllers, ScheduleSlotsAreAddedShownAndRemoved) {
  EXPECT_EQ(run(nessa, "add rebuild=SUN:2:4"),
            "Added scheduled rebuild to slot 1 on day=[Sun], hour=[2], duration=[4] hrs.\n\n");
  EXPECT_EQ(run(nessa, "add rebuild=sat:23:24 selftest=mon:13"),
            "Added scheduled rebuild to slot 2 on day=[Sat], hour=[23], duration=[24] hrs.\n\n"
            "Added scheduled selftest to slot 1 on day=[Mon], hour=[13].\n\n");
  const std::string head = "\nRebuild Schedule for Controller /c2\n" + std::string(56, '=') +
                           "\nSlot\tDay\tHour\t\tDuration\tStatus\n" + std::string(56, '-') + "\n";
  std::string rows = "1\tSun\t2:00am\t\t 4 hr(s)\tenabled\n2\tSat\t11:00pm\t\t24 hr(s)\tenabled\n";
  for (int slot = 3; slot <= 7; ++slot) rows += std::to_string(slot) + "\t-  \t-   \t\t-          \tenabled\n";
  EXPECT_EQ(run(nessa, "show rebuild"), head + rows);
  EXPECT_EQ(run(nessa, "del rebuild=2"), "Removing scheduled rebuild slot 2 ... Done.\n");
  EXPECT_EQ(run(nessa, "set rebuild=disable"), "Disabling scheduled rebuilds on controller /c2 ...Done.\n");
  const std::string shown = run(nessa, "show rebuild");
  EXPECT_NE(shown.find("2\t-  \t-   \t\t-          \tdisabled\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1\tSun\t2:00am\t\t 4 hr(s)\tdisabled\n"), std::string::npos) << shown;
  const std::string selftest = run(nessa, "show selftest");
  EXPECT_NE(selftest.find("1\tMon\t1:00pm\t\tdisabled   \tdisabled\n"), std::string::npos) << selftest;
}

// Values are checked before any slot is written, so after all these refusals verify slot 1 is
// still empty. xyz:99:4 gives 49 rather than 61, so the hour is checked before the day name.
TEST_F(Controllers, ScheduleValuesAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char* line;
    int code;
  };
  const Case cases[] = {
      {"add rebuild=", 48},          {"add rebuild=sun:24:4", 49}, {"add rebuild=sun:2:0", 49},
      {"add rebuild=sun:2:25", 49},  {"add rebuild=sunday:2:4", 61}, {"add rebuild=sun:2:4:1", 17},
      {"add rebuild=xyz:99:4", 49},  {"add verify=sun:2", 49},     {"add selftest=mon:3:1", 17},
      {"del rebuild=0", 48},         {"del verify=8", 48},         {"del selftest=x", 48},
      {"set selftest=enable task=abc", 65}, {"set selftest=enable task=udma more", 17},
      {"set selftest=maybe", 65},    {"set rebuild=enable more", 17},
  };
  for (const Case& c : cases) EXPECT_EQ(code(nessa, c.line), c.code) << c.line;
  EXPECT_NE(run(nessa, "show verify").find("1\t-  \t-   \t\t-          \t"), std::string::npos);
}

TEST_F(Controllers, FullScheduleAddsNothing) {
  // Seven verify adds fill the table, so the eighth prints the full-table notice and writes
  // nothing.
  for (int i = 0; i < 7; ++i) run(nessa, "add verify=tue:1:1");
  EXPECT_EQ(run(nessa, "add verify=wed:1:1"),
            "All verify schedule slots are full, delete one or more slots before adding.\n\n");
}

// task=smart turns on only the second flag column of slot 1; "enable s0" through scheduleSelftest
// turns on task 0, the first column.
TEST_F(Controllers, SelftestFlagsFollowTheTaskWord) {
  EXPECT_EQ(run(nessa, "set selftest=disable"), "Sending commands to disable all selftests...done.  \n\n");
  EXPECT_EQ(run(nessa, "set selftest=enable task=smart"),
            "Sending commands to enable SMART selftest...done. \n\n");
  std::string table = run(nessa, "show selftest");
  EXPECT_NE(table.find("1\t-  \t-   \t\tdisabled   \tenabled\n"), std::string::npos) << table;
  auto* ambrel = static_cast<ControllerAmbrel*>(nessa);
  std::stringstream words("enable s0");
  ambrel->scheduleSelftest(words);
  EXPECT_EQ(io_.out(), "Sending commands to enable selftest task 0...done. \n\n");
  table = run(nessa, "show selftest");
  EXPECT_NE(table.find("1\t-  \t-   \t\tenabled   \tenabled\n"), std::string::npos) << table;
}

TEST_F(Controllers, OldSyntaxScheduleCommand) {
  auto* ambrel = static_cast<ControllerAmbrel*>(nessa);
  auto old = [&](const std::string& line) {
    // thrownCode returns 0 when nothing is thrown, so the successful add and remove compare
    // against 0.
    return thrownCode([&] {
      std::stringstream words(line);
      ambrel->scheduleRebuild(words);
    });
  };
  // The old syntax takes d<day> h<hour> t<duration> in that order and prints the day as its
  // number. Day 7, a missing duration, another order, or a non-number gives 49, and remove needs
  // slot 1 to 7 (48).
  EXPECT_EQ(old("add d1 h2 t4"), 0);
  EXPECT_EQ(io_.out(), "Added scheduled rebuild to slot 1 on day=[1], hour=[2], duration=[4] hrs.\n\n");
  for (const char* line : {"add d7 h2 t4", "add d1 h2", "add h2 d1 t4", "add dx h2 t4"})
    EXPECT_EQ(old(line), 49) << line;
  for (const char* line : {"remove 0", "remove 8", "remove"}) EXPECT_EQ(old(line), 48) << line;
  EXPECT_EQ(old("enable now"), 17);
  EXPECT_EQ(old("start"), 17);
  EXPECT_EQ(old("add d1 h2 t4 x"), 17);
  EXPECT_EQ(old("remove 1"), 0);
  EXPECT_EQ(io_.out(), "Removing scheduled rebuild slot 1 ... Done.\n");
}

TEST_F(AllControllers, NewerFamilyPolicyWords) {
  struct Case {
    Controller* Controllers::*target;
    const char* line;
    int code;
  };
  // Families refuse words they lack with 24. A value other than on/off gives 62 for
  // forcedrivecacheon and ignorefuawrite and 33 elsewhere. carvesize must be a number from 1024 to
  // 2048, or it gives 134.
  const Case cases[] = {
      {&Controllers::nessa, "set forcedrivecacheon=yes", 62},
      {&Controllers::nessa, "set forcedrivecacheon=on more", 62},
      {&Controllers::nessa, "set avmode=maybe", 33},
      {&Controllers::nessa, "set lbareorder=1", 31},
      {&Controllers::vantor, "set carvesize=1023", 134},
      {&Controllers::vantor, "set carvesize=2049", 134},
      {&Controllers::vantor, "set carvesize=big", 134},
      {&Controllers::nessa, "set ignorefuawrite=on more", 62},
      {&Controllers::nessa, "set ignorefuawrite=yes", 62},
      {&Controllers::nessa, "set ondegrade=on", 33},
      {&Controllers::vantor, "set ondegrade=follow", 24},
      {&Controllers::yelva, "set ignorefuawrite=on", 24},
      {&Controllers::older, "set avmode=on", 24},
      {&Controllers::older, "set forcedrivecacheon=on", 24},
  };
  for (const Case& c : cases) EXPECT_EQ(code(this->*c.target, c.line), c.code) << c.line;
  // None of these refusals printed anything.
  EXPECT_EQ(io_.out(), "");
  // Unlike the refusals above, autorebuild prints its Failed line before refusing.
  EXPECT_EQ(code(vantor, "set autorebuild=maybe"), 33);
  EXPECT_EQ(io_.out(), "Setting Auto-Rebuild Policy on /c3 to maybe ... Failed.\n");
}

TEST_F(AllControllers, NewerFamilyPoliciesAreSetAndShown) {
  EXPECT_EQ(run(nessa, "set forcedrivecacheon=on"), "Enabling controller /c2 force drive cache on policy ... Done.\n");
  EXPECT_EQ(run(nessa, "set ignorefuawrite=on"), "Enabling controller /c2 ignore FUA write policy ... Done.\n");
  EXPECT_EQ(run(nessa, "set ondegrade=cacheoff"), "Disabling Cache On Degrade Policy on /c2... Done.\n");
  EXPECT_EQ(run(nessa, "set lbareorder=off"), "Setting LBA Reordering on /c2 to [off] ... Done.\n");
  // show prints one line per word, in the order given, and a policy the family lacks prints Not
  // Supported instead of failing.
  EXPECT_EQ(run(nessa, "show forcedrivecacheon ignorefuawrite ondegrade lbareorder autorebuild"),
            "/c2 Force Drive Cache On       = ON\n"
            "/c2 Ignore FUA on Write Policy = ON\n"
            "/c2 Cache on Degrade Policy = Cache Off\n"
            "/c2 LBA Reordering state = off\n"
            "/c2 Auto-Rebuild Policy = Not Supported.\n");
  EXPECT_EQ(run(vantor, "set carvesize=1024 autorebuild=on avmode=on"),
            "Setting Auto-Carving Size on /c3 to 1024 GB ... Done.\n"
            "Setting Auto-Rebuild Policy on /c3 to on ... Done.\n"
            "Enabling AV Mode Policy on /c3... Done.\n");
  EXPECT_EQ(run(vantor, "show carvesize autorebuild avmode ignorefuawrite ondegrade"),
            "/c3 Auto-Carving Size = 1024 GB\n"
            "/c3 Auto-Rebuild Policy = on\n"
            "/c3 AV Mode Policy = on\n"
            "/c3 Ignore FUA on Write Policy = Not Supported\n"
            "/c3 Cache on Degrade Policy = Not Supported\n");
  run(vantor, "set carvesize=2048");
  // With "nomessage", getCarveSize returns the value without printing it.
  EXPECT_EQ(vantor->getCarveSize("nomessage"), "2048 GB");
  EXPECT_EQ(run(older, "show avmode lbareorder"), "/c0 AV Mode Policy = Not Supported\n/c0 LBA Reordering state = Not Supported\n");
  // The older series has no verify rate and reports "-".
  EXPECT_EQ(older->getVerifyRate(), "-");
}

TEST(ControllerBus, FlagsGiveTypeWidthAndSpeed) {
  struct Case {
    uint32_t flags;
    const char *type, *width, *speed;
  };
  const Case cases[] = {
      {1u << 8 | 1u << 12, "PCIe", "4 lanes", "2.5 Gbps/lane"},
      {1u << 9 | 1u << 10, "PCIe", "Unknown", "5.0 Gbps/lane"},
      {1u << 4, "PCI", "32 bits", "66 Mhz"},
      {1u << 2 | 1u << 7, "PCIX", "64 bits", "133 Mhz"},
      {0, "Unknown", "Unknown", "Unknown"},
  };
  // busText reads the flag bits into type, width and speed: bits 8 and 12 give PCIe, 4 lanes, 2.5
  // Gbps/lane, and no bits give Unknown for all three.
  for (const Case& c : cases) {
    std::string type, width, speed;
    ControllerAmbrel::busText(c.flags, type, width, speed);
    EXPECT_EQ(type, c.type) << c.flags;
    EXPECT_EQ(width, c.width) << c.flags;
    EXPECT_EQ(speed, c.speed) << c.flags;
  }
}

TEST_F(AllControllers, YelvaCountersAndLinkLimits) {
  EXPECT_EQ(yelva->getMaxConnections(), 128);
  // Yelva's active-drive limit equals its unit limit, and its connection limit is 128.
  EXPECT_EQ(yelva->getMaxActiveDrives(), yelva->getMaxUnits());
  EXPECT_EQ(yelva->getNumActiveUnits(), 3);  // the boot drive, the rebuilding and the verifying unit
  EXPECT_EQ(run(yelva, "show sas_encl_lim"), "/c4 SAS Drive Link Speed Control/Limit in Enclosures = Auto\n");
  // Nessa and vantor refuse the yelva-only words with 24, while "show phy" on nessa gives 136
  // instead.
  for (Controller* c : {nessa, vantor}) {
    for (const char* line : {"show ctlrphys", "show drvcnt", "show activeunitcnt", "show maxdrivesperunit",
                             "show sata_encl_lim"})
      EXPECT_EQ(code(c, line), 24) << line;
  }
  EXPECT_EQ(code(nessa, "show phy"), 136);
}

TEST_F(Controllers, ShowAllOnTheOlderSeriesPrintsThirteenAttributes) {
  // show all on the older series prints these labels and the unit and port tables but no spinup
  // line; allunitstatus reports no optimal and no non-optimal units.
  const std::string all = run(older, "show all");
  for (const char* label : {"/c0 Driver Version = ", "/c0 Model = ", "/c0 Available Memory = ",
                            "/c0 Firmware Version = ", "/c0 Bios Version = ", "/c0 Boot Loader Version = ",
                            "/c0 Serial Number = ", "/c0 PCB Version = ", "/c0 PCHIP Version = ",
                            "/c0 ACHIP Version = ", "/c0 Total Optimal Units = ", "Unit  UnitType", "Port   Status"})
    EXPECT_NE(all.find(label), std::string::npos) << label;
  EXPECT_EQ(all.find("Spinup"), std::string::npos);
  EXPECT_EQ(run(older, "show allunitstatus"), "/c0 Total Optimal Units = 0\n/c0 Not Optimal Units = 0 \n");
}

TEST_F(Controllers, DiagnosticsPrintTheHeaderAndBothLogs) {
  // The diagnostics header gives the controller id for nessa and the model for the older series,
  // and only nessa adds the controller log section.
  const std::string diag = run(nessa, "show diag");
  EXPECT_NE(diag.find("### Controller ID:    2\n"), std::string::npos) << diag;
  EXPECT_NE(diag.find("Diagnostic Information on Controller //"), std::string::npos);
  EXPECT_NE(diag.find("/c2 Controller Log Information ...\n"), std::string::npos);
  const std::string olderDiag = run(older, "show diag");
  EXPECT_NE(olderDiag.find("### Model:            KX-3004\n"), std::string::npos) << olderDiag;
  EXPECT_EQ(olderDiag.find("Controller Log Information"), std::string::npos);
}

}  // namespace
}  // namespace modeltest

namespace modeltest {
namespace {

TEST_F(Controllers, UnitFactoryTakesTheFamilyKeywordsOnly) {
  // Unit types are checked per family: raid7 and rraid9 on nessa, and single on the older series,
  // all give 26.
  EXPECT_EQ(code(nessa, "add type=raid7 disk=5"), 26);
  EXPECT_EQ(code(nessa, "createunit rraid9 p5"), 26);
  EXPECT_EQ(code(older, "add type=single disk=0"), 26);
  // A help word ends the creation with nothing created.
  EXPECT_EQ(code(nessa, "add type=spare disk=5 help"), 0);
  EXPECT_EQ(nessa->getNumUnits(), 2);
  // A real add raises getNumUnits to 3 and names u2.
  EXPECT_NE(run(nessa, "add type=spare disk=5").find("Done. The new unit is /c2/u2."), std::string::npos);
  EXPECT_EQ(nessa->getNumUnits(), 3);
  // The unit joins the model only when the controller is discovered again.
  EXPECT_EQ(nessa->getUnits().count("u2"), 0u);
}

}  // namespace
}  // namespace modeltest

namespace modeltest {
namespace {

TEST_F(Controllers, ShellShowAndMaintWordsReachEveryController) {
  // The shell forms take a controller word after the verb and pass the rest to that controller;
  // show alarms and rebuild run across every controller.
  auto show = [&](const std::string& line) {
    std::stringstream words(line);
    shell_->executeShow(&mgr, words);
    return io_.out();
  };
  auto maint = [&](const std::string& line) {
    std::stringstream words(line);
    shell_->executeMaint(&mgr, words);
    return io_.out();
  };
  const std::string alarms = show("alarms");
  EXPECT_NE(alarms.find(kOlderA), std::string::npos) << alarms;
  EXPECT_NE(alarms.find("c2   [Thu Jan  1 00:00:00 1970]  ERROR     first\n"), std::string::npos) << alarms;
  // An unknown order word after "alarms" gives 56.
  EXPECT_EQ(thrownCode([&] { show("alarms sideways"); }), 56);
  // The header comes before the refusal.
  EXPECT_EQ(io_.out(), "\nCtl  Date                        Severity  Alarm Message\n" + std::string(78, '-') + "\n");
  // The older series has no schedules: its table is left out without a word.
  const std::string rebuild = show("rebuild");
  EXPECT_EQ(rebuild.rfind("\nRebuild Schedule for Controller /c2\n", 0), 0u) << rebuild;
  EXPECT_EQ(rebuild.find("/c0"), std::string::npos);
  EXPECT_EQ(maint("remove c2 u1 noscan"), "Removing /c2/u1 ... Done.\n\n");
  // Per-controller refusals come back through the shell: 26 for a raid6 unit on the older series,
  // 16 for an unknown mediascan verb or command word, and 3 for an unknown controller.
  EXPECT_EQ(thrownCode([&] { maint("createunit c0 rraid6 p0:1"); }), 26);
  EXPECT_EQ(thrownCode([&] { maint("mediascan c0 begin"); }), 16);
  EXPECT_EQ(maint("mediascan c0 start"), "Sending MediaScan-Start request to /0 ... Done.\n\n");
  EXPECT_EQ(thrownCode([&] { maint("deleteunit c9 u0"); }), 3);
  EXPECT_EQ(thrownCode([&] { maint("frobnicate c2"); }), 16);
}

}  // namespace
}  // namespace modeltest

namespace modeltest {
namespace {

TEST_F(Controllers, OldOutputStyleListsTheControllerItsUnitsAndPorts) {
  ::setenv("KV_CLI_STYLE", "old", 1);
  shell_ = std::make_unique<Shell>();
  theShell = shell_.get();
  ::unsetenv("KV_CLI_STYLE");
  std::stringstream none;
  nessa->info(none);
  const std::string info = io_.out();
  EXPECT_EQ(info.rfind("Controller: c2\n-------------\nDriver:   ", 0), 0u) << info;
  EXPECT_NE(info.find("Model:    KX-4008\n"), std::string::npos) << info;
  EXPECT_NE(info.find("# of units: 2\n\tUnit 0: RAID 5 "), std::string::npos) << info;
  EXPECT_NE(info.find("# of ports: 8\n\tPort 0: SIM-DISK 500GB SD4A0000 "), std::string::npos) << info;
  // Port 5 holds a drive of no unit; ports 6 and 7, without a drive, have
  // no unit to read and are left out.
  EXPECT_NE(info.find("\tPort 5: SIM-DISK 500GB SD4A0005 465.76 GB (976773168 blocks): "), std::string::npos);
  EXPECT_NE(info.find("(NO UNIT)\n"), std::string::npos) << info;
  EXPECT_EQ(info.find("Port 6"), std::string::npos) << info;
  // "p3" prints that port's detail block; p6 has no drive and gives 20, and p8 is past the eight
  // ports and gives 9.
  std::stringstream port("p3");
  nessa->info(port);
  const std::string details = io_.out();
  EXPECT_EQ(details.rfind("Controller 2, Port 3\n----------------------\nStatus:    ", 0), 0u) << details;
  EXPECT_NE(details.find("Size:      465.76 GB (976773168 blocks)\nSerial #:  SD4A0003\n"), std::string::npos);
  EXPECT_NE(details.find("Unit:      1\n"), std::string::npos) << details;
  std::stringstream empty("p6");
  EXPECT_EQ(thrownCode([&] { nessa->info(empty); }), 20);
  std::stringstream beyond("p8");
  EXPECT_EQ(thrownCode([&] { nessa->info(beyond); }), 9);
}

TEST_F(AllControllers, IoStatisticsFromFamilySixOn) {
  // iostat is refused on nessa with 24 but printed on vantor, where the table opens with the
  // controller's own row.
  EXPECT_EQ(code(nessa, "show iostat"), 24);
  const std::string table = run(vantor, "show iostat");
  EXPECT_EQ(table.rfind("\nObject  Status           Unit   P-IO\n" + std::string(36, '-') + "\n/c3     -                -      ", 0),
            0u)
      << table;
}

}  // namespace
}  // namespace modeltest

namespace modeltest {
namespace {

TEST_F(AllControllers, AutoCarvingBusAndPhyWords) {
  // A bad autocarve value prints its Failed line before refusing with 33, and the older series
  // refuses the word with 24.
  EXPECT_EQ(code(vantor, "set autocarve=maybe"), 33);
  EXPECT_EQ(io_.out(), "Setting Auto-Carving Policy on /c3 to maybe ... Failed.\n");
  EXPECT_EQ(run(vantor, "set autocarve=on"), "Setting Auto-Carving Policy on /c3 to on ... Done.\n");
  EXPECT_EQ(vantor->getAutoCarve("showmessage"), "on");
  // The bus attributes print as three lines, type, width and speed, on vantor, and yelva's phy
  // table opens with its column header.
  const std::string bus = run(vantor, "show ctlbus");
  EXPECT_EQ(bus.rfind("/c3 Controller Bus Type = ", 0), 0u) << bus;
  EXPECT_NE(bus.find("\n/c3 Controller Bus Width = "), std::string::npos) << bus;
  EXPECT_NE(bus.find("\n/c3 Controller Bus Speed = "), std::string::npos) << bus;
  const std::string phys = run(yelva, "show phy");
  EXPECT_EQ(phys.rfind("\n                             Device            --- Link Speed (Gbps) ---\n", 0), 0u);
  EXPECT_EQ(code(older, "set autocarve=on"), 24);
}

}  // namespace
}  // namespace modeltest
