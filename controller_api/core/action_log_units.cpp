// Action log lines of the unit, drive and port operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/action_log.h"

namespace kv {

namespace {

const char* outcome(int result) { return result == 0 ? "Success" : "Failed"; }
const char* yesNo(uint8_t flag) { return flag ? "yes" : "no"; }
// Read straight from the id's bytes, as these lines use them: byte 1 is the controller, byte 4 the
// unit and byte 2 the port.
int controllerOf(const ObjectId& id) { return id.bytes[1]; }
int unitOf(const ObjectId& id) { return id.bytes[4]; }
int portOf(const ObjectId& id) { return id.bytes[2]; }

// 16 bytes hold the longest name raid_type_name can give, "SINGLE DISK", with its terminator.
std::string typeName(int32_t type) {
  char name[16];
  raid_type_name(type, name, sizeof name);
  return name;
}
// The longest stripe text is 1 << 30, ten digits, and "n/a" is shorter, so 16 bytes never cut it.
std::string stripeText(int32_t type, int32_t stripe) {
  char text[16];
  stripe_size_text(type, stripe, text, sizeof text);
  return text;
}
// The list is cut at kLineSize - 1 characters here and may be cut again by fitValue when the line
// is put together.
std::string drivesText(const ObjectIdList128* drives) {
  char text[ActionLog::kLineSize];
  drive_list_text(drives, text, sizeof text);
  return text;
}

}  // namespace

// Each entry adds its byte 2. The count is capped at 128, the size of the ids array, so a larger
// count cannot read past it; ports 0, 2 and 5 give "0 2 5". A null list writes an empty string and
// still returns 0, while a null or zero-size buffer returns 1.
int drive_list_text(const ObjectIdList128* drives, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 1;
  std::string text;
  if (drives != nullptr) {
    const uint32_t n = drives->count < 128 ? drives->count : 128;
    for (uint32_t k = 0; k < n; ++k) {
      if (!text.empty()) text += ' ';
      text += std::to_string(drives->ids[k].bytes[2]);
    }
  }
  std::snprintf(out, size, "%s", text.c_str());
  return 0;
}

// Builds the one-argument unit operations. what is pasted into the format by literal
// concatenation, so it must be a string literal, and any % in it would be read as a conversion.
// call runs before the enabled check, so disabling the log never skips the operation.
#define KV_UNIT_LINE(method, call, what)                                                                   \
  int ActionLog::method(ObjectId unit) {                                                                  \
    const int result = call;                                                                              \
    if (!enabled()) return result;                                                                        \
    char line[kLineSize];                                                                                 \
    std::snprintf(line, sizeof line, what "(controller=%d, unit=%d): %s", controllerOf(unit), unitOf(unit), \
                  outcome(result));                                                                       \
    record(line);                                                                                         \
    return result;                                                                                        \
  }

// Each line binds a method name, the entry point it calls and the text logged; the halt and
// continue pair map to disabling and enabling the unit's ignore-ECC setting.
KV_UNIT_LINE(flushWriteCache, kv_flush_unit_cache(unit), "Flush Write Cache")
KV_UNIT_LINE(disableUnitQueuing, kv_disable_unit_queuing(unit), "Disabled Unit Queuing")
KV_UNIT_LINE(enableUnitQueuing, kv_enable_unit_queuing(unit), "Enabled Unit Queuing")
KV_UNIT_LINE(haltOnEccErrorsOnRebuild, kv_disable_unit_ignore_ecc(unit), "Halt on ECC errors on rebuild")
KV_UNIT_LINE(continueOnEccErrorsOnRebuild, kv_enable_unit_ignore_ecc(unit), "Continue on ECC errors on rebuild")
KV_UNIT_LINE(disableAutoVerify, kv_disable_unit_auto_verify(unit), "Disable Auto Verify")
KV_UNIT_LINE(enableAutoVerify, kv_enable_unit_auto_verify(unit), "Enable Auto Verify")
KV_UNIT_LINE(disableWriteCache, kv_disable_unit_write_cache(unit), "Disable Write Cache")
KV_UNIT_LINE(enableWriteCache, kv_enable_unit_write_cache(unit), "Enable Write Cache")
KV_UNIT_LINE(verifyUnit, kv_start_verify_unit(unit), "Veify Unit")

#undef KV_UNIT_LINE

#define KV_NOTIFY_LINE(method, call, what)                                                                   \
  int ActionLog::method(ObjectId unit, uint8_t notify) {                                                    \
    const int result = call;                                                                                \
    if (!enabled()) return result;                                                                          \
    char line[kLineSize];                                                                                   \
    std::snprintf(line, sizeof line, what "(controller=%d, unit=%d, make os aware=%s): %s", controllerOf(unit), \
                  unitOf(unit), yesNo(notify), outcome(result));                                            \
    record(line);                                                                                           \
    return result;                                                                                          \
  }

KV_NOTIFY_LINE(exportUnit, kv_export_unit(unit, notify), "Export Unit")
KV_NOTIFY_LINE(deleteUnit, kv_delete_unit(unit, notify), "Delete Unit")
KV_NOTIFY_LINE(removeUnit, kv_remove_unit(unit, notify), "Remove Unit")

#undef KV_NOTIFY_LINE

int ActionLog::splitMirror(ObjectId unit, uint8_t notify, ObjectIdList128* units) {
  // The units list that the entry point fills is passed through but not logged.
  const int result = kv_split_mirror(unit, notify, units);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Split Mirror(controller=%d, unit=%d, make os aware=%s): %s", controllerOf(unit),
                unitOf(unit), yesNo(notify), outcome(result));
  record(line);
  return result;
}

