// The daemon's one configuration object: the keys of "/etc/zorim2/zorim2.conf",
// the directories that have no key, the enclosure lock and the catalogue.
//
// Both threads read settings while the settings page may change them, so every
// field is guarded by one mutex and text getters hand out copies.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace kv {
class ApiMessages;
}

class Settings {
public:
  static constexpr const char* kConfigPath = "/etc/zorim2/zorim2.conf";
  // A configuration line is read in pieces of at most this many characters.
  static constexpr int kLineChars = 1022;

  explicit Settings(std::string configPath = kConfigPath);
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // 0 read, 1 the file cannot be opened (values left as they were).
  int load();
  // 0 written, 1 the file cannot be written whole (it is then left as it
  // was). The text goes to a new file beside it that replaces it once synced,
  // with the old file's owner and group; a configuration path that is a
  // symbolic link keeps leading to the new file. Where the file cannot be
  // replaced (no new file can be made in its directory, it is mounted on its
  // own, it has other hard links, or its owner cannot be given to a new
  // file), it is rewritten in place. A replacing save also removes the new
  // files that killed saves left beside it, and nothing else.
  int save();

  // 1 when the enclosure lock was taken; mode 1 tries 8,000,000 times,
  // any other mode 200 times, 150 ms apart.
  int lockEnclosure(int mode);
  int unlockEnclosure();

  const std::string& configPath() const { return configPath_; }

  int32_t getPort() const;
  int32_t getEmailEnable() const;
  std::string getEmailSender() const;
  std::string getEmailServer() const;
  std::string getEmailServerLogin() const;
  std::string getEmailServerPasswd() const;
  int32_t getEmailServerPort() const;
  std::string getEmailRecipient() const;
  int32_t getEmailSeverity() const;
  std::string getUserPasswordHash() const;
  std::string getAdminPasswordHash() const;
  int32_t getRemoteAccess() const;
  int32_t getLanguage() const;
  int32_t getLogger() const;
  int32_t getRefresh() const;
  std::string getBGRate() const;
  std::string getMsgPath() const;
  std::string getImgPath() const;
  std::string getHelpDir() const;
  int32_t getOEM() const;
  int32_t getAutoLogout() const;
  int32_t getCommandLog() const;
  int32_t getEnclosureMonitor() const;
  int32_t getEnclMonitorSleepMinutes() const;
  std::string getEventDir() const;
  std::string getOemImageDir() const;
  std::string getCommandLogDir() const;
  // The pass phrase under which the TLS private key file is encrypted.
  std::string getKeyPassPhrase() const;

  // Each setter replaces the value and rewrites the file; its result is save's.
  int setPort(int32_t value);
  int setEmailEnable(int32_t value);
  int setEmailSender(const char* value);
  int setEmailServer(const char* value);
  int setEmailServerLogin(const char* value);
  int setEmailServerPasswd(const char* value);
  int setEmailRecipient(const char* value);
  int setEmailSeverity(int32_t value);
  int setUserPasswordHash(const char* value);
  int setAdminPasswordHash(const char* value);
  int setRemoteAccess(int32_t value);
  int setLanguage(int32_t value);
  int setRefresh(int32_t value);
  int setBGRate(const char* value);
  // The event files' directory has no key; the daemon keeps the default and
  // tests point it at a directory of their own. Nothing is saved.
  void setEventDir(std::string directory);
  // The same for the action log's directory (read when the page controller is made).
  void setCommandLogDir(std::string directory);

  // The language as a catalogue language code (0 for a value outside 0-7).
  uint8_t catalogueLanguage() const;

  void setCatalogue(kv::ApiMessages* catalogue) { catalogue_ = catalogue; }
  kv::ApiMessages* getCatalogue() const { return catalogue_; }

private:
  int setInt(int32_t Settings::*field, int32_t value);
  int setText(std::string Settings::*field, const char* value);
  int32_t getInt(int32_t Settings::*field) const;
  std::string getText(std::string Settings::*field) const;
  // Applies one "key value" line; called with the mutex held.
  void applyLine(const char* line);

  std::string configPath_;
  mutable std::mutex mutex_;
  int32_t reading_ = 0;
  int32_t writing_ = 0;

  int32_t port_ = 888;
  int32_t emailEnable_ = 0;
  std::string emailSender_ = "[none]";
  std::string emailServer_ = "[none]";
  std::string emailServerLogin_;
  std::string emailServerPasswd_;
  int32_t emailServerPort_ = 25;
  std::string emailRecipient_ = "[none]";
  int32_t emailSeverity_ = 3;
  std::string userPasswordHash_ = "qpR4mZt9Xc1Lw";
  std::string adminPasswordHash_ = "qpR4mZt9Xc1Lw";
  int32_t remoteAccess_ = 0;
  int32_t language_ = 0;
  int32_t logger_ = 0;
  int32_t refresh_ = 5;
  std::string eventDir_ = "/var/log";
  std::string bgRate_ = "3333333333333333";
  std::string msgPath_ = "/etc/zorim2/msg";
  std::string imgPath_ = "/etc/zorim2";
  std::string helpDir_ = "/usr/local/doc/zorim2";
  std::string commandLogDir_ = "/var/log";
  std::string oemImageDir_ = "/var/log";
  int32_t oem_ = 0;
  int32_t autoLogout_ = 0;
  int32_t commandLog_ = 1;
  int32_t enclosureMonitor_ = 1;
  int32_t enclMonitorSleepMinutes_ = 2;
  std::string keyPassPhrase_ = "Pendu";

  sem_t enclosureLock_;
  kv::ApiMessages* catalogue_ = nullptr;
};
