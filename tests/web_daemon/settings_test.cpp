// The configuration file: reading lines, keys and values, the canonical
// rewrite, the mail password stored encrypted, a save that is cut short or
// killed leaving the old or the new file whole, the leftovers of killed saves
// and nothing else removed, and the setups where the file is rewritten in place.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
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

constexpr uid_t kNobody = 65534;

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

// Whose configuration the saving process (the tests' user) saves: its own,
// or, when the tests run as root, one that belongs to "nobody".
class SettingsSaveKilled : public ::testing::TestWithParam<bool> {};

TEST_P(SettingsSaveKilled, AProcessKilledInALoopOfSavesLeavesTheOldOrTheNewFileWhole) {
  const bool anotherUsers = GetParam();
  if (anotherUsers && ::geteuid() != 0) GTEST_SKIP() << "only root saves a file that another user owns";
  TempDir dir;
  const std::string path = dir.file("zorim2.conf");
  if (anotherUsers) {
    dir.write("zorim2.conf", "");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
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
  // The new files of killed saves, before and after they were given the
  // configuration's owner, are removed by the next save.
  settings.setEmailRecipient("b@example.net");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "zorim2.conf");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, anotherUsers ? kNobody : ::geteuid());
}

INSTANTIATE_TEST_SUITE_P(Owners, SettingsSaveKilled, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AnotherUsersFile" : "TheSaversOwnFile"; });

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

// A process id that no process has: that of a child that has ended.
pid_t endedPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(SettingsSave, RemovesTheLeftoverOfAKilledSaveAndNothingElse) {
  TempDir dir;
  const std::string path = dir.file("zorim2.conf");
  dir.write("zorim2.conf", "Port 9000\n");
  const std::string dead = std::to_string(endedPid());
  const std::string leftover = "zorim2.conf.new." + dead + ".0";
  // Each file beside the configuration and how it is made; all but the
  // first must survive the cleanup.
  struct Beside {
    std::string name;
    std::function<void(const std::string&)> make;
  };
  auto plain = [&](mode_t mode) {
    return [&dir, mode](const std::string& name) {
      dir.write(name, "Port 1\n");
      ::chmod(dir.file(name).c_str(), mode);
    };
  };
  int heldOpen = -1;
  std::vector<Beside> beside = {
      {leftover, plain(0600)},
      {"zorim2.conf.new.2024.05.01", plain(0600)},  // an administrator's dated copy
      {"zorim2.conf.new." + dead + ".", plain(0600)},
      {"zorim2.conf.new." + dead + ".1.2.3", plain(0600)},
      {"zorim2.conf.new.0" + dead + ".0", plain(0600)},
      {"zorim2.conf.new." + dead + ".1", plain(0644)},
      {"zorim2.conf.new." + dead + ".2",
       [&](const std::string& name) {
         // A save still running in another pid namespace: its pid means
         // nothing here, but it holds its file's lock.
         plain(0600)(name);
         heldOpen = ::open(dir.file(name).c_str(), O_RDONLY);
         ASSERT_EQ(::flock(heldOpen, LOCK_EX), 0);
       }},
      {"zorim2.conf.new." + dead + ".3",
       [&](const std::string& name) { ASSERT_EQ(::symlink(path.c_str(), dir.file(name).c_str()), 0); }},
      {"zorim2.conf.new." + dead + ".4",
       [&](const std::string& name) {
         plain(0600)(name);
         ASSERT_EQ(::link(dir.file(name).c_str(), dir.file("kept-copy").c_str()), 0);
       }},
      {"zorim2.conf.new." + dead + ".5",
       [&](const std::string& name) { std::filesystem::create_directory(dir.file(name)); }},
      {"other.conf.new." + dead + ".0", plain(0600)},
  };
  if (::geteuid() == 0)
    beside.push_back({"zorim2.conf.new." + dead + ".6", [&](const std::string& name) {
                        plain(0600)(name);
                        ASSERT_EQ(::chown(dir.file(name).c_str(), kNobody, kNobody), 0);
                      }});
  for (const Beside& b : beside) b.make(b.name);
  std::set<std::string> expected = namesIn(dir.path());
  expected.erase(leftover);

  Settings settings(path);
  settings.load();
  ASSERT_EQ(settings.save(), 0);
  EXPECT_EQ(namesIn(dir.path()), expected);
  EXPECT_EQ(dir.read("zorim2.conf.new.2024.05.01"), "Port 1\n");
  ::close(heldOpen);
}

// Runs body in a child process as the user "nobody" when the tests run as
// root (whose access no permission bits refuse), else as the current user.
int asOtherSaver(const std::function<int()>& body) {
  return inChild([&] {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      return 99;
    return body();
  });
}

uid_t otherSaverUid() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// What a save should have written with Refresh 7, given the file held Port 9000.
void expectSavedText(const std::string& text) {
  EXPECT_EQ(text.rfind("Port 9000\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nRefresh 7\n"), std::string::npos) << text;
}

struct InPlaceCase {
  const char* name;
  // Prepares dir/etc/zorim2.conf (holding "Port 9000") so that it cannot be
  // replaced; false when this machine cannot set the case up.
  std::function<bool(TempDir&)> prepare;
  // Runs the save, as the daemon would in that setup: its result.
  std::function<int(const std::string& path)> save;
  // Another name of the same file, which must show the new text too.
  const char* otherName;
};

void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }

