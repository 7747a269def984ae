// The action log: every change a user makes to a controller through either
// program, one line per operation, appended to a text file that both
// programs may share (the source tag tells their lines apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvapi/kvapi.h"

namespace kv {

class ActionLog {
public:
  // Room of one operation's text; a longer value is cut so that the text
  // always ends with its outcome.
  static constexpr std::size_t kLineSize = 256;

  ActionLog(const char* application, const char* path, int32_t enabled);

  // Appends "<ctime text> <source tag> [<text>]" and a line end; 0 when
  // written, 1 when the file did not open. Line breaks in the text become
  // blanks so one call always makes exactly one line. Does not look at
  // the enabled flag.
  int write(const char* text) const;

  // Logged operations: each calls its entry point, writes its line when the
  // log is enabled, and returns the entry point's result unchanged.
  int downloadFirmware(ObjectId controller, const char* filename);
  int setLunSize(ObjectId controller, uint32_t low, uint32_t high);
  int setNumberSpinupsAllowed(ObjectId controller, int32_t value);
  int setStaggerTime(ObjectId controller, int32_t seconds);
  int setSelftestFlags(ObjectId controller, const uint16_t* flags);
  int setSelftestTask(ObjectId controller, uint16_t slot, uint16_t start);
  int setVerifyTask(ObjectId controller, uint16_t slot, uint16_t start, uint16_t duration);
  int setRebuildTask(ObjectId controller, uint16_t slot, uint16_t start, uint16_t duration);
  int disableVerifySchedule(ObjectId controller);
  int enableVerifySchedule(ObjectId controller);
  int disableRebuildSchedule(ObjectId controller);
  int enableRebuildSchedule(ObjectId controller);
  int disableMultiLunPolicy(ObjectId controller);
  int enableMultiLunPolicy(ObjectId controller);
  int setAutoRebuild(ObjectId controller, uint8_t policy);
  int setVerifyRate(ObjectId controller, const int32_t* rate);
  int setRebuildRate(ObjectId controller, const int32_t* rate);
  // The identify of a drive port, through the slot that holds its drive.
  int identifyPort(ObjectId port, uint8_t on);
  int getErrorLogControllerAlt(ObjectId controller, uint8_t* log);
  int getErrorLogController(ObjectId controller, uint8_t* log);
  // Battery backup unit.
  int disableBbu(ObjectId controller);
  int enableBbu(ObjectId controller);
  int startBbuBatteryTest(ObjectId controller);

  // Units, drives and ports (action_log_units.cpp).
  int addDrive(ObjectId port, ObjectId* drive);
  int removeDrive(ObjectId drive);
  int getDriveSmartData(ObjectId drive, uint8_t* data);
  int exportUnit(ObjectId unit, uint8_t notify);
  int deleteUnit(ObjectId unit, uint8_t notify);
  int removeUnit(ObjectId unit, uint8_t notify);
  int splitMirror(ObjectId unit, uint8_t notify, ObjectIdList128* units);
  int flushWriteCache(ObjectId unit);
  int setPellowMode(ObjectId unit, uint8_t mode);
  int setUnitName(ObjectId unit, const char* name);
  int disableUnitQueuing(ObjectId unit);
  int enableUnitQueuing(ObjectId unit);
  int haltOnEccErrorsOnRebuild(ObjectId unit);
  int continueOnEccErrorsOnRebuild(ObjectId unit);
  int disableAutoVerify(ObjectId unit);
  int enableAutoVerify(ObjectId unit);
  int disableWriteCache(ObjectId unit);
  int enableWriteCache(ObjectId unit);
  int startMigrateUnit(ObjectId unit, const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                       int32_t drivesPerSubunit);
  int verifyUnit(ObjectId unit);
  int rebuildUnit(ObjectId unit, const ObjectIdList128* drives, uint8_t ignoreEcc);
  int createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify, ObjectId* unit);
  int createUnitEx(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify, ObjectId* unit,
                   int32_t drivesPerSubunit);
  int rescanController(ObjectId controller, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives);
  // One line listing the controller's units, written whatever the enabled flag says.
  int logUnitList(ObjectId controller);

  const std::string& application() const { return application_; }
  const std::string& path() const { return path_; }
  bool enabled() const { return (enabled_ & 0xFF) != 0; }

private:
  // Writes the operation's text when enabled; the write's result is ignored.
  void record(const std::string& text) const;
  // Logs "<what>(controller=N): <outcome>" for the operations with no other value.
  int plain(const char* what, ObjectId controller, int result) const;
  // The three schedule task lines; duration < 0 leaves it out.
  int task(const char* what, ObjectId controller, uint16_t slot, uint16_t start, int32_t duration, int result) const;

  std::string application_;
  std::string path_;
  int32_t enabled_;
};

// Text helpers of the logged operations, each writing into a caller's
// buffer of the given size (cut to fit, always terminated).
// The unit type name; 1 (nothing written) when the buffer is null.
int raid_type_name(int32_t type, char* out, std::size_t size);
// The stripe in KB for the striped types, else "n/a".
int stripe_size_text(int32_t type, int32_t stripeCode, char* out, std::size_t size);

// The ports of a drive list in list order, separated by single blanks.
int drive_list_text(const ObjectIdList128* drives, char* out, std::size_t size);

// The name of the self-test flags; the text of an auto-rebuild policy.
const char* selftest_flags_name(uint16_t flags);
std::string auto_rebuild_policy_text(uint8_t policy);

// Formats an operation text with one free-text value: the value is cut so
// that the whole text fits into limit - 1 characters with prefix and suffix
// kept whole, and its line breaks become blanks.
std::string fitValue(const std::string& prefix, const char* value, const std::string& suffix,
                     std::size_t limit = ActionLog::kLineSize);

}  // namespace kv
