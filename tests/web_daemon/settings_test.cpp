// The configuration file: reading lines, keys and values, the canonical
// rewrite, the mail password stored encrypted, and a save that is cut short
// or killed leaving the old or the new file whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Runs body in a child process; its result is the child's exit status, or -1
// when the child did not exit by itself.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in a directory.
std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
    names.insert(entry.path().filename().string());
  return names;
}

constexpr const char* kLongRecipient = "storage-team@example.net;night-shift@example.net;owner@example.net";

TEST(SettingsSave, AWriteCutShortAtAnyByteKeepsTheOldFileWholeAndReportsOne) {
  TempDir dir;
  const std::string path = dir.file("zorim2.conf");
  {
    Settings first(path);
    ASSERT_EQ(first.setPort(8443), 0);
  }
  const std::string before = dir.read("zorim2.conf");
  Settings wanted(path);
  wanted.load();
  wanted.setEmailRecipient(kLongRecipient);
  const std::string after = dir.read("zorim2.conf");
  ASSERT_GT(after.size(), before.size());
  dir.write("zorim2.conf", before);
  ::chmod(path.c_str(), 0600);

  // The file system takes only so many bytes (a file-size limit stands in
  // for a full disk): every cut, down to the first byte, must keep the old
  // file and report 1. The cuts that did not are counted, the first few
  // described, and the old file is put back for the next cut.
  std::size_t wrong = 0;
  std::string described;
  for (std::size_t limit = 0; limit < after.size(); ++limit) {
    const int result = inChild([&] {
      Settings settings(path);
      settings.load();
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit fileSize{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &fileSize);
      return settings.setEmailRecipient(kLongRecipient);
    });
    const std::string left = dir.read("zorim2.conf");
    if (result != 1 || left != before || namesIn(dir.path()) != std::set<std::string>{"zorim2.conf"}) {
      if (++wrong <= 3)
        described += "\n  cut at " + std::to_string(limit) + " bytes: result " + std::to_string(result) + ", " +
                     std::to_string(left.size()) + " bytes left, " + std::to_string(namesIn(dir.path()).size()) +
                     " files";
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directories(dir.path());
      dir.write("zorim2.conf", before);
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << after.size() << " cuts" << described;
  const int result = inChild([&] {
    Settings settings(path);
    settings.load();
    const rlimit fileSize{after.size(), after.size()};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    return settings.setEmailRecipient(kLongRecipient);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read("zorim2.conf"), after);
}

TEST(SettingsSave, AProcessKilledInALoopOfSavesLeavesTheOldOrTheNewFileWhole) {
  TempDir dir;
  const std::string path = dir.file("zorim2.conf");
  Settings settings(path);
  settings.setEmailRecipient("a@example.net");
  const std::string shorter = dir.read("zorim2.conf");
  settings.setEmailRecipient(kLongRecipient);
  const std::string longer = dir.read("zorim2.conf");

  std::mt19937 random(12345);
  constexpr int kRounds = 40;
  int cut = 0;
  std::string first;
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Settings saver(path);
      saver.load();
      for (long i = 0;; ++i) {
        saver.setEmailRecipient(i % 2 == 0 ? "a@example.net" : kLongRecipient);
        if (i == 0) (void)!::write(ready[1], "x", 1);
      }
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string left = dir.read("zorim2.conf");
    if (left != shorter && left != longer && ++cut == 1) first = left;
  }
  EXPECT_EQ(cut, 0) << "of " << kRounds << " rounds; the first cut file:\n" << first;
  // The new files of killed saves are removed by the next save.
  settings.setEmailRecipient("b@example.net");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "zorim2.conf");
}

struct LinkCase {
  const char* name;
  // The links made in "etc", in order, as name and target ("@" stands for
  // the test's directory); the first is the configuration path.
  std::vector<std::pair<const char*, const char*>> links;
  bool targetExists;
};

class SettingsSaveThroughLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SettingsSaveThroughLink, ReplacesTheFileTheLinkLeadsToAndKeepsTheLink) {
  const LinkCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir.file("etc"));
  std::filesystem::create_directories(dir.file("real"));
  if (c.targetExists) dir.write("real/zorim2.conf", "Port 9000\n");
  std::set<std::string> linkNames;
  for (const auto& [name, target] : c.links) {
    const std::string to = target[0] == '@' ? dir.path() + (target + 1) : target;
    ASSERT_EQ(::symlink(to.c_str(), dir.file(std::string("etc/") + name).c_str()), 0);
    linkNames.insert(name);
  }
  const std::string link = dir.file("etc/zorim2.conf");

  Settings settings(link);
  settings.load();
  ASSERT_EQ(settings.setRefresh(7), 0);
  for (const auto& [name, target] : c.links) {
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file(std::string("etc/") + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " was replaced by a file";
  }
  const std::string landed = dir.read("real/zorim2.conf");
  EXPECT_NE(landed.find("\nRefresh 7\n"), std::string::npos) << landed;
  EXPECT_EQ(landed.rfind(c.targetExists ? "Port 9000\n" : "Port 888\n", 0), 0u) << landed;
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("real/zorim2.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing is left beside the links or beside the file they lead to.
  EXPECT_EQ(namesIn(dir.file("etc")), linkNames);
  EXPECT_EQ(namesIn(dir.file("real")), std::set<std::string>{"zorim2.conf"});
}

INSTANTIATE_TEST_SUITE_P(
    Links, SettingsSaveThroughLink,
    ::testing::Values(LinkCase{"Absolute", {{"zorim2.conf", "@/real/zorim2.conf"}}, true},
                      LinkCase{"Relative", {{"zorim2.conf", "../real/zorim2.conf"}}, true},
                      LinkCase{"Dangling", {{"zorim2.conf", "../real/zorim2.conf"}}, false},
                      LinkCase{"Chain", {{"zorim2.conf", "next"}, {"next", "../real/zorim2.conf"}}, true}),
    [](const auto& info) { return info.param.name; });

TEST(SettingsSave, APathThatCannotBeReplacedReportsOneAndLeavesNothingBehind) {
  TempDir dir;
  // A directory where the file should be, and two links that lead to each other.
  std::filesystem::create_directories(dir.file("zorim2.conf"));
  ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
  const std::set<std::string> names = namesIn(dir.path());
  for (const char* name : {"zorim2.conf", "loop-a"}) {
    Settings settings(dir.file(name));
    EXPECT_EQ(settings.setRefresh(7), 1) << name;
    EXPECT_EQ(settings.getRefresh(), 7) << name;
    EXPECT_EQ(namesIn(dir.path()), names) << name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("zorim2.conf")));
  EXPECT_TRUE(namesIn(dir.file("zorim2.conf")).empty());

  // A file that others could read is replaced by one only its owner reads.
  dir.write("open.conf", "Port 9000\n");
  ::chmod(dir.file("open.conf").c_str(), 0644);
  Settings settings(dir.file("open.conf"));
  settings.load();
  ASSERT_EQ(settings.save(), 0);
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("open.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Settings, EnclosureLockIsTakenOnceUntilReleased) {
  Settings settings("/nonexistent/zorim2.conf");
  EXPECT_EQ(settings.lockEnclosure(2), 1);
  settings.unlockEnclosure();
  EXPECT_EQ(settings.lockEnclosure(1), 1);
}

}  // namespace
