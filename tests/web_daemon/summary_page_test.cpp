// The summary page's controller status over built snapshot records: the
// first unit with a failure or a running repair decides, disks do not count,
// and a controller that cannot be read shows its error text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// One value per unit condition; unit() turns each into exactly one flag of a UnitSnapshot.
enum class State { kOk, kDegraded, kInoperable, kRebuilding, kInitializing, kMigrating, kVerifying, kRecovering };

struct UnitShape {
  int32_t type;
  State state;
};

// A table row: name is printed when the check fails, and units are built in the order given. When
// unusableList is set, the unit count becomes kUnusableUnitCount in place of the vector's size.
// colour and word together form the expected status cell.
struct StatusCase {
  const char* name;
  std::vector<UnitShape> units;
  bool unusableList;
  const char* colour;
  const char* word;
};

// Starts from a default UnitSnapshot and sets only the flag for the state, so every other flag
// keeps its default value.
UnitSnapshot unit(const UnitShape& shape) {
  UnitSnapshot u;
  u.type = shape.type;
  switch (shape.state) {
    case State::kOk: u.allOk = 1; break;
    case State::kDegraded: u.hasDegraded = 1; break;
    case State::kInoperable: u.hasInoperable = 1; break;
    case State::kRebuilding: u.hasRebuilding = 1; break;
    case State::kInitializing: u.hasInitializing = 1; break;
    case State::kMigrating: u.hasMigrating = 1; break;
    case State::kVerifying: u.hasVerifying = 1; break;
    case State::kRecovering: u.hasRecovering = 1; break;
  }
  return u;
}

class SummaryStatus : public ::testing::Test {
protected:
  // Each snapshot gets a controller id made from its index, so the id list and the snapshot array
  // line up by position. The test fails if buildPage0 returns nonzero. The body is copied using
  // its length rather than a terminator.
  std::string build(std::vector<ControllerSnapshot>& snapshots) {
    ObjectIdList16 list{};
    list.count = static_cast<uint32_t>(snapshots.size());
    // The cast to uint8_t means the ids only cover indexes 0 to 255.
    for (uint32_t i = 0; i < list.count; ++i) kv_make_controller_id(static_cast<uint8_t>(i), &list.ids[i]);
    HtmlPage page(&settings, &catalogue);
    EXPECT_EQ(page.buildPage0(0, -2, &list, snapshots.data()), 0);
    return std::string(static_cast<const char*>(page.getBody()), static_cast<std::size_t>(page.getBodyLength()));
  }

  // Members are built in declaration order, so the temporary directory exists before Settings is
  // given a path inside it.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
};

// The paired cases show that order decides: rebuilding then degraded gives yellow WARNING, and the
// reverse gives red ERROR. Type 12 units never decide. A degraded 12 beside an OK 11 still shows
// OK, and units of type 12 alone show NO UNITS.
TEST_F(SummaryStatus, FirstDecidingUnitGivesTheControllerStatus) {
  const StatusCase cases[] = {
      {"rebuilding before degraded", {{5, State::kRebuilding}, {5, State::kDegraded}}, false, "#D8D800", "WARNING"},
      {"degraded before rebuilding", {{5, State::kDegraded}, {5, State::kRebuilding}}, false, "#FF0000", "ERROR"},
      {"inoperable", {{0, State::kOk}, {0, State::kInoperable}}, false, "#FF0000", "ERROR"},
      {"initializing", {{5, State::kInitializing}}, false, "#D8D800", "WARNING"},
      {"migrating", {{32, State::kMigrating}}, false, "#D8D800", "WARNING"},
      {"verifying and recovering count as OK", {{5, State::kVerifying}, {5, State::kRecovering}}, false, "#009900",
       "OK"},
      {"a degraded disk does not count", {{12, State::kDegraded}, {11, State::kOk}}, false, "#009900", "OK"},
      {"disks only", {{12, State::kOk}, {12, State::kDegraded}}, false, "#D8D800", "NO UNITS"},
      {"no units", {}, false, "#D8D800", "NO UNITS"},
      {"unusable unit list", {}, true, "#D8D800", "NO UNITS"},
  };
  // Each case gets a fresh one-snapshot vector, so units from one case never reach the next.
  for (const StatusCase& c : cases) {
    std::vector<ControllerSnapshot> snapshots(1);
    ControllerSnapshot& s = snapshots[0];
    s.listIndex = 0;
    s.number = 0;
    s.family = 6;
    // With an unusable list the count is kUnusableUnitCount and units stays unallocated, and the
    // expected word is NO UNITS.
    s.unitList.count = c.unusableList ? kUnusableUnitCount : static_cast<uint32_t>(c.units.size());
    if (!c.units.empty()) {
      s.units = std::make_unique<UnitSnapshot[]>(c.units.size());
      for (std::size_t i = 0; i < c.units.size(); ++i) s.units[i] = unit(c.units[i]);
    }
    // The whole cell is matched, so colour and word must appear together.
    const std::string expected = std::string("<td width=\"100\" class=\"tabledata\"><b><font color=\"") + c.colour +
                                 "\">" + c.word + "</font></b></td>";
    EXPECT_NE(build(snapshots).find(expected), std::string::npos) << c.name;
  }
}

// The first snapshot carries error text and no family. Its number 4 must appear in a centred cell,
// followed by the red error text spanning five columns. No goto_controller(0) link may appear,
// while the second controller keeps its goto_controller(1) link.
TEST_F(SummaryStatus, UnreadableControllerShowsItsNumberAndErrorText) {
  std::vector<ControllerSnapshot> snapshots(2);
  snapshots[0].number = 4;
  std::strcpy(snapshots[0].errorText, "Controller not answering");
  snapshots[1].listIndex = 1;
  snapshots[1].number = 7;
  snapshots[1].family = 8;
  const std::string page = build(snapshots);
  EXPECT_NE(page.find("<td width=\"60\" class=\"tabledatacenter\"><b>4</b></td><td colspan=\"5\" width=\"640\" "
                      "class=\"tabledata\"><b><font color=\"#FF0000\">Controller not answering</font></b></td>"),
            std::string::npos);
  EXPECT_EQ(page.find("goto_controller(0)"), std::string::npos);
  EXPECT_NE(page.find("javascript:goto_controller(1)"), std::string::npos);
}

}  // namespace