int ActionLog::addDrive(ObjectId port, ObjectId* drive) {
  // The drive number logged is the port byte of the port id passed in, not of the returned drive
  // id, so it is known even when the add fails.
  const int result = kv_add_drive(port, drive);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Add Drive(controller=%d, drive=%d): %s", controllerOf(port), portOf(port),
                outcome(result));
  record(line);
  return result;
}

int ActionLog::removeDrive(ObjectId drive) {
  const int result = kv_remove_drive(drive);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Remove Drive(controller=%d, drive=%d): %s", controllerOf(drive), portOf(drive),
                outcome(result));
  record(line);
  return result;
}

int ActionLog::getDriveSmartData(ObjectId drive, uint8_t* data) {
  const int result = kv_get_drive_smart_data(drive, data);
  if (!enabled()) return result;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Get Drive SMART Data(controller=%d, drive=%d): %s", controllerOf(drive),
                portOf(drive), outcome(result));
  record(line);
  return result;
}

int ActionLog::setPellowMode(ObjectId unit, uint8_t mode) {
  const int result = kv_set_unit_pellow_mode(unit, mode);
  if (!enabled()) return result;
  // Modes 0 to 2 index this table; 3 and above print "illegal" instead of reading past it.
  static const char* const kModes[] = {"protect", "balance", "perform"};
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Set Pellow Mode(controller=%d, unit=%d, mode=%s): %s", controllerOf(unit),
                unitOf(unit), mode < 3 ? kModes[mode] : "illegal", outcome(result));
  record(line);
  return result;
}

int ActionLog::setUnitName(ObjectId unit, const char* name) {
  const int result = kv_set_unit_name(unit, name);
  if (!enabled()) return result;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "Set Unit Name(controller=%d, unit=%d, name=", controllerOf(unit), unitOf(unit));
  // The name is the caller's 21-byte field: never read past it.
  char bounded[22] = {};
  // bounded is zero-filled and at most 21 bytes are copied, so byte 21 stays a terminator; a null
  // name is passed on as null and fitValue prints "(null)".
  if (name != nullptr) std::memcpy(bounded, name, strnlen(name, 21));
  record(fitValue(prefix, name ? bounded : nullptr, std::string("): ") + outcome(result)));
  return result;
}

