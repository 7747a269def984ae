// The controller settings page over built snapshot records: what each
// family shows, the unit policy cells, the carve size field, the firmware
// form and its compatibility pop-up, and the write-cache warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

class ControllerSettingsPage : public ::testing::Test {
protected:
  // Only number and type are set; every other field keeps what UnitSnapshot's default construction
  // gives it.
  static UnitSnapshot unit(uint8_t number, int32_t type) {
    UnitSnapshot u;
    u.number = number;
    u.type = type;
    return u;
  }
  // One controller of the family with the units (and their write-cache states).
  void controller(int32_t family, std::vector<UnitSnapshot> units, bool withBbu = true) {
    // Always fills snapshot[0] and sets the list count to 1, so the page reads one controller
    // whose Controller ID is 5. Units and cache states are replaced on each call with arrays sized
    // to the unit count, and withBbu adds a battery record marked present.
    ControllerSnapshot& c = snapshot[0];
    c.listIndex = 0;
    c.number = 5;
    c.family = family;
    c.unitList.count = static_cast<uint32_t>(units.size());
    c.units = std::make_unique<UnitSnapshot[]>(units.size());
    c.cacheStates = std::make_unique<UnitCacheState[]>(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) c.units[i] = std::move(units[i]);
    if (withBbu) {
      c.bbu = std::make_unique<BbuSnapshot>();
      c.bbu->present = 1;
    }
    list.count = 1;
  }
  // Builds page 2_0 for list index 0 at the given level and expects 0 back. checkResult is passed
  // through to the firmware pop-up.
  std::string build(int32_t level = 2, int32_t checkResult = 0) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    EXPECT_EQ(page.buildPage2_0(0, -2, &list, snapshot, checkResult, nullptr), 0);
    return page.text().c_str();
  }
  static bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  ObjectIdList16 list{};
  ControllerSnapshot snapshot[1];
};

TEST_F(ControllerSettingsPage, TheOlderSeriesShowsTheTaskRateAndTheWriteCacheButtonsOnly) {
  std::vector<UnitSnapshot> units;
  units.push_back(unit(0, 5));
  units.push_back(unit(1, 12));  // not listed
  controller(3, std::move(units));
  // Rate 2 must come out as the checked radio button whose click sends 2.
  snapshot[0].rebuildRate = 2;
  const std::string page = build();
  EXPECT_TRUE(has(page, "Task Rate</td>"));
  EXPECT_TRUE(has(page, "Faster Task "));
  EXPECT_TRUE(has(page, "value=\"2\" onClick=\"change_rebuild_rate(2)\" checked>"));
  EXPECT_FALSE(has(page, "name=\"verifyrate\""));
  // Write cache off: "Enabled" calls set_cache, "Disabled" is checked.
  EXPECT_TRUE(has(page, "<input type=\"radio\" name=\"cache0\" onClick=\"set_cache(0, 1, 1)\">Enabled&nbsp;&nbsp;"
                        "<input type=\"radio\" name=\"cache0\" checked>Disabled"));
  EXPECT_FALSE(has(page, "goto_unit(1)"));
  EXPECT_FALSE(has(page, "Unit Policies"));
  EXPECT_FALSE(has(page, "name=\"fwcheck\""));
}

