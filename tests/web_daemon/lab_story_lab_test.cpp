// The lab tells one story: the daemon's pages, walked as a person walks
// them, say the same about each drive, slot, phy, unit, enclosure and
// battery as each other and as `kvsim show` on the same state, also after a
// drive is removed through the maintenance page and found again by a
// rescan, and after the clock has ended work that no request has looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "settings.h"
#include "sim_controller.h"
#include "sim_units.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

// Positions of the lab's controllers in the daemon's controller list ("c=").
constexpr int kVantor = 2;
constexpr int kYelva = 3;

// The rows of a page as text: each table row without its tags, entities
// made plain and blanks collapsed.
std::vector<std::string> rowsOf(const std::string& html) {
  std::vector<std::string> rows;
  static const std::regex tags("<[^>]*>"), blanks("\\s+");
  std::size_t at = 0;
  while ((at = html.find("<tr", at)) != std::string::npos) {
    const std::size_t end = html.find("</tr>", at);
    std::string row = html.substr(at, end == std::string::npos ? std::string::npos : end - at);
    row = std::regex_replace(row, tags, " ");
    for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&nbsp;", " "}, {"&#176;", "o"}}) {
      for (std::size_t e = row.find(entity); e != std::string::npos; e = row.find(entity))
        row.replace(e, entity.size(), plain);
    }
    row = std::regex_replace(row, blanks, " ");
    const std::size_t first = row.find_first_not_of(' '), last = row.find_last_not_of(' ');
    rows.push_back(first == std::string::npos ? "" : row.substr(first, last - first + 1));
    at = end == std::string::npos ? html.size() : end;
  }
  return rows;
}

bool hasRow(const std::vector<std::string>& rows, const std::string& row) {
  for (const std::string& r : rows)
    if (r == row) return true;
  return false;
}

// The first row that starts with the text, or "".
std::string rowStarting(const std::vector<std::string>& rows, const std::string& start) {
  for (const std::string& r : rows)
    if (r.rfind(start, 0) == 0) return r;
  return "";
}

// The lines of one controller in `kvsim show`: from its "host N: name"
// line to the next controller's.
std::vector<std::string> sectionOf(const std::vector<std::string>& lines, const std::string& host) {
  std::vector<std::string> section;
  bool in = false;
  for (const std::string& line : lines) {
    if (line.rfind("host ", 0) == 0 || line.rfind("nodes:", 0) == 0) in = line.rfind(host, 0) == 0;
    if (in) section.push_back(line);
  }
  return section;
}