int ActionLog::startMigrateUnit(ObjectId unit, const ObjectIdList128* drives, int32_t type, int32_t stripe,
                                uint8_t notify, int32_t drivesPerSubunit) {
  const int result = kv_migrate_unit(unit, drives, type, stripe, notify, drivesPerSubunit);
  if (!enabled()) return result;
  const uint32_t n = drives ? drives->count : 0;
  // The drives-per-subunit field appears only for type 8 (RAID 50 in raid_type_name) with 12, 15
  // or 16 drives and a nonzero drivesPerSubunit. Type 8 with 12 drives and 4 per subunit logs
  // "drives/subunit=4", while type 8 with 10 drives does not.
  const bool withGroups = type == 8 && (n == 12 || n == 15 || n == 16) && drivesPerSubunit != 0;
  const std::string suffix = std::string("): ") + outcome(result);
  char head[64];
  char tail[96];
  if (withGroups) {
    std::snprintf(head, sizeof head, "Start Migrate Unit(controller=%d unit=%d, drives=", controllerOf(unit),
                  unitOf(unit));
    std::snprintf(tail, sizeof tail, ", type=%s, stripe=%s, drives/subunit=%d, make os aware=%s", typeName(type).c_str(),
                  stripeText(type, stripe).c_str(), drivesPerSubunit, yesNo(notify));
  } else {
    std::snprintf(head, sizeof head, "Start Migrate Unit(controller=%d, unit=%d, drives=", controllerOf(unit),
                  unitOf(unit));
    std::snprintf(tail, sizeof tail, ", type=%s, stripe=%s, make os aware=%s", typeName(type).c_str(),
                  stripeText(type, stripe).c_str(), yesNo(notify));
  }
  // The drive list is the only part fitValue may cut, so type, stripe and outcome stay whole at
  // the end of the line.
  record(fitValue(head, drivesText(drives).c_str(), tail + suffix));
  return result;
}

int ActionLog::rebuildUnit(ObjectId unit, const ObjectIdList128* drives, uint8_t ignoreEcc) {
  const int result = kv_rebuild_unit(unit, drives, ignoreEcc);
  if (!enabled()) return result;
  char head[64];
  std::snprintf(head, sizeof head, "Rebuild Unit(controller=%d, unit=%d, drives=", controllerOf(unit), unitOf(unit));
  // Same shape as migration: the drive list is the value that may be cut, and the ignore-ecc flag
  // and outcome follow it whole.
  record(fitValue(head, drivesText(drives).c_str(),
                  std::string(", ignore ecc=") + yesNo(ignoreEcc) + "): " + outcome(result)));
  return result;
}

namespace {

// The creation lines: on success the new unit's controller and number, on
// failure the first drive's controller (255 for an empty list).
std::string createText(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                       const ObjectId* unit, int32_t drivesPerSubunit, bool withGroups, int result, bool loud) {
  // The unit's bytes are read only after result 0 with a non-null pointer, so a failed call's id
  // never reaches the line.
  const bool ok = result == 0 && unit != nullptr;
  const int controller = ok ? unit->bytes[1] : (drives && drives->count > 0 ? drives->ids[0].bytes[1] : 255);
  char head[48];
  std::snprintf(head, sizeof head, "Create Unit(controller=%d drives=", controller);
  char tail[160];
  // Empty unless withGroups, so createUnit's lines carry no drives/subunit field whatever
  // drivesPerSubunit holds.
  const std::string groups = withGroups ? ", drives/subunit=" + std::to_string(drivesPerSubunit) : std::string();
  // loud changes only the case of the outcome word; the "unit created=" field appears only on
  // success.
  if (ok)
    std::snprintf(tail, sizeof tail, ", type=%s, stripe=%s%s, make os aware=%s, unit created=%d): %s",
                  typeName(type).c_str(), stripeText(type, stripe).c_str(), groups.c_str(), yesNo(notify),
                  unit->bytes[4], loud ? "SUCCESS" : "Success");
  else
    std::snprintf(tail, sizeof tail, ", type=%s, stripe=%s%s, make os aware=%s): %s", typeName(type).c_str(),
                  stripeText(type, stripe).c_str(), groups.c_str(), yesNo(notify), loud ? "FAILED" : "Failed");
  return fitValue(head, drivesText(drives).c_str(), tail);
}

}  // namespace

