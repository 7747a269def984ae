// The help texts: the update tool's usage, the overview, topic dispatch and
// the refusals of unknown topics.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "frontend/help.h"
#include "frontend/kv_exception.h"

namespace {

// Redirects std::cout into out for each test so the help text can be compared. take() returns what
// was written and empties it.
class HelpOutput : public ::testing::Test {
protected:
  // Keeps the previous buffer for TearDown. Without the restore, std::cout would go on writing
  // into the destroyed out.
  void SetUp() override { saved = std::cout.rdbuf(out.rdbuf()); }
  void TearDown() override { std::cout.rdbuf(saved); }
  std::string take() {
    std::string text = out.str();
    // Emptying the buffer limits each take() to output written since the last one.
    out.str("");
    return text;
  }
  // The help command with these words; the code of a refusal, else 0.
  int dispatch(const std::string& words, const std::string& context = "") {
    std::istringstream in(words);
    try {
      help.dispatch(in, context);
    } catch (KV_Exception& e) {
      const std::string m = e.getMessage();
      // Only the code-13 marker is recognised. Any other refusal returns -1, so a wrong code fails
      // the comparison.
      return m.find("(VAVUZARE:013)") != std::string::npos ? 13 : -1;
    }
    return 0;
  }

  Help help;
  std::ostringstream out;
  std::streambuf* saved = nullptr;
};

TEST_F(HelpOutput, TheUpdateUsageIsThreeLinesBetweenEmptyLines) {
  help.printUpdateUsage();
  const std::string text = take();
  EXPECT_EQ(text,
            "\n"
            "  kv_update fw=absolute_filename  [force]                    (Nessa series)\n"
            "  kv_update help or ?                                                  \n"
            "  kv_update version                                                    \n"
            "\n");
  // The help and version lines are padded to 71 characters.
  std::istringstream lines(text);
  std::string line;
  // The first read takes the empty line, the second the fw line, and the third the help line.
  std::getline(lines, line);
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line.size(), 71u);
  std::getline(lines, line);
  EXPECT_EQ(line.size(), 71u);
}

TEST_F(HelpOutput, TheOverviewHasTheFocusLineOnlyInTheFocusContext) {
  EXPECT_EQ(dispatch(""), 0);
  const std::string plain = take();
  // rfind at position 0 matches only a prefix: the title, the column heading with 67 dashes, then
  // the show row.
  EXPECT_EQ(plain.rfind("\n\nVorq/Kavex CLI (version 2.00.07.009)\n\n\nCommands  Description\n" +
                            std::string(67, '-') + "\nshow      ",
                        0),
            0u)
      << plain;
  EXPECT_EQ(plain.find("focus     "), std::string::npos);
  const std::string tail = "controller-qualifiers.\n\nType help <command> to get more details about a particular "
                           "command.\nFor more detail information see kv_cli's documentation. \n\n";
  // Guards the substr below, which would throw std::out_of_range on a text shorter than the tail.
  ASSERT_GE(plain.size(), tail.size());
  EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);
  // With context "focus" the overview gains the focus command row.
  EXPECT_EQ(dispatch("", "focus"), 0);
  EXPECT_NE(take().find("focus     Changes from one object to another.  For Interactive Mode Only!\n"),
            std::string::npos);
}

TEST_F(HelpOutput, ObjectTopicsTakeEveryRemainingWordAsASubTopic) {
  // Each word after the object is a sub-topic, so show and add are both answered in one call.
  EXPECT_EQ(dispatch("/cx show add"), 0);
  const std::string both = take();
  EXPECT_NE(both.find("  /cx show all          where all means Attributes and configurations.\n"), std::string::npos);
  EXPECT_NE(both.find("  /cx add rebuild=ddd:hh:duration                           (Nessa series)\n"),
            std::string::npos);
  EXPECT_EQ(dispatch("/cx/ux stop rebuild"), 0);
  // A known sub-topic with no lines for this object prints only a line end.
  EXPECT_EQ(take(), "\n");
  EXPECT_EQ(dispatch("/cx/ex/tempx"), 0);
  const std::string temp = take();
  EXPECT_EQ(temp, "\n  /cx/ex/tempx show\n  /cx/ex/tempx show identify\n\n");
  EXPECT_EQ(dispatch("/cx update"), 0);
  EXPECT_EQ(take(), "  /cx update fw=filename_with_path [force]                  (Nessa series)\n");
}

TEST_F(HelpOutput, UnknownTopicsAndSubTopicsAreCodeThirteen) {
  // An unknown topic, an unknown object, a topic without an entry and a surplus word after a
  // sub-topic all give 13.
  for (const char* words : {"/cx bogus", "/cx info", "bogus", "/zz", "/cx/bbu all extra"})
    EXPECT_EQ(dispatch(words), 13) << words;
  // Discards any partial output printed before the refusals.
  take();
}

TEST_F(HelpOutput, PlainTopicsFollowOneAnother) {
  EXPECT_EQ(dispatch("info sched"), 0);
  const std::string text = take();
  EXPECT_NE(text.find("  info c<c> diag\n"), std::string::npos);
  EXPECT_NE(text.find("  sched selftest c<c> enable|disable [s<s>]\n"), std::string::npos);
  EXPECT_EQ(dispatch("update"), 0);
  EXPECT_EQ(take(), "\n  update fw=filename_with_path [force]                  (Nessa series)\n\n");
}

TEST_F(HelpOutput, TheMaintHelpRefusesAnUnknownPieceWithoutACode) {
  // printMaint prints one entry directly. An unknown piece throws a message with no catalogue
  // code, unlike dispatch refusals.
  help.printMaint("createunit");
  EXPECT_EQ(take(),
            "  createunit c<c> r<RaidType> p<p:-p..> [k<stripe>] [noscan] [nocache] "
            "[g<3|4|5|6|7|8|9|10|11|12>] [autoverify] [ignoreECC]\n"
            "        RaidType = { raid0, raid1, raid5, raid10, raid50, single, spare } \n");
  try {
    help.printMaint("bogus");
    FAIL() << "no exception";
  } catch (KV_Exception& e) {
    EXPECT_EQ(e.getMessage(), "\nInvalid argument.");
  }
}

TEST_F(HelpOutput, ThePortPrintersIgnoreWordsTheyDoNotKnow) {
  // Unknown words print nothing and throw nothing.
  help.printPortShow("bogus");
  help.printPortSet("bogus");
  EXPECT_EQ(take(), "");
  help.printPortSet("pmstat");
  EXPECT_EQ(take(), "\n  /cx/px set pmstat=clear [type=<ra|lct>]    (Wirren and higher)\n");
}

TEST_F(HelpOutput, TheErrorTopicListsTheCatalogue) {
  EXPECT_EQ(dispatch("error"), 0);
  // The catalogue starts with entry 1 under the CLI prefix, the text that a thrown exception shows
  // under its own prefix.
  EXPECT_EQ(take().rfind("Error: (CLI:001) Only root/administrator can run this program.\n", 0), 0u);
}

}  // namespace
