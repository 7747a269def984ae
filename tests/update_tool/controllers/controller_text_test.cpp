// The controller's display texts of unit types, unit and drive statuses,
// configuration flags, sizes and RAID keywords.
#include <gtest/gtest.h>

#include <string>

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

namespace {

// Checks the static lookups of Controller against fixed tables: unit type codes, unit status
// bytes, drive status bytes and configuration flag bytes map to display words, sector counts map
// to sized text, and RAID keywords map to type codes. Each table is walked in a loop whose
// streamed value names the failing entry, so one wrong mapping does not hide the others. Values
// outside each table, such as -1 or 32 for unit types, are expected to fall back to UNKNOWN.
TEST(ControllerTexts, UnitTypesAndStatuses) {
  // Both 1 and 2 read RAID-1, while 3 sits between known codes yet reads UNKNOWN, so the lookup
  // goes by individual value rather than by range.
  const std::pair<int, const char*> types[] = {{0, "RAID-0"},  {1, "RAID-1"},  {2, "RAID-1"},   {3, "UNKNOWN"},
                                               {5, "RAID-5"},  {6, "RAID-10"}, {7, "RAID-6"},   {8, "RAID-50"},
                                               {11, "SINGLE"}, {12, "DISK"},   {13, "SPARE"},   {14, "SUBUNIT"},
                                               {15, "JBOD"},   {64, "DEAD"},   {-1, "UNKNOWN"}, {32, "UNKNOWN"}};
  for (const auto& [code, text] : types) EXPECT_EQ(Controller::unitTypeText(code), text) << code;
  // 0x01 and 17 fall between the listed status bytes and still read UNKNOWN; only the exact bytes
  // listed here have names.
  const std::pair<uint8_t, const char*> statuses[] = {
      {0, "INOPERABLE"},    {17, "UNKNOWN"},       {0xAF, "MIGRATING"}, {0xBF, "RECOVERY"}, {0xDF, "REBUILDING"},
      {0xEF, "DEGRADED"},   {0xF7, "INITIALIZING"}, {0xFB, "VERIFYING"}, {0xFF, "OK"},      {0x01, "UNKNOWN"}};
  // The byte is widened to int so that a failure prints its number rather than a raw character.
  for (const auto& [code, text] : statuses) EXPECT_EQ(Controller::unitStatusText(code), text) << int(code);
}

TEST(ControllerTexts, DriveStatuses) {
  // 0x80 lies inside the span of named codes but has no word of its own.
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "NOT-PRESENT"},     {1, "OFFLINE-JBOD"},    {2, "DRIVE-REMOVED"}, {0xD9, "UNCONV-DCB"},
      {0xDB, "UNSUPP-DCB"},   {0xDD, "DCB-DATA-CHECK"}, {0xDF, "ORPHAN"},    {0xEC, "READ-FAILURE"},
      {0xEE, "READ-TIMEOUT"}, {0xF1, "DEVICE-ERROR"}, {0xF5, "SMART-FAILURE"}, {0xF9, "ECC-ERROR"},
      {0xFE, "NOT-SUPPORTED"}, {0xFF, "OK"},          {0x80, "UNKNOWN"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(Controller::driveStatusText(code), text) << int(code);
}

TEST(ControllerTexts, ConfigurationFlagsAreTestedInOrder) {
  // 0x7F contains the 0x04 bit yet reads UNKNOWN while 0x04 alone reads DIRVES_OK, and 0x82, 0x83
  // and 0x84 share 0x80 but read differently, so these cases pin whole byte values rather than
  // single bits.
  const std::pair<uint8_t, const char*> cases[] = {{0, "UNIT_NOT_PRESENT"}, {0x7F, "UNKNOWN"}, {0x83, "ONLINE"},
                                                   {0x82, "COMPLETE"},      {0x84, "ALIVE"},   {0x04, "DIRVES_OK"},
                                                   {0x08, "UNKNOWN"}};
  for (const auto& [flags, text] : cases) EXPECT_EQ(Controller::unitConfigStatusText(flags), text) << int(flags);
}

TEST(ControllerTexts, SizesRoundByOneThousandth) {
  // Counts are 512-byte sectors, as 2097152 of them make one GB and 2147483648 one TB; 2097151
  // stays in MB and prints 1024.00 because the unit changes only at the exact count. The cases
  // show a value moving up to the next hundredth only when it is within one thousandth of it:
  // 68.366 GB prints 68.36 and 1.005 GB prints 1.00, but 1.8194 TB prints 1.82.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0.00 MB"},           {2097152, "1.00 GB"},        {3145728, "1.50 GB"},
      {143374738, "68.36 GB"},  {1953525168, "931.51 GB"},   {2147483648ull, "1.00 TB"},
      {2097151, "1024.00 MB"},  {3907029168ull, "1.82 TB"},  {2097152 + 10486, "1.00 GB"},
  };
  for (const auto& [sectors, text] : cases) EXPECT_EQ(Controller::sizeText(sectors), text) << sectors;
}

TEST(ControllerTexts, RaidKeywordsLoseTheirFirstCharacter) {
  const std::pair<const char*, int> cases[] = {{"rraid0", 0},  {"rraid1", 2}, {"rraid10", 6}, {"rraid5", 5},
                                               {"rraid50", 8}, {"rjbod", 15}, {"rspare", 13}, {"rsingle", 11},
                                               {"rsingledisk", 11}, {"rraid6", 7}};
  for (const auto& [keyword, code] : cases) {
    // A copy is passed because raidTypeCode changes the string it is given.
    std::string word = keyword;
    EXPECT_EQ(Controller::raidTypeCode(word), code) << keyword;
    // The leading character is removed from the caller's string in place, which is why every
    // keyword carries an extra leading r.
    EXPECT_EQ(word, keyword + 1);
  }
  // Without the extra leading character the word becomes aid5, which matches no type and throws.
  std::string bad = "raid5";
  try {
    Controller::raidTypeCode(bad);
    FAIL() << "no exception";
  } catch (KV_Exception& e) {
    EXPECT_EQ(e.getMessage(), "\nError: (VAVUZARE:026) Invalid RAID type specified.");
  }
  // The first character is dropped even when the call throws.
  EXPECT_EQ(bad, "aid5");
}

}  // namespace
