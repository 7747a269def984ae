// The firmware operations end to end over the simulator: the library's entry
// points against the simulated driver and firmware of the lab scenario.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "scenario_copy.h"
#include "sim_firmware.h"
#include "sim_kernel.h"

namespace {

constexpr int kNessaHost = 2;  // the lab's family-4 controller, architecture 5

::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

class FirmwareOverSimulator : public ::testing::Test {
protected:
  // copy_ is declared before kernel_, so the scenario copy and its optional edit exist before the
  // simulated kernel opens it. Injected faults and locks are therefore in place from the first
  // request.
  explicit FirmwareOverSimulator(const std::function<void(kvsim::Json&)>& edit = {})
      : copy_(KVSIM_LAB_SCENARIO, edit), kernel_(copy_.path(), 4242) {}

  void SetUp() override {
    // Library requests go to the simulated kernel, and its log is cleared, so each test counts
    // only its own requests to host 2.
    kv::LinuxOsLayer::reset(kernel_);
    kernel_.clearRequestLog();
    kv::ApiError::clear();
    kv_make_controller_id(kNessaHost, &id_);
  }
  void TearDown() override {
    for (const auto& p : files_) std::remove(p.c_str());
  }

  std::string imageFile(const kvsim::ImageOptions& o) { return write(kvsim::makeFirmwareImage(o)); }
  std::string write(const std::vector<uint8_t>& bytes) {
    // Naming each file by the number already written keeps every path unique in the copy's
    // directory; TearDown removes them through files_.
    std::string path = copy_.directory() + "/image" + std::to_string(files_.size()) + ".bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path;
  }
  static kvsim::ImageOptions nessaImage(uint32_t size = 20000) {
    kvsim::ImageOptions o;
    o.architecture = 5;
    o.size = size;
    o.version = "FW 4.08.00.016";
    return o;
  }
  // Reads the kernel's state afresh on each call and returns the firmware object of the controller
  // on host 2, or a null Json when no controller has that host.
  kvsim::Json firmware() const {
    const kvsim::Json state = kernel_.state();
    for (const auto& c : state["controllers"])
      if (c.value("host", -1) == kNessaHost) return c["firmware"];
    return {};
  }
  // An opcode of -1 matches every request with the given control code.
  std::vector<kvsim::LoggedRequest> requests(uint32_t control, int opcode = -1) const {
    std::vector<kvsim::LoggedRequest> out;
    for (const auto& r : kernel_.requestLog(kNessaHost))
      if (r.request == control && (opcode < 0 || r.opcode() == opcode)) out.push_back(r);
    return out;
  }
  std::vector<uint32_t> chunkLengths() const {
    std::vector<uint32_t> out;
    for (const auto& r : requests(0x108, 0x56)) out.push_back(r.dataLength);
    return out;
  }

