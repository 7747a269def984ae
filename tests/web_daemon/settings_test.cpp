// The configuration file: reading lines, keys and values, the canonical
// rewrite, and the mail password stored encrypted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "settings.h"
#include "temp_dir.h"

namespace {

struct LineCase {
  const char* name;
  const char* file;
  int32_t port;
  int32_t refresh;
  int32_t sleepMinutes;
  const char* login;
};

class SettingsLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLines, ReadsKeysAndValuesAsTheFileGivesThem) {
  const LineCase& c = GetParam();
  TempDir dir;
  dir.write("zorim2.conf", c.file);
  Settings settings(dir.file("zorim2.conf"));
  ASSERT_EQ(settings.load(), 0);
  EXPECT_EQ(settings.getPort(), c.port);
  EXPECT_EQ(settings.getRefresh(), c.refresh);
  EXPECT_EQ(settings.getEnclMonitorSleepMinutes(), c.sleepMinutes);
  EXPECT_EQ(settings.getEmailServerLogin(), c.login);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsLines,
    ::testing::Values(LineCase{"PortWithBlanks", "Port    8443   \n", 8443, 5, 2, ""},
                      LineCase{"LeadingWhiteSpace", "\t  Port 9000\n", 9000, 5, 2, ""},
                      LineCase{"LowerCaseKeyIgnored", "port 8443\n", 888, 5, 2, ""},
                      LineCase{"NonNumericKeepsValue", "Refresh 7\nRefresh soon\n", 888, 7, 2, ""},
                      LineCase{"LastOfTwiceWins", "Port 1\nPort 2\n", 2, 5, 2, ""},
                      LineCase{"LeadingNumberTaken", "Port 443x\n", 443, 5, 2, ""},
                      LineCase{"SleepBelowTwo", "EnclMonitorSleepMinutes 1\n", 888, 5, 2, ""},
                      LineCase{"SleepAboveThirty", "EnclMonitorSleepMinutes 45\n", 888, 5, 2, ""},
                      LineCase{"SleepThirtyKept", "EnclMonitorSleepMinutes 30\n", 888, 5, 30, ""},
                      LineCase{"LoginAloneIsEmpty", "EmailServerLogin alice\nEmailServerLogin\n", 888, 5, 2, ""},
                      LineCase{"ValueWithInnerBlanks", "EmailServerLogin a b  \n", 888, 5, 2, "a b"},
                      LineCase{"NoLineEndAtTheEnd", "Port 77", 77, 5, 2, ""}),
    [](const auto& info) { return info.param.name; });

TEST(Settings, MissingFileKeepsTheDefaultsAndReportsOne) {
  TempDir dir;
  Settings settings(dir.file("absent.conf"));
  EXPECT_EQ(settings.load(), 1);
  EXPECT_EQ(settings.getPort(), 888);
  EXPECT_EQ(settings.getEmailSender(), "[none]");
  EXPECT_EQ(settings.getUserPasswordHash(), "qpR4mZt9Xc1Lw");
  EXPECT_EQ(settings.getBGRate(), "3333333333333333");
  EXPECT_EQ(settings.getCommandLog(), 1);
  EXPECT_EQ(settings.getKeyPassPhrase(), "Pendu");
}

