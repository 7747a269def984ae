// The controller settings handler over the simulated lab: which action key
// wins, the administrator gate, the texts of done, failed and refused
// changes, the background rate kept for the older series, carve sizes, unit
// names and the values answered without a library call. Every request
// collects all controllers, so each machine holds only the one it needs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

// Keeps only the lab's controller of that name.
std::function<void(kvsim::Json&)> only(const std::string& name) {
  // The returned filter edits the lab's scenario before the lab is built. It collects matches into
  // a new array and swaps it in, rather than erasing from the array while iterating over it.
  return [name](kvsim::Json& scenario) {
    kvsim::Json kept = kvsim::Json::array();
    // An entry without a name field counts as an empty name, so it is dropped. A name that matches
    // no entry, such as "none", leaves the array empty, and the page then sees no controllers.
    for (kvsim::Json& c : scenario["controllers"])
      if (c.value("name", "") == name) kept.push_back(c);
    scenario["controllers"] = kept;
  };
}

class ControllerSettings : public kvtest::NewerLab {
protected:
  // The filter goes to NewerLab at construction, so the lab holds one controller before any
  // request. The configuration is written and loaded before the PageController is made, because
  // the controller is handed the loaded settings.
  explicit ControllerSettings(const std::string& name) : NewerLab(only(name)) {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  // Serves one request at the given level (2 by default; the refusal tests pass 1) and returns the
  // page text. Every request, done, failed or refused, must still return 0 from the handler.
  std::string serve(const std::string& url, int32_t level = 2) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    EXPECT_EQ(controller->handlePage2_0(page, url.c_str(), level), 0);
    return page.text().c_str();
  }
  // The whole text a message page puts into the menu (inside its script string).
  static bool says(const std::string& page, const std::string& text) {
    // The text is escaped for HTML first and then for a script string, the same order the page
    // uses. The eight spaces before it and the closing font tag after it make the match cover the
    // whole message, not just a part of it.
    return page.find("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;" + script_string(html_text(text)) +
                     "<\\/font>") != std::string::npos;
  }
  // Expected texts come from the same catalogue the page reads, so the tests follow its wording
  // rather than copies of it. denied builds the refusal form: the catalogue's lead text, then " :
  // ", then the action's own text.
  std::string ui(uint32_t id) { return catalogue.getText(19, id, "", 0); }
  std::string denied(uint32_t refusal) { return std::string(catalogue.getText(12, 17, "", 0)) + " : " + ui(refusal); }
  static ObjectId unit(uint8_t slot, uint8_t number) {
    ObjectId id{};
    // Slot and unit number are the only parts that vary; the other fields are always passed as
    // 0xFF.
    kv_make_unit_id(slot, 0xFF, number, 0xFF, 0xFF, &id);
    return id;
  }
  // The library's return code is ignored, so when the read fails the result stays 0.
  static int32_t rebuildRate(uint8_t slot) {
    int32_t rate = 0;
    kv_get_rebuild_rate(kvtest::controllerId(slot), &rate);
    return rate;
  }