TEST_F(ControllerSettingsPage, Family4ShowsEmptyQueuingAndPelLowCellsAndTheDegradeSetting) {
  std::vector<UnitSnapshot> units;
  units.push_back(unit(0, 5));
  units.push_back(unit(3, 13));
  // Auto-verify on the spare shows as a checked box whose click sends 0.
  units[1].autoVerify = 1;
  controller(4, std::move(units));
  snapshot[0].disableCacheOnDegrade = 1;
  const std::string page = build();
  EXPECT_TRUE(has(page, "Rebuild/Migrate Rate"));
  EXPECT_TRUE(has(page, "name=\"verifyrate\""));
  // Two empty cells stand where queuing and PelLow would go, with no set_queuing call and no
  // pellow select.
  EXPECT_TRUE(has(page, "<td width=\"60\" class=\"tabledatacenter\"></td><td width=\"115\" class=\"tabledatacenter\"></td>"));
  EXPECT_FALSE(has(page, "set_queuing(0"));
  EXPECT_FALSE(has(page, "name=\"pellow\""));
  // The spare: "--" for write cache, an auto-verify box, "--" for overwrite ECC.
  EXPECT_TRUE(has(page, "[SPARE]</td><td class=\"tabledatacenter\">--</td><td class=\"tabledatacenter\"><input "
                        "type=\"checkbox\" checked onClick=\"set_auto_verify(3, 0)\"></td><td class=\"tabledatacenter\">--"));
  EXPECT_TRUE(has(page, "Disable Write Cache on Unit Degrade</td><td width=\"530\" class=\"tabledata\">Yes</td>"));
  EXPECT_FALSE(has(page, "Auto Rebuild"));
  EXPECT_FALSE(has(page, "name=\"carvesize\""));
  EXPECT_TRUE(has(page, "action=\"/fwcheck.html?c=0\""));
}

TEST_F(ControllerSettingsPage, LaterFamiliesShowTheirPoliciesCarveSizeAndPhys) {
  std::vector<UnitSnapshot> units;
  units.push_back(unit(0, 5));
  units[0].fennixPolicy = 0;
  units[0].pellowMode = 1;
  units[0].queuePolicy = 1;
  // The quote in the unit name must come out as &quot; inside the value attribute.
  std::snprintf(units[0].name, sizeof units[0].name, "%s", "a\"b");
  controller(8, std::move(units));
  // Cache states are set after controller(), which replaces the array. writeCache 1 gives a
  // checked box.
  snapshot[0].cacheStates[0].writeCache = 1;
  snapshot[0].newFirmwareFeatures = 1;
  // The carve size field shows the value followed by a space.
  snapshot[0].carveSize = 2048;
  // Eight phys appear as a link to the phy summary, with the count in bold.
  snapshot[0].phyList.count = 8;
  const std::string page = build();
  EXPECT_TRUE(has(page, "<input type=\"checkbox\" checked onClick=\"set_cache(0, 1, 0, this)\">"));
  EXPECT_TRUE(has(page, "<input type=\"checkbox\" checked onClick=\"set_queuing(0,0)\">"));
  EXPECT_TRUE(has(page, "<option value=\"1\" selected>Balance</option>"));
  EXPECT_TRUE(has(page, "<select name=\"fennix\" onChange=\"set_fennix(0, this.options[this.selectedIndex].value)\" "
                        "disabled><option value=\"3\">All</option><option value=\"1\">Rebuild</option><option "
                        "value=\"0\" selected>Disable</option></select>"));
  EXPECT_TRUE(has(page, "name=\"unitname0\" maxlength=\"20\" value=\"a&quot;b\""));
  EXPECT_TRUE(has(page, "name=\"carvesize\" maxlength=\"20\" value=\"2048 \""));
  EXPECT_TRUE(has(page, "Auto Rebuild"));
  EXPECT_TRUE(has(page, "javascript:goto_physummary(-1)\"><font color=\"#0000FF\"><u><b>8</b>"));
  EXPECT_FALSE(has(page, "Disable Write Cache on Unit Degrade"));
}

TEST_F(ControllerSettingsPage, WithoutUnitsBothUnitTablesSayNoUnits) {
  // With no units, both the six-column and the two-column unit tables show NO UNITS in a
  // full-width cell, and no rename button is drawn.
  controller(6, {});
  const std::string page = build();
  EXPECT_TRUE(has(page, "<tr><td colspan=\"6\" width=\"750\" class=\"tabledata\"><b><font color=\"#FF0000\">NO UNITS"));
  EXPECT_TRUE(has(page, "<tr><td colspan=\"2\" class=\"tabledata\"><b><font color=\"#FF0000\">NO UNITS"));
  EXPECT_FALSE(has(page, "changeunitnames()\">"));
}

