#include "settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "mail_password.h"

Settings::Settings(std::string configPath) : configPath_(std::move(configPath)) {
  ::sem_init(&enclosureLock_, 0, 1);
}

Settings::~Settings() { ::sem_destroy(&enclosureLock_); }

void Settings::applyLine(const char* line) {
  const char* p = line;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* keyStart = p;
  while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  const std::string key(keyStart, p);
  if (key.empty()) return;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  std::string value(p);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();

  struct Int {
    const char* key;
    int32_t Settings::*field;
  };
  struct Text {
    const char* key;
    std::string Settings::*field;
  };
  static const Int ints[] = {
      {"Port", &Settings::port_},
      {"EmailEnable", &Settings::emailEnable_},
      {"EmailServerPort", &Settings::emailServerPort_},
      {"EmailSeverity", &Settings::emailSeverity_},
      {"RemoteAccess", &Settings::remoteAccess_},
      {"Language", &Settings::language_},
      {"Logger", &Settings::logger_},
      {"Refresh", &Settings::refresh_},
      {"OEM", &Settings::oem_},
      {"AutoLogout", &Settings::autoLogout_},
      {"CommandLog", &Settings::commandLog_},
      {"EnclosureMonitor", &Settings::enclosureMonitor_},
      {"EnclMonitorSleepMinutes", &Settings::enclMonitorSleepMinutes_},
  };
  static const Text texts[] = {
      {"EmailSender", &Settings::emailSender_},
      {"EmailServer", &Settings::emailServer_},
      {"EmailServerLogin", &Settings::emailServerLogin_},
      {"EmailServerPasswd", &Settings::emailServerPasswd_},
      {"EmailRecipient", &Settings::emailRecipient_},
      {"ROpwd", &Settings::userPasswordHash_},
      {"ADMINpwd", &Settings::adminPasswordHash_},
      {"BGRate", &Settings::bgRate_},
      {"MsgPath", &Settings::msgPath_},
      {"imgPath", &Settings::imgPath_},
      {"Help", &Settings::helpDir_},
      {"KeyPassPhrase", &Settings::keyPassPhrase_},
  };
  for (const Int& e : ints) {
    if (key != e.key) continue;
    int value32 = 0;
    if (std::sscanf(value.c_str(), "%d", &value32) == 1) this->*e.field = value32;
    if (e.field == &Settings::enclMonitorSleepMinutes_ &&
        (enclMonitorSleepMinutes_ < 2 || enclMonitorSleepMinutes_ > 30))
      enclMonitorSleepMinutes_ = 2;
    return;
  }
  for (const Text& e : texts) {
    if (key != e.key) continue;
    this->*e.field = value;
    return;
  }
}

int Settings::load() {
  std::lock_guard lock(mutex_);
  reading_ = 1;
  std::FILE* file = std::fopen(configPath_.c_str(), "r");
  if (file == nullptr) {
    reading_ = 0;
    return 1;
  }
  char line[kLineChars + 1];
  while (std::fgets(line, sizeof line, file) != nullptr) applyLine(line);
  std::fclose(file);

  if (!emailServerLogin_.empty() && !emailServerPasswd_.empty()) {
    // The whole stored text (at most one line) is handed over, so no stored
    // text is cut; decrypt_mail_password bounds what it decodes.
    char stored[kLineChars + 1] = {};
    std::snprintf(stored, sizeof stored, "%s", emailServerPasswd_.c_str());
    decrypt_mail_password(emailServerLogin_.c_str(), stored, sizeof stored);
    emailServerPasswd_ = stored;
  }
  reading_ = 0;
  return 0;
}

