// The firmware upload over the simulated lab: an uploaded image is stored,
// checked against the controller and flashed by the administrator; bad or
// refused images never reach the controller and never stay on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "settings.h"
#include "sim_firmware.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

constexpr const char* kClient = "10.0.0.5";
constexpr uint8_t kFirmwareChunk = 0x56;

// "nessa" (family 4, architecture 5) alone.
void oneController(Json& scenario) {
  Json kept = Json::array();
  kept.push_back(kvtest::labController(scenario, "nessa"));
  scenario["controllers"] = kept;
}

ByteBuffer bytesOf(const std::vector<uint8_t>& image) {
  ByteBuffer b;
  b.append(image.data(), static_cast<int32_t>(image.size()));
  return b;
}

// Images for nessa by the check result they give against the lab's driver
// (SRL range 24-29, version keys 27,1,0).
std::vector<uint8_t> image(uint16_t srlA = 25, uint16_t srlB = 24, uint32_t architecture = 5,
                           uint32_t magic = 0xBADDECAFu) {
  kvsim::ImageOptions o;
  o.architecture = architecture;
  o.srlA = srlA;
  o.srlB = srlB;
  o.magic = magic;
  o.size = 20000;
  return kvsim::makeFirmwareImage(o);
}

class FirmwareUpload : public kvtest::NewerLab {
protected:
  FirmwareUpload() : NewerLab(oneController) {
    dir.write("zorim2.conf", "CommandLog 1\nRefresh 0\nimgPath " + dir.path() + "/img\n");
    std::filesystem::create_directory(dir.file("img"));
    settings.load();
    settings.setCommandLogDir(dir.path());
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  struct Answer {
    int result;
    std::string body;
  };

  Answer check(const char* url, const ByteBuffer& upload, const char* client = kClient) {
    HtmlPage page(&settings, &catalogue);
    const int result = controller->handleFwcheck(page, url, 2, client, upload);
    return {result, page.text().c_str()};
  }
  Answer update(const char* url, int32_t level, const char* client = kClient) {
    HtmlPage page(&settings, &catalogue);
    const int result = controller->handleFwupdate(page, url, level, client);
    return {result, page.text().c_str()};
  }
  Answer cancel(const char* url, const char* client = kClient) {
    HtmlPage page(&settings, &catalogue);
    const int result = controller->handleFwupdateCanceled(page, url, 1, client);
    return {result, page.text().c_str()};
  }

  std::string stored(const std::string& name) const { return dir.file("img/" + name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(stored(name)); }
  std::vector<std::string> storedFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("img"))) names.push_back(e.path().filename());
    return names;
  }
  int chunksSent(const std::string& name) const {
    int n = 0;
    for (const kvsim::LoggedRequest& r : requests(name))
      if (r.isNewer() && r.opcode() == kFirmwareChunk) ++n;
    return n;
  }
  // The message page that shows the text and returns to the settings page.
  static bool says(const Answer& a, const std::string& text) {
    return a.body.find(text) != std::string::npos && a.body.find("var url = \"/page2_0.html?c=\"") != std::string::npos;
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

TEST_F(FirmwareUpload, CheckedImageIsFlashedIntoTheControllerAndRemoved) {
  const std::vector<uint8_t> bytes = image();
  const Answer checked = check("/fwcheck.html?c=0", bytesOf(bytes));
  ASSERT_EQ(checked.result, 0);
  // The controller settings page answers, with the pop-up of result 3.
  EXPECT_NE(checked.body.find("fwcheckpopup"), std::string::npos);
  EXPECT_EQ(TempDir::readPath(stored("c0-10.0.0.5.tmp")), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(chunksSent("nessa"), 0);

  const Answer done = update("/fwupdate.html?c=0", 2);
  EXPECT_EQ(done.result, 0);
  EXPECT_TRUE(says(done, "Successfully updated firmware.")) << done.body;
  EXPECT_GT(chunksSent("nessa"), 0);
  const Json state = controllerState("nessa");
  EXPECT_EQ(state["firmware"]["pending"], "KXFW 4.12.00.001");
  EXPECT_TRUE(storedFiles().empty());
  EXPECT_NE(dir.read("kv_mgmt.log").find("Download firmware(controller=2, filename=" + stored("c0-10.0.0.5.tmp") + ")"),
            std::string::npos);
}

TEST_F(FirmwareUpload, BadImagesAreRefusedWithNothingSentOrKept) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"another architecture", image(25, 24, 6)},
      {"shorter than its header says", [] {
         std::vector<uint8_t> b = image();
         b.resize(b.size() - 100);
         return b;
       }()},
      {"shorter than a header", std::vector<uint8_t>(40, 0xAB)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Answer a = check("/fwcheck.html?c=0", bytesOf(k.bytes));
    EXPECT_EQ(a.result, 0);
    EXPECT_TRUE(says(a, " : Firmware update failed")) << a.body;
    EXPECT_TRUE(storedFiles().empty());
  }
  // The update that follows has no image to flash.
  const Answer a = update("/fwupdate.html?c=0", 2);
  EXPECT_TRUE(says(a, "Firmware update failed"));
  EXPECT_EQ(chunksSent("nessa"), 0);
  EXPECT_TRUE(controllerState("nessa")["firmware"]["pending"].is_null());
}

