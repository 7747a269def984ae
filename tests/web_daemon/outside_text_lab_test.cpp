// Texts from outside the daemon over the simulated lab: names sent the way
// the page scripts encode them come back exactly on the page's own
// controller, and controller, drive and unit texts holding markup, quotes,
// script ends or line ends are served in every page as text only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "byte_buffer.h"
#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "probes.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

// The older-series controller (list index 0) and the family-4 controller
// (index 1) with one RAID 5 unit on drives 0-2 and drives 3-5 free.
void twoControllers(Json& scenario) {
  Json kept = Json::array();
  for (Json& c : scenario["controllers"]) {
    const std::string name = c.value("name", "");
    if (name == "nessa")
      c["units"] =
          Json::array({Json{{"number", 0}, {"type", 5}, {"stripe", 7}, {"drives", {0, 1, 2}}, {"name", "data"}}});
    if (name == "older" || name == "nessa") kept.push_back(c);
  }
  scenario["controllers"] = kept;
}

// The family-4 controller alone with a probe in every text: drive p
// holds probe p as its model, serial and firmware and forms spare unit p
// named by it; the controller's model, serial and firmware are probes too.
// Each text is cut to its field's size in the simulator.
void probedTexts(Json& scenario) {
  Json kept = Json::array();
  const auto& p = kvtest::probes();
  for (Json& c : scenario["controllers"]) {
    if (c.value("name", "") != "nessa") continue;
    kept.push_back(c);
  }
  scenario["controllers"] = kept;
  for (Json& c : scenario["controllers"]) {
    c["model"] = std::string(p[1].text).substr(0, 16);
    c["serial"] = p[2].text;
    c["firmware"]["running"] = std::string(p[3].text).substr(0, 16);
    c["units"] = Json::array();
    for (std::size_t i = 0; i < p.size() && i < c["drives"].size(); ++i) {
      c["drives"][i]["model"] = p[i].text;
      c["drives"][i]["serial"] = p[i].text;
      c["drives"][i]["firmware"] = std::string(p[i].text).substr(0, 8);
      c["units"].push_back(Json{{"number", i}, {"type", 13}, {"drives", {i}}, {"name", p[i].text}});
    }
  }
}

class OutsideTexts : public kvtest::NewerLab {
protected:
  explicit OutsideTexts(const std::function<void(Json&)>& lab = twoControllers) : NewerLab(lab) {
    dir.write("zorim2.conf", "CommandLog 0\nRefresh 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
    cookie = "ZRMUSER=" + controller->adminToken();
  }

  std::string serve(const std::string& url) {
    HtmlPage page(&settings, &catalogue);
    EXPECT_EQ(controller->dispatch(page, url.c_str(), "localhost", "127.0.0.1", cookie.c_str(), "", upload), 0) << url;
    return page.text().c_str();
  }
  // The name of unit number on the lab's controller of that name ("" when absent).
  std::string unitName(const char* name, int number) const {
    for (const Json& u : controllerState(name).value("units", Json::array()))
      if (u.value("number", -1) == number) return u.value("name", "");
    return {};
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
  std::string cookie;
  ByteBuffer upload;
};

constexpr const char* kAwkwardName = "db#1&x=2%";

// The maintenance page's create_unit sends every value through
// encodeURIComponent: the name arrives whole and the c= after it is kept.
TEST_F(OutsideTexts, ANameCreatedFromTheMaintenancePageArrivesExactlyOnThePagesController) {
  const std::string answer = serve("/page2_2.html?CreateDrives=3,4&CreateType=" + url_component("RAID 1") +
                                   "&UnitName=" + url_component(kAwkwardName) +
                                   "&CreateStripe=9&CreateDperS=0&CacheOn=1&AutoVerify=1&IgnoreECC=0&Queuing=1"
                                   "&Pellow=&c=1&Fennix=0&AvailListSort=1");
  EXPECT_NE(answer.find("Successfully created unit(s): 1 as RAID 1"), std::string::npos) << answer;
  EXPECT_EQ(unitName("nessa", 1), kAwkwardName);
  for (const Json& u : controllerState("older").value("units", Json::array()))
    EXPECT_NE(u.value("name", ""), kAwkwardName);
}

// changeunitnames encodes each name and joins them with commas; the handler
// splits before it decodes, so commas and plus signs inside names survive.
TEST_F(OutsideTexts, NamesSavedFromTheSettingsPageArriveExactlyOnThePagesController) {
  const std::string answer = serve("/page2_0.html?UnitNames=" + url_component(kAwkwardName) + "," +
                                   url_component("a+b,c") + "&UnitNums=0,1&c=1");
  EXPECT_EQ(unitName("nessa", 0), kAwkwardName) << answer;
  // Unit 1 does not exist: the name of unit 0 stays written, the answer says the save failed.
  EXPECT_NE(answer.find(script_string(html_text("Failed to save unit name(s)"))), std::string::npos) << answer;

  serve("/page2_0.html?UnitNames=" + url_component("a+b,c") + "&UnitNums=0&c=1");
  EXPECT_EQ(unitName("nessa", 0), "a+b,c");
}

// No page shows a probe as markup or script, wherever it stands; each is
// still shown, as text.
class ProbedTexts : public OutsideTexts {
protected:
  ProbedTexts() : OutsideTexts(probedTexts) {}
};

TEST_F(ProbedTexts, NoPageServesATextUnescaped) {
  for (const char* url : {"/menu.html", "/page0.html?c=0", "/page1_1.html?c=0&u=-2", "/page1_1.html?c=0&u=0",
                          "/page1_2.html?c=0", "/page2_0.html?c=0", "/page2_2.html?c=0&AvailListSort=1"}) {
    const std::string page = serve(url);
    for (const kvtest::Probe& probe : kvtest::probes()) EXPECT_EQ(kvtest::unescaped(page, probe), "") << url;
    if (std::string(url) == "/page2_0.html?c=0") {
      for (const kvtest::Probe& probe : kvtest::probes())
        EXPECT_NE(page.find("value=\"" + html_text(probe.text) + "\""), std::string::npos) << probe.text;
    }
    if (std::string(url) == "/page2_2.html?c=0&AvailListSort=1") {
      for (const kvtest::Probe& probe : kvtest::probes())
        EXPECT_NE(page.find("\"" + script_string(html_text(probe.text)) + "\""), std::string::npos) << probe.text;
    }
  }
}

}  // namespace