int saveRefresh(const std::string& path) {
  Settings settings(path);
  settings.load();
  return settings.setRefresh(7);
}

class SettingsSaveInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(SettingsSaveInPlace, AFileThatCannotBeReplacedIsRewrittenWhereItIs) {
  const InPlaceCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directories(dir.file("etc"));
  dir.write("etc/zorim2.conf", "Port 9000\n");
  if (!c.prepare(dir)) GTEST_SKIP() << "this machine cannot set the case up";
  const std::set<std::string> names = namesIn(dir.file("etc"));
  EXPECT_EQ(c.save(dir.file("etc/zorim2.conf")), 0);
  expectSavedText(dir.read(c.otherName));
  EXPECT_EQ(namesIn(dir.file("etc")), names);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, SettingsSaveInPlace,
    ::testing::Values(
        InPlaceCase{"WritableFileInADirectoryTheSaverCannotWrite",
                    [](TempDir& dir) {
                      return ::chown(dir.file("etc/zorim2.conf").c_str(), otherSaverUid(), otherSaverUid()) == 0 &&
                             ::chmod(dir.file("etc").c_str(), ::geteuid() == 0 ? 0755 : 0555) == 0;
                    },
                    [](const std::string& path) {
                      const int result = asOtherSaver([&] { return saveRefresh(path); });
                      ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
                      return result;
                    },
                    "etc/zorim2.conf"},
        InPlaceCase{"FileMountedOnItsOwn",
                    [](TempDir& dir) {
                      dir.write("mounted.conf", "Port 9000\n");
                      return ::geteuid() == 0;
                    },
                    [](const std::string& path) {
                      // In a mount namespace of its own, so that nothing leaks
                      // to the machine: the bind mount of a container.
                      const std::string source = std::filesystem::path(path).parent_path().parent_path() / "mounted.conf";
                      return inChild([&] {
                        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                            ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
                          return 98;
                        return saveRefresh(path);
                      });
                    },
                    "mounted.conf"},
        InPlaceCase{"FileWithAnotherHardLink",
                    [](TempDir& dir) {
                      return ::link(dir.file("etc/zorim2.conf").c_str(), dir.file("etc/copy.conf").c_str()) == 0;
                    },
                    saveRefresh, "etc/copy.conf"}),
    [](const auto& info) { return info.param.name; });

TEST(SettingsSave, AnInPlaceRewriteCutShortPutsTheOldTextBack) {
  TempDir dir;
  const std::string path = dir.file("zorim2.conf");
  dir.write("zorim2.conf", "Port 9000\n");
  ASSERT_EQ(::link(path.c_str(), dir.file("copy.conf").c_str()), 0);
  const int result = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    return saveRefresh(path);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dir.read("zorim2.conf"), "Port 9000\n");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"copy.conf", "zorim2.conf"}));
}