TEST_F(FirmwareUpload, ImageWithAnIncompatibleDriverIsNeverFlashed) {
  // SRL B above the driver's lowest: the driver is not compatible (result 4),
  // so the pop-up offers no update.
  ASSERT_EQ(check("/fwcheck.html?c=0", bytesOf(image(25, 25))).result, 0);
  ASSERT_TRUE(exists("c0-10.0.0.5.tmp"));
  // Loaded directly, the update URL still refuses to flash it.
  const Answer a = update("/fwupdate.html?c=0", 2);
  EXPECT_TRUE(says(a, "Failed firmware image compatibility check.[API:1 , DRV:0]. : Firmware update failed"))
      << a.body;
  EXPECT_TRUE(storedFiles().empty());
  EXPECT_EQ(chunksSent("nessa"), 0);
  EXPECT_TRUE(controllerState("nessa")["firmware"]["pending"].is_null());
}

TEST_F(FirmwareUpload, UserCannotFlashAndLosesTheStoredImage) {
  ASSERT_EQ(check("/fwcheck.html?c=0", bytesOf(image())).result, 0);
  ASSERT_TRUE(exists("c0-10.0.0.5.tmp"));
  const Answer a = update("/fwupdate.html?c=0", 1);
  EXPECT_TRUE(says(a, "Not logged in as Administrator : Firmware update failed")) << a.body;
  EXPECT_TRUE(storedFiles().empty());
  EXPECT_EQ(chunksSent("nessa"), 0);
  EXPECT_TRUE(controllerState("nessa")["firmware"]["pending"].is_null());
}

TEST_F(FirmwareUpload, ImagesAreNamedByCheckedIndexAndClientAddress) {
  // An index outside the list checks against the first controller.
  ASSERT_EQ(check("/fwcheck.html?c=7", bytesOf(image())).result, 0);
  EXPECT_TRUE(exists("c0-10.0.0.5.tmp"));
  ASSERT_EQ(controller->saveFirmwareImage(0, "192.168.1.20", bytesOf(image())), 1);
  EXPECT_TRUE(exists("c0-192.168.1.20.tmp"));
  // A cancel drops only its own client's image, found by the same index rule.
  EXPECT_TRUE(says(cancel("/fwupdate_canceled.html?c=7"), "Firmware upgrade operation is canceled."));
  EXPECT_FALSE(exists("c0-10.0.0.5.tmp"));
  EXPECT_TRUE(exists("c0-192.168.1.20.tmp"));
  // Removing an image that is not there leaves nothing behind.
  EXPECT_EQ(controller->removeFirmwareImage(1, kClient), 1);
  EXPECT_EQ(storedFiles(), std::vector<std::string>{"c0-192.168.1.20.tmp"});
}

TEST_F(FirmwareUpload, UploadsThatCannotBeStoredAreRefused) {
  ByteBuffer empty;
  EXPECT_TRUE(says(check("/fwcheck.html?c=0", empty), "Failed to upload firmware image file"));
  ByteBuffer huge;
  const std::vector<uint8_t> block(1 << 20, 0);
  for (int i = 0; i < 8; ++i) huge.append(block.data(), static_cast<int32_t>(block.size()));
  huge.append("x", 1);
  EXPECT_TRUE(says(check("/fwcheck.html?c=0", huge), "Failed to upload firmware image file"));
  // The client address is part of the name: anything but an address is refused.
  for (const char* client : {"../../etc/x", "", "1.2.3.4/.."})
    EXPECT_TRUE(says(check("/fwcheck.html?c=0", bytesOf(image()), client),
                     "Failed to store the firmware image at the server"))
        << client;
  EXPECT_TRUE(storedFiles().empty());
  char path[PageController::kFirmwarePathSize];
  EXPECT_EQ(controller->firmwareImagePath(0, "1.2.3.4/..", path), 1);
  EXPECT_STREQ(path, "");
}

TEST_F(FirmwareUpload, TooLongImageNameIsRefusedNotCut) {
  const std::string deep = dir.path() + "/" + std::string(90 - dir.path().size(), 'd');
  std::filesystem::create_directory(deep);
  dir.write("zorim2.conf", "CommandLog 0\nimgPath " + deep + "\n");
  settings.load();
  EXPECT_TRUE(says(check("/fwcheck.html?c=0", bytesOf(image())), "Failed to store the firmware image at the server"));
  EXPECT_TRUE(std::filesystem::is_empty(deep));
}

}  // namespace