  // Members are built in declaration order, so dir exists before settings asks it for the file
  // path.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

// The older-series controller: cheap to collect, and the answers that need
// no library call do not depend on the family.
class OlderSettings : public ControllerSettings {
protected:
  OlderSettings() : ControllerSettings("older") {}
};

class NessaSettings : public ControllerSettings {
protected:
  NessaSettings() : ControllerSettings("nessa") {}
};

class VantorSettings : public ControllerSettings {
protected:
  VantorSettings() : ControllerSettings("vantor") {}
};

TEST_F(OlderSettings, TheRateOfTheOlderSeriesIsKeptInBGRate) {
  EXPECT_TRUE(says(serve("/page2_0.html?ChangeRebuildRate=2&c=0"), "Changed Background Task Rate to 2"));
  // The rate reaches the controller and also the stored string, whose first character follows it:
  // 2 gives "2333333333333333".
  EXPECT_EQ(rebuildRate(kvtest::kOlderSlot), 2);
  EXPECT_EQ(settings.getBGRate(), "2333333333333333");
  // A rate the library refuses shows its error and is not kept.
  const std::string refused = serve("/page2_0.html?ChangeRebuildRate=9&c=0");
  EXPECT_NE(refused.find("Invalid task rate"), std::string::npos) << refused;
  EXPECT_NE(refused.find(" : " + ui(21) + "<\\/font>"), std::string::npos);
  EXPECT_EQ(settings.getBGRate(), "2333333333333333");
  // An index beyond the list acts on the first controller.
  EXPECT_TRUE(says(serve("/page2_0.html?ChangeRebuildRate=4&c=9"), "Changed Background Task Rate to 4"));
  EXPECT_EQ(settings.getBGRate(), "4333333333333333");
}

TEST_F(OlderSettings, AUserIsRefusedEveryChangeWithTheActionsOwnText) {
  const struct {
    const char* url;
    uint32_t refusal;
  } cases[] = {
      {"/page2_0.html?ChangeRebuildRate=1", 19}, {"/page2_0.html?SetQueuing=0&Enable=1", 32},
      {"/page2_0.html?CarveSize=2048", 390},     {"/page2_0.html?ChangeSASLinkSpeed=1", 393},
      {"/page2_0.html?SetWriteCacheUnit=0&SetCacheEnable=1", 36},
  };
  // Captured before the loop so the end can show that no refused request moved the rate.
  const int32_t rate = rebuildRate(kvtest::kOlderSlot);
  for (const auto& c : cases) {
    // Level 1 is below the administrator. Each refused page must still carry the script that
    // reloads this page for the current controller.
    const std::string page = serve(c.url, 1);
    EXPECT_TRUE(says(page, denied(c.refusal))) << c.url;
    EXPECT_NE(page.find("var url = \"/page2_0.html?c=\" + encodeURIComponent(parent.cur_controller);"),
              std::string::npos);
  }
  EXPECT_EQ(rebuildRate(kvtest::kOlderSlot), rate);
}

TEST_F(OlderSettings, ValuesAnsweredWithoutALibraryCall) {
  // 1023 and 32769 sit one step outside 1024 and 32768, the sizes the Vantor test sees accepted,
  // so both bounds are checked.
  const std::string invalidCarve = ui(413);
  const struct {
    const char* url;
    std::string text;
  } cases[] = {
      {"/page2_0.html?PelLow=0&Value=7", "Unknown PelLow mode"},
      {"/page2_0.html?Fennix=0&Value=2", "Unknown Fennix policy"},
      {"/page2_0.html?CarveSize=1023", invalidCarve},
      {"/page2_0.html?CarveSize=32769", invalidCarve},
      {"/page2_0.html?ChangeSATALinkSpeed=3",
       "Failed to change SATA drive link speed in enclosure: Received invalid speed value."},
      {"/page2_0.html?ChangeSASLinkSpeed=-1",
       "Failed to change SAS drive link speed in enclosure: Received invalid speed value."},
      // One name for three units, a name of 21 characters, no unit numbers.
      {"/page2_0.html?UnitNames=x&UnitNums=0,1,2", ui(390)},
      {"/page2_0.html?UnitNames=abcdefghijklmnopqrstu&UnitNums=0", ui(390)},
      {"/page2_0.html?UnitNames=x", ui(390)},
      // A switch without its value changes nothing.
      {"/page2_0.html?SetQueuing=0", "Failed to set queuing on Unit 0"},
  };
  for (const auto& c : cases) EXPECT_TRUE(says(serve(c.url), c.text)) << c.url;
}

TEST_F(OlderSettings, AUnitNumberTheIdBuilderRefusesIsAFailureWithItsErrorAndTheValueIsShownAsText) {
  // The id builder refuses 40<b>. The page shows the catalogue text followed by the value escaped
  // twice: html_text turns < into &lt;, then the script string writes each & as \x26, giving
  // 40\x26lt;b\x26gt;.
  const std::string page = serve("/page2_0.html?SetECCUnit=40<b>&Enable=1");
  EXPECT_NE(page.find(" : " + ui(35) + "40\\x26lt;b\\x26gt;<\\/font>"), std::string::npos) << page;
}

TEST_F(OlderSettings, SetReadCacheUnitIsNoActionOfThisPage) {
  const std::string page = serve("/page2_0.html?SetReadCacheUnit=0&SetCacheEnable=1&c=0");
  // No redirect script means no action ran, and the handler falls through to the plain settings
  // page.
  EXPECT_EQ(page.find("function redirect_page()"), std::string::npos);
  EXPECT_NE(page.find("Unit Write Cache (Controller ID 0)"), std::string::npos) << page;
}

TEST_F(NessaSettings, OnlyTheFirstActionKeyOfTheTableIsCarriedOut) {
  int32_t verify = 0;
  const ObjectId nessa = kvtest::controllerId(kvtest::kNessaSlot);
  kv_get_verify_rate(nessa, &verify);
  // ChangeVerifyRate comes first in the address, yet the rebuild change is the one carried out and
  // the verify rate keeps its value. The order of the handler's table decides, not the order of
  // the query.
  EXPECT_TRUE(says(serve("/page2_0.html?ChangeVerifyRate=2&ChangeRebuildRate=4&c=0"),
                   "Changed Background Rebuild Rate to 4"));
  EXPECT_EQ(rebuildRate(kvtest::kNessaSlot), 4);
  int32_t after = 0;
  kv_get_verify_rate(nessa, &after);
  EXPECT_EQ(after, verify);
  // The Nessa family leaves the background rate string as settings started it, although its
  // rebuild rate is now 4.
  EXPECT_EQ(settings.getBGRate(), "3333333333333333");
}

TEST_F(NessaSettings, TheWriteCacheSwitchReachesTheUnit) {
  EXPECT_TRUE(says(serve("/page2_0.html?SetWriteCacheUnit=1&SetCacheEnable=0&c=0"), ui(37) + "1"));
  // Starts at 1, so reading 0 shows that the library call wrote the unit's cache state.
  uint8_t value = 1;
  kv_get_unit_write_cache(unit(kvtest::kNessaSlot, 1), &value);
  EXPECT_EQ(value, 0);
}

TEST_F(VantorSettings, PelLowReachesTheUnitAndAFennixFailureShowsTheLibrarysError) {
  const ObjectId mirror = unit(kvtest::kVantorSlot, 0);
  uint8_t value = 0;
  EXPECT_TRUE(says(serve("/page2_0.html?PelLow=0&Value=2&c=0"), "Set PelLow to performance mode"));
  kv_get_unit_pellow_mode(mirror, &value);
  EXPECT_EQ(value, 2);
  // The library refuses the recovery policy on this controller: its error
  // text comes first.
  const std::string fennix = serve("/page2_0.html?Fennix=0&Value=0&c=0");
  // The library's error text leads, followed by " : " and the page's own failure text.
  EXPECT_NE(fennix.find("Feature not supported : Failed to set Fennix on Unit 0<\\/font>"), std::string::npos)
      << fennix;
}

TEST_F(VantorSettings, CarveSizesAreSentInSectorsLessOne) {
  const struct {
    const char* gigabytes;
    uint64_t sectors;
  } sizes[] = {{"1024", 2147483647u}, {"32768", 68719476735u}};
  for (const auto& s : sizes) {
    EXPECT_TRUE(says(serve(std::string("/page2_0.html?CarveSize=") + s.gigabytes + "&c=0"), ui(414)));
    uint32_t words[2] = {};
    ASSERT_EQ(kv_get_lun_size(kvtest::controllerId(kvtest::kVantorSlot), words), 0);
    // The library returns the size as two 32-bit words, low word first; they are joined here into
    // one 64-bit number.
    EXPECT_EQ((uint64_t{words[1]} << 32) | words[0], s.sectors) << s.gigabytes;
  }
}

TEST_F(VantorSettings, AutoRebuildIsOnAs255) {
  EXPECT_TRUE(says(serve("/page2_0.html?AutoRebuild=1&c=0"), "Enabled auto rebuild policy"));
  uint8_t value = 0;
  kv_get_auto_rebuild_policy(kvtest::controllerId(kvtest::kVantorSlot), &value);
  // The switch value 1 from the address is stored as 255.
  EXPECT_EQ(value, 255);
}

TEST_F(NessaSettings, UnitNamesAreSplitAtCommasBeforeTheyAreDecoded) {
  auto name = [](uint8_t number) {
    char text[32] = {};
    kv_get_unit_name(unit(kvtest::kNessaSlot, number), text);
    return std::string(text);
  };
  // %2C is decoded only after the list is split at commas, so db%2Cdata stays one name with a
  // comma in it. Later, the plus in a+b becomes a space.
  EXPECT_TRUE(says(serve("/page2_0.html?UnitNames=db%2Cdata,logs&UnitNums=0,1&c=0"), ui(389)));
  EXPECT_EQ(name(0), "db,data");
  EXPECT_EQ(name(1), "logs");
  // With one unit number more than names the last unit gets an empty name.
  EXPECT_TRUE(says(serve("/page2_0.html?UnitNames=a+b,&UnitNums=0,1&c=0"), ui(389)));
  EXPECT_EQ(name(0), "a b");
  EXPECT_EQ(name(1), "");
}

TEST_F(VantorSettings, WithoutActionKeyThePageShowsTheUnitsOfTheController) {
  const std::string page = serve("/page2_0.html?c=0");
  // c=0 is the index in the list, while the heading shows the controller's own id, 3.
  EXPECT_NE(page.find("Unit Policies (Controller ID 3)"), std::string::npos) << page;
  EXPECT_NE(page.find("name=\"unitname1\" maxlength=\"20\" value=\"archive\""), std::string::npos);
}

class NoControllerSettings : public ControllerSettings {
protected:
  NoControllerSettings() : ControllerSettings("none") {}
};

TEST_F(NoControllerSettings, ThePageSaysNoControllersAndNoActionIsLookedAt) {
  // The action key is present, yet with no controllers the page holds no redirect script, so no
  // action was attempted.
  const std::string page = serve("/page2_0.html?ChangeRebuildRate=2&c=0");
  EXPECT_NE(page.find("<b><font color=\"#FF0000\">NO CONTROLLERS</font></b>"), std::string::npos) << page;
  EXPECT_EQ(page.find("function redirect_page()"), std::string::npos);
}

}  // namespace