int ActionLog::createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                          ObjectId* unit) {
  const int result = kv_create_unit(drives, type, stripe, notify, unit);
  if (!enabled()) return result;
  // Plain creation: no group field and a mixed-case outcome.
  record(createText(drives, type, stripe, notify, unit, 0, false, result, false));
  return result;
}

int ActionLog::createUnitEx(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                            ObjectId* unit, int32_t drivesPerSubunit) {
  const int result = kv_create_unit_ex(drives, type, stripe, notify, unit, drivesPerSubunit);
  if (!enabled()) return result;
  // The extended creation always shows drives/subunit and logs SUCCESS or FAILED in capitals.
  record(createText(drives, type, stripe, notify, unit, drivesPerSubunit, true, result, true));
  return result;
}

int ActionLog::rescanController(ObjectId controller, uint8_t notify, ObjectIdList128* units,
                                ObjectIdList128* drives) {
  const int result = kv_rescan_controller(controller, notify, units, drives);
  if (!enabled()) return result;
  // Both counts are capped at 128 and a null list counts as 0, so the loops below stay inside ids.
  const uint32_t unitCount = units ? (units->count < 128 ? units->count : 128) : 0;
  const uint32_t driveCount = drives ? (drives->count < 128 ? drives->count : 128) : 0;
  char line[kLineSize];
  // " (nothing found)" is appended whenever both counts are zero, on failure as well as on
  // success.
  std::snprintf(line, sizeof line, "Rescan Controller(controller=%d, make os aware=%s): %s%s", controllerOf(controller),
                yesNo(notify), outcome(result), unitCount + driveCount == 0 ? " (nothing found)" : "");
  record(line);
  // The per-item lines follow only a successful rescan, each through its own record call and so on
  // its own timestamped line.
  if (result != 0) return result;
  for (uint32_t k = 0; k < unitCount; ++k) {
    // -1 matches no case in raid_type_name, so if the type call leaves it unchanged the line shows
    // UNKNOWN; that call's result is not checked.
    int32_t type = -1;
    kv_get_unit_type(units->ids[k], &type);
    std::snprintf(line, sizeof line, "    Rescan found unit %d (%s)", units->ids[k].bytes[4], typeName(type).c_str());
    record(line);
  }
  for (uint32_t k = 0; k < driveCount; ++k) {
    std::snprintf(line, sizeof line, "    Rescan found drive on port%d", drives->ids[k].bytes[2]);
    record(line);
  }
  return result;
}

int ActionLog::logUnitList(ObjectId controller) {
  // Starts with the header so that a failed unit-list call still writes a line naming the
  // controller.
  std::string text = "Controller " + std::to_string(controllerOf(controller)) + " Unit List:";
  ObjectIdList128 units;
  if (kv_get_unit_list(controller, &units) == 0) {
    const uint32_t n = units.count < 128 ? units.count : 128;
    for (uint32_t k = 0; k < n; ++k) {
      int32_t type = -1;
      kv_get_unit_type(units.ids[k], &type);
      // Each unit adds text such as " Unit0[RAID 5]".
      text += " Unit" + std::to_string(units.ids[k].bytes[4]) + "[" + typeName(type) + "]";
    }
  }
  // The unit list line holds 512 characters.
  if (text.size() > 511) text.resize(511);
  // The write's result is dropped, so logUnitList returns 0 even when the file did not open.
  write(text.c_str());
  return 0;
}

}  // namespace kv
