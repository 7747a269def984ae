/*
 * ApiError::set records the last error. Each flagged part (API, OS errno, driver, controller) adds
 * one "(0xSS:0xCCCC): message" line from its catalogue, and the flags of successive sets are ORed
 * together. The text is cut at 1023 characters and the controller text at its field.
 * kv_get_last_error copies the record, while kv_get_last_error_localized rebuilds the text, from a
 * translation file in a given directory when one exists, and writes it back into the record.
 * kv_get_error_source packs the source and code of the winning part into one value, which
 * kv_split_error_source unpacks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>

#include "core/api_error.h"
#include "kvapi/kvapi.h"

// Declared weak here: the daemon's build must not define them.
extern "C" int kv_unsupported_1(void) __attribute__((weak));
extern "C" int kv_unsupported_2(void) __attribute__((weak));
extern "C" int kv_unsupported_3(void) __attribute__((weak));

namespace {

using kv::ApiError;

::ApiError current() {
  ::ApiError e;
  // Copies the current record so a test can inspect its flags, codes and text.
  kv_get_last_error(&e);
  return e;
}

// The record is cleared before each test, because a set without a clear appends to the previous
// text.
class LastError : public ::testing::Test {
protected:
  void SetUp() override { ApiError::clear(); }
};

TEST_F(LastError, ApiCodeLineComesFromTheCatalogue) {
  // KV_ERR_API is flag 1. Code 7 gives "(0x0B:0x0007): Memory allocation failed": 13 characters of
  // prefix, 2 for ": " and 24 of message make the textLength of 39.
  ApiError::set(KV_ERR_API, 7, 0, 0, 0, nullptr, nullptr);
  ::ApiError e = current();
  EXPECT_EQ(1u, e.flags);
  EXPECT_EQ(7, e.apiCode);
  EXPECT_STREQ("(0x0B:0x0007): Memory allocation failed", e.text);
  EXPECT_EQ(39u, e.textLength);
}

// The expected strings give each part's source prefix: 0x0B API, 0x09 OS, 0x06 newer driver, 0x11
// older driver, 0x0E older controller and 0x03 newer controller. Bit 0x20000 or 0x10000 picks the
// catalogue generation.
TEST_F(LastError, LinesOfEachPartInOrderAndTheirFallbacks) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t api, os, driver, controller;
    const char* controllerText;
    const char* message;
    std::string expected;
  } cases[] = {
      {"api then errno", 3, 1, ENOENT, 0, 0, nullptr, nullptr,
       "(0x0B:0x0001): No controller\n(0x09:0x0002): " + std::string(std::strerror(ENOENT))},
      {"unknown api code", 1, 4, 0, 0, 0, nullptr, nullptr, "(0x0B:0x0004): API message not found"},
      {"newer driver status", 0x20004, 0, 0, 0x1002, 0, nullptr, nullptr, "(0x06:0x1002): Already locked"},
      {"older driver code", 0x10004, 0, 0, 5, 0, nullptr, nullptr,
       "(0x11:0x0005): Tolva driver message not found"},
      {"older controller code", 0x10008, 0, 0, 0, 0x02C6, nullptr, nullptr,
       "(0x0E:0x02C6): Firmware command queue full"},
      {"newer controller with message", 0x20008, 0, 0, 0, 0x0104, "first", "second", "second first"},
      {"newer controller unknown code", 0x20008, 0, 0, 0, 0x7777, "txt", nullptr,
       "(0x03:0x7777): nxxx controller message not found txt"},
  };
  // Each case clears first, since otherwise its lines would follow the previous case's.
  for (const Case& c : cases) {
    ApiError::clear();
    ApiError::set(c.flags, c.api, c.os, c.driver, c.controller, c.controllerText, c.message);
    ::ApiError e = current();
    EXPECT_EQ(c.flags, e.flags) << c.name;
    EXPECT_EQ(c.expected, e.text) << c.name;
    EXPECT_EQ(c.expected.size(), e.textLength) << c.name;
  }
}

// The OS line from the first set comes before the API line of the second, and the flags become 2 |
// 1 = 3. EACCES appears as code 0x000D.
TEST_F(LastError, SecondSetWithoutClearAddsALineAndOrsTheFlags) {
  ApiError::set(KV_ERR_OS, 0, EACCES, 0, 0, nullptr, nullptr);
  ApiError::set(KV_ERR_API, 1, 0, 0, 0, nullptr, nullptr);
  ::ApiError e = current();
  EXPECT_EQ(3u, e.flags);
  EXPECT_EQ("(0x09:0x000D): " + std::string(std::strerror(EACCES)) + "\n(0x0B:0x0001): No controller",
            std::string(e.text));
}

TEST_F(LastError, TextIsCutAt1023CharactersAndControllerTextAtItsField) {
  const std::string longText(300, 'x');
  // Each line is 601 characters, so two lines already pass the 1023-character cap; textLength
  // follows the cut text.
  for (int i = 0; i < 6; ++i) ApiError::set(0x20008, 0, 0, 0, 0x104, longText.c_str(), longText.c_str());
  ::ApiError e = current();
  EXPECT_EQ(1023u, e.textLength);
  EXPECT_EQ(1023u, std::strlen(e.text));
  // 300 characters of controller text keep 127.
  EXPECT_EQ(127u, std::strlen(e.controllerText));
}

TEST_F(LastError, RenderRebuildsTheNewerDriverLineWithTheControllerText) {
  ApiError::set(0x20004, 0, 0, 0x1002, 0, "held", nullptr);
  ::ApiError e;
  // There is no translation file at this directory, so the catalogue line is rebuilt with the
  // controller text "held" appended.
  kv_get_last_error_localized(&e, 1, "/nonexistent");
  EXPECT_STREQ("(0x06:0x1002): Already locked held", e.text);
  // The rebuilt text stays in the record.
  EXPECT_STREQ("(0x06:0x1002): Already locked held", current().text);
}

TEST_F(LastError, LocalizedRenderingUsesTheTranslationAndStaysInTheRecord) {
  char dir[] = "/tmp/kv_render_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  // With language 1 the lookup reads kv_msg_de in the given directory.
  const std::string file = std::string(dir) + "/kv_msg_de";
  {
    std::ofstream out(file);
    out << "#0x0B:1\n0x0001:\"Kein Controller\"\n";
  }
  ApiError::set(KV_ERR_API | KV_ERR_OS, 1, EIO, 0, 0, nullptr, nullptr);
  ::ApiError e;
  kv_get_last_error_localized(&e, 1, dir);
  // Only the API line has a translation; the OS line keeps strerror's text.
  const std::string expected = "(0x0B:0x0001): Kein Controller\n(0x09:0x0005): " + std::string(std::strerror(EIO));
  EXPECT_EQ(expected, e.text);
  EXPECT_EQ(expected, current().text);
  // The file is removed first, because rmdir only removes an empty directory.
  std::remove(file.c_str());
  rmdir(dir);
}

TEST_F(LastError, LanguageZeroReturnsExactlyTheLastError) {
  ApiError::set(0x20008, 0, 0, 0, 0x0104, "a", "b");
  ::ApiError plain, localized;
  kv_get_last_error(&plain);
  // Language 0 must give a byte-identical record, whatever the directory argument.
  kv_get_last_error_localized(&localized, 0, "");
  EXPECT_EQ(0, std::memcmp(&plain, &localized, sizeof plain));
}

TEST(ErrorSource, MostSignificantPartWins) {
  struct Case {
    uint32_t flags;
    uint32_t source, code;
  } cases[] = {
      {0x20004, 6, 0x1002}, {0x20008, 3, 0x104}, {0x10008, 14, 0x2C6}, {0x10004, 17, 5}, {3, 9, 13}, {1, 11, 7},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    ::ApiError r{};
    r.flags = c.flags;
    r.apiCode = 7;
    r.osErrno = 13;
    // The driver and controller codes follow the generation bit, so each case sees the code its
    // catalogue uses.
    r.driverCode = (c.flags & 0x10000) ? 5 : 0x1002;
    r.controllerCode = (c.flags & 0x10000) ? 0x2C6 : 0x104;
    uint64_t value = 0;
    // Flags 3 carries both API and OS parts and yields OS source 9 with errno 13. Flags 0 yields
    // source and code 0.
    kv_get_error_source(r, &value);
    uint32_t source = 99, code = 99;
    kv_split_error_source(value, &source, &code);
    EXPECT_EQ(c.source, source) << std::hex << c.flags;
    EXPECT_EQ(c.code, code) << std::hex << c.flags;
  }
}

TEST(LibraryInfo, VersionAndVendor) {
  EXPECT_STREQ("2.05.00.009", kv_get_api_version());
  EXPECT_STREQ("Kavex", kv_get_vendor_name());
}

TEST(LibraryInfo, TheDaemonBuildHasNoUnsupportedEntryPoints) {
  // An undefined weak symbol has a null address, so each check passes only when no definition is
  // linked in.
  EXPECT_EQ(nullptr, &kv_unsupported_1);
  EXPECT_EQ(nullptr, &kv_unsupported_2);
  EXPECT_EQ(nullptr, &kv_unsupported_3);
}

}  // namespace
