// The object model over the simulated lab: discovery of controllers, units,
// ports, phys and batteries; the maintenance commands and the interpreter's
// object paths and focus.
#include <fstream>
#include <sstream>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "frontend/kv_exception.h"
#include "units/logical_disk.h"
#include "model_lab.h"
#include "devices/phy.h"
#include "devices/port.h"

namespace modeltest {
namespace {

// Runs the object model against a simulated lab whose set of controllers each fixture narrows with
// keeping, then checks what ControllerMgr discovers and how controller, unit, port, phy and
// battery objects answer lookups and maintenance commands. Each test builds its own ControllerMgr
// and reads captured output through io_, whose out() returns what was printed since the previous
// read. Failures are compared through thrownCode, which yields the code of the exception thrown or
// 0 when none is. The interpreter held in shell_ is then checked for resolving object paths,
// moving its focus and rewriting relative commands.
class Discovery : public ModelLab {};

class DiscoveredUnits : public ModelLab {
protected:
  // Kept controllers keep their lab numbers, so these three appear as c2, c3 and c4 with no c0.
  DiscoveredUnits() : ModelLab(keeping({"nessa", "vantor", "yelva"})) {}
};

class DiscoveredPorts : public ModelLab {
protected:
  DiscoveredPorts() : ModelLab(keeping({"nessa", "yelva"})) {}
};

class DiscoveredBatteries : public ModelLab {
protected:
  DiscoveredBatteries() : ModelLab(keeping({"older", "nessa"})) {}
};

TEST_F(Discovery, EachControllerGetsTheClassOfItsFamilyAndTheNewestGenerationIsLeftOut) {
  ControllerMgr mgr;
  const auto& controllers = mgr.getControllers();
  for (const char* name : {"c0", "c2", "c3", "c4"}) EXPECT_EQ(controllers.count(name), 1u) << name;
  // c6 gets no object; its discovery prints the firmware-compatibility error checked on the error
  // stream below instead.
  EXPECT_EQ(controllers.count("c6"), 0u);
  EXPECT_EQ(mgr.findController("c0")->getFamily(), 3);
  EXPECT_EQ(mgr.findController("c2")->getFamily(), 4);
  EXPECT_EQ(mgr.findController("c3")->getFamily(), 6);
  EXPECT_EQ(mgr.findController("c4")->getFamily(), 8);
  EXPECT_EQ(io_.err(),
            "\nError: (VAVUZARE:004) Firmware not compatible, please make sure you are running corresponding "
            "firmware & software.\n\n");
  // Lookups match names exactly, so the upper-case C2 fails like an absent controller, with code
  // 3.
  EXPECT_EQ(thrownCode([&] { mgr.findController("c6"); }), 3);
  EXPECT_EQ(thrownCode([&] { mgr.findController("C2"); }), 3);
}

TEST_F(DiscoveredUnits, UnitsAreBuiltByTypeUnderTheirNumbers) {
  ControllerMgr mgr;
  struct Case {
    const char* controller;
    const char* unit;
    int type;
    const char* typeName;
    bool redundant;
  };
  // The single-drive unit is the only case here that is not redundant, and the RAID-1 unit reports
  // type code 2, not 1.
  const Case cases[] = {{"c2", "u0", 5, "RAID-5", true},   {"c2", "u1", 2, "RAID-1", true},
                        {"c3", "u0", 6, "RAID-10", true},  {"c3", "u1", 7, "RAID-6", true},
                        {"c4", "u0", 11, "SINGLE", false}};
  for (const Case& c : cases) {
    LogicalDisk* unit = mgr.findController(c.controller)->findUnit(c.unit);
    EXPECT_EQ(unit->getTypeCode(), c.type) << c.controller << c.unit;
    EXPECT_EQ(unit->getTypeName(), c.typeName);
    EXPECT_EQ(unit->isRedundant(), c.redundant);
    EXPECT_EQ(unit->getIdText(), c.unit);
    // Each unit points back to the controller object that found it.
    EXPECT_EQ(unit->getController(), mgr.findController(c.controller));
  }
  EXPECT_EQ(mgr.findController("c2")->getUnits().size(), 2u);
  // Only u0 and u1 exist on c2, so u2 fails with code 6.
  EXPECT_EQ(thrownCode([&] { mgr.findController("c2")->findUnit("u2"); }), 6);
}

TEST_F(DiscoveredPorts, EveryPortGetsAnObjectAndOnlyTheYelvaControllerHasPhys) {
  ControllerMgr mgr;
  Controller* nessa = mgr.findController("c2");
  int32_t ports = 0;
  // The port count comes from the lab itself, so the object count is compared with its source
  // rather than a fixed number.
  ASSERT_EQ(kv_get_port_count(nessa->getObjectId(), &ports), 0);
  ASSERT_GT(ports, 0);
  EXPECT_EQ(nessa->getPorts().size(), static_cast<std::size_t>(ports));
  Port* last = nessa->findPort("p" + std::to_string(ports - 1));
  EXPECT_EQ(last->getPath(), "/c2/p" + std::to_string(ports - 1));
  // The third byte of a port's object id holds its index, here the last one, ports minus 1.
  EXPECT_EQ(last->getObjectId().bytes[2], ports - 1);
  // The index equal to the count is one past the end and fails with code 9.
  EXPECT_EQ(thrownCode([&] { nessa->findPort("p" + std::to_string(ports)); }), 9);
  // The nessa controller gets no phy objects at all.
  EXPECT_TRUE(nessa->getPhys().empty());
  Controller* yelva = mgr.findController("c4");
  int32_t phys = 0;
  ASSERT_EQ(kv_get_controller_phy_count(yelva->getObjectId(), &phys), 0);
  EXPECT_EQ(yelva->getPhys().size(), static_cast<std::size_t>(phys));
  EXPECT_EQ(yelva->findPhy("phy0")->getPath(), "/c4/phy0");
  // Phys share code 9 with ports for a name one past the end.
  EXPECT_EQ(thrownCode([&] { yelva->findPhy("phy" + std::to_string(phys)); }), 9);
}

TEST_F(DiscoveredBatteries, EveryControllerHasABatteryObject) {
  ControllerMgr mgr;
  for (const char* name : {"c0", "c2"}) EXPECT_NE(mgr.findController(name)->getBbu(), nullptr) << name;
  // The older-series controller still has a battery object, whose summary is a dash.
  EXPECT_EQ(mgr.findController("c0")->getBbu()->getSummaryText(), "-");
}

class Maintenance : public ModelLab {
protected:
  Maintenance() : ModelLab(keeping({"nessa"})) {}
};

TEST_F(Maintenance, CommitAndFlushReportEachStep) {
  ControllerMgr mgr;
  mgr.commitAll();
  // Only c2 is kept, so a single commit line is printed, followed by a blank line.
  EXPECT_EQ(io_.out(), "Committing transactions on controller /c2 ...Done.\n\n");
  mgr.flushAll();
  EXPECT_EQ(io_.out(),
            "Flushing write-cache on unit /c2/u0 ...Done.\n"
            "Flushing write-cache on unit /c2/u1 ...Done.\n");
  std::istringstream named("u1:0:1");
  // The list u1:0:1 produces the same two lines as flushAll: u0 then u1, each flushed once.
  mgr.findController("c2")->flush(named);
  EXPECT_EQ(io_.out(),
            "Flushing write-cache on unit /c2/u0 ...Done.\n"
            "Flushing write-cache on unit /c2/u1 ...Done.\n");
  // A word not starting with u and a non-numeric list entry both fail with code 16.
  for (const char* bad : {"x1", "u1:a"}) {
    std::istringstream words(bad);
    EXPECT_EQ(thrownCode([&] { mgr.findController("c2")->flush(words); }), 16) << bad;
  }
}

TEST_F(Maintenance, TheOldStyleRescanRefusesBadWordsBeforeRescanning) {
  ControllerMgr mgr;
  std::stringstream unknown("c9");
  EXPECT_EQ(thrownCode([&] { mgr.rescanOldStyle(unknown); }), 3);
  std::stringstream bad("noscan now");
  EXPECT_EQ(thrownCode([&] { mgr.rescanOldStyle(bad); }), 16);
  // Nothing was printed, so both words are refused before any rescan output appears.
  EXPECT_EQ(io_.out(), "");
}

TEST_F(Maintenance, TheSummaryRowShowsTheControllersCounts) {
  ControllerMgr mgr;
  mgr.showControllerSummary();
  const std::string out = io_.out();
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // the header, a rule of 72 dashes and the start of the c2 row.
  EXPECT_EQ(out.rfind("\nCtl   Model        (V)Ports  Drives   Units   NotOpt  RRate   VRate  BBU\n" +
                          std::string(72, '-') + "\nc2    KX-4008      ",
                      0),
            0u)
      << out;
}

TEST_F(Maintenance, AMissingImageFailsEachControllerAndTheLoopStillReturnsZero) {
  ControllerMgr mgr;
  std::stringstream words("update fw=/nonexistent");
  // The failure for each controller is reported in the output rather than thrown, so the call
  // still returns 0.
  EXPECT_EQ(mgr.update(words), 0);
  EXPECT_NE(io_.out().find("Examining compatibility data from firmware image and /c2 ... Failed.\n"),
            std::string::npos);
}

TEST_F(Maintenance, TheUpdateWordsOfOneController) {
  ControllerMgr mgr;
  Controller* nessa = mgr.findController("c2");
  struct Case {
    const char* words;
    int code;
    const char* out;
  };
  // Empty or blank words fail with 32 and an unknown word with 33; a bare fw= or force alone
  // returns without output, and help or ? prints the usage line instead of examining an image,
  // even next to a fw= word.
  const Case cases[] = {
      {"", 32, ""},
      {"   ", 32, ""},
      {"fw=/a.img bogus", 33, ""},
      {"fw=", 0, ""},
      {"force", 0, ""},
      {"fw=/a.img help", 0, "  /cx update fw=filename_with_path [force]                  (Nessa series)\n"},
      {"? fw=/a.img", 0, "  /cx update fw=filename_with_path [force]                  (Nessa series)\n"},
  };
  for (const Case& c : cases) {
    std::istringstream words(c.words);
    EXPECT_EQ(thrownCode([&] { nessa->update(words, true); }), c.code) << c.words;
    EXPECT_EQ(io_.out(), c.out) << c.words;
  }
  // The later of two images is the one checked: the first file exists, the
  // second does not, and the check fails for a missing file.
  const std::string first = copy_.directory() + "/first.img";
  // The file holds no real image; only its existence matters for the first path.
  std::ofstream(first) << "not an image";
  std::istringstream two("fw=" + first + " fw=" + copy_.directory() + "/second.img force");
  try {
    nessa->update(two, false);
    ADD_FAILURE() << "no exception";
  } catch (KV_Exception& e) {
    EXPECT_EQ(e.getMessage(), "\n(0x09:0x0002): No such file or directory");
  }
  // The compatibility line, led by a blank line, is printed before the error is thrown.
  EXPECT_EQ(io_.out(), "\nExamining compatibility data from firmware image and /c2 ... Failed.\n");
}

TEST_F(Maintenance, AnImagePathTooLongForTheDownloadIsRefusedBeforeAnythingElse) {
  ControllerMgr mgr;
  Controller* nessa = mgr.findController("c2");
  // The path is 256 characters, one slash and 255 letters; it fails with code 5 and no output, so
  // the length is checked before anything is printed.
  EXPECT_EQ(thrownCode([&] { nessa->updateFirmware("/" + std::string(255, 'a'), false, true); }), 5);
  EXPECT_EQ(io_.out(), "");
}

class ObjectPaths : public ModelLab {
protected:
  ObjectPaths() : ModelLab(keeping({"nessa", "yelva"})) {}
};

TEST_F(ObjectPaths, PathsNameTheObjectsOfTheModel) {
  ControllerMgr mgr;
  const std::string host = "//" + shell_->getHostName(true);
  // The host prefix alone resolves to the interpreter itself.
  EXPECT_EQ(shell_->resolveObject(&mgr, host), shell_.get());
  Controller* c2 = mgr.findController("c2");
  EXPECT_EQ(shell_->resolveObject(&mgr, host + "/c2"), c2);
  // A path without the host prefix resolves the same as one with it.
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c2"), c2);
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c2/u1"), static_cast<Object*>(c2->findUnit("u1")));
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c2/p0"), static_cast<Object*>(c2->findPort("p0")));
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c4/phy1"),
            static_cast<Object*>(mgr.findController("c4")->findPhy("phy1")));
  // Words after bbu are ignored, whereas a word after a unit, as in /c2/u0/x below, fails with
  // code 2.
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c2/bbu/extra"), static_cast<Object*>(c2->getBbu()));
  struct Bad {
    const char* path;
    int code;
  };
  // Malformed names give 2, empty paths 43, another host 54, an absent controller 3 and an absent
  // unit 6, while /e0 gives 112.
  const Bad bad[] = {{"/c2/u0/x", 2}, {"/x2", 2}, {"/c2/zz", 2}, {"", 43}, {"//", 43},
                     {"//otherhost.invalid", 54}, {"/c7", 3}, {"/c2/u9", 6}, {"/e0", 112}};
  for (const Bad& b : bad) EXPECT_EQ(thrownCode([&] { shell_->resolveObject(&mgr, b.path); }), b.code) << b.path;
}

class Focus : public ModelLab {
protected:
  // Each focus move runs a whole discovery; the older-series controller
  // alone keeps that short.
  Focus() : ModelLab(keeping({"older"})) {}
};

TEST_F(Focus, FocusMovesOnlyToPathsThatResolve) {
  const std::string host = "//" + shell_->getHostName(true);
  // Each target is run as a focus command, and the result is the thrown code or 0 when the focus
  // moved.
  const auto focusOn = [&](const std::string& target) {
    std::istringstream words(target);
    return thrownCode([&] { shell_->executeUriCommand(words); });
  };
  EXPECT_EQ(focusOn("/c0"), 0);
  EXPECT_EQ(shell_->getFocus(), host + "/c0");
  // A relative name is resolved under the current focus.
  EXPECT_EQ(focusOn("bbu"), 0);
  EXPECT_EQ(shell_->getFocus(), host + "/c0/bbu");
  // The prompt is the focus followed by a greater-than sign and a space.
  EXPECT_EQ(shell_->getPrompt(), host + "/c0/bbu> ");
  EXPECT_EQ(focusOn(".."), 0);
  EXPECT_EQ(shell_->getFocus(), host + "/c0");
  // A failed move leaves the focus where it was.
  EXPECT_EQ(focusOn("u9"), 6);
  EXPECT_EQ(shell_->getFocus(), host + "/c0");
  EXPECT_EQ(focusOn("/"), 0);
  EXPECT_EQ(shell_->getFocus(), host);
  EXPECT_EQ(focusOn("/zz"), 44);
  // Two targets, and also no target, are rejected with 42, and the focus stays at the host.
  EXPECT_EQ(focusOn("/c0 /c2"), 42);
  EXPECT_EQ(focusOn(""), 42);
  EXPECT_EQ(shell_->getFocus(), host);
}

TEST_F(Focus, RelativeCommandsArePrefixedWithTheFocus) {
  const std::string host = "//" + shell_->getHostName(true);
  std::string command = "./u1 show";
  // A leading ./ is replaced by the focus, which is still the host here because no move has been
  // made.
  shell_->makeFocusRelative(command);
  EXPECT_EQ(command, host + "/u1 show");
  command = "show";
  shell_->makeFocusRelative(command);
  // A command with no path gets the focus and a space put in front of it.
  EXPECT_EQ(command, host + " show");
  command = "/c2 show";
  shell_->makeFocusRelative(command);
  // A command that starts with an absolute path is left unchanged.
  EXPECT_EQ(command, "/c2 show");
}

}  // namespace
}  // namespace modeltest
