// How kv_update turns its arguments into one command line: '=' joined to
// its neighbours, blanks collapsed, words lower-cased except a firmware
// path and a name value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/help.h"
#include "frontend/shell.h"

namespace {

TEST(NormalizeLine, EqualsSignsJoinTheirNeighboursAndTheLineIsTrimmed) {
  // Each pair is input then expected line. Blanks around '=' are dropped, runs of blanks or tabs
  // become one blank, and the ends are trimmed. A lone '=' at either end is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t \t", ""},
      {"fw = /tmp/a", "fw=/tmp/a"},
      {"fw=/tmp/a", "fw=/tmp/a"},
      {"fw= /tmp/a force ", "fw=/tmp/a force"},
      {"x=y=z", "x=y =z"},
      {"  version  ", "version"},
      {"a\tb", "a b"},
      {"fw=", "fw="},
      {"=x", "=x"},
  };
  for (const auto& [in, out] : cases) {
    std::string line = in;
    // normalizeLine changes the string in place and returns nothing used here.
    Shell::normalizeLine(line);
    EXPECT_EQ(line, out) << '"' << in << '"';
  }
}

TEST(LowerCaseWord, AFirmwareWordKeepsItsPathsCase) {
  // Only a word whose key is fw keeps the case after '='. "fX=/A" has key fx, so all of it is
  // lowered.
  const std::pair<std::string, std::string> cases[] = {
      {"FW=/Tmp/Image.BIN", "fw=/Tmp/Image.BIN"},
      {"Fw", "fw"},
      {"FORCE", "force"},
      {"-V", "-v"},
      {"F", "f"},
      {"", ""},
      {"fX=/A", "fx=/a"},
  };
  for (const auto& [in, out] : cases) {
    std::string word = in;
    Shell::lowerCaseWord(word);
    EXPECT_EQ(word, out) << in;
  }
  char text[] = "FW=/Abc";
  Shell::lowerCaseCString(text);
  EXPECT_STREQ(text, "fw=/Abc");
  // A null pointer is accepted; the test only requires that the call returns.
  Shell::lowerCaseCString(nullptr);
}

TEST(PrepareArguments, TheToolsArgumentsBecomeOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Separate "NAME", "=", "MyUnit" are joined before lowering, and unitname= becomes name=. A name
  // value keeps its case like a firmware path, while other values such as RAID5 are lowered.
  const Case cases[] = {
      {{"fw", "=", "/Tmp/Img.bin", "FORCE"}, "fw=/Tmp/Img.bin force"},
      {{"FW=/Tmp/Img.bin"}, "fw=/Tmp/Img.bin"},
      {{"fw=/a", "force", "extra"}, "fw=/a force extra"},
      {{"HELP"}, "help"},
      {{"-V"}, "-v"},
      {{"   "}, ""},
      {{"Name=Data1"}, "name=Data1"},
      {{"unitname=X"}, "name=X"},
      {{"add", "type=RAID5", "NAME", "=", "MyUnit"}, "add type=raid5 name=MyUnit"},
      {{"update", "fw=/a"}, "update fw=/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shell::prepareArguments(c.args), c.line) << c.line;
}

TEST(ShellSession, HostNameFocusAndPaths) {
  Shell shell;
  // The brief name is the full name cut at its first dot, so it has no dot and is a prefix of the
  // full name.
  const std::string full = shell.getHostName(false);
  const std::string brief = shell.getHostName(true);
  EXPECT_FALSE(full.empty());
  EXPECT_EQ(brief.find('.'), std::string::npos);
  EXPECT_EQ(full.rfind(brief, 0), 0u);
  // The focus and the prompt are built from the brief name after "//".
  EXPECT_EQ(shell.getFocus(), "//" + brief);
  EXPECT_EQ(shell.getPrompt(), "//" + brief + "> ");
  EXPECT_EQ(Shell::getLogFilePath(), "/var/log/kv_mgmt.log");
  EXPECT_EQ(Shell::getOsName().rfind("Linux ", 0), 0u);
  EXPECT_FALSE(shell.getErrorMode());
  EXPECT_NE(shell.getHelp(), nullptr);
}

// Values compare without regard to case, so "Old" and "oFf" count as old and off. "older" is not
// "old" and leaves the new style.
TEST(ShellSession, TheEnvironmentChoosesStylesAndLoggingWithoutRegardToCase) {
  ::setenv("KV_CLI_STYLE", "old", 1);
  ::setenv("KV_CLI_INPUT_STYLE", "Old", 1);
  ::setenv("KV_CLI_LOG", "oFf", 1);
  {
    // The Shell reads the variables when built, so each block's Shell sees the settings made just
    // before it.
    Shell shell;
    EXPECT_FALSE(shell.isNewOutputStyle());
    EXPECT_FALSE(shell.isNewInputStyle());
    EXPECT_FALSE(shell.isLoggingOn());
    EXPECT_FALSE(shell.getHelp()->isNewStyle());
  }
  ::setenv("KV_CLI_STYLE", "older", 1);
  ::unsetenv("KV_CLI_INPUT_STYLE");
  ::setenv("KV_CLI_LOG", "on", 1);
  {
    Shell shell;
    EXPECT_TRUE(shell.isNewOutputStyle());
    EXPECT_TRUE(shell.isNewInputStyle());
    EXPECT_TRUE(shell.isLoggingOn());
  }
  ::unsetenv("KV_CLI_STYLE");
  ::unsetenv("KV_CLI_LOG");
}

}  // namespace
