// The Shell's text helpers: column fitting, numbers, unit names, capacity
// texts, version numbers and the yes/no question.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "frontend/shell.h"

namespace {

TEST(ShellColumns, ATextIsCutToOneCharacterLessThanTheWidthAndABlankOrPadded) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  // Text longer than the width is cut to width-1 characters plus a blank, so "Controller" at 6
  // gives "Contr ". Text that fits is padded to the width. A width of 0 or less gives one blank
  // unless the text is empty.
  const Case cases[] = {
      {"Controller", 6, "Contr "},   {"Controller", 10, "Controller"}, {"Controller", 12, "Controller  "},
      {"Controller", 0, " "},        {"Controller", -3, " "},          {"", 0, ""},
      {"", 3, "   "},                {"ab", 1, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell::formatColumn(c.text, c.width), c.expected) << c.text << " at " << c.width;
    // The C-string variant gives the same results, and a null pointer reads as empty text padded
    // to the width.
    EXPECT_EQ(Shell::formatColumnText(c.text.c_str(), c.width), c.expected);
  }
  EXPECT_EQ(Shell::formatColumnText(nullptr, 2), "  ");
}

TEST(ShellColumns, NumbersArePaddedOnTheRightAndNeverCut) {
  // Numbers are left-aligned and padded to the width; a wider number is printed whole.
  EXPECT_EQ(Shell::formatColumnInt(-5, 4), "-5  ");
  EXPECT_EQ(Shell::formatColumnInt(123456, 4), "123456");
  EXPECT_EQ(Shell::formatColumnUnsigned(4294967295u, 3), "4294967295");
  EXPECT_EQ(Shell::formatColumnUnsigned(7, 3), "7  ");
  EXPECT_EQ(Shell::formatColumnInt64(18446744073709551615ull, 5), "18446744073709551615");
  EXPECT_EQ(Shell::formatColumnInt64(12, 0), "12");
}

TEST(ShellNames, UnitTypeNamesByCode) {
  // Code 2 also reads RAID 1. Gaps and codes past 15 read UNKNOWN. out starts as "x" to show it is
  // overwritten.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "RAID 0"},   {1, "RAID 1"},       {2, "RAID 1"}, {3, "UNKNOWN"},      {5, "RAID 5"},
      {6, "RAID 10"},  {7, "RAID 6"},       {8, "RAID 50"}, {11, "Single Disk"}, {12, "CBOD"},
      {13, "SPARE"},   {14, "RAID SUBUNIT"}, {15, "JBOD"},  {16, "UNKNOWN"},     {0xFFFFFFFF, "UNKNOWN"},
  };
  for (const auto& [code, name] : cases) {
    char out[64] = "x";
    EXPECT_EQ(Shell::getUnitTypeName(code, out), 0);
    EXPECT_STREQ(out, name) << code;
  }
  // A null output buffer returns -1 instead of writing.
  EXPECT_EQ(Shell::getUnitTypeName(0, nullptr), -1);
}

TEST(ShellNames, UnitStatusNamesByTheLowByte) {
  // Only the low byte counts, so 0x1FF reads as 0xFF, OK. An unlisted byte such as 0xBF gives
  // UNKNOWN MODE.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x00, "INOPERABLE"}, {0xAF, "MIGRATING"}, {0xDF, "REBUILDING"}, {0xEF, "DEGRADED"},
      {0xF7, "INITIALIZING"}, {0xFB, "VERIFYING"}, {0xFF, "OK"}, {0x1FF, "OK"}, {0xBF, "UNKNOWN MODE"},
  };
  for (const auto& [status, name] : cases) {
    char out[32] = "x";
    EXPECT_EQ(Shell::getUnitStatusName(status, out), 0);
    EXPECT_STREQ(out, name) << status;
  }
  EXPECT_EQ(Shell::getUnitStatusName(0xFF, nullptr), -1);
}

TEST(ShellCapacity, SectorsAsMegaGigaOrTerabytesRoundedToHundredths) {
  // Sectors are 512 bytes: 2048 give 1.00 MB and 2097152 give 1.00 GB. 2097151 stays below the GB
  // step, and 2097151/2048 = 1023.9995 rounds to 1024.00 MB.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0.00 MB"},
      {2097152, "1.00 GB"},
      {3145728, "1.50 GB"},
      {1953525168, "931.51 GB"},
      {143374738, "68.37 GB"},
      {2097151, "1024.00 MB"},
      {2147483648ull, "1.00 TB"},
      {3907029168ull, "1.82 TB"},
      {2048, "1.00 MB"},
  };
  for (const auto& [sectors, text] : cases) {
    char out[32] = "x";
    EXPECT_EQ(Shell::formatCapacity(sectors, out), 0);
    EXPECT_STREQ(out, text) << sectors;
  }
  // A null output buffer returns -1.
  EXPECT_EQ(Shell::formatCapacity(1, nullptr), -1);
}