class LabStory : public kvtest::NewerLab {
protected:
  LabStory() {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  std::string serve(int (PageController::*handler)(HtmlPage&, const char*), const std::string& url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    EXPECT_EQ((controller.get()->*handler)(page, url.c_str()), 0) << url;
    return page.text().c_str();
  }
  std::string serveAsAdministrator(int (PageController::*handler)(HtmlPage&, const char*, int32_t),
                                   const std::string& url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    EXPECT_EQ((controller.get()->*handler)(page, url.c_str(), 2), 0) << url;
    return page.text().c_str();
  }
  std::vector<std::string> drives(int c) { return rowsOf(serve(&PageController::handlePage1_2, url("/page1_2.html", c))); }
  std::vector<std::string> phys(int c) { return rowsOf(serve(&PageController::handlePage1_0_1, url("/page1_0_1.html", c))); }
  std::vector<std::string> enclosures(int c) {
    return rowsOf(serveAsAdministrator(&PageController::handlePage3_2, url("/page3_2.html", c)));
  }
  std::vector<std::string> enclosure(int c) {
    return rowsOf(serveAsAdministrator(&PageController::handlePage3_3, "/page3_3.html?e=0&slot=-1&c=" + std::to_string(c)));
  }
  std::vector<std::string> battery(int c) {
    return rowsOf(serveAsAdministrator(&PageController::handlePage3_1, url("/page3_1.html", c)));
  }
  std::vector<std::string> smart(int c, int port) {
    return rowsOf(serve(&PageController::handleSmart, "/smart.html?c=" + std::to_string(c) + "&p=" + std::to_string(port)));
  }
  static std::string url(const char* name, int c) { return std::string(name) + "?c=" + std::to_string(c); }

  // `kvsim show` on the state the pages were made from: its lines.
  std::vector<std::string> show() const {
    std::vector<std::string> lines;
    const std::string command = std::string(KVSIM_PROGRAM) + " show --scenario " + copy_.path() + " 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      std::string line = buffer;
      while (!line.empty() && (line.back() == '\n' || line.front() == ' ')) {
        if (line.back() == '\n') line.pop_back();
        if (!line.empty() && line.front() == ' ') line.erase(0, 1);
      }
      lines.push_back(line);
    }
    ::pclose(out);
    return lines;
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

TEST_F(LabStory, SafteSlotsHoldTheDrivesThatTheDrivePageAndKvsimShowPlaceInThem) {
  // The drive page places ports 0-7 in slots 0-7, the enclosure pages show
  // those slots holding drives on those ports, and so does the simulator.
  std::vector<std::string> d = drives(kVantor);
  for (int port = 0; port < 8; ++port)
    EXPECT_NE(rowStarting(d, std::to_string(port) + " SIM-DISK 1000GB").find("Enclosure 48 Slot " + std::to_string(port)),
              std::string::npos)
        << port;
  EXPECT_EQ(rowStarting(d, "8 SIM-DISK 1000GB"), "8 SIM-DISK 1000GB 931.51 GB SATA -- -- -- OK");
  // Units: unit 0 on ports 0-3, unit 1 on ports 4-7, as the simulator has them.
  EXPECT_NE(rowStarting(d, "2 SIM-DISK").find("Slot 2 0 OK"), std::string::npos);
  EXPECT_NE(rowStarting(d, "5 SIM-DISK").find("Slot 5 1 OK"), std::string::npos);
  std::vector<std::string> s = show();
  EXPECT_TRUE(hasRow(s, "unit 0: type 6, status 255, drives 0 1 2 3"));
  EXPECT_TRUE(hasRow(s, "unit 1: type 7, status 239, drives 4 5 6 7 255"));

  EXPECT_TRUE(hasRow(enclosures(kVantor), "0 OK 8 8 2 2"));  // 8 slots, 8 drives
  std::vector<std::string> e = enclosure(kVantor);
  for (int slot = 0; slot < 8; ++slot) EXPECT_TRUE(hasRow(e, std::to_string(slot) + " OK " + std::to_string(slot))) << slot;
  EXPECT_TRUE(hasRow(s, "enclosure 0 (SAF-TE), 8 slots, holding drives: 0=p0,1=p1,2=p2,3=p3,4=p4,5=p5,6=p6,7=p7"));

  // A drive removed through the maintenance page leaves its slot empty on
  // every page and in the simulator.
  const std::string removed =
      serveAsAdministrator(&PageController::handlePage2_2, "/page2_2.html?RemoveDrive=2&c=" + std::to_string(kVantor));
  ASSERT_NE(removed.find("Successfully removed drive from Port 2"), std::string::npos) << removed;
  EXPECT_TRUE(hasRow(enclosures(kVantor), "0 OK 8 7 2 2"));
  e = enclosure(kVantor);
  EXPECT_TRUE(hasRow(e, "2 NO DEVICE --"));
  EXPECT_TRUE(hasRow(e, "3 OK 3"));
  EXPECT_EQ(rowStarting(drives(kVantor), "2 "), "2 NOT PRESENT -- -- -- -- -- --");
  s = show();
  EXPECT_TRUE(hasRow(s, "enclosure 0 (SAF-TE), 8 slots, holding drives: 0=p0,1=p1,3=p3,4=p4,5=p5,6=p6,7=p7"));

  // A rescan finds it again, and the slot holds it again.
  ObjectIdList128 units{}, found{};
  ASSERT_EQ(kv_rescan_controller(kvtest::controllerId(kvtest::kVantorSlot), 0, &units, &found), 0);
  EXPECT_TRUE(hasRow(enclosure(kVantor), "2 OK 2"));
  EXPECT_NE(rowStarting(drives(kVantor), "2 SIM-DISK").find("Enclosure 48 Slot 2"), std::string::npos);
}

TEST_F(LabStory, PhysCarryTheDrivesThatTheDrivePagePutsOnThemEachWithItsOwnAddress) {
  const std::vector<std::string> p = phys(kYelva);
  const std::vector<std::string> s = sectionOf(show(), "host 4: yelva");
  std::set<std::string> addresses;
  for (int phy = 0; phy < 8; ++phy) {
    SCOPED_TRACE(phy);
    const std::string row = rowStarting(p, std::to_string(phy) + " 500605B0");
    ASSERT_FALSE(row.empty());
    const std::string address = row.substr(row.find(' ') + 1, 16);
    addresses.insert(address);
    const std::string state = rowStarting(s, "phy " + std::to_string(phy) + ":");
    EXPECT_EQ(state.find("phy " + std::to_string(phy) + ": address " + address), 0u) << state;
    if (phy < 4) {
      // A SATA drive on the port of the same number, at 3.0 Gbps; the drive
      // page links that drive to this phy.
      EXPECT_EQ(row, std::to_string(phy) + " " + address + " 3.0 Gbps Auto 1.5 Gbps 3.0 Gbps SATA VPort " +
                         std::to_string(phy));
      EXPECT_NE(state.find("SATA, port " + std::to_string(phy) + ", link 3.0 Gbps"), std::string::npos);
      EXPECT_EQ(rowStarting(drives(kYelva), std::to_string(phy) + " SIM-DISK 2000GB 1.82 TB SATA " + std::to_string(phy) + " --")
                    .empty(),
                false);
    } else if (phy == 4) {
      EXPECT_EQ(row, "4 " + address + " 3.0 Gbps Auto 1.5 Gbps 3.0 Gbps Enclosure --");
    } else {
      EXPECT_EQ(row, std::to_string(phy) + " " + address + " No Link Auto 1.5 Gbps 3.0 Gbps -- --");
      EXPECT_NE(state.find("none, link none"), std::string::npos);
    }
  }
  EXPECT_EQ(addresses.size(), 8u);
  // The drives behind phy 4 sit in the enclosure's slots 0-5.
  EXPECT_NE(rowStarting(drives(kYelva), "13 SIM-DISK").find("-- Enclosure 0 Slot 1 5"), std::string::npos);

  // A drive taken off phy 1 leaves it without device and link.
  ObjectId port1;
  ASSERT_EQ(kv_make_drive_id(kvtest::kYelvaSlot, 1, &port1), 0);
  ASSERT_EQ(kv_remove_drive(port1), 0);
  const std::string row = rowStarting(phys(kYelva), "1 500605B0");
  EXPECT_NE(row.find(" No Link "), std::string::npos) << row;
  EXPECT_EQ(row.substr(row.size() - 6), " -- --");
}

TEST_F(LabStory, SesEnclosureSlotsAndStatusAgreeWithItsElementsAndDrives) {
  const std::vector<std::string> summary = enclosures(kYelva);
  EXPECT_TRUE(hasRow(summary, "0 WARNING SIMENC SIM-SES-12 12 6 2 2 2"));  // 12 slots, 6 drives
  std::vector<std::string> e = enclosure(kYelva);
  EXPECT_TRUE(hasRow(e, "Status WARNING"));
  EXPECT_TRUE(hasRow(e, "1 UNKNOWN UNDER VOLTAGE NORMAL"));  // the non-critical supply
  for (int slot = 0; slot < 6; ++slot) EXPECT_TRUE(hasRow(e, std::to_string(slot) + " OK " + std::to_string(12 + slot)));
  for (int slot = 6; slot < 12; ++slot) EXPECT_TRUE(hasRow(e, std::to_string(slot) + " NO DEVICE --"));
  EXPECT_TRUE(hasRow(show(), "enclosure 0 (SES), status NONCRITICAL, 12 slots, holding drives: 0,1,2,3,4,5"));

  // The spare on port 17 leaves bay 5.
  ObjectId spare;
  ASSERT_EQ(kv_make_drive_id(kvtest::kYelvaSlot, 17, &spare), 0);
  ASSERT_EQ(kv_remove_drive(spare), 0);
  e = enclosure(kYelva);
  EXPECT_TRUE(hasRow(e, "5 NO DEVICE --"));
  EXPECT_TRUE(hasRow(enclosures(kYelva), "0 WARNING SIMENC SIM-SES-12 12 5 2 2 2"));
  EXPECT_TRUE(hasRow(show(), "enclosure 0 (SES), status NONCRITICAL, 12 slots, holding drives: 0,1,2,3,4"));
}

// kvsim show prints what the controllers would answer now: work that the
// clock has ended (a new mirror's initialisation, a battery test) shows as
// ended before any request reaches the controller, just as the next request
// settles it, and showing writes nothing.
TEST_F(LabStory, KvsimShowPrintsWorkTheClockHasEndedAsEndedBeforeAnyRequestSettlesIt) {
  const std::string created = serveAsAdministrator(
      &PageController::handlePage2_2,
      "/page2_2.html?CreateDrives=1,2&CreateType=RAID%201&UnitName=new&CreateStripe=9&CreateDperS=0&CacheOn=1"
      "&AutoVerify=1&IgnoreECC=0&Queuing=1&Pellow=&c=3&Fennix=0&AvailListSort=3");
  ASSERT_NE(created.find("Successfully created unit(s): 1 as RAID 1"), std::string::npos) << created;
  const ObjectId nessa = kvtest::controllerId(kvtest::kNessaSlot);
  ASSERT_EQ(kv_start_bbu_test(nessa), 0);
  // The lines that follow the clock: yelva's new unit and nessa's battery.
  auto clockLines = [this] {
    const std::vector<std::string> s = show();
    return std::vector<std::string>{rowStarting(sectionOf(s, "host 4: yelva"), "unit 1:"),
                                    rowStarting(sectionOf(s, "host 2: nessa"), "battery: ")};
  };
  std::vector<std::string> running = clockLines();
  EXPECT_EQ(running[0], "unit 1: type 2, status 247, drives 1 2");
  EXPECT_NE(running[1].find(", status 3,"), std::string::npos) << running[1];

  kernel_.advanceClock(std::max(kvsim::kInitializeMs, kvsim::kBatteryTestMs));
  auto fileText = [this] {
    std::ifstream in(copy_.path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string state = fileText();
  const std::vector<std::string> ended = clockLines();
  EXPECT_EQ(fileText(), state) << "kvsim show wrote the state";
  EXPECT_EQ(ended[0], "unit 1: type 2, status 255, drives 1 2");
  EXPECT_NE(ended[1].find(", status 0,"), std::string::npos) << ended[1];

  // A request to each controller settles the state itself, to what show printed.
  ObjectId mirror;
  ASSERT_EQ(kv_make_unit_id(kvtest::kYelvaSlot, 0xFF, 1, 0xFF, 0xFF, &mirror), 0);
  uint8_t status = 0;
  ASSERT_EQ(kv_get_unit_status(mirror, &status), 0);
  EXPECT_EQ(status, 255);
  int32_t battery = -1;
  ASSERT_EQ(kv_get_bbu_status(nessa, &battery), 0);
  EXPECT_EQ(battery, 0);
  EXPECT_NE(fileText(), state);
  EXPECT_EQ(clockLines(), ended);
}

TEST_F(LabStory, EachDriveAndBatteryReportsItsOwnValuesOnEveryPageAndInKvsimShow) {
  const std::vector<std::string> s = show();
  const std::vector<std::string> yelva = sectionOf(s, "host 4: yelva");
  std::set<std::string> wwns, temperatures;
  for (int port : {0, 1, 2, 3, 12, 17}) {
    SCOPED_TRACE(port);
    const std::vector<std::string> page = smart(kYelva, port);
    const std::string wwn = rowStarting(page, "WWN ").substr(4);
    const std::string hours = rowStarting(page, "Power On Hour ").substr(14);
    const std::string temperature = rowStarting(page, "Temperature ").substr(12);
    const std::string reallocated = rowStarting(page, "Reallocated Sectors ").substr(20);
    ASSERT_EQ(wwn.size(), 16u);
    wwns.insert(wwn);
    temperatures.insert(temperature);
    const std::string celsius = temperature.substr(0, temperature.find(' '));
    // kvsim show: "drive 0: serial SD8D0000, 32 C, 10701 hours, 0 reallocated, wwn ..., phy 0"
    const std::string line = rowStarting(yelva, "drive " + std::to_string(port) + ":");
    EXPECT_NE(line.find(", " + celsius + " C, " + hours + " hours, " + reallocated + " reallocated, wwn " + wwn),
              std::string::npos)
        << line;
    // The SMART bytes say the same: attribute 9 the hours, 194 the
    // temperature, 5 the reallocated sectors; and their checksum holds.
    std::vector<int> bytes;
    const std::string dump = serve(&PageController::handleSmart, "/smart.html?c=3&p=" + std::to_string(port));
    static const std::regex hex("([0-9A-F]{2}) ");
    const std::size_t from = dump.find("monospace;\">"), to = dump.find("</font>", from);
    ASSERT_NE(to, std::string::npos);
    const std::string cell = dump.substr(from, to - from);
    for (std::sregex_iterator it(cell.begin(), cell.end(), hex), end; it != end; ++it)
      bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
    ASSERT_EQ(bytes.size(), 512u);
    int sum = 0;
    for (int b : bytes) sum += b;
    EXPECT_EQ(sum % 256, 0);
    auto raw = [&](int id) {
      for (std::size_t at = 2; at < 362; at += 12)
        if (bytes[at] == id) return bytes[at + 5] | bytes[at + 6] << 8;
      return -1;
    };
    EXPECT_EQ(raw(9), std::stoi(hours));
    EXPECT_EQ(raw(194), std::stoi(celsius));
    EXPECT_EQ(raw(5), std::stoi(reallocated));
  }
  EXPECT_EQ(wwns.size(), 6u);
  EXPECT_GT(temperatures.size(), 1u);

  // Every controller's battery is its own, and kvsim show names the same one.
  std::set<std::string> serials;
  for (int c = 1; c <= 4; ++c) {
    const std::string serial = rowStarting(battery(c), "Serial # ").substr(9);
    serials.insert(serial);
    const std::string installed = rowStarting(battery(c), "Battery Installation Date ").substr(26);
    bool named = false;
    for (const std::string& line : s)
      named = named || (line.rfind("battery: serial " + serial + ",", 0) == 0 &&
                        line.find("installed " + installed + ",") != std::string::npos);
    EXPECT_TRUE(named) << serial << " " << installed;
  }
  EXPECT_EQ(serials.size(), 4u);
}

// The lab with one change, as the library's driver layer while it lives.
struct Machine : kvtest::NewerLab {
  explicit Machine(const std::function<void(Json&)>& edit) : NewerLab(edit) {}
  void TestBody() override {}
};

// The enclosure's own status follows the worst of its elements, in the
// texts of the pages.
TEST(LabStoryEnclosureStatus, FollowsItsWorstElement) {
  struct Case {
    const char* supply;
    const char* sensor;
    const char* page;
  } cases[] = {
      {"01000020", "01003D00", "OK"},       // everything OK
      {"03000420", "01003D00", "WARNING"},  // a non-critical supply
      {"01000020", "03003D04", "WARNING"},  // a non-critical sensor (over-temperature warning)
      {"02000060", "03003D04", "ERROR"},    // a critical supply wins over a non-critical sensor
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    Machine machine([&](Json& s) {
      for (Json& group : kvtest::labController(s, "yelva")["enclosures"][0]["subenclosures"][0]["elements"]) {
        if (group["type"] == 2) group["status"] = {"01000020", k.supply};
        if (group["type"] == 4) group["status"] = {k.sensor, "01004200"};
      }
    });
    TempDir dir;
    dir.write("zorim2.conf", "CommandLog 0\n");
    Settings settings{dir.file("zorim2.conf")};
    settings.load();
    kv::ApiMessages catalogue;
    PageController controller(&settings, &catalogue);
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    ASSERT_EQ(controller.handlePage3_2(page, "/page3_2.html?c=3", 2), 0);
    const std::vector<std::string> rows = rowsOf(page.text().c_str());
    EXPECT_TRUE(hasRow(rows, std::string("0 ") + k.page + " SIMENC SIM-SES-12 12 6 2 2 2")) << page.text().c_str();
  }
}

}  // namespace
