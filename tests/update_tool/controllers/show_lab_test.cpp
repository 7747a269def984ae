// The show displays of a controller, its units, ports and battery over the
// simulated lab (one family-4 controller, c2), with the exact lines they
// print.
#include <sstream>
#include <string>
#include <vector>
#include <iostream>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "frontend/kv_exception.h"
#include "units/logical_disk.h"
#include "model_lab.h"
#include "devices/port.h"

namespace modeltest {
namespace {

const std::string kDashes63(63, '-');
const std::string kDashes72(72, '-');
const std::string kDashes75(75, '-');
const std::string kDashes78(78, '-');

class Shows : public ModelLab {
protected:
  explicit Shows(const std::function<void(kvsim::Json&)>& edit = keeping({"nessa"})) : ModelLab(edit) {
    if (mgr.getControllers().count("c2") != 0) c2 = mgr.findController("c2");
    io_.out();
    io_.err();
  }

  // Runs a command line on an object and gives what it printed.
  std::string run(Object* object, const std::string& line) {
    std::stringstream words(line);
    object->processCommand(words);
    return io_.out();
  }

  ControllerMgr mgr;
  Controller* c2 = nullptr;
};

TEST_F(Shows, ControllerAttributeWordsPrintTheirLabelledLinesInTheOrderGiven) {
  EXPECT_EQ(run(c2, "show model firmware serial numunits numdrives numports"),
            "/c2 Model = KX-4008\n"
            "/c2 Firmware Version = FW 4.06.00.004\n"
            "/c2 Serial Number = N4008B0002345\n"
            "/c2 Number of Units = 2\n"
            "/c2 Number of Drives = 6\n"
            "/c2 Number of Ports = 8\n");
  EXPECT_EQ(run(c2, "show allunitstatus"), "/c2 Total Optimal Units = 2\n/c2 Not Optimal Units = 0 \n");
}

TEST_F(Shows, BadWordsAreRefusedWithTheirCodesAndWordsBeforeStayPrinted) {
  struct Case {
    const char* line;
    int code;
  };
  // Neither the show words nor the info words below reach the controller
  // before they are refused.
  for (const Case& c : {Case{"show nonsense", 56}, Case{"show Model", 56}, Case{"show ctlrphys", 24}}) {
    std::stringstream words(c.line);
    EXPECT_EQ(thrownCode([&] { c2->processCommand(words); }), c.code) << c.line;
  }
  for (const Case& c : {Case{"model extra", 12}, Case{"u7", 6}, Case{"p3x", 9}, Case{"p9", 9}, Case{"p2 speed", 12}}) {
    std::stringstream words(c.line);
    EXPECT_EQ(thrownCode([&] { c2->info(words); }), c.code) << c.line;
  }
  EXPECT_EQ(io_.out(), "");
}

TEST_F(Shows, InfoCommandReachesTheControllerAttributesAndPortItems) {
  std::stringstream words("c2 p3 status serial");
  shell_->executeInfo(&mgr, words);
  EXPECT_EQ(io_.out(), "/c2/p3 Status = OK\n/c2/p3 Serial = SD4A0003\n");
}

TEST_F(Shows, UnitTableListsEveryUnitInNumberOrderWithItsSummaryLine) {
  c2->showUnitTable();
  EXPECT_EQ(io_.out(),
            "\nUnit  UnitType  Status         %RCmpl  %V/I/M  Stripe  Size(GB)  Cache  AVrfy\n" + kDashes78 +
                "\n"
                "u0    RAID-5    OK             -       -       64K     931.523   ON     OFF    \n"
                "u1    RAID-1    OK             -       -       -       465.762   ON     OFF    \n");
}

TEST_F(Shows, DriveTableShowsEachPortWithItsUnitAndEmptyPortsWithDashes) {
  c2->showDriveTable();
  const std::string out = io_.out();
  EXPECT_EQ(out.substr(0, 129), "\nPort   Status           Unit   Size        Blocks        Serial\n" + kDashes63 + "\n");
  // Drives report status 0x81 in the lab, which has no text of its own.
  EXPECT_NE(out.find("p0     OK               u0     465.76 GB   976773168     SD4A0000            \n"),
            std::string::npos);
  EXPECT_NE(out.find("p5     OK               -      465.76 GB   976773168     SD4A0005            \n"),
            std::string::npos);
  EXPECT_NE(out.find("p7     NOT-PRESENT      -      -           -             -\n"), std::string::npos);
}

TEST_F(Shows, PausedDriveTableWaitsEveryPageAndQuitsOnQ) {
  std::istringstream answers("\nQ\n");
  std::streambuf* in = std::cin.rdbuf(answers.rdbuf());
  std::stringstream words("drivestatus pause lines=3");
  c2->showCommand(words);
  std::cin.rdbuf(in);
  const std::string out = io_.out();
  const std::string pause = "\n<CR> to continue, q to quit...\n";
  // p0 to p2, a pause answered with an empty line, p3 to p5, a pause
  // answered Q: the table ends before p6.
  const std::size_t first = out.find(pause);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("p2 "), std::string::npos);
  EXPECT_LT(out.find("p2 "), first);
  EXPECT_GT(out.find("p3 "), first);
  const std::size_t second = out.find(pause, first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(out.find("p5 "), second);
  EXPECT_EQ(out.substr(second), pause);
}

// The same controller with only its mirror and the mirror's two drives, to
// keep the full listing short.
class ShowsSmall : public Shows {
protected:
  static void trim(kvsim::Json& s) {
    keeping({"nessa"})(s);
    kvsim::Json& c = s["controllers"][0];
    kvsim::Json drives = kvsim::Json::array();
    for (const auto& d : c["drives"])
      if (d["port"] == 3 || d["port"] == 4) drives.push_back(d);
    c["drives"] = drives;
    kvsim::Json units = kvsim::Json::array();
    for (const auto& u : c["units"])
      if (u["number"] == 1) units.push_back(u);
    c["units"] = units;
  }
  ShowsSmall() : Shows(trim) {}
};

// The same controller with its RAID-5 unit half-way through a rebuild of
// its second member that is not running.
class ShowsRebuild : public Shows {
protected:
  static void pausedRebuild(kvsim::Json& s) {
    keeping({"nessa"})(s);
    for (auto& u : s["controllers"][0]["units"])
      if (u["number"] == 0) {
        u["status"] = 223;
        u["member"] = 1;
        u["progress"] = 512;
      }
  }
  ShowsRebuild() : Shows(pausedRebuild) {}
};

TEST_F(ShowsRebuild, APausedRebuildShowsItsPausedStatusAndItsPercentage) {
  LogicalDisk* u0 = c2->findUnit("u0");
  // The summary line carries the percentage without "%" in the rebuild cell.
  u0->printSummaryLine();
  EXPECT_EQ(io_.out(), "u0    RAID-5    REBUILD-PAUSED 50      -       64K     931.523   ON     OFF    \n");
  // With the mark the status fills its cell and the percentage follows it
  // without a blank; the members have no percentage.
  const std::string rows = run(u0, "show");
  EXPECT_NE(rows.find("u0       RAID-5    REBUILD-PAUSED 50      -       -     64K     931.523   \n"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("u0-1     DISK      DEGRADED       -       -       p1    -       465.762   \n"),
            std::string::npos)
      << rows;
  // A paused rebuild is still a rebuild for the rebuild status line.
  EXPECT_EQ(run(u0, "show rebuildstatus verifystatus"),
            "/c2/u0 is rebuilding with percent completion = 50%\n"
            "/c2/u0 is not verifying, its current state is REBUILD-PAUSED\n");
}

class ShowsYelva : public Shows {
protected:
  // The lab's drives name no phy; here each drive sits on the phy of its
  // port number.
  // The lab's drives on ports 0-3 sit on phys 0-3.
  ShowsYelva() : Shows(keeping({"yelva"})) {}
};

TEST_F(ShowsYelva, VirtualPortRowsAndTheDriveInformationLinesOfTheNewestFamily) {
  Controller* c4 = mgr.findController("c4");
  c4->showDriveTable();
  // A drive outside any unit shows "-", or "u?" when bit 0 of its flags says
  // it cannot go into a unit (the lab flags port 3 only).
  EXPECT_EQ(io_.out(), "\nVPort Status         Unit Size      Type  Phy Encl-Slot    Model\n" + kDashes78 +
                           "\n"
                           "p0    OK             u0   1.82 TB   SATA  0   -            SIM-DISK 2000GB     \n"
                           "p1    OK             -    1.82 TB   SATA  1   -            SIM-DISK 2000GB     \n"
                           "p2    OK             -    1.82 TB   SATA  2   -            SIM-DISK 2000GB     \n"
                           "p3    OK             u?   1.82 TB   SATA  3   -            SIM-DISK 2000GB     \n"
                           // The drives in the enclosure's bays show their slot instead of a phy.
                           "p12   OK             u5   1.82 TB   SATA  -   /c4/e0/slt0  SIM-DISK 2000GB     \n"
                           "p13   DEGRADED       u5   1.82 TB   SATA  -   /c4/e0/slt1  SIM-DISK 2000GB     \n"
                           "p14   OK             u5   1.82 TB   SATA  -   /c4/e0/slt2  SIM-DISK 2000GB     \n"
                           "p15   OK             u6   1.82 TB   SATA  -   /c4/e0/slt3  SIM-DISK 2000GB     \n"
                           "p16   OK             u6   1.82 TB   SATA  -   /c4/e0/slt4  SIM-DISK 2000GB     \n"
                           "p17   OK             u7   1.82 TB   SATA  -   /c4/e0/slt5  SIM-DISK 2000GB     \n");
  // A port shows its row with the phy its drive sits on.
  EXPECT_EQ(run(c4->findPort("p0"), "show"),
            "\nVPort Status         Unit Size      Type  Phy Encl-Slot    Model\n" + kDashes78 +
                "\np0    OK             u0   1.82 TB   SATA  0   -            SIM-DISK 2000GB     \n");
  EXPECT_EQ(run(c4->findPort("p0"), "show driveinfo"),
            "/c4/p0 Drive Type = SATA\n"
            "/c4/p0 Interface Type = Direct\n"
            "/c4/p0 Drive Ports = 1\n"
            "/c4/p0 Drive Connections = 1\n");
  EXPECT_EQ(run(c4->findPort("p0"), "show WWN lspeed ncq power_on_hrs temperature spindle_spd identify"),
            "/c4/p0 WWN = 5000c500ba4b97d4\n"
            "/c4/p0 Link Speed Supported = 1.5 Gbps and 3.0 Gbps\n"
            "/c4/p0 Link Speed = 3.0 Gbps\n"
            "/c4/p0 Queuing Supported = Yes\n"
            "/c4/p0 Queuing Enabled = Yes\n"
            "/c4/p0 Power On Hours = 10701\n"
            "/c4/p0 Temperature = 32 deg C\n"
            "/c4/p0 Spindle Speed = 7200 RPM\n"
            "/c4/p0 Identify Status = N/A\n");
  LogicalDisk* u0 = c4->findUnit("u0");
  // The unit's drives sit in no enclosure slot: the identify state reads as
  // off and setting it gives the library's error.
  EXPECT_EQ(run(u0, "show identify"), "/c4/u0 Identify status = off\n");
  std::string failure;
  try {
    u0->setIdentify("on");
  } catch (KV_Exception& e) {
    failure = e.getMessage();
  }
  EXPECT_NE(failure.find("Port is not connected to a drive slot"), std::string::npos) << failure;
  EXPECT_EQ(thrownCode([&] { u0->setIdentify("blink"); }), 105);
  EXPECT_EQ(run(c4->findUnit("u0"), "show"),
            "\nUnit     UnitType  Status         %RCmpl  %V/I/M  VPort Stripe  Size(GB)\n" + kDashes72 +
                "\nu0       SINGLE    OK             -       -       p0    -       1863.02   \n");
}

TEST_F(ShowsSmall, ShowAllOfTheFirstNewerGenerationWalksItsWordList) {
  std::stringstream words("all");
  c2->showCommand(words);
  const std::string text = io_.out();
  // The unit and drive tables, then the battery table, end the listing.
  EXPECT_NE(text.find("u1    RAID-1    OK"), std::string::npos);
  EXPECT_NE(text.find("p4     OK               u1"), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind("\nbbu ") + 1, 19), "bbu   On           ");
  std::istringstream out(text);
  std::vector<std::string> labels;
  for (std::string line; std::getline(out, line);)
    if (line.rfind("/c2 ", 0) == 0) labels.push_back(line.substr(0, line.find(" = ")));
  const std::vector<std::string> expected = {
      "/c2 Driver Version", "/c2 Model", "/c2 Available Memory", "/c2 Firmware Version", "/c2 Bios Version",
      "/c2 Boot Loader Version", "/c2 Serial Number", "/c2 PCB Version", "/c2 PCHIP Version", "/c2 ACHIP Version",
      "/c2 Number of Ports", "/c2 Number of Drives", "/c2 Number of Units", "/c2 Total Optimal Units",
      "/c2 Not Optimal Units", "/c2 JBOD Export Policy", "/c2 Disk Spinup Policy",
      "/c2 Spinup Stagger Time Policy (sec)", "/c2 Cache on Degrade Policy"};
  EXPECT_EQ(labels, expected);
}

TEST_F(Shows, PortShowPrintsTheHeaderAndItsRowOrItsAttributeLines) {
  EXPECT_EQ(run(c2->findPort("p6"), "show"),
            "\nPort   Status           Unit   Size        Blocks        Serial\n" + kDashes63 +
                "\np6     NOT-PRESENT      -      -           -             -\n");
  EXPECT_EQ(run(c2->findPort("p3"), "show model firmware capacity unit"),
            "/c2/p3 Model = SIM-DISK 500GB\n"
            "/c2/p3 Firmware Version = SD1.04\n"
            "/c2/p3 Capacity = 465.76 GB (976773168 Blocks)\n"
            "/c2/p3 Belongs to Unit = u1\n");
  EXPECT_EQ(thrownCode([&] { run(c2->findPort("p6"), "show status"); }), 20);
  // The drive information words need a later generation; words are
  // compared exactly.
  EXPECT_EQ(thrownCode([&] { run(c2->findPort("p3"), "show WWN"); }), 34);
  EXPECT_EQ(thrownCode([&] { run(c2->findPort("p3"), "show lspeed"); }), 34);
  EXPECT_EQ(thrownCode([&] { run(c2->findPort("p3"), "show wwn"); }), 84);
  EXPECT_EQ(thrownCode([&] { run(c2->findPort("p3"), "show driveinfo"); }), 84);
  // Port identify needs a later generation as well.
  EXPECT_EQ(thrownCode([&] { run(c2->findPort("p3"), "set identify=on"); }), 34);
}

TEST_F(Shows, UnitShowPrintsItsRowAndOneRowPerDrive) {
  EXPECT_EQ(run(c2->findUnit("u1"), "show"),
            "\nUnit     UnitType  Status         %RCmpl  %V/I/M  Port  Stripe  Size(GB)\n" + kDashes72 +
                "\n"
                "u1       RAID-1    OK             -       -       -     -       465.762   \n"
                "u1-0     DISK      OK             -       -       p3    -       465.762   \n"
                "u1-1     DISK      OK             -       -       p4    -       465.762   \n");
}

class ShowsMarked : public Shows {
protected:
  // Unit 1's mode has bit 2 clear and the drive on port 3 reports 0x81, a
  // status without a text.
  static void marked(kvsim::Json& s) {
    keeping({"nessa"})(s);
    kvsim::Json& c = s["controllers"][0];
    c["units"][1]["mode"] = 1;
    c["drives"][3]["status"] = 0x81;
  }
  ShowsMarked() : Shows(marked) {}
};

TEST_F(ShowsMarked, AClearModeBitMarksTheUnitAndADriveStatusOtherThanOkTurnsItsMemberIntoWarning) {
  EXPECT_EQ(run(c2->findUnit("u1"), "show"),
            "\nUnit     UnitType  Status         %RCmpl  %V/I/M  Port  Stripe  Size(GB)\n" + kDashes72 +
                "\n"
                "u1       RAID-1    OK*            -       -       -     -       465.762   \n"
                "u1-0     DISK      WARNING        -       -       p3    -       465.762   \n"
                "u1-1     DISK      OK             -       -       p4    -       465.762   \n");
}

TEST_F(Shows, UnitAttributeWordsPrintTheirLines) {
  EXPECT_EQ(run(c2->findUnit("u0"), "show status rebuildstatus initializestatus cache name volumes parity"),
            "/c2/u0 status = OK\n"
            "/c2/u0 is not rebuilding, its current state is OK\n"
            "/c2/u0 is initialized.\n"
            "/c2/u0 Cache State = on        \n"
            "/c2/u0 name = data                 \n"
            "/c2/u0 volume(s) = 1\n"
            "/c2/u0 Parity Number = Not Supported\n");
}

TEST_F(Shows, UnitPolicyWordsOfNewerGenerationsAreRefusedOnThisFamily) {
  // The pellow refusal is caught after the label and the show goes on.
  EXPECT_EQ(run(c2->findUnit("u0"), "show pellow status"), "/c2/u0 Pellow Policy = /c2/u0 status = OK\n");
  EXPECT_EQ(io_.err(), "\nError: (VAVUZARE:109) Invalid unit show pellow policy command.\n");
  EXPECT_EQ(thrownCode([&] { run(c2->findUnit("u0"), "show qpolicy"); }), 107);
  EXPECT_EQ(thrownCode([&] { run(c2->findUnit("u0"), "show status bogus"); }), 66);
  EXPECT_EQ(io_.out(), "/c2/u0 status = OK\n");
  LogicalDisk* u0 = c2->findUnit("u0");
  EXPECT_EQ(thrownCode([&] { u0->setPellowPolicy("balance"); }), 108);
  EXPECT_EQ(thrownCode([&] { u0->setQueuePolicy("on"); }), 106);
  EXPECT_EQ(thrownCode([&] { u0->setIdentify("on"); }), 105);
  EXPECT_EQ(thrownCode([&] { LogicalDisk::checkNameLength(std::string(21, 'n')); }), 101);
  EXPECT_EQ(LogicalDisk::checkNameLength(std::string(20, 'n')), 20);
}

TEST_F(Shows, WriteCacheOffIsSetThroughTheControllerAndShown) {
  LogicalDisk* u1 = c2->findUnit("u1");
  EXPECT_EQ(u1->setWriteCache(0, ""), 0);
  EXPECT_EQ(io_.out(), "Setting Write Cache Policy on /c2/u1 to [off] ... Done.\n");
  EXPECT_EQ(run(u1, "show cache"), "/c2/u1 Cache State = off       \n");
  EXPECT_EQ(u1->setWriteCache(1, "quiet_no_message"), 0);
  EXPECT_EQ(run(u1, "show cache"), "/c2/u1 Cache State = on        \n");
}

TEST_F(Shows, BatteryShowPrintsItsTableAndAttributeLines) {
  BBU* bbu = c2->getBbu();
  EXPECT_EQ(run(bbu, "show"),
            "\nName  OnlineState  BBUReady  Status    Volt     Temp     Hours  LastCapTest\n" + kDashes75 +
                "\nbbu   On           Yes       OK        OK       OK       52     17-Mar-2026  \n");
  EXPECT_EQ(run(bbu, "show status cap batinst"),
            "/c2/bbu BBU Status                = OK\n"
            "/c2/bbu Estimated Backup Capacity = 52 Hours\n"
            "/c2/bbu Battery Installation Date = 21-Sep-2025\n");
  EXPECT_EQ(thrownCode([&] { run(bbu, "show volts"); }), 53);
  EXPECT_EQ(thrownCode([&] { run(bbu, ""); }), 52);
  EXPECT_EQ(thrownCode([&] { run(bbu, "charge"); }), 51);
}

}  // namespace
}  // namespace modeltest