TEST_F(ControllerSettingsPage, BeginUpdateNeedsTheAdministrator) {
  controller(6, {});
  // Level 2 gets the working Begin Update button; level 1 gets the same button disabled rather
  // than no button.
  EXPECT_TRUE(has(build(2), "onClick=\"submit_fwcheck()\""));
  const std::string user = build(1);
  EXPECT_FALSE(has(user, "onClick=\"submit_fwcheck()\""));
  EXPECT_TRUE(has(user, "<input type=\"button\" value=\"Begin Update\" disabled>"));
}

TEST_F(ControllerSettingsPage, ThePopUpShowsTheFindingOfTheCheck) {
  controller(6, {});
  // The version buffer is written through a 17-byte limit, and its angle brackets must appear
  // escaped in the pop-up.
  std::snprintf(snapshot[0].compatibility.imageFirmwareVersion, 17, "%s", "FW <6.01>");
  // checkResult 0 keeps the pop-up hidden behind the page with no submit. 1 shows it with the
  // incompatible text and only a cancel. 7 shows the newer-firmware text and passes 7 back through
  // submit_upgrade.
  const std::string hidden = build(2, 0);
  EXPECT_TRUE(has(hidden, "visibility: hidden; z-index: -1;"));
  EXPECT_FALSE(has(hidden, "submit_upgrade(0)"));

  const std::string incompatible = build(2, 1);
  EXPECT_TRUE(has(incompatible, "visibility: visible; z-index: 20;"));
  EXPECT_TRUE(has(incompatible, "FW &lt;6.01&gt;"));
  EXPECT_TRUE(has(incompatible, "<font color=\"#FF0000\">The new firmware is incompatible with the controller."));
  EXPECT_TRUE(has(incompatible, "Recommendation: Update is not allowed."));
  EXPECT_FALSE(has(incompatible, "onClick=\"submit_upgrade("));
  EXPECT_TRUE(has(incompatible, "onClick=\"cancel_upgrade()\""));

  const std::string newer = build(2, 7);
  EXPECT_TRUE(has(newer, "Both API and Driver are compatible with the new firmware.<br>But the current firmware"));
  EXPECT_TRUE(has(newer, "onClick=\"submit_upgrade(7)\""));
}

TEST_F(ControllerSettingsPage, SetCacheAsksFirstOnlyWithoutABatteryOnTheNewerFamily) {
  // A family 6 controller without a battery record gets a confirm prompt before set_cache; adding
  // a present battery removes it.
  controller(6, {}, false);
  EXPECT_TRUE(has(build(), "if (!confirm(\"You do not have a battery backup unit installed"));
  controller(6, {}, true);
  EXPECT_FALSE(has(build(), "confirm(\"You do not have"));
  controller(3, {}, false);
  EXPECT_FALSE(has(build(), "confirm(\"You do not have"));
}

TEST_F(ControllerSettingsPage, NoControllersAndAnUnreadableController) {
  // The same value is used as the count and as both indexes, with a null snapshot pointer, and the
  // page must still give the no-controllers text.
  list.count = static_cast<uint32_t>(-888);
  HtmlPage none(&settings, &catalogue);
  none.buildPage2_0(-888, -888, &list, nullptr, 0, nullptr);
  EXPECT_TRUE(has(none.text().c_str(), "<b><font color=\"#FF0000\">NO CONTROLLERS</font></b>"));

  // Family -1 with an error text: the page shows the controller's id 5, two spaces, then the text,
  // and none of the settings rows.
  controller(-1, {});
  std::snprintf(snapshot[0].errorText, sizeof snapshot[0].errorText, "%s", "no answer");
  const std::string page = build();
  EXPECT_TRUE(has(page, "<b><font color=\"#FF0000\">Controller ID 5  no answer</font></b>"));
  EXPECT_FALSE(has(page, "Background Task Rate"));
}

}  // namespace
