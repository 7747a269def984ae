// The battery commands, the drive port's set, remove, SMART and I/O words,
// the port's performance statistics and the controller's performance
// monitor over the simulated lab.
#include <iostream>
#include <sstream>
#include <string>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "frontend/kv_exception.h"
#include "model_lab.h"
#include "devices/phy.h"
#include "devices/port.h"

namespace modeltest {
namespace {

// Standard input holding the given answers for the test's life.
class Answers {
public:
  // in_ is declared before old_, so it is built first and its buffer exists when std::cin is
  // pointed at it.
  explicit Answers(const std::string& text) : in_(text), old_(std::cin.rdbuf(in_.rdbuf())) {}
  // Puts the saved buffer back and clears the end-of-input flags that reading all the answers
  // leaves on std::cin.
  ~Answers() {
    std::cin.rdbuf(old_);
    std::cin.clear();
  }

private:
  std::istringstream in_;
  std::streambuf* old_;
};

class Commands : public CommandLab {
protected:
  // Keeps the older, nessa and yelva controllers, seen as c0, c2 and c4 in the tests.
  Commands() : CommandLab(keeping({"older", "nessa", "yelva"})) {
    io_.out();
    io_.err();
  }
};

TEST_F(Commands, BatteryTestAsksUnlessQuietAndRefusesUnknownWords) {
  BBU* bbu = mgr.findController("c2")->getBbu();
  {
    // The second answer is an empty line, which takes the default N and ends the question.
    Answers no("maybe\n\n");
    const std::string text = run(bbu, "test");
    // An answer other than yes or no repeats the warning and the question.
    EXPECT_EQ(text,
              "Depending on the Pellow setting, performing the battery capacity test may\n"
              "disable the write cache on the controller /c2 for up to 24 hours.  \n"
              "Do you want to continue ? Y|N [N]: "
              "Depending on the Pellow setting, performing the battery capacity test may\n"
              "disable the write cache on the controller /c2 for up to 24 hours.  \n"
              "Do you want to continue ? Y|N [N]: "
              "The battery capacity test command on the controller /c2 is not issued.\n");
  }
  // Any word after test other than a quiet word is refused with 52, while q skips the question.
  EXPECT_EQ(code(bbu, "test now"), 52);
  EXPECT_EQ(run(bbu, "test q"),
            "Sending battery capacity test message to /c2/bbu ... Done.\n"
            "The write cache will be resumed when the test is completed\nwith no error.\n");
  // A second test while the first runs is refused by the controller.
  const std::string second = "Sending battery capacity test message to /c2/bbu ... Failed.\n";
  // The refused second test returns a nonzero code and prints Failed in place of Done.
  EXPECT_NE(code(bbu, "test quiet"), 0);
  EXPECT_EQ(io_.out(), second);
}

TEST_F(Commands, BatteryDisableTakesOnlyTheLongQuietWordAndEnableNeverAsks) {
  BBU* bbu = mgr.findController("c2")->getBbu();
  // The short q is refused for disable, and an extra word is refused for enable; neither prints
  // anything.
  EXPECT_EQ(code(bbu, "disable q"), 52);
  EXPECT_EQ(code(bbu, "enable x"), 52);
  EXPECT_EQ(io_.out(), "");
  {
    Answers yes("Y\n");
    EXPECT_EQ(run(bbu, "disable"),
              "Disabling BBU will leave write cache on the controller /c2 unprotected\n"
              "against power failure.  \n"
              "Do you want to continue ? Y|N [N]: "
              "Sending disable BBU message to /c2/bbu ... done.\n"
              "It is recommended to disable all unit write cache on controller /c2.\n");
  }
  // The object keeps the state it read at discovery.
  EXPECT_EQ(bbu->getSummaryText(), "Off");
  EXPECT_EQ(run(bbu, "enable"), "Sending enable BBU message to /c2/bbu ... done.\n");
  // After enable the summary reads OK again.
  EXPECT_EQ(bbu->getSummaryText(), "OK");
}

TEST_F(Commands, OlderSeriesBatteryCommandsReachTheLibraryAndFail) {
  BBU* bbu = mgr.findController("c0")->getBbu();
  // The c0 battery sends its commands to the library: test returns 59, and enable returns -1 after
  // printing Failed.
  EXPECT_EQ(code(bbu, "test quiet"), 59);
  EXPECT_EQ(code(bbu, "enable"), -1);
  EXPECT_EQ(io_.out(), "Sending enable BBU message to /c0/bbu ... Failed.\n");
}

TEST_F(Commands, PortSetAndRemoveWords) {
  Controller* c2 = mgr.findController("c2");
  Port* p1 = c2->findPort("p1");
  // On c2, identify needs a later generation (34), blink is an unknown set word (87), remove takes
  // no extra word (85), and a bare set prints nothing.
  EXPECT_EQ(code(p1, "set identify=on"), 34);
  EXPECT_EQ(code(p1, "set blink=on"), 87);
  EXPECT_EQ(code(p1, "remove now"), 85);
  EXPECT_EQ(run(p1, "set"), "");
  Port* y1 = mgr.findController("c4")->findPort("p1");
  // blink is not a valid identify value on c4, which refuses it with 86.
  EXPECT_EQ(code(y1, "set identify=blink"), 86);
  {
    Answers no("n\n");
    EXPECT_EQ(run(y1, "remove"),
              "Removing /c4/p1 will take the disk offline.\nDo you want to continue ? Y|N [N]: "
              "The command is aborted.\n");
  }
  EXPECT_FALSE(y1->isEmpty());
  // export with quiet removes the port without asking, and the message is followed by a blank
  // line; afterwards iostat refuses the empty port with 20.
  EXPECT_EQ(run(y1, "export quiet"), "Removing port /c4/p1 ... Done.\n\n");
  EXPECT_TRUE(y1->isEmpty());
  EXPECT_EQ(code(y1, "show iostat"), 20);
}

TEST_F(Commands, PortIdentifyOfADriveOutsideAnEnclosureSlotIsNotApplicable) {
  Port* y0 = mgr.findController("c4")->findPort("p0");
  // The two identify words are handled in turn, and each prints N/A.
  EXPECT_EQ(run(y0, "set identify=on identify=off"),
            "Setting Port Identify on /c4/p0 to [on] ... N/A\n"
            "Setting Port Identify on /c4/p0 to [off] ... N/A\n");
}

TEST_F(Commands, SmartDataIsThirtyTwoLinesOfSixteenBytes) {
  const std::string text = run(mgr.findController("c2")->findPort("p0"), "show smart");
  ASSERT_EQ(text.rfind("\n/c2/p0 Drive Smart Data:\n", 0), 0u) << text;
  // The header is 26 characters long; each of the 32 rows is 16 bytes written as two hex digits
  // and a blank, plus a newline, for 49 characters, and one closing newline follows: 32 × 49 + 1 =
  // 1569.
  const std::string dump = text.substr(26);
  EXPECT_EQ(dump.size(), 32u * (16 * 3 + 1) + 1);
  EXPECT_EQ(dump.substr(dump.size() - 2), "\n\n");
  // A port without a drive has no SMART data and is refused with 20.
  EXPECT_EQ(code(mgr.findController("c2")->findPort("p7"), "show smart"), 20);
}

TEST_F(Commands, PhyShowsItsRowAndSetsItsLinkLimit) {
  Phy* phy = mgr.findController("c4")->findPhy("phy1");
  const std::string row = run(phy, "show");
  EXPECT_EQ(row.rfind("\n                             Device            --- Link Speed (Gbps) ---\n"
                      "Phy     SAS Address          Type     Device   Supported  Enabled  Control\n" +
                          std::string(77, '-') + "\nphy1    ",
                      0),
            0u)
      << row;
  EXPECT_EQ(run(phy, "show all"), row);
  // An empty line, list and reset are all refused with the same code, 136.
  for (const char* line : {"", "list", "reset"}) EXPECT_EQ(code(phy, line), 136) << line;
  // Both link words are applied in turn, and each message is followed by a blank line.
  EXPECT_EQ(run(phy, "set link=3.0 link=auto"),
            "Setting Link Speed Control on /c4/phy1 to [3.0 Gbps] ... Done.\n\n"
            "Setting Link Speed Control on /c4/phy1 to [auto] ... Done.\n\n");
  EXPECT_EQ(code(phy, "set link=2.5"), 136);
  // An unsupported speed is refused only after the opening of the message has been printed.
  EXPECT_EQ(io_.out(), "Setting Link Speed Control on /c4/phy1 to [");
  // An unknown set word is skipped without printing or throwing.
  EXPECT_EQ(run(phy, "set speed=3.0"), "");
}

TEST_F(Commands, PortIoCountIsTheEntryOfItsPortNumber) {
  EXPECT_EQ(run(mgr.findController("c4")->findPort("p1"), "show iostat"),
            "\nObject  Status           Unit   P-IO\n" + std::string(36, '-') +
                "\n/c4/p1  OK               -      20      \n");
  // The c2 family has no iostat and refuses it with 34.
  EXPECT_EQ(code(mgr.findController("c2")->findPort("p1"), "show iostat"), 34);
}

}  // namespace
}  // namespace modeltest
