// Enclosures and their elements over the simulated lab: the SAF-TE
// enclosure of the family-6 controller c3 (e0 of the manager) and the SES
// enclosure of the family-8 controller c4 (/c4/e0), their tables, attribute
// lines, element commands and object paths.
#include <sstream>
#include <string>

#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "devices/enclosure.h"
#include "devices/enclosure_element.h"
#include "frontend/kv_exception.h"
#include "model_lab.h"

namespace modeltest {
namespace {

// Fixture over the lab with the controllers vantor and yelva kept. It finds both enclosures once.
// The SAF-TE one is found through the manager's own numbering and the SES one through controller
// c4.
class Enclosures : public CommandLab {
protected:
  // A derived fixture such as ColdEnclosure passes its own edit to change the simulated lab before
  // discovery. It keeps the same lookups.
  explicit Enclosures(const std::function<void(kvsim::Json&)>& edit = keeping({"vantor", "yelva"}))
      : CommandLab(edit) {
    safte = mgr.findEnclosure("e0");
    ses = mgr.findController("c4")->findEnclosure("e0");
    // Reading both streams once drains what discovery printed, so io_.out() in a test holds only
    // that test's output. The summary test relies on this.
    io_.out();
    io_.err();
  }

  // Both pointers stay null until the constructor finds them. They are the manager's objects and
  // are reused by every test.
  Enclosure* safte = nullptr;
  Enclosure* ses = nullptr;
};

// The slot table heading, printed for SAF-TE and SES slots alike, with a rule of 50 dashes.
const std::string kSafteSlotHeader = "\nSlot      Status          (V)Port       Identify\n" + std::string(50, '-') + "\n";

TEST_F(Enclosures, DiscoveryBuildsTheManagersMapsTheControllersMapAndTheSummary) {
  // Both enclosures are named e0, but the number map holds one e0 entry, and the path map holds
  // the controller's enclosure under /c4/e0.
  EXPECT_EQ(mgr.getEnclosuresByPath().count("/c4/e0"), 1u);
  EXPECT_EQ(mgr.getEnclosuresByNumber().count("e0"), 1u);
  EXPECT_EQ(mgr.findController("c4")->getEnclosures().size(), 1u);
  // A family-6 controller has no enclosures of its own.
  EXPECT_TRUE(mgr.findController("c3")->getEnclosures().empty());
  EXPECT_EQ(ses->getProtocol(), "SES");
  EXPECT_EQ(safte->getProtocol(), "SAF-TE");
  // The SES row has 12 slots but 6 drives, since half its bays are empty. The SAF-TE row has a
  // drive in each of its 8 slots.
  mgr.showEnclosureSummary();
  EXPECT_EQ(io_.out(),
            "\nEnclosure     Slots  Drives  Fans  TSUnits  PSUnits  \n" + std::string(53, '-') +
                "\n"
                "/c4/e0        12     6       2     2        2        \n"
                "e0            8      8       2     2        2        \n");
}

TEST_F(Enclosures, SafteShowPrintsStatusFanTemperatureAndSlotTablesWithoutVendorLines) {
  // The slots report the drives on ports 0-7 that they are cabled to.
  std::string slots;
  // Slot i reports port i of c3, so slot0..slot7 show /c3/p0../c3/p7, all with identify Off.
  for (int i = 0; i < 8; ++i)
    slots += "slot" + std::to_string(i) + "     OK              /c3/p" + std::to_string(i) + "        Off           \n";
  // Fahrenheit is C*9/5+32 in integer arithmetic. For example, 31C gives 279/5 = 55, plus 32 =
  // 87F, and 28C gives 50 + 32 = 82F.
  const std::string expected = "\nEncl        Status      \n" + std::string(27, '-') +
                               "\ne0          OK          \n"
                               "\nFan       Status          \n" +
                               std::string(24, '-') +
                               "\nfan0      OK              \n"
                               "fan1      OK              \n"
                               "\nTempSensor       Temperature \n" +
                               std::string(30, '-') +
                               "\ntemp0            28C(82F)   \n"
                               "temp1            31C(87F)   \n" +
                               kSafteSlotHeader + slots;
  // A SAF-TE enclosure has no inquiry lines, so show and show all print the same tables.
  EXPECT_EQ(run(safte, "show"), expected);
  EXPECT_EQ(run(safte, "show all"), expected);
  // Several topics on one line are answered in the order given, one line each. Door and alarm
  // print '-' until they are discovered, as in the door and alarm test.
  EXPECT_EQ(run(safte, "show door alarms controller protocol diag"),
            "/e0 Door is : -\n"
            "/e0 Alarm is : -\n"
            "/e0 Connects to controller /c3\n"
            "/e0 Protocol = SAF-TE\n"
            "There is no enclosure help text for /e0 or the help text is not available.\n");
}

TEST_F(Enclosures, SesShowAllStartsWithTheInquiryLinesAndListsEveryKind) {
  const std::string text = run(ses, "show all");
  // rfind at position 0 can only match at the start, so this checks that the inquiry lines come
  // first, before the status table.
  EXPECT_EQ(text.rfind("/c4/e0 Vendor = SIMENC  \n"
                       "/c4/e0 Product ID = SIM-SES-12      \n"
                       "/c4/e0 Product Revision = 0102\n"
                       "\nEncl        Status      \n",
                       0),
            0u)
      << text;
  // The lab's enclosure: fans running, sensors reading, the second power
  // supply non-critical (not reportable, so its voltage is not read), which
  // makes the enclosure non-critical, six of twelve bays holding a drive.
  for (const char* row : {"\nfan0        OK              ON      3      3000    Off     \n",
                          "\ntemp0         OK             41C(105F)       Off             \n",
                          "\npwrs0        OK             on     OK             OK             Off     \n",
                          "pwrs1        UNKNOWN        -      -              -              Off     \n",
                          "\n/c4/e0      WARNING     \n",
                          "\nslot3     OK              /c4/p15       Off           \n",
                          "slot11    NO-DEVICE       -             Off           \n"})
    EXPECT_NE(text.find(row), std::string::npos) << row;
  // Unlike the other lines, the SES diag text ends without a line end.
  EXPECT_EQ(run(ses, "show controller diag"),
            "/c4/e0 Connects to controller /c4\n/e0 Diagnostic Help Text = \nBay 1: front drive cage");
}

// The enclosure's status is that of its enclosure element, which follows the
// worst of its elements: here the second power supply's SES status.
struct StatusCase {
  // The value written as the second entry of the power supplies' status list.
  const char* supply;
  // The padded word that the Encl table must show for that value.
  const char* status;
};

class EnclosureStatus : public CommandLab, public ::testing::WithParamInterface<StatusCase> {
protected:
  EnclosureStatus()
      : CommandLab([supply = std::string(GetParam().supply)](kvsim::Json& s) {
          keeping({"yelva"})(s);
          // Every element of type 2 gets the same two-entry list: the first entry fixed, the
          // second the case's value.
          for (auto& e : s["controllers"][0]["enclosures"][0]["subenclosures"][0]["elements"])
            if (e["type"] == 2) e["status"] = kvsim::Json::array({"01000020", supply});
        }) {}
};

TEST_P(EnclosureStatus, IsShownInTheToolsWords) {
  // printStatusTable prints only the Encl table, without the element tables of show.
  mgr.findController("c4")->findEnclosure("e0")->printStatusTable();
  EXPECT_EQ(io_.out(), "\nEncl        Status      \n" + std::string(27, '-') + "\n/c4/e0      " + GetParam().status + "\n");
}

// The first case repeats the fixed value and reads OK. The others change only the second entry,
// and the enclosure's word follows it.
INSTANTIATE_TEST_SUITE_P(ByElementStatus, EnclosureStatus,
                         ::testing::Values(StatusCase{"01000020", "OK          "},
                                           StatusCase{"03000420", "WARNING     "},
                                           StatusCase{"02000020", "FAIL        "},
                                           StatusCase{"04000020", "FAIL        "}));

TEST_F(Enclosures, WrongWordsAndMissingElementsAreRefusedWithTheirCodes) {
  struct Case {
    const char* line;
    int code;
  };
  // An empty line, an unknown command word and an unknown show topic each give their own code.
  for (const Case& c : {Case{"", 115}, Case{"list", 116}, Case{"show fanz", 117}})
    EXPECT_EQ(code(safte, c.line), c.code) << c.line;
  // Each name is one past the last element, such as slot12 of slot0..slot11. Each kind has its own
  // code, while a door and an alarm that were never discovered share 111.
  EXPECT_EQ(thrownCode([&] { ses->findSlot("slot12"); }), 113);
  EXPECT_EQ(thrownCode([&] { ses->findFan("fan2"); }), 114);
  EXPECT_EQ(thrownCode([&] { ses->findTempSensor("temp7"); }), 127);
  EXPECT_EQ(thrownCode([&] { ses->findPowerSupply("pwrs2"); }), 129);
  EXPECT_EQ(thrownCode([&] { ses->findDoor("edr0"); }), 111);
  EXPECT_EQ(thrownCode([&] { ses->findAlarm("alm0"); }), 111);

  // The find calls return the enclosure's own objects, so these pointers stay valid for the loop
  // below.
  Object* safteFan = safte->findFan("fan0");
  Object* safteTemp = safte->findTempSensor("temp0");
  Object* sesFan = ses->findFan("fan0");
  Object* sesSlot = ses->findSlot("slot0");
  struct ElementCase {
    Object* element;
    const char* line;
    int code;
  };
  // The codes follow the element kind: slots 120, 121 and 113; fans 122, with 13 from the help;
  // temperature sensors 126 and 127; power supplies 128 and 129.
  for (const ElementCase& c : {
           ElementCase{safte->findSlot("slot0"), "", 120},
           ElementCase{safte->findSlot("slot0"), "blink", 121},
           ElementCase{safte->findSlot("slot0"), "show status", 113},
           ElementCase{safteFan, "show identify", 122},
           ElementCase{safteFan, "set speed=3", 122},
           // The plain fan help has no set topic.
           ElementCase{safteFan, "set help", 13},
           ElementCase{safteTemp, "show identify", 126},
           ElementCase{safteTemp, "spin", 127},
           ElementCase{safte->findPowerSupply("pwrs0"), "show", 129},
           ElementCase{safte->findPowerSupply("pwrs0"), "", 128},
           ElementCase{sesFan, "set identify=blink", 122},
           ElementCase{sesFan, "set", 122},
           ElementCase{sesSlot, "set identify=blink", 120},
           ElementCase{ses->findPowerSupply("pwrs0"), "show state", 128},
       })
    EXPECT_EQ(code(c.element, c.line), c.code) << c.line;
}

TEST_F(Enclosures, SlotIdentifyIsSetAndShown) {
  Slot* slot = ses->findSlot("slot1");
  // The message names the controller even for a SAF-TE slot (/c3/e0/slot2 below), although its
  // object path is /e0/slot2.
  EXPECT_EQ(run(slot, "set identify=on"), "Setting Slot Identify on /c4/e0/slot1 to [on] ... Done.\n\n");
  EXPECT_EQ(run(slot, "show identify"), "/c4/e0/slot1 Identify status = On\n");
  // A single slot's show prints the shared slot heading and its one row, with identify now On.
  EXPECT_EQ(run(slot, "show"), kSafteSlotHeader + "slot1     OK              /c4/p13       On            \n");
  EXPECT_EQ(run(safte->findSlot("slot2"), "set identify=on"),
            "Setting Slot Identify on /c3/e0/slot2 to [on] ... Done.\n\n");
  EXPECT_EQ(run(safte->findSlot("slot2"), "show identify"), "/c3/e0/slot2 Identify status = On\n");
}

TEST_F(Enclosures, FanSpeedStepsOutsideTheRangeAndStepZeroAreReportedAsLines) {
  Fan* fan = ses->findFan("fan0");
  // An out-of-range step is printed as a line rather than thrown, so run() returns it. The range
  // is 0..7.
  EXPECT_EQ(run(fan, "set speed=8"), " Fan speed must be in range of {0..7}\n");
  // No digits read as step 0, which an SES enclosure refuses.
  EXPECT_EQ(run(fan, "set speed=x"), "Setting of fan speed not supported.\n");
  // After success the step is kept, so getStepText reads it back as "3".
  EXPECT_EQ(run(fan, "set speed=3"), " Setting fan speed on /4/e0/fan0to [3]\n");
  EXPECT_EQ(fan->getStepText(), "3");
}

TEST_F(Enclosures, ObjectPathsReachEnclosuresAndElements) {
  struct Case {
    const char* path;
    Object* object;
  };
  // The SAF-TE enclosure is reached without a controller part. Under a controller, slt is accepted
  // for slot.
  for (const Case& c : {Case{"/e0", safte}, Case{"/e0/slot3", safte->findSlot("slot3")},
                        Case{"/e0/fan1", safte->findFan("fan1")}, Case{"/c4/e0", ses},
                        Case{"/c4/e0/slt1", ses->findSlot("slot1")}, Case{"/c4/e0/slot2", ses->findSlot("slot2")},
                        Case{"/c4/e0/temp1", ses->findTempSensor("temp1")},
                        Case{"/c4/e0/pwrs0", ses->findPowerSupply("pwrs0")}})
    EXPECT_EQ(theShell->resolveObject(&mgr, c.path), c.object) << c.path;
  struct Refused {
    const char* path;
    int code;
  };
  // 112 is a missing enclosure, including /c3/e0, since c3 lists none of its own. 111 is a door or
  // alarm not yet discovered. 2 is a path the parser rejects: slt under /e0, or a word past the
  // element.
  for (const Refused& r : {Refused{"/e1", 112}, Refused{"/c4/e3", 112}, Refused{"/e0/slt1", 2},
                           Refused{"/e0/door0", 111}, Refused{"/c4/e0/alm0", 111}, Refused{"/c3/e0", 112},
                           Refused{"/e0/fan0/x", 2}})
    EXPECT_EQ(thrownCode([&] { theShell->resolveObject(&mgr, r.path); }), r.code) << r.path;
}

TEST_F(Enclosures, DoorAndAlarmOfASafteEnclosureOnceDiscovered) {
  // Doors and alarms exist only after discovery. ASSERT stops the test if discovery fails, since
  // the finds below would then throw.
  ASSERT_TRUE(safte->discoverDoors());
  ASSERT_TRUE(safte->discoverAlarms());
  EXPECT_EQ(run(safte, "show door alarms"), "/e0 Door is : Unlocked\n/e0 Alarm is : OK\n");
  Door* door = safte->findDoor("edr0");
  EXPECT_EQ(run(door, "show"), "\nDoor      Switch      Status \n" + std::string(28, '-') +
                                   "\nedr0      Unlocked        Unlocked      \n");
  // The library refuses every lock and unlock.
  EXPECT_EQ(code(door, "lock"), -1);
  // A word after lock gives 118, and an unknown verb gives 119.
  EXPECT_EQ(code(door, "lock now"), 118);
  EXPECT_EQ(code(door, "open"), 119);
  Alarm* alarm = safte->findAlarm("alm0");
  struct Case {
    const char* line;
    int code;
  };
  // A bare set, duration=-1 alone and an unknown verb give 125. level=urgent, tone and an empty
  // line give 124.
  for (const Case& c : {Case{"set", 125}, Case{"set duration=-1", 125}, Case{"set level=urgent volume=high", 124},
                        Case{"set tone=3", 124}, Case{"", 124}, Case{"ring", 125}})
    EXPECT_EQ(code(alarm, c.line), c.code) << c.line;
  // The alarm table's rule is 26 dashes, while the door table's is 28.
  EXPECT_EQ(run(alarm, "show"), "\nAlarm     Switch      Status \n" + std::string(26, '-') +
                                    "\nalm0      OK              Unavailable \n");
  // Sounding and muting print nothing.
  EXPECT_EQ(run(alarm, "set duration=-1 volume=high"), "");
  EXPECT_EQ(run(alarm, "set duration=0"), "");
}

// Sensor readings below zero: the SAF-TE raw bytes 5 and 9 are -5 and -1
// degrees Celsius.
class ColdEnclosure : public Enclosures {
protected:
  // Calls keeping first so the lab still holds both controllers, then replaces only the SAF-TE
  // enclosure's temperature bytes.
  ColdEnclosure()
      : Enclosures([](kvsim::Json& s) {
          keeping({"vantor", "yelva"})(s);
          // Only the controller named vantor, whose enclosure is the SAF-TE one, is changed.
          for (auto& c : s["controllers"])
            if (c["name"] == "vantor") c["enclosures"][0]["temperatures"] = kvsim::Json::array({5, 9});
        }) {}
};

TEST_F(ColdEnclosure, TemperaturesBelowZeroKeepTheirSignInBothScales) {
  // -1C gives 31F because -9/5 truncates toward zero to -1, and -1 + 32 = 31. -5C gives -9 + 32 =
  // 23F.
  EXPECT_EQ(run(safte, "show temp"), "\nTempSensor       Temperature \n" + std::string(30, '-') +
                                         "\ntemp0            -5C(23F)   \n"
                                         "temp1            -1C(31F)   \n");
}

}  // namespace
}  // namespace modeltest