namespace {

namespace fs = std::filesystem;

// The file that a save replaces: the configuration path itself or, when that
// is a symbolic link, the file at the end of its links, so that the link stays
// in place and keeps leading to the new file. Empty when the links go round.
std::string replacedFile(const std::string& configPath) {
  constexpr int kMostLinks = 40;
  fs::path path(configPath);
  for (int links = 0; links <= kMostLinks; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path.string();
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path.string();
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return {};
}

// Writes all of text at offset 0 and onwards; false on any failure (a full
// file system included).
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

constexpr const char* kNewFileInfix = ".new.";

// Creates a new file beside the one it is to replace: exclusively, so that it
// is never an existing file or one reached through a link, and readable by
// its owner only from the start. It is named "<file>.new.<pid>.<serial>" and
// locked for as long as the save runs, so that the cleanup of other savers
// (in this or another pid namespace) can tell it from a killed save's
// leftover. Its name is returned in created.
int createNewFile(const std::string& target, std::string& created) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = target + kNewFileInfix + std::to_string(::getpid()) + "." + std::to_string(serial++);
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Makes a rename in the directory last across a power cut; 0 or the error.
int syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// A decimal number as this program writes it: digits only, no leading zero,
// at most max.
bool isDecimal(const std::string& text, unsigned long long max) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::strtoull(text.c_str(), nullptr, 10) <= max;
}

// The pid in a name that createNewFile could have made for target, or 0.
pid_t saverOf(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string::npos) return 0;
  const std::string pid = rest.substr(0, dot);
  if (!isDecimal(pid, 0x7fffffffULL) || !isDecimal(rest.substr(dot + 1), 0xffffffffULL)) return 0;
  return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
}