  kvsim::ScenarioCopy copy_;
  kvsim::SimKernel kernel_;
  ObjectId id_{};
  std::vector<std::string> files_;
};

// The test runs a report, a download and then a simulated reboot. After the download the new
// version is only pending, and the controller runs it once rebootFirmware has moved it to running.
TEST_F(FirmwareOverSimulator, FlashedImageIsPendingUntilReboot) {
  const std::string path = imageFile(nessaImage());
  FirmwareCompatibility report{};
  ASSERT_EQ(0, kv_get_firmware_compatibility_from_file(id_, path.c_str(), 0, &report)) << lastError().text;
  EXPECT_EQ(1, report.apiCompatible);
  EXPECT_EQ(1, report.driverCompatibility);
  EXPECT_STREQ("3.26.00.016", report.driverVersion);
  EXPECT_STREQ("FW 4.06.00.004", report.currentFirmwareVersion);
  EXPECT_STREQ("FW 4.08.00.016", report.imageFirmwareVersion);

  kernel_.clearRequestLog();
  ASSERT_EQ(0, kv_download_firmware_file(id_, path.c_str())) << lastError().text;
  EXPECT_EQ((std::vector<uint32_t>{8192, 8192, 3616}), chunkLengths());
  ASSERT_EQ(1u, requests(0x106).size());
  // The lock value's low two bytes: 20000 bytes floor to 19 KiB, and 19 times 1000 is 19000.
  EXPECT_EQ(19000u, requests(0x106)[0].data[0] | (requests(0x106)[0].data[1] << 8));
  EXPECT_EQ(1u, requests(0x107).size());
  EXPECT_EQ("FW 4.06.00.004", firmware()["running"]);
  EXPECT_EQ("FW 4.08.00.016", firmware()["pending"]);

  // The reboot as kvsim would do it, on the shared state.
  kvsim::ScenarioStore store(copy_.path());
  // The update edits the shared scenario state the kernel reads, so both firmware() and the
  // version query see the reboot.
  store.update([](kvsim::Json& s) {
    for (auto& c : s["controllers"])
      if (c.value("host", -1) == kNessaHost) kvsim::rebootFirmware(c);
    return true;
  });
  EXPECT_EQ("FW 4.08.00.016", firmware()["running"]);
  char version[32] = {};
  ASSERT_EQ(0, kv_get_controller_firmware_version(id_, version));
  EXPECT_STREQ("FW 4.08.00.016", version);
}

// Each malformed image fails both file entry points with the same api code before any lock or
// chunk request, so nothing becomes pending.
TEST_F(FirmwareOverSimulator, ImagesTheControllerRefusesAreNeverSent) {
  struct Case {
    const char* name;
    kvsim::ImageOptions options;
    int32_t apiCode;
  };
  auto length = nessaImage();
  length.length = 19999;
  auto magic = nessaImage();
  magic.magic = 0xBADDECAE;
  auto arch = nessaImage();
  arch.architecture = 6;
  // A 40-byte file is shorter than the header, and gets the same 102 as a length mismatch.
  auto shortFile = nessaImage(40);
  const Case cases[] = {{"length", length, 102}, {"magic", magic, 103}, {"architecture", arch, 104},
                        {"short file", shortFile, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel_.clearRequestLog();
    const std::string path = imageFile(c.options);
    EXPECT_EQ(-1, kv_download_firmware_file(id_, path.c_str()));
    EXPECT_EQ(c.apiCode, lastError().apiCode);
    FirmwareCompatibility report{};
    EXPECT_EQ(-1, kv_get_firmware_compatibility_from_file(id_, path.c_str(), 0, &report));
    EXPECT_EQ(c.apiCode, lastError().apiCode);
    EXPECT_TRUE(requests(0x106).empty());
    EXPECT_TRUE(requests(0x108, 0x56).empty());
  }
  EXPECT_TRUE(firmware()["pending"].is_null());
}

// Flipping a bit at byte 10000, inside the second chunk, makes the checksum fail on both runs.
// That gives six chunks, two releases, controller code 564 and no pending image.
TEST_F(FirmwareOverSimulator, CorruptImageFailsItsChecksumTwice) {
  auto bytes = kvsim::makeFirmwareImage(nessaImage());
  bytes[10000] ^= 0x40;
  EXPECT_EQ(-1, kv_download_firmware_file(id_, write(bytes).c_str()));
  const ::ApiError e = lastError();
  EXPECT_EQ(564, e.controllerCode);
  EXPECT_EQ((std::vector<uint32_t>{8192, 8192, 3616, 8192, 8192, 3616}), chunkLengths());
  EXPECT_EQ(2u, requests(0x107).size());
  EXPECT_TRUE(firmware()["pending"].is_null());
}

class FirmwareFaults : public FirmwareOverSimulator {
protected:
  // Both fault lists are written into the scenario copy before the kernel starts. faults goes
  // under the host 2 controller's firmware object, and scenarioFaults replaces the scenario-wide
  // list.
  explicit FirmwareFaults(kvsim::Json faults, kvsim::Json scenarioFaults = kvsim::Json::array())
      : FirmwareOverSimulator([faults, scenarioFaults](kvsim::Json& s) {
          for (auto& c : s["controllers"])
            if (c.value("host", -1) == kNessaHost) c["firmware"]["faults"] = faults;
          s["faults"] = scenarioFaults;
        }) {}
};

class OneChecksumError : public FirmwareFaults {
protected:
  // With one checksum error, the first run fails, the restart succeeds and the image becomes
  // pending.
  OneChecksumError() : FirmwareFaults({{"checksumErrors", 1}}) {}
};
TEST_F(OneChecksumError, DownloadRestartsFromTheFirstChunkAndSucceeds) {
  EXPECT_EQ(0, kv_download_firmware_file(id_, imageFile(nessaImage()).c_str())) << lastError().text;
  EXPECT_EQ((std::vector<uint32_t>{8192, 8192, 3616, 8192, 8192, 3616}), chunkLengths());
  EXPECT_EQ("FW 4.08.00.016", firmware()["pending"]);
}

class TwoChecksumErrors : public FirmwareFaults {
protected:
  TwoChecksumErrors() : FirmwareFaults({{"checksumErrors", 2}}) {}
};
TEST_F(TwoChecksumErrors, SecondChecksumErrorFailsTheDownload) {
  EXPECT_EQ(-1, kv_download_firmware_file(id_, imageFile(nessaImage()).c_str()));
  EXPECT_EQ(564, lastError().controllerCode);
  EXPECT_EQ(6u, chunkLengths().size());
  EXPECT_TRUE(firmware()["pending"].is_null());
}

class LastChunkNotTaken : public FirmwareFaults {
protected:
  // Index 2 is the third and last chunk of a 20000-byte image, where 561 is not tolerated.
  LastChunkNotTaken() : FirmwareFaults({{"nextBufferOnChunk", 2}}) {}
};
TEST_F(LastChunkNotTaken, DownloadEndingInNextBufferExpectedFails) {
  EXPECT_EQ(-1, kv_download_firmware_file(id_, imageFile(nessaImage()).c_str()));
  EXPECT_EQ(561, lastError().controllerCode);
  EXPECT_EQ(3u, chunkLengths().size());
  EXPECT_TRUE(firmware()["pending"].is_null());
}

class LockedElsewhere : public FirmwareOverSimulator {
protected:
  // Process 1 holds the driver lock with an expiry of 2^60 ms, far beyond any test run, so every
  // lock attempt is refused.
  LockedElsewhere()
      : FirmwareOverSimulator([](kvsim::Json& s) {
          for (auto& c : s["controllers"])
            if (c.value("host", -1) == kNessaHost)
              c["driverLock"] = {{"pid", 1}, {"timeoutMs", 600000}, {"expiresAtMs", std::int64_t{1} << 60}};
        }) {}
};
TEST_F(LockedElsewhere, DownloadFailsAtItsLockStep) {
  EXPECT_EQ(-1, kv_download_firmware_file(id_, imageFile(nessaImage()).c_str()));
  EXPECT_EQ(0x1002, lastError().driverCode);
  EXPECT_EQ(10u, requests(0x106).size());
  EXPECT_TRUE(requests(0x108, 0x56).empty());
}

class DriverStatusOnChunk : public FirmwareFaults {
protected:
  // Injects driver status 0x100A once, on the first chunk request to the controller named nessa.
  DriverStatusOnChunk()
      : FirmwareFaults(kvsim::Json::object(),
                       kvsim::Json::array({{{"kind", "driverStatus"},
                                            {"controller", "nessa"},
                                            {"status", 0x100A},
                                            {"times", 1},
                                            {"match", {{"request", 0x108}, {"opcode", 0x56}}}}})) {}
};
// A driver status on a chunk ends the download after that one chunk with no retry, and the lock is
// still released.
TEST_F(DriverStatusOnChunk, DriverStatusStopsTheDownloadWithoutRetry) {
  EXPECT_EQ(-1, kv_download_firmware_file(id_, imageFile(nessaImage()).c_str()));
  EXPECT_EQ(0x100A, lastError().driverCode);
  EXPECT_EQ(1u, chunkLengths().size());
  EXPECT_EQ(1u, requests(0x107).size());
}

class ActivatedAtOnce : public FirmwareOverSimulator {
protected:
  ActivatedAtOnce()
      : FirmwareOverSimulator([](kvsim::Json& s) {
          for (auto& c : s["controllers"])
            if (c.value("host", -1) == kNessaHost) c["firmware"]["activateAtOnce"] = true;
        }) {}
};
TEST_F(ActivatedAtOnce, FlashedImageRunsWithoutReboot) {
  const std::string log = copy_.directory() + "/kv_mgmt.log";
  // The action log writes one line per action to a file inside the scenario copy.
  kv::ActionLog actions("CLI", log.c_str(), 1);
  const std::string path = imageFile(nessaImage());
  EXPECT_EQ(0, actions.downloadFirmware(id_, path.c_str()));
  EXPECT_EQ("FW 4.08.00.016", firmware()["running"]);
  std::ifstream in(log);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const std::string tail = "CLI [Download firmware(controller=2, filename=" + path + "): Success]";
  // Only the line's tail is compared; std::min keeps substr in range if the line is shorter than
  // the expected tail.
  EXPECT_EQ(tail, line.substr(line.size() - std::min(line.size(), tail.size())));
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace

namespace {

// Reads a little-endian 32-bit word. The top byte is cast to uint32_t before the shift by 24, so a
// byte of 0x80 or more does not overflow int.
uint32_t word(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The options set these header fields: length at 4, checksum at 8, architecture at 12, key2 and
// key3 at 20 and 22, the first key (shared with SRL A) at 24, SRL B at 26, magic at 28 and the
// version text at 48. Length and magic may contradict the image, yet the checksum must still match
// its bytes.
TEST(MakeImage, OptionsSetTheHeaderFieldsAndTheChecksumStaysRight) {
  std::string out;
  const auto o = kvsim::parseImageArguments({"--arch", "6", "--srl-b", "23", "--keys", "27,2,5", "--version",
                                             "FW 4.12.00.003", "--size", "9000", "--length", "8999", "--magic",
                                             "0xDEADBEEF", "-o", "/tmp/x.img"},
                                            out);
  EXPECT_EQ("/tmp/x.img", out);
  const auto image = kvsim::makeFirmwareImage(o);
  ASSERT_EQ(9000u, image.size());
  EXPECT_EQ(8999u, word(image, 4));
  EXPECT_EQ(6u, word(image, 12));
  EXPECT_EQ(2u, image[20]);
  EXPECT_EQ(5u, image[22]);
  EXPECT_EQ(27u, image[24]);
  EXPECT_EQ(23u, image[26]);
  EXPECT_EQ(0xDEADBEEFu, word(image, 28));
  EXPECT_EQ("FW 4.12.00.003", std::string(reinterpret_cast<const char*>(image.data() + 48)));
  EXPECT_EQ(kvsim::firmwareChecksum(image), word(image, 8));

  // With no options the image is 20000 bytes, with the matching length, the expected magic and
  // architecture 5.
  const auto plain = kvsim::makeFirmwareImage({});
  EXPECT_EQ(20000u, plain.size());
  EXPECT_EQ(20000u, word(plain, 4));
  EXPECT_EQ(0xBADDECAFu, word(plain, 28));
  EXPECT_EQ(5u, word(plain, 12)) << "the lab's family-4 controller takes the default image";
  // A size smaller than the header is still honoured: a 40-byte image is produced.
  EXPECT_EQ(40u, kvsim::makeFirmwareImage(kvsim::parseImageArguments({"--size", "40", "-o", "f"}, out)).size());
}

// Each list is malformed or contradictory: bad numbers, two keys instead of three, a missing -o,
// an unknown flag, an SRL B of 70000, a 17-character version, or SRL A 3 against a first key of 4.
// Each must throw invalid_argument.
TEST(MakeImage, ContradictoryOrMalformedOptionsAreRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--arch", "x", "-o", "f"},         {"--keys", "1,2", "-o", "f"}, {"--size", "-5", "-o", "f"},
      {"--magic", "zz", "-o", "f"},       {"--arch", "5"},              {"--bogus", "-o", "f"},
      {"--srl-b", "70000", "-o", "f"},    {"--version", "12345678901234567", "-o", "f"},
      {"--srl-a", "3", "--keys", "4,0,0", "-o", "f"},
  };
  for (const auto& args : bad) {
    std::string out;
    EXPECT_THROW(kvsim::makeFirmwareImage(kvsim::parseImageArguments(args, out)), std::invalid_argument)
        << args[0] << " " << args[1];
  }
}

}  // namespace