TEST(ShellCapacity, AHugeSizeStaysWithinTheBufferAndIsNotNegative) {
  char out[32] = {};
  // 2^54 sectors at 2^31 sectors per TB give 2^23 = 8388608.00 TB, which fits in 32 bytes.
  EXPECT_EQ(Shell::formatCapacity(uint64_t{1} << 54, out, sizeof out), 0);
  EXPECT_STREQ(out, "8388608.00 TB");
  char small[6] = {};
  // A 6-byte buffer keeps 5 characters and the terminator, cutting the unit.
  EXPECT_EQ(Shell::formatCapacity(2097152, small, sizeof small), 0);
  EXPECT_STREQ(small, "1.00 ");
}

TEST(ShellText, ReplaceCharWithBlankAndVersionToNumber) {
  std::string text = "a_b_c";
  Shell::replaceCharWithBlank(text, '_');
  EXPECT_EQ(text, "a b c");
  // The fields' digits are joined: 1, 01, 00 and 019 give 10100019. Empty and null both give 0.
  EXPECT_EQ(Shell::versionToNumber("1.01.00.019"), 10100019);
  EXPECT_EQ(Shell::versionToNumber("3.26.00.016"), 32600016);
  EXPECT_EQ(Shell::versionToNumber(""), 0);
  EXPECT_EQ(Shell::versionToNumber(nullptr), 0);
}

// The question reads standard input; each case gets its own input text.
class ShellQuestion : public ::testing::Test {
protected:
  // Only std::cin's buffer is saved here; ask() swaps in the answers for each question.
  void SetUp() override {
    savedIn = std::cin.rdbuf();
    savedOut = std::cout.rdbuf(output.rdbuf());
  }
  void TearDown() override {
    // The restore and clear are needed because an end-of-input or failed state left by a case
    // would make later reads of the real std::cin fail.
    std::cin.rdbuf(savedIn);
    std::cin.clear();
    std::cout.rdbuf(savedOut);
  }
  // Each call loads fresh answers, clears the end or failure state of the previous one and empties
  // the output, so only this question's prompts remain.
  bool ask(const std::string& answers) {
    input.str(answers);
    input.clear();
    std::cin.rdbuf(input.rdbuf());
    std::cin.clear();
    output.str("");
    return shell.promptYesNo("Careful.");
  }

  Shell shell;
  std::istringstream input;
  std::ostringstream output;
  std::streambuf* savedIn = nullptr;
  std::streambuf* savedOut = nullptr;
};

// The prompt as printed once; each unaccepted answer prints it again.
const std::string kAsk = "Careful.\nDo you want to continue ? Y|N [N]: ";

TEST_F(ShellQuestion, YesAnswersInAnyCaseAreYes) {
  // "Yes" without a line end is still accepted.
  for (const char* answer : {"y\n", "Y\n", "yes\n", "YES\n", "Yes"}) {
    EXPECT_TRUE(ask(answer)) << answer;
    EXPECT_EQ(output.str(), kAsk) << answer;
  }
}

TEST_F(ShellQuestion, NoEmptyAndEndOfInputAbort) {
  // An empty line and end of input count as no and print the abort line.
  for (const char* answer : {"n\n", "NO\n", "\n", ""}) {
    EXPECT_FALSE(ask(answer)) << answer;
    EXPECT_EQ(output.str(), kAsk + "The command is aborted.\n") << answer;
  }
}

TEST_F(ShellQuestion, AnyOtherAnswerAsksAgainAndABlankMakesItInvalid) {
  // "maybe" asks again, and " y" with a leading blank is invalid and asks again, so the third
  // answer decides.
  EXPECT_TRUE(ask("maybe\n y\ny\n"));
  EXPECT_EQ(output.str(), kAsk + kAsk + kAsk);
}

TEST_F(ShellQuestion, AnOverlongLineFailsTheStreamSoEveryLaterReadIsNo) {
  // The first 254 characters are no answer; the failed stream then reads
  // empty, which is no.
  EXPECT_FALSE(ask(std::string(300, 'y') + "\ny\n"));
  // The first prompt reads the overlong line, and the second meets the failed stream.
  EXPECT_EQ(output.str(), kAsk + kAsk + "The command is aborted.\n");
}

TEST_F(ShellQuestion, ConfirmAsksWithTheStreamsText) {
  // The fixture is fresh, so output is empty and holds only confirm's prompt, built from the
  // stream's text.
  input.str("y\n");
  std::cin.rdbuf(input.rdbuf());
  std::ostringstream warning;
  warning << "Careful" << '.';
  EXPECT_TRUE(shell.confirm(warning));
  EXPECT_EQ(output.str(), kAsk);
}

}  // namespace