// Removes the new files that killed saves left beside the target, and nothing
// else: a name that this program makes, a regular file with no other link,
// mode 0600, whose saving process is gone and whose lock is free (a save that
// still runs, in whatever pid namespace, holds it), owned by the saving user
// or, as a new file is once it has been given the target's owner, by the
// target's owner and group.
void removeLeftovers(const std::string& target) {
  struct stat saved {};
  if (::stat(target.c_str(), &saved) != 0) return;
  auto madeBySave = [&](const struct stat& info) {
    return info.st_uid == ::geteuid() || (info.st_uid == saved.st_uid && info.st_gid == saved.st_gid);
  };
  const fs::path path(target);
  const std::string prefix = path.filename().string() + kNewFileInfix;
  std::error_code ec;
  const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    const pid_t pid = saverOf(entry.path().filename().string(), prefix);
    if (pid <= 0 || !(::kill(pid, 0) == -1 && errno == ESRCH)) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    struct stat named {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && madeBySave(info) &&
        (info.st_mode & 07777) == 0600 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(entry.path().c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino)
      ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

// The whole content of a file, for putting it back; false when unreadable.
bool readWhole(const std::string& path, std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

// Rewrites the file at path where it is, for the places where it cannot be
// replaced: a directory the daemon cannot write, a file mounted on its own,
// a file with other hard links. The new text is written over the old one
// before the file is cut to its length, and when the writing fails the old
// text is put back. 0, or 1 when the file cannot be opened or written.
int rewriteInPlace(const std::string& path, const std::string& text) {
  std::string old;
  const bool haveOld = readWhole(path, old);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  // Owner-only as a replaced file would be; a file the daemon may write but
  // does not own keeps its mode.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
  const bool written = writeAll(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
  if (!written && haveOld && writeAll(fd, old)) {
    (void)::ftruncate(fd, static_cast<off_t>(old.size()));
    (void)::fsync(fd);
  }
  return ::close(fd) == 0 && written ? 0 : 1;
}

// Replaces the file at path with one holding text, mode 0600, with the owner
// and group of the file it replaces. The text goes to a new file in the same
// directory, which is synced and then renamed over the old one: whenever the
// writing stops (a full disk, a crash, a power cut), the file holds either
// its old or its new text, whole. Where that cannot be done, the file is
// rewritten in place. 0, or 1 with the old file left as it was.
int replaceWhole(const std::string& path, const std::string& text) {
  const std::string target = replacedFile(path);
  if (target.empty()) return 1;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return 1;
  // Another hard link would keep the old text after a rename.
  if (exists && old.st_nlink > 1) return rewriteInPlace(target, text);
  std::string created;
  const int fd = createNewFile(target, created);
  if (fd < 0) return rewriteInPlace(target, text);
  // The creation mode may have been narrowed by the file-creation mask; the
  // file is made 0600 whatever the mask.
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  if (!written) {
    ::unlink(created.c_str());
    ::close(fd);
    return 1;
  }
  // The new file takes the old one's owner and group only now, just before
  // the rename, so that a save killed on the way leaves a file of the saving
  // user for the longest time.
  struct stat made {};
  const bool owned = !exists || (::fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                     ::fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!owned) {
    // A new file cannot take the old one's owner: it would change hands.
    ::unlink(created.c_str());
    ::close(fd);
    return rewriteInPlace(target, text);
  }
  // The new file stays open, and so locked, until it carries the target's
  // name; a file mounted on its own cannot be renamed over.
  if (::rename(created.c_str(), target.c_str()) != 0) {
    ::unlink(created.c_str());
    ::close(fd);
    return rewriteInPlace(target, text);
  }
  ::close(fd);
  removeLeftovers(target);
  // The new text is in place. Unless the directory is synced too, a power
  // cut may still bring back the old file: that is worth a warning, but the
  // save is done.
  const std::string directory = fs::path(target).parent_path().string();
  if (const int error = syncDirectory(directory.empty() ? "." : directory); error != 0)
    ::syslog(LOG_WARNING, "zorim2: %s was saved, but its directory could not be synced: %s", target.c_str(),
             std::strerror(error));
  return 0;
}

}  // namespace

int Settings::save() {
  std::lock_guard lock(mutex_);
  writing_ = 1;
  char stored[kStoredPasswordSize] = {};
  if (!emailServerLogin_.empty() && !emailServerPasswd_.empty()) {
    std::snprintf(stored, sizeof stored, "%s", emailServerPasswd_.c_str());
    encrypt_mail_password(emailServerLogin_.c_str(), stored);
  }
  // The whole text is made first and written in one go ("%s %d\n" and "%s %s\n").
  std::string file;
  auto number = [&](const char* key, int32_t v) { file.append(key).append(" ").append(std::to_string(v)) += '\n'; };
  auto text = [&](const char* key, const std::string& v) { file.append(key).append(" ").append(v.c_str()) += '\n'; };
  number("Port", port_);
  number("EmailEnable", emailEnable_);
  text("EmailSender", emailSender_);
  text("EmailServer", emailServer_);
  text("EmailServerLogin", emailServerLogin_);
  text("EmailServerPasswd", stored);
  number("EmailServerPort", emailServerPort_);
  text("EmailRecipient", emailRecipient_);
  number("EmailSeverity", emailSeverity_);
  text("ROpwd", userPasswordHash_);
  text("ADMINpwd", adminPasswordHash_);
  number("RemoteAccess", remoteAccess_);
  number("Language", language_);
  number("Logger", logger_);
  number("Refresh", refresh_);
  text("BGRate", bgRate_);
  text("MsgPath", msgPath_);
  text("imgPath", imgPath_);
  text("Help", helpDir_);
  number("OEM", oem_);
  number("AutoLogout", autoLogout_);
  number("CommandLog", commandLog_);
  number("EnclosureMonitor", enclosureMonitor_);
  number("EnclMonitorSleepMinutes", enclMonitorSleepMinutes_);
  text("KeyPassPhrase", keyPassPhrase_);
  // The file holds the password hashes and the stored mail password: it is
  // readable by the owner only.
  const int result = replaceWhole(configPath_, file);
  writing_ = 0;
  return result;
}

int Settings::lockEnclosure(int mode) {
  const long tries = mode == 1 ? 8000000L : 200L;
  for (long i = 0; i < tries; ++i) {
    if (::sem_trywait(&enclosureLock_) == 0) return 1;
    const timespec pause{0, 150000L * 1000L};
    ::nanosleep(&pause, nullptr);
  }
  return 0;
}

int Settings::unlockEnclosure() { return ::sem_post(&enclosureLock_); }

int32_t Settings::getInt(int32_t Settings::*field) const {
  std::lock_guard lock(mutex_);
  return this->*field;
}

std::string Settings::getText(std::string Settings::*field) const {
  std::lock_guard lock(mutex_);
  return this->*field;
}

int Settings::setInt(int32_t Settings::*field, int32_t value) {
  {
    std::lock_guard lock(mutex_);
    this->*field = value;
  }
  return save();
}

int Settings::setText(std::string Settings::*field, const char* value) {
  {
    std::lock_guard lock(mutex_);
    this->*field = value == nullptr ? "" : value;
  }
  return save();
}

uint8_t Settings::catalogueLanguage() const {
  const int32_t language = getLanguage();
  return language >= 0 && language <= 7 ? static_cast<uint8_t>(language) : 0;
}

int32_t Settings::getPort() const { return getInt(&Settings::port_); }
int32_t Settings::getEmailEnable() const { return getInt(&Settings::emailEnable_); }
std::string Settings::getEmailSender() const { return getText(&Settings::emailSender_); }
std::string Settings::getEmailServer() const { return getText(&Settings::emailServer_); }
std::string Settings::getEmailServerLogin() const { return getText(&Settings::emailServerLogin_); }
std::string Settings::getEmailServerPasswd() const { return getText(&Settings::emailServerPasswd_); }
int32_t Settings::getEmailServerPort() const { return getInt(&Settings::emailServerPort_); }
std::string Settings::getEmailRecipient() const { return getText(&Settings::emailRecipient_); }
int32_t Settings::getEmailSeverity() const { return getInt(&Settings::emailSeverity_); }
std::string Settings::getUserPasswordHash() const { return getText(&Settings::userPasswordHash_); }
std::string Settings::getAdminPasswordHash() const { return getText(&Settings::adminPasswordHash_); }
int32_t Settings::getRemoteAccess() const { return getInt(&Settings::remoteAccess_); }
int32_t Settings::getLanguage() const { return getInt(&Settings::language_); }
int32_t Settings::getLogger() const { return getInt(&Settings::logger_); }
int32_t Settings::getRefresh() const { return getInt(&Settings::refresh_); }
std::string Settings::getBGRate() const { return getText(&Settings::bgRate_); }
std::string Settings::getMsgPath() const { return getText(&Settings::msgPath_); }
std::string Settings::getImgPath() const { return getText(&Settings::imgPath_); }
std::string Settings::getHelpDir() const { return getText(&Settings::helpDir_); }
int32_t Settings::getOEM() const { return getInt(&Settings::oem_); }
int32_t Settings::getAutoLogout() const { return getInt(&Settings::autoLogout_); }
int32_t Settings::getCommandLog() const { return getInt(&Settings::commandLog_); }
int32_t Settings::getEnclosureMonitor() const { return getInt(&Settings::enclosureMonitor_); }
int32_t Settings::getEnclMonitorSleepMinutes() const { return getInt(&Settings::enclMonitorSleepMinutes_); }
std::string Settings::getEventDir() const { return getText(&Settings::eventDir_); }
std::string Settings::getOemImageDir() const { return getText(&Settings::oemImageDir_); }
std::string Settings::getCommandLogDir() const { return getText(&Settings::commandLogDir_); }
std::string Settings::getKeyPassPhrase() const { return getText(&Settings::keyPassPhrase_); }

int Settings::setPort(int32_t value) { return setInt(&Settings::port_, value); }
int Settings::setEmailEnable(int32_t value) { return setInt(&Settings::emailEnable_, value); }
int Settings::setEmailSender(const char* value) { return setText(&Settings::emailSender_, value); }
int Settings::setEmailServer(const char* value) { return setText(&Settings::emailServer_, value); }
int Settings::setEmailServerLogin(const char* value) { return setText(&Settings::emailServerLogin_, value); }
int Settings::setEmailServerPasswd(const char* value) { return setText(&Settings::emailServerPasswd_, value); }
int Settings::setEmailRecipient(const char* value) { return setText(&Settings::emailRecipient_, value); }
int Settings::setEmailSeverity(int32_t value) { return setInt(&Settings::emailSeverity_, value); }
int Settings::setUserPasswordHash(const char* value) { return setText(&Settings::userPasswordHash_, value); }
int Settings::setAdminPasswordHash(const char* value) { return setText(&Settings::adminPasswordHash_, value); }
int Settings::setRemoteAccess(int32_t value) { return setInt(&Settings::remoteAccess_, value); }
int Settings::setLanguage(int32_t value) { return setInt(&Settings::language_, value); }
int Settings::setRefresh(int32_t value) { return setInt(&Settings::refresh_, value); }
int Settings::setBGRate(const char* value) { return setText(&Settings::bgRate_, value); }

void Settings::setEventDir(std::string directory) {
  std::lock_guard lock(mutex_);
  eventDir_ = std::move(directory);
}

void Settings::setCommandLogDir(std::string directory) {
  std::lock_guard lock(mutex_);
  commandLogDir_ = std::move(directory);
}
