// The maintenance page and its scripts over built snapshot records: what the
// scripts offer and ask by controller family, battery and RAID-6 capability,
// the remove-drive links of a degraded unit, and the layout by family.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "pages/scripts/js_generator.h"
#include "pages/string_builder.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

class MaintenanceScripts : public ::testing::Test {
protected:
  MaintenanceScripts() {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
  }
  static ControllerSnapshot controller(int32_t family, uint8_t raid6 = 0) {
    ControllerSnapshot c;
    c.number = 2;
    c.family = family;
    c.raid6Supported = raid6;
    return c;
  }
  template <typename Emit>
  std::string script(Emit emit) {
    StringBuilder out;
    emit(js, out);
    return out.c_str();
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  JsGenerator js{&settings, &catalogue};
};

TEST_F(MaintenanceScripts, CreationTypesFollowFamilyAndRaid6Capability) {
  const struct {
    int32_t family;
    uint8_t raid6;
    const char* single;
    bool raid50;
  } cases[] = {{3, 0, "JBOD", false}, {4, 0, "Single Disk", true}, {8, 1, "Single Disk", true}};
  for (const auto& c : cases) {
    const ControllerSnapshot s = controller(c.family, c.raid6);
    const std::string text = script([&](JsGenerator& g, StringBuilder& out) { g.update_raidtype(out, &s); });
    EXPECT_TRUE(has(text, std::string("new Option(\"") + c.single + "\"")) << c.family;
    EXPECT_EQ(has(text, "\"RAID 50\""), c.raid50) << c.family;
    EXPECT_EQ(has(text, "\"RAID 6\""), c.raid6 != 0) << c.family;
    // 7, 11, 13 ... drives never make a RAID 50.
    if (c.raid50) {
      EXPECT_TRUE(has(text, "n >= 6 && n != 7 && n != 11 && n != 13")) << text;
    }
  }
  const ControllerSnapshot without = controller(8, 0);
  const ControllerSnapshot with = controller(8, 1);
  EXPECT_FALSE(has(script([&](JsGenerator& g, StringBuilder& out) { g.update_modraidtype(out, &without); }),
                   "add(\"RAID 6\""));
  EXPECT_TRUE(has(script([&](JsGenerator& g, StringBuilder& out) { g.update_modraidtype(out, &with); }),
                  "add(\"RAID 6\""));
}

TEST_F(MaintenanceScripts, StripeSizesOfTheOlderSeriesAndTheNewerFamily) {
  const ControllerSnapshot older = controller(3), newer = controller(8);
  const std::string o = script([&](JsGenerator& g, StringBuilder& out) { g.update_stripe_options(out, &older); });
  EXPECT_TRUE(has(o, "sizes = [\"64k\", \"128k\", \"256k\", \"512k\", \"1024k\"];\n    codes = [7, 8, 9, 10, 11];"));
  EXPECT_FALSE(has(o, "16k"));
  const std::string n = script([&](JsGenerator& g, StringBuilder& out) { g.update_stripe_options(out, &newer); });
  EXPECT_TRUE(has(n, "sizes = [\"16k\", \"64k\", \"256k\"];\n    codes = [5, 7, 9];\n    preselect = 1;"));
  EXPECT_FALSE(has(n, "1024k"));
}

// The questions create_unit asks before it sends, by family and battery.
TEST_F(MaintenanceScripts, CreateUnitAsksByFamilyAndBattery) {
  const char* noBattery = "You do not have a battery backup unit installed";
  const char* notReady = "BBU is not ready.";
  const char* performance = "set to Performance";
  const char* tooMany = "exceeds the limit for a unit.";
  struct Case {
    int32_t family;
    int present;
    int ready;
    std::vector<const char*> asked;
    std::vector<const char*> notAsked;
  };
  const Case cases[] = {
      {3, 0, 0, {}, {noBattery, notReady, performance, tooMany}},
      {4, 0, 0, {noBattery}, {notReady, performance, tooMany}},
      {4, 1, 0, {notReady}, {noBattery, performance, tooMany}},
      {6, 1, 8, {performance}, {noBattery, notReady, tooMany}},
      {8, 1, 0, {notReady, performance, tooMany}, {noBattery}},
  };
  for (const Case& c : cases) {
    ControllerSnapshot s = controller(c.family);
    s.bbu = std::make_unique<BbuSnapshot>();
    s.bbu->present = c.present;
    s.bbu->ready = c.ready;
    const std::string text = script([&](JsGenerator& g, StringBuilder& out) { g.create_unit(out, &s); });
    for (const char* t : c.asked) EXPECT_TRUE(has(text, t)) << c.family << " " << t;
    for (const char* t : c.notAsked) EXPECT_FALSE(has(text, t)) << c.family << " " << t;
  }
  // With Pellow on families above 4 the not-ready question gives way to the performance one.
  ControllerSnapshot vantor = controller(6);
  vantor.bbu = std::make_unique<BbuSnapshot>();
  vantor.bbu->present = 1;
  EXPECT_TRUE(has(script([&](JsGenerator& g, StringBuilder& out) { g.create_unit(out, &vantor); }),
                  "if (cache == 1 && type != \"Spare Disk\" && pellow != 2) {"));
}

class MaintenancePage : public MaintenanceScripts {
protected:
  // A controller of the family with one RAID 5 unit over ports 0-2 whose
  // port 1 is degraded, and a free drive on port 3.
  static ControllerSnapshot degradedRaid5(int32_t family) {
    ControllerSnapshot c = controller(family);
    c.unitList.count = 1;
    kv_make_unit_id(2, 0xFF, 0, 0xFF, 0xFF, &c.unitList.ids[0]);
    c.units = std::make_unique<UnitSnapshot[]>(1);
    UnitSnapshot& u = c.units[0];
    u.number = 0;
    u.type = 5;
    u.status = 239;
    u.hasDegraded = 1;
    u.subunitList.count = 3;
    u.subunits = std::make_unique<UnitSnapshot[]>(3);
    c.unitDriveLists = std::make_unique<ObjectIdList128[]>(1);
    c.unitDriveLists[0] = emptyObjectIdList128();
    c.portList.count = 4;
    c.drives = std::make_unique<DriveSnapshot[]>(4);
    for (uint8_t p = 0; p < 4; ++p) {
      kv_make_drive_id(2, p, &c.portList.ids[p]);
      DriveSnapshot& d = c.drives[p];
      d.port = p;
      d.status = 255;
      std::snprintf(d.model, sizeof d.model, "DISK%u", p);
      if (p < 3) {
        u.subunits[p].status = p == 1 ? 239 : 255;
        kv_make_unit_id(2, 0xFF, 0, p, 0xFF, &d.unitId);
        kv_make_drive_id(2, p, &c.unitDriveLists[0].ids[p]);
        c.unitDriveLists[0].count++;
      }
    }
    return c;
  }
  std::string page(ControllerSnapshot c) {
    ObjectIdList16 list{};
    list.count = 1;
    kv_make_controller_id(2, &list.ids[0]);
    HtmlPage p(&settings, &catalogue);
    p.setLevel(2);
    EXPECT_EQ(p.buildPage2_2(0, 4, &list, &c), 0);
    return p.text().c_str();
  }
};

TEST_F(MaintenancePage, DegradedRaid5OffersRemovalOnlyOfItsDegradedDrive) {
  const std::string text = page(degradedRaid5(4));
  EXPECT_FALSE(has(text, "javascript:remove_drive(0)"));
  EXPECT_TRUE(has(text, "javascript:remove_drive(1)"));
  EXPECT_FALSE(has(text, "javascript:remove_drive(2)"));
  EXPECT_TRUE(has(text, "<span id=\"unumdrives0\">3 drives</span>"));
  EXPECT_TRUE(has(text, "<span id=\"utype0\">RAID 5</span>"));
  EXPECT_TRUE(has(text, "availTableCells.sort(sorttablecolumn4);update_available_drives()"));
  EXPECT_TRUE(has(text, "var numavaildrives = 1;"));
  EXPECT_TRUE(has(text, "availdrivelist[0] = 3;"));
}

TEST_F(MaintenancePage, LayoutByFamily) {
  const std::string older = page(degradedRaid5(3));
  EXPECT_FALSE(has(older, "show_modifypopup(1)"));
  EXPECT_FALSE(has(older, "name=\"unitname\""));
  EXPECT_FALSE(has(older, "id=\"modifypopup\""));
  EXPECT_TRUE(has(older, "<input type=\"checkbox\" name=\"ignoreECC\">Overwrite ECC"));
  EXPECT_TRUE(has(older, "<table border=\"0\" width=\"550\">"));
  EXPECT_FALSE(has(older, "AvailDriveListSlot0"));

  const std::string newer = page(degradedRaid5(8));
  EXPECT_TRUE(has(newer, "show_modifypopup(1)"));
  EXPECT_TRUE(has(newer, "<input type=\"hidden\" name=\"ignoreECC\">"));
  EXPECT_TRUE(has(newer, "<table border=\"0\" width=\"785\">\n<tr><td colspan=\"8\""));
  EXPECT_TRUE(has(newer, "<b>VPort 1</b>"));
  EXPECT_TRUE(has(newer, "AvailDriveListSlot0"));
  EXPECT_TRUE(has(newer, "var maxdrivesperactiveunit = 32;"));
}

}  // namespace