TEST(Settings, WritesEveryKeyInItsOrderOwnerReadableOnly) {
  TempDir dir;
  dir.write("zorim2.conf", "# a comment\nUnknownKey 3\nEmailServerPort 587\nPort 8443\n\n");
  Settings settings(dir.file("zorim2.conf"));
  settings.load();
  ASSERT_EQ(settings.save(), 0);
  EXPECT_EQ(dir.read("zorim2.conf"),
            "Port 8443\nEmailEnable 0\nEmailSender [none]\nEmailServer [none]\nEmailServerLogin \n"
            "EmailServerPasswd \nEmailServerPort 587\nEmailRecipient [none]\nEmailSeverity 3\n"
            "ROpwd qpR4mZt9Xc1Lw\nADMINpwd qpR4mZt9Xc1Lw\nRemoteAccess 0\nLanguage 0\nLogger 0\nRefresh 5\n"
            "BGRate 3333333333333333\nMsgPath /etc/zorim2/msg\nimgPath /etc/zorim2\nHelp /usr/local/doc/zorim2\n"
            "OEM 0\nAutoLogout 0\nCommandLog 1\nEnclosureMonitor 1\nEnclMonitorSleepMinutes 2\nKeyPassPhrase Pendu\n");
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("zorim2.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second object reads back what the first wrote.
  Settings again(dir.file("zorim2.conf"));
  ASSERT_EQ(again.load(), 0);
  EXPECT_EQ(again.getEmailServerPort(), 587);
  EXPECT_EQ(again.getPort(), 8443);
}

TEST(Settings, SetterRewritesTheFileAndAnUnwritableFileKeepsTheValueInMemory) {
  TempDir dir;
  Settings settings(dir.file("zorim2.conf"));
  EXPECT_EQ(settings.setRefresh(9), 0);
  EXPECT_NE(dir.read("zorim2.conf").find("\nRefresh 9\n"), std::string::npos);

  Settings nowhere(dir.file("missing-dir/zorim2.conf"));
  EXPECT_EQ(nowhere.setPort(1234), 1);
  EXPECT_EQ(nowhere.getPort(), 1234);
}

std::string storedPasswordLine(const std::string& file) {
  const std::size_t at = file.find("\nEmailServerPasswd ");
  const std::size_t start = at + std::string("\nEmailServerPasswd ").size();
  return file.substr(start, file.find('\n', start) - start);
}

TEST(Settings, MailPasswordIsStoredEncryptedAndLoadsBack) {
  TempDir dir;
  const std::string password(83, 'p');
  Settings settings(dir.file("zorim2.conf"));
  settings.setEmailServerLogin("mailer@example.net");
  settings.setEmailServerPasswd(password.c_str());
  const std::string first = storedPasswordLine(dir.read("zorim2.conf"));
  EXPECT_EQ(first.size(), 120u);
  EXPECT_EQ(first.find(password), std::string::npos);
  settings.save();
  const std::string second = storedPasswordLine(dir.read("zorim2.conf"));
  EXPECT_NE(first, second) << "the random lead bytes differ from save to save";

  Settings reader(dir.file("zorim2.conf"));
  ASSERT_EQ(reader.load(), 0);
  EXPECT_EQ(reader.getEmailServerPasswd(), password);
}

TEST(Settings, PasswordWithoutLoginIsHeldButNotStored) {
  TempDir dir;
  Settings settings(dir.file("zorim2.conf"));
  settings.setEmailServerPasswd("secret");
  EXPECT_EQ(settings.getEmailServerPasswd(), "secret");
  EXPECT_EQ(storedPasswordLine(dir.read("zorim2.conf")), "");
}

TEST(Settings, StoredTextThatDoesNotDecryptStaysAsThePassword) {
  TempDir dir;
  dir.write("zorim2.conf", "EmailServerLogin bob\nEmailServerPasswd notours!\n");
  Settings settings(dir.file("zorim2.conf"));
  settings.load();
  EXPECT_EQ(settings.getEmailServerPasswd(), "notours!");

  const std::string huge(1000, 'A');
  dir.write("zorim2.conf", "EmailServerLogin bob\nEmailServerPasswd " + huge + "\n");
  Settings longer(dir.file("zorim2.conf"));
  longer.load();
  EXPECT_EQ(longer.getEmailServerPasswd(), huge);
}

TEST(Settings, EnclosureLockIsTakenOnceUntilReleased) {
  Settings settings("/nonexistent/zorim2.conf");
  EXPECT_EQ(settings.lockEnclosure(2), 1);
  settings.unlockEnclosure();
  EXPECT_EQ(settings.lockEnclosure(1), 1);
}

}  // namespace
