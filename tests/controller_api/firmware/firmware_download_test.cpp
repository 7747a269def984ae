/*
 * Exercises the library's firmware entry points against a scripted driver that records every
 * request and can be told to fail chosen chunks, the lock or the release. Each fixture setup
 * points the OS layer at that driver and clears its log and the last error, so request counts and
 * error fields reflect only the calls a test makes. The download tests cover chunking, the order
 * of lock and release, retry on checksum errors and early refusal of bad images. The compatibility
 * tests cover how the report record is filled. The file tests write temporary images with mkstemp
 * and remove them in TearDown.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "scripted_driver.h"

namespace {

using fwtest::le16;
using fwtest::le32;
using fwtest::makeImage;

::ApiError lastError() {
  ::ApiError e;
  // Copies the library's last recorded error so a test can read its flags and its api, controller,
  // driver and OS fields.
  kv_get_last_error(&e);
  return e;
}

class FirmwareDownload : public ::testing::Test {
protected:
  void SetUp() override {
    // The OS layer is routed to the scripted driver first, so the log and error cleared next, and
    // the id built for controller 0, belong to this test alone.
    kv::LinuxOsLayer::reset(driver);
    driver.log.clear();
    kv::ApiError::clear();
    kv_make_controller_id(0, &id);
  }
  int download(const std::vector<uint8_t>& image) {
    return kv_download_firmware(id, image.data(), static_cast<uint32_t>(image.size()));
  }
  // Collects the payload length of every chunk request (control code 0x108, opcode 0x56) in the
  // order the driver received them.
  std::vector<uint32_t> chunkSizes() const {
    std::vector<uint32_t> sizes;
    for (const auto& r : driver.requests(0x108, 0x56)) sizes.push_back(static_cast<uint32_t>(r.data.size()));
    return sizes;
  }

  fwtest::ScriptedDriver driver;
  ObjectId id{};
};

// The lock value is whole KiB times 1000. A 20000-byte image is 19.53 KiB, floored to 19, giving
// 19000; 16384 gives 16000; 100 bytes is under 1 KiB and gives 0. Chunks are 8192 bytes with the
// remainder last, so 20000 = 8192 + 8192 + 3616.
TEST_F(FirmwareDownload, ImageIsSentInChunksOf8192UnderALockOfKibTimesThousand) {
  struct Case {
    uint32_t size;
    std::vector<uint32_t> chunks;
    uint32_t lockValue;
  } cases[] = {
      {20000, {8192, 8192, 3616}, 19000},
      {16384, {8192, 8192}, 16000},
      {100, {100}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Clearing the log for each case keeps the previous case's requests out of the counts and out
    // of log[1].
    driver.log.clear();
    const auto image = makeImage(c.size);
    ASSERT_EQ(0, download(image));
    EXPECT_EQ(c.chunks, chunkSizes());
    const auto locks = driver.requests(0x106);
    ASSERT_EQ(1u, locks.size());
    EXPECT_EQ(c.lockValue, le32(locks[0].data.data()));
    EXPECT_EQ(1u, driver.requests(0x107).size());
    // The lock comes before the first chunk and the release after the last.
    EXPECT_EQ(0x106u, driver.log[1].controlCode);  // after the architecture read
    EXPECT_EQ(0x107u, driver.log.back().controlCode);
    // The chunks carry the image's bytes in order.
    std::vector<uint8_t> sent;
    // Concatenating the chunk payloads must rebuild the image byte for byte, which rules out
    // overlap, gaps or reordering.
    for (const auto& r : driver.requests(0x108, 0x56)) sent.insert(sent.end(), r.data.begin(), r.data.end());
    EXPECT_EQ(image, sent);
  }
}

// A 9000-byte image gives two chunks, of 8192 and 808 bytes. Each chunk packet must carry the same
// fixed bytes and be zero from offset 136 up to 1024.
TEST_F(FirmwareDownload, ChunkPacketAndLockBlockHaveTheirLiteralBytes) {
  ASSERT_EQ(0, download(makeImage(9000)));
  for (const auto& r : driver.requests(0x108, 0x56)) {
    EXPECT_EQ(0x80, r.packet[124]);
    EXPECT_EQ(0x56, r.packet[128]);
    EXPECT_EQ(4, r.packet[129]);  // two header words and a two-word scatter-gather entry
    EXPECT_EQ(0x08, r.packet[134]);
    EXPECT_EQ(0x00, r.packet[135]);
    for (std::size_t i = 136; i < 1024; ++i) {
      ASSERT_EQ(0, r.packet[i]) << i;
    }
  }
  const auto lock = driver.requests(0x106).at(0);
  // 9000 bytes floor to 8 KiB, so the 12-byte lock block starts with 8000 as a little-endian word
  // (0x40, 0x1F) and the rest stays zero.
  const std::vector<uint8_t> lockBlock = {0x40, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 8000
  EXPECT_EQ(lockBlock, lock.data);
  EXPECT_EQ(std::vector<uint8_t>(12, 0), driver.requests(0x107).at(0).data);
}

// Error 561 on chunk 0 of a three-chunk image is ignored and the remaining chunks are sent. The
// same error on the last chunk of a two-chunk image fails the download with that controller code,
// and the lock is still released.
TEST_F(FirmwareDownload, NextImageBufferExpectedIsToleratedBeforeTheLastChunkOnly) {
  driver.chunkErrors = {{0, 561}};
  EXPECT_EQ(0, download(makeImage(20000)));
  EXPECT_EQ(3, driver.chunkCount());

  // Clearing the log and the error resets the chunk count and the recorded failure before the
  // second download.
  driver.log.clear();
  driver.chunkErrors = {{1, 561}};  // the last chunk of this second download
  kv::ApiError::clear();
  EXPECT_EQ(-1, download(makeImage(16384)));
  EXPECT_EQ(2, driver.chunkCount());
  EXPECT_EQ(561, lastError().controllerCode);
  EXPECT_EQ(1u, driver.requests(0x107).size()) << "the lock is released";
}

// Error 564 on the last chunk (index 2) starts a second run under a fresh lock that resends all
// three chunks. That gives six chunks, two locks and two releases, and the first chunk of each run
// carries the same bytes.
TEST_F(FirmwareDownload, ChecksumErrorRestartsOnceFromTheFirstChunk) {
  driver.chunkErrors = {{2, 564}};
  const auto image = makeImage(20000);
  EXPECT_EQ(0, download(image));
  EXPECT_EQ((std::vector<uint32_t>{8192, 8192, 3616, 8192, 8192, 3616}), chunkSizes());
  const auto chunks = driver.requests(0x108, 0x56);
  EXPECT_EQ(chunks[0].data, chunks[3].data);
  EXPECT_EQ(2u, driver.requests(0x106).size());
  EXPECT_EQ(2u, driver.requests(0x107).size());
}

// Chunk index 4, the second chunk of the restarted run, fails too. The download stops there after
// five chunks and reports 564 with both flags set, without starting a third run.
TEST_F(FirmwareDownload, ASecondChecksumErrorFailsTheDownload) {
  driver.chunkErrors = {{2, 564}, {4, 564}};
  EXPECT_EQ(-1, download(makeImage(20000)));
  EXPECT_EQ(5, driver.chunkCount()) << "no third run";
  const ::ApiError e = lastError();
  EXPECT_EQ(static_cast<uint32_t>(KV_ERR_CONTROLLER | KV_ERR_NESSA), e.flags);
  EXPECT_EQ(564, e.controllerCode);
}

// A controller code such as 0x0101 on chunk 1 ends the download after two chunks with no retry.
// The release still goes out, but its outcome does not overwrite the recorded error.
TEST_F(FirmwareDownload, OtherControllerErrorStopsAtOnceWithoutRetry) {
  driver.chunkErrors = {{1, 0x0101}};
  EXPECT_EQ(-1, download(makeImage(20000)));
  EXPECT_EQ(2, driver.chunkCount());
  EXPECT_EQ(0x0101, lastError().controllerCode) << "the release does not replace the failure";
  EXPECT_EQ(1u, driver.requests(0x107).size());
}

// A refused release does not fail a download whose chunks all went through: the result is 0 and
// all three chunks were sent.
TEST_F(FirmwareDownload, ImageIsInEvenWhenTheReleaseIsRefused) {
  driver.unlockStatus = 0x1001;  // the lock ran out during a long download
  EXPECT_EQ(0, download(makeImage(20000)));
  EXPECT_EQ(3, driver.chunkCount());
}

// While the lock is refused with 0x1002, the lock request is sent ten times. The download then
// fails with that driver code before sending any chunk.
TEST_F(FirmwareDownload, LockHeldElsewhereFailsBeforeAnyChunk) {
  driver.lockStatus = 0x1002;
  EXPECT_EQ(-1, download(makeImage(20000)));
  EXPECT_EQ(0, driver.chunkCount());
  EXPECT_EQ(10u, driver.requests(0x106).size());
  EXPECT_EQ(0x1002, lastError().driverCode);
}

// Each bad image is refused with -1 and its api code before the lock request, so the driver sees
// no lock and no chunk.
TEST_F(FirmwareDownload, BadImagesAreRefusedBeforeAnyDownloadRequest) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t length;
    int32_t apiCode;
  };
  auto wrongMagic = makeImage(20000);
  // Byte 28 lies inside the magic word, so flipping its low bit is enough to get code 103.
  wrongMagic[28] ^= 1;
  std::vector<Case> cases = {
      {"length mismatch", makeImage(20000), 19999, 102},
      {"shorter than the header", makeImage(64), 63, 102},
      {"wrong magic", wrongMagic, 20000, 103},
      {"wrong architecture", makeImage(20000, 5), 20000, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.log.clear();
    kv::ApiError::clear();
    // A length of 19999 against a header saying 20000 gives 102, and so does a 63-byte image.
    // Architecture 5 against the expected 4 gives 104.
    EXPECT_EQ(-1, kv_download_firmware(id, c.image.data(), c.length));
    EXPECT_EQ(c.apiCode, lastError().apiCode);
    EXPECT_EQ(0u, driver.requests(0x106).size());
    EXPECT_EQ(0, driver.chunkCount());
  }
}

// ---- compatibility ----

class FirmwareCompatibilityReport : public FirmwareDownload {
protected:
  // Passes the whole vector's size, so the length matches the header unless a test edits the
  // image.
  int report(const std::vector<uint8_t>& image, FirmwareCompatibility& out) {
    return kv_get_firmware_compatibility(id, image.data(), static_cast<uint32_t>(image.size()), 0, &out);
  }
};

// Filling the record with 0xAA first exposes any byte the call leaves unwritten; bytes 211 to 226
// must come back zero.
TEST_F(FirmwareCompatibilityReport, RecordIsFilledFromImageControllerAndDriver) {
  FirmwareCompatibility out;
  std::memset(&out, 0xAA, sizeof out);
  driver.driverKeys[0] = 30;
  // The image has architecture 4, SRL A 30 and SRL B 24, and the driver's first key is 30.
  // Producing the report sends no chunk.
  ASSERT_EQ(0, report(makeImage(20000, 4, 30, 24), out));
  EXPECT_EQ(1, out.apiCompatible);
  EXPECT_STREQ("2.05.00.009", out.apiVersion);
  EXPECT_EQ(1, out.driverCompatibility);  // B = 24 is the driver's lowest
  EXPECT_STREQ("3.1.0.007", out.driverVersion);
  EXPECT_EQ(1, out.firmwareCompatible);
  EXPECT_STREQ("KXFW 4.06.00.04", out.currentFirmwareVersion);
  EXPECT_STREQ("KXFW 4.08.00.016", out.imageFirmwareVersion);
  const auto* raw = reinterpret_cast<const uint8_t*>(&out);
  for (std::size_t i = 211; i < 227; ++i) EXPECT_EQ(0, raw[i]) << i;
  EXPECT_EQ(0, driver.chunkCount());
}

// The api flag is 1 when B lies in the library's SRL range. The driver value starts as 1 only when
// B equals the driver's lowest SRL. It becomes 2 when the image keys (A, key2, key3) are newer
// than the driver's (driverKey1, 1, 0), comparing the first key first; an older image keeps the
// SRL value. For example, (31,0,0) against (30,1,0) is newer on the first key alone and gives 2.
TEST_F(FirmwareCompatibilityReport, SrlAndVersionRules) {
  // SRL value A doubles as the first key of the image's version.
  struct Case {
    uint16_t srlA, srlB, key2, key3, driverKey1;
    uint8_t api, drv;
  } cases[] = {
      {30, 24, 0, 0, 40, 1, 1},  // B in the library's range and equal to the driver's lowest
      {23, 30, 0, 0, 40, 0, 0},  // neither in range
      {30, 25, 0, 0, 40, 1, 0},  // B inside the driver's range but not its lowest: the rule gives 0
      {3, 24, 1, 2, 3, 1, 2},    // image (3,1,2) newer than driver (3,1,0)
      {3, 24, 0, 9, 3, 1, 0},    // image (3,0,9) older: the SRL rule's value stays, here 0 (A below lowest)
      {30, 24, 0, 9, 30, 1, 1},  // image (30,0,9) older than (30,1,0): the SRL rule's 1 stays
      {31, 24, 0, 0, 30, 1, 2},  // first key decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srlA << "," << c.srlB << "," << c.key2 << "," << c.key3);
    driver.driverKeys[0] = c.driverKey1;
    auto image = makeImage(1000, 4, c.srlA, c.srlB);
    // Offsets 20 and 22 hold the image's second and third version keys.
    fwtest::put16(image.data() + 20, c.key2);
    fwtest::put16(image.data() + 22, c.key3);
    FirmwareCompatibility out{};
    ASSERT_EQ(0, report(image, out));
    EXPECT_EQ(c.api, out.apiCompatible);
    EXPECT_EQ(c.drv, out.driverCompatibility);
  }
}

// A length mismatch is caught before any request and leaves the record exactly as it was. A wrong
// architecture zeroes the whole record before failing with 104. Clearing byte 31 spoils the magic
// and gives 103.
TEST_F(FirmwareCompatibilityReport, LengthMismatchLeavesRecordUntouchedArchitectureLeavesItZeroed) {
  FirmwareCompatibility out;
  std::memset(&out, 0xAA, sizeof out);
  auto image = makeImage(2000);
  EXPECT_EQ(-1, kv_get_firmware_compatibility(id, image.data(), 1999, 0, &out));
  EXPECT_EQ(102, lastError().apiCode);
  EXPECT_EQ(0xAA, out.apiCompatible);
  EXPECT_TRUE(driver.log.empty());

  EXPECT_EQ(-1, report(makeImage(2000, 9), out));
  EXPECT_EQ(104, lastError().apiCode);
  EXPECT_EQ(std::string(sizeof out, '\0'), std::string(reinterpret_cast<const char*>(&out), sizeof out));

  image[31] = 0;
  EXPECT_EQ(-1, report(image, out));
  EXPECT_EQ(103, lastError().apiCode);
}

// ---- file entry points ----

class FirmwareFiles : public FirmwareCompatibilityReport {
protected:
  // Removes every temporary image written by file(), whether or not the test passed.
  void TearDown() override {
    for (const auto& p : paths_) std::remove(p.c_str());
  }
  // mkstemp replaces the X's with a unique name and creates the file. For an empty vector nothing
  // is written, which leaves a zero-length file.
  std::string file(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/kv_fw_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (!bytes.empty()) {
      EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    }
    ::close(fd);
    paths_.push_back(name);
    return name;
  }
  std::vector<std::string> paths_;
};

TEST_F(FirmwareFiles, DownloadFromFileSendsTheFilesBytes) {
  const auto image = makeImage(20000);
  ASSERT_EQ(0, kv_download_firmware_file(id, file(image).c_str()));
  std::vector<uint8_t> sent;
  for (const auto& r : driver.requests(0x108, 0x56)) sent.insert(sent.end(), r.data.begin(), r.data.end());
  EXPECT_EQ(image, sent);
}

// A missing path and a directory fail with the OS flag and their errno (ENOENT, EISDIR) and no api
// code. Empty and 40-byte files fail with api code 102 and no errno. The download and
// compatibility entry points must record identical errors.
TEST_F(FirmwareFiles, UnreadableEmptyOrShortFilesFillTheRecord) {
  struct Case {
    const char* name;
    std::string path;
    uint32_t flags;
    int32_t apiCode, osErrno;
  };
  const std::vector<Case> cases = {
      {"missing", "/nonexistent/dir/image.bin", KV_ERR_OS, 0, ENOENT},
      {"directory", "/tmp", KV_ERR_OS, 0, EISDIR},
      {"empty", file({}), KV_ERR_API, 102, 0},
      {"shorter than the header", file(std::vector<uint8_t>(40, 1)), KV_ERR_API, 102, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv::ApiError::clear();
    EXPECT_EQ(-1, kv_download_firmware_file(id, c.path.c_str()));
    ::ApiError e = lastError();
    EXPECT_EQ(c.flags, e.flags);
    EXPECT_EQ(c.apiCode, e.apiCode);
    EXPECT_EQ(c.osErrno, e.osErrno);

    FirmwareCompatibility out{};
    kv::ApiError::clear();
    EXPECT_EQ(-1, kv_get_firmware_compatibility_from_file(id, c.path.c_str(), 0, &out));
    e = lastError();
    EXPECT_EQ(c.flags, e.flags);
    EXPECT_EQ(c.apiCode, e.apiCode);
    EXPECT_EQ(c.osErrno, e.osErrno);
  }
  EXPECT_EQ(0, driver.chunkCount());
}

// From a file, the checked length is the file's size: truncating to 4000 bytes while the header
// still says 5000 fails with 102.
TEST_F(FirmwareFiles, CompatibilityFromFileChecksTheFileSize) {
  auto image = makeImage(5000);
  FirmwareCompatibility out{};
  EXPECT_EQ(0, kv_get_firmware_compatibility_from_file(id, file(image).c_str(), 0, &out));
  EXPECT_EQ(1, out.apiCompatible);

  image.resize(4000);  // header still says 5000
  kv::ApiError::clear();
  EXPECT_EQ(-1, kv_get_firmware_compatibility_from_file(id, file(image).c_str(), 0, &out));
  EXPECT_EQ(102, lastError().apiCode);
}

// ---- diagnostic check ----

TEST_F(FirmwareCompatibilityReport, ImageCheckPrintsItsFindings) {
  auto image = makeImage(3000, 5, 0x1E, 0x17);
  image[28] = 0xAE;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, kv_check_firmware_image(id, image.data(), static_cast<uint32_t>(image.size())));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "cNessa: image_check: magic number is 0xBADDECAE, expected 0xBADDECAF\n"
      "cNessa: image_check: arch ID is 0x00000005, expected 0x00000004\n"
      "cNessa: image_check: New image SRL out of range of driver's SRL!\n"
      "    (0x00000017 < 0x00000018) OR (0x0000001D < 0x00000017)\n"
      "                              AND\n"
      "    (0x0000001E < 0x00000018) OR (0x0000001D < 0x0000001E)\n"
      "cNessa: image_check: New image SRL out of range of API's SRL!\n"
      "    (0x00000017 < 0x00000018) OR (0x0000001D < 0x00000017)\n"
      "                              AND\n"
      "    (0x0000001E < 0x00000018) OR (0x0000001D < 0x0000001E)\n",
      out);

  // Lowering the driver's lowest SRL to 20 puts the default image's SRL values, 24 and 25, inside
  // the driver range 20 to 29. The API range stays 24 to 29.
  driver.driverLowestSrl = 20;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, kv_check_firmware_image(id, makeImage(3000).data(), 3000));
  EXPECT_EQ(
      "cNessa: image_check: magic number is OK! (0xBADDECAF = 0xBADDECAF)\n"
      "cNessa: image_check: arch ID is OK! (0x00000004 = 0x00000004)\n"
      "cNessa: image_check: New image SRL is in range of driver's SRL!\n"
      "    (0x00000014 <= 0x00000018 <= 0x0000001D)\n"
      "                          OR\n"
      "    (0x00000014 <= 0x00000019 <= 0x0000001D)\n"
      "cNessa: image_check: New image SRL is in range of API's SRL!\n"
      "    (0x00000018 <= 0x00000018 <= 0x0000001D)\n"
      "                          OR\n"
      "    (0x00000018 <= 0x00000019 <= 0x0000001D)\n",
      testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, driver.chunkCount());
}

}  // namespace