TEST(SettingsSave, TheNewFileKeepsTheOwnerAndGroupOfTheOneItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root saves a file that another user owns";
  TempDir dir;
  const std::string path = dir.file("zorim2.conf");
  dir.write("zorim2.conf", "Port 9000\n");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(saveRefresh(path), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the file was replaced, not rewritten";
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  expectSavedText(dir.read("zorim2.conf"));
}

// A killed save of root leaves, once the new file has been given the owner
// of the configuration it replaces, a file of that owner: root's next save
// removes it when the configuration is that owner's (user and group), and
// only then, under the same name, mode, link, process and lock rules.
TEST(SettingsSave, RemovesALeftoverOwnedByTheConfigurationsOwnerAndNoOtherUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root saves a file that another user owns";
  constexpr uid_t kDaemonUser = 1;
  const struct {
    const char* name;
    uid_t configUser;
    gid_t configGroup;
    uid_t leftoverUser;
    gid_t leftoverGroup;
    mode_t leftoverMode;
    bool removed;
  } cases[] = {
      {"the configuration's owner and group", kNobody, kNobody, kNobody, kNobody, 0600, true},
      {"another user's, the configuration root's", 0, 0, kNobody, kNobody, 0600, false},
      {"the configuration's owner with another group", kNobody, kNobody, kNobody, 0, 0600, false},
      {"a third user's", kNobody, kNobody, kDaemonUser, kNobody, 0600, false},
      {"the configuration's owner, but readable by others", kNobody, kNobody, kNobody, kNobody, 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("zorim2.conf");
    dir.write("zorim2.conf", "Port 9000\n");
    ASSERT_EQ(::chown(path.c_str(), c.configUser, c.configGroup), 0);
    const std::string leftover = "zorim2.conf.new." + std::to_string(endedPid()) + ".0";
    dir.write(leftover, "Port 1\n");
    ASSERT_EQ(::chown(dir.file(leftover).c_str(), c.leftoverUser, c.leftoverGroup), 0);
    ASSERT_EQ(::chmod(dir.file(leftover).c_str(), c.leftoverMode), 0);
    EXPECT_EQ(saveRefresh(path), 0);
    std::set<std::string> expected{"zorim2.conf"};
    if (!c.removed) expected.insert(leftover);
    EXPECT_EQ(namesIn(dir.path()), expected);
    expectSavedText(dir.read("zorim2.conf"));
  }
}

TEST(SettingsSave, ARenamedFileIsSavedEvenWhenItsDirectoryCannotBeSynced) {
  // A directory its owner may write and enter but not read: the rename
  // works, the directory cannot be opened to be synced.
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directories(dir.file("etc"));
  dir.write("etc/zorim2.conf", "Port 9000\n");
  ASSERT_EQ(::chown(dir.file("etc/zorim2.conf").c_str(), otherSaverUid(), otherSaverUid()), 0);
  ASSERT_EQ(::chown(dir.file("etc").c_str(), otherSaverUid(), otherSaverUid()), 0);
  ASSERT_EQ(::chmod(dir.file("etc").c_str(), 0300), 0);
  EXPECT_EQ(asOtherSaver([&] { return saveRefresh(dir.file("etc/zorim2.conf")); }), 0);
  ASSERT_EQ(::chmod(dir.file("etc").c_str(), 0755), 0);
  expectSavedText(dir.read("etc/zorim2.conf"));
  EXPECT_EQ(namesIn(dir.file("etc")), std::set<std::string>{"zorim2.conf"});
}

TEST(Settings, EnclosureLockIsTakenOnceUntilReleased) {
  Settings settings("/nonexistent/zorim2.conf");
  EXPECT_EQ(settings.lockEnclosure(2), 1);
  settings.unlockEnclosure();
  EXPECT_EQ(settings.lockEnclosure(1), 1);
}

}  // namespace
