// The display and settings half of a unit: status and percentage texts, the
// unit table rows, the show command's attribute lines and the policy
// setters. Every value is read from the controller when it is asked for.
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "frontend/shell.h"

namespace {

// The four status codes that mean a task is under way. getStatusTextFor turns them into the
// verify, init, rebuild and migrate paused texts, and the percent getters show progress only for
// them.
bool isTaskCode(uint8_t code) { return code == 0xFB || code == 0xF7 || code == 0xDF || code == 0xAF; }

// This reader and the two below it throw the library's last error when the call fails, rather than
// returning a default.
uint8_t statusOf(ObjectId id) {
  uint8_t status = 0;
  if (kv_get_unit_status(id, &status) != 0) throwLastError();
  return status;
}

int32_t percentOf(ObjectId id) {
  int32_t percent = 0;
  if (kv_get_unit_percent_complete(id, &percent) != 0) throwLastError();
  return percent;
}

uint8_t taskActiveOf(ObjectId id) {
  uint8_t active = 0;
  if (kv_get_unit_task_active(id, &active) != 0) throwLastError();
  return active;
}

// The list a library call fills; false when the call fails.
bool readList(int (*getter)(ObjectId, ObjectIdList128*), ObjectId id, ObjectIdList128& list) {
  // The list is filled with 0xFF and its count set to 0 before the call, so a failed call leaves
  // an empty list. A count above 128 is cut to 128, so loops over ids stop there.
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (getter(id, &list) != 0) return false;
  if (list.count > 128) list.count = 128;
  return true;
}

// Same read as readList, but a failure throws instead of returning false.
void requiredList(int (*getter)(ObjectId, ObjectIdList128*), ObjectId id, ObjectIdList128& list) {
  if (!readList(getter, id, list)) throwLastError();
}

// The port number of the first drive of a unit or subunit.
uint8_t firstDrivePort(ObjectId id, ObjectId& drive) {
  // The drive's id is handed back through the drive argument, so driveRow can read that drive's
  // status. The port starts at 0xFF, which portCell shows as "-", and a failed address read
  // throws.
  ObjectIdList128 drives;
  requiredList(kv_get_unit_drive_list, id, drives);
  drive = drives.ids[0];
  uint8_t c = 0, port = 0xFF;
  if (kv_get_drive_address(drive, &c, &port) != 0) throwLastError();
  return port;
}

// Any value but 1 or 0 reads as unknown, including the 0xFF that byteValue starts from.
std::string onOffUnknown(uint8_t value) { return value == 1 ? "on" : value == 0 ? "off" : "unknown"; }

}  // namespace

// RAID-6 (type code 7) builds its status from its parity subunits; every other type reads its own
// status.
std::string LogicalDisk::getStatusText() {
  return typeCode == 7 ? getStatusTextRaid6() : getStatusTextFor(unitId);
}

std::string LogicalDisk::getStatusTextFor(ObjectId id) {
  const uint8_t code = statusOf(id);
  const std::string plain = Controller::unitStatusText(code);
  // Families up to 3 and non-task codes get the controller's plain text. For a task code, the
  // task-active flag is read from the unit itself, except for a RAID-6 rebuild, which reads it
  // from the given id. Example: code 0xF7 on a newer family, with the flag not 1, gives
  // "INIT-PAUSED".
  if (!isTaskCode(code) || controller->getFamily() <= 3) return plain;
  const ObjectId taskId = code == 0xDF && typeCode == 7 ? id : unitId;
  if (taskActiveOf(taskId) == 1) return plain;
  switch (code) {
    case 0xFB: return "VERIFY-PAUSED";
    case 0xF7: return "INIT-PAUSED";
    case 0xDF: return "REBUILD-PAUSED";
    // Only 0xAF reaches here, since isTaskCode lets through just four codes.
    default: return "MIGRATE-PAUSED";
  }
}

std::string LogicalDisk::getStatusTextRaid6() {
  ObjectIdList128 parity;
  // An unreadable or empty parity list gives "-". Each subunit sets one flag by its status and
  // unlisted codes are ignored, so if no status is recognised the result is "OK".
  if (!readList(kv_get_unit_parity_list, unitId, parity) || parity.count == 0) return "-";
  bool v = false, i = false, r = false, m = false, d = false, x = false;
  for (uint32_t n = 0; n < parity.count; ++n) {
    switch (statusOf(parity.ids[n])) {
      case 0xFB: v = true; break;
      case 0xF7: i = true; break;
      case 0xDF: r = true; break;
      case 0xAF: m = true; break;
      case 0xEF: d = true; break;
      case 0x00: x = true; break;
      default: break;
    }
  }
  // The tests run from three-flag sets down to single flags and the first match wins: a rebuilding
  // and a degraded subunit give "DEGRADED-RBLD", and an inoperable subunit (status 0) shows only
  // when no combination matched.
  if (v && r && d) return "DGRD-RBLD-VRFY";
  if (i && r && d) return "DGRD-RBLD-INIT";
  if (r && m && d) return "DGRD-RBLD-MGRT";
  if (v && r) return "REBUILD-VERIFY";
  if (v && d) return "DEGRADED-VRFY";
  if (r && d) return "DEGRADED-RBLD";
  if (i && r) return "REBUILD-INIT";
  if (i && d) return "DEGRADED-INIT";
  if (m && d) return "DEGRADED-MGRT";
  if (r && m) return "REBUILD-MGRT";
  if (x) return "INOPERABLE";
  if (v) return "VERIFYING";
  if (i) return "INITIALIZING";
  if (r) return "REBUILDING";
  if (m) return "MIGRATING";
  if (d) return "DEGRADED";
  return "OK";
}

// Types other than 11, 13 and 15 must have a readable, non-empty subunit list, except RAID-6,
// which passes with none. The percent then shows only while the status is a task code, for example
// "35%".
std::string LogicalDisk::getPercentTextFor(ObjectId id) {
  if (typeCode != 11 && typeCode != 13 && typeCode != 15) {
    ObjectIdList128 subunits;
    if (!readList(kv_get_subunit_list, id, subunits)) return "-";
    if (subunits.count == 0 && typeCode != 7) return "-";
  }
  if (!isTaskCode(statusOf(id))) return "-";
  return std::to_string(percentOf(id)) + "%";
}

// Both columns start as "-". RAID-6 averages over its parity subunits. Other types pass the same
// subunit test as getPercentTextFor, without the RAID-6 exception. They put the unit's single
// percent, with no "%" sign, in the rebuild column for a rebuild and in the other column for
// verify, init or migrate.
void LogicalDisk::getPercentPair(std::string& rebuild, std::string& other) {
  rebuild = "-";
  other = "-";
  if (typeCode == 7) {
    getTaskPercentText(rebuild, other);
    return;
  }
  if (typeCode != 11 && typeCode != 13 && typeCode != 15) {
    ObjectIdList128 subunits;
    if (!readList(kv_get_subunit_list, unitId, subunits) || subunits.count == 0) return;
  }
  const uint8_t code = statusOf(unitId);
  if (!isTaskCode(code)) return;
  const std::string percent = std::to_string(percentOf(unitId));
  (code == 0xDF ? rebuild : other) = percent;
}

// Parity subunits with a task code fall into two buckets: rebuild, and everything else. Each
// bucket shows its integer average plus "(A)" if any member's task is active, else "(P)". Example:
// rebuilds at 40 and 61 give 101 / 2 = 50, shown as "50%(A)" if either is active.
void LogicalDisk::getTaskPercentText(std::string& rebuild, std::string& other) {
  ObjectIdList128 parity;
  if (!readList(kv_get_unit_parity_list, unitId, parity) || parity.count == 0) return;
  uint32_t sums[2] = {0, 0}, counts[2] = {0, 0};
  bool active[2] = {false, false};
  for (uint32_t n = 0; n < parity.count; ++n) {
    const uint8_t code = statusOf(parity.ids[n]);
    if (!isTaskCode(code)) continue;
    const int32_t percent = percentOf(parity.ids[n]);
    const uint8_t state = taskActiveOf(parity.ids[n]);
    const int k = code == 0xDF ? 0 : 1;
    sums[k] += static_cast<uint32_t>(percent);
    counts[k] += 1;
    if (state == 1) active[k] = true;
  }
  std::string* outputs[2] = {&rebuild, &other};
  for (int k = 0; k < 2; ++k)
    if (counts[k] > 0) *outputs[k] = std::to_string(sums[k] / counts[k]) + "%" + (active[k] ? "(A)" : "(P)");
}

// A stripe of 0 or -1 has no size to show; any other value is printed in K, for example 64 as
// "64K".
std::string LogicalDisk::getStripeTextFor(ObjectId id) {
  int32_t stripe = 0;
  if (kv_get_unit_stripe_size(id, &stripe) != 0) throwLastError();
  if (stripe == 0 || stripe == -1) return "-";
  return std::to_string(stripe) + "K";
}

std::string LogicalDisk::getStripeText() {
  // Mirrors, single drives, spares, JBODs and unreadable units have no
  // stripe.
  if (typeCode == 2 || typeCode == 11 || typeCode == 13 || typeCode == 15 || typeCode == 64) return "-";
  return getStripeTextFor(unitId);
}

namespace {

// Divides the block count by 2097152 (2^21) and prints with the stream's default six significant
// digits: 4194304 blocks give "2", and 3145728 give "1.5".
std::string gigabytesText(uint64_t blocks) {
  std::ostringstream text;
  text << static_cast<double>(blocks) / 2097152.0;
  return text.str();
}

}  // namespace

std::string LogicalDisk::getSizeText() { return getSizeTextFor(unitId); }

std::string LogicalDisk::getSizeTextFor(ObjectId id) {
  uint64_t blocks = 0;
  if (kv_get_unit_capacity(id, &blocks) != 0) throwLastError();
  return gigabytesText(blocks);
}

std::string LogicalDisk::getVolumeSizeText(ObjectId volume) {
  uint64_t blocks = 0;
  if (kv_get_lun_capacity(volume, &blocks) != 0) throwLastError();
  return gigabytesText(blocks);
}

// Only 1 reads as ON; any other value shows OFF.
std::string LogicalDisk::getWriteCacheText() {
  uint8_t on = 0;
  if (kv_get_unit_write_cache(unitId, &on) != 0) throwLastError();
  return on == 1 ? "ON" : "OFF";
}

std::string LogicalDisk::getAutoVerifyText() {
  // Families up to 3 show "-" without asking the controller, as getIgnoreEccText below also does.
  if (controller->getFamily() <= 3) return "-";
  uint8_t on = 0;
  if (kv_get_unit_auto_verify(unitId, &on) != 0) throwLastError();
  return on == 1 ? "ON" : "OFF";
}

std::string LogicalDisk::getIgnoreEccText() {
  if (controller->getFamily() <= 3) return "-";
  uint8_t on = 0;
  if (kv_get_unit_ignore_ecc(unitId, &on) != 0) throwLastError();
  return on == 1 ? "ON" : "OFF";
}

// Pads with spaces up to width and never truncates, so an over-long text pushes later columns to
// the right.
std::string LogicalDisk::padText(const std::string& text, int width) {
  std::string padded = text;
  while (static_cast<int>(padded.size()) < width) padded += ' ';
  return padded;
}

// A star is added to the status when bit 0x04 of the unit's mode is clear. Families up to 3 and a
// failed mode read add none.
bool LogicalDisk::needsStatusMark() {
  if (controller->getFamily() <= 3) return false;
  uint8_t mode = 0;
  if (kv_get_unit_mode(unitId, &mode) != 0) return false;
  return (mode & 0x04) == 0;
}

// Uses widths 6, 10, 15, 8, 8, 8, 10, 7 and 7, not those of tableRow, and adds cache and
// auto-verify columns that the table lacks.
void LogicalDisk::printSummaryLine() {
  std::string rebuild, other;
  getPercentPair(rebuild, other);
  std::cout << padText(idText, 6) << padText(typeName, 10);
  std::cout << padText(getStatusText(), 15);
  std::cout << padText(rebuild, 8) << padText(other, 8);
  std::cout << padText(getStripeText(), 8);
  std::cout << padText(getSizeText(), 10);
  std::cout << padText(getWriteCacheText(), 7);
  std::cout << padText(getAutoVerifyText(), 7);
  std::cout << '\n';
}

// The two headings differ only in the port column's name, and the dashed rule is 72 characters
// long.
void LogicalDisk::printTableHeader() {
  std::cout << "\n";
  if (controller->getFamily() == KV_FAMILY_YELVA)
    std::cout << "Unit     UnitType  Status         %RCmpl  %V/I/M  VPort Stripe  Size(GB)\n";
  else
    std::cout << "Unit     UnitType  Status         %RCmpl  %V/I/M  Port  Stripe  Size(GB)\n";
  std::cout << std::string(72, '-') << '\n';
}

namespace {

// Column widths 9, 10, 15, 8, 8, 6, 8 and 10 line the cells up under printTableHeader's headings.
std::string tableRow(const std::string& unit, const std::string& type, const std::string& status,
                     const std::string& rebuild, const std::string& other, const std::string& port,
                     const std::string& stripe, const std::string& size) {
  return LogicalDisk::padText(unit, 9) + LogicalDisk::padText(type, 10) + LogicalDisk::padText(status, 15) +
         LogicalDisk::padText(rebuild, 8) + LogicalDisk::padText(other, 8) + LogicalDisk::padText(port, 6) +
         LogicalDisk::padText(stripe, 8) + LogicalDisk::padText(size, 10);
}

// 0xFF means no port and shows "-"; port 3 shows "p3".
std::string portCell(uint8_t port) { return port == 0xFF ? "-" : "p" + std::to_string(port); }

}  // namespace

void LogicalDisk::printTableRow(bool withHeader) {
  // Type codes 0, 2, 5 and 7 get one level of subunit rows, 6 (RAID-10) and 8 (RAID-50) get two
  // levels, and any other code gets a single row of its own.
  switch (typeCode) {
    case 0:
    case 2:
    case 5:
    case 7: printSubunitRows(withHeader); break;
    case 6:
    case 8: printNestedSubunitRows(withHeader); break;
    default: printSingleRow(withHeader); break;
  }
}

// A unit printed this way has no subunit rows; its own row carries the port of its first drive.
void LogicalDisk::printSingleRow(bool withHeader) {
  if (withHeader) printTableHeader();
  ObjectId drive;
  const uint8_t port = firstDrivePort(unitId, drive);
  std::string status = getStatusText();
  if (needsStatusMark()) status += "*";
  std::string rebuild, other;
  getPercentPair(rebuild, other);
  std::cout << tableRow(idText, typeName, status, rebuild, other, "p" + std::to_string(port), getStripeText(),
                        getSizeText())
            << '\n';
}

namespace {

// One subunit row of a drive-level subunit.
std::string driveRow(LogicalDisk& unit, const std::string& label, ObjectId id) {
  ObjectId drive;
  const uint8_t port = firstDrivePort(id, drive);
  std::string status = unit.getStatusTextFor(id);
  const std::string size = unit.getSizeTextFor(id);
  const std::string percent = unit.getPercentTextFor(id);
  int32_t type = -1;
  if (kv_get_unit_type(id, &type) != 0) throwLastError();
  if (status == "OK" && port != 0xFF) {
    uint8_t driveStatus = 0;
    if (kv_get_drive_status(drive, &driveStatus) != 0) throwLastError();
    if (driveStatus != 0xFF) status = "WARNING";
  }
  return tableRow(label, Controller::unitTypeText(type), status, percent, "-", portCell(port), "-", size);
}

}  // namespace

// The unit's own row has "-" for port. Each subunit then gets a row labelled with the unit id plus
// "-0", "-1" and so on, followed by any volume rows. A failed subunit-list read throws before any
// subunit row is printed.
void LogicalDisk::printSubunitRows(bool withHeader) {
  if (withHeader) printTableHeader();
  std::string status = getStatusText();
  if (needsStatusMark()) status += "*";
  std::string rebuild, other;
  getPercentPair(rebuild, other);
  std::cout << tableRow(idText, typeName, status, rebuild, other, "-", getStripeText(), getSizeText()) << '\n';
  ObjectIdList128 subunits;
  requiredList(kv_get_subunit_list, unitId, subunits);
  for (uint32_t i = 0; i < subunits.count; ++i)
    std::cout << driveRow(*this, idText + "-" + std::to_string(i), subunits.ids[i]) << '\n';
  printVolumeRows();
}

// Each first-level subunit gets a row with no port or size, then one drive row per second-level
// subunit, labelled for example "<id>-1-0" for the first drive of the second group. RAID-50 (code
// 8) shows the stripe on each group row and "-" on the unit row; other codes show it on the unit
// row.
void LogicalDisk::printNestedSubunitRows(bool withHeader) {
  if (withHeader) printTableHeader();
  std::string status = getStatusText();
  if (needsStatusMark()) status += "*";
  std::string rebuild, other;
  getPercentPair(rebuild, other);
  const std::string stripe = typeCode == 8 ? "-" : getStripeText();
  std::cout << tableRow(idText, typeName, status, rebuild, other, "-", stripe, getSizeText()) << '\n';
  ObjectIdList128 subunits;
  requiredList(kv_get_subunit_list, unitId, subunits);
  for (uint32_t i = 0; i < subunits.count; ++i) {
    const ObjectId first = subunits.ids[i];
    int32_t type = -1;
    if (kv_get_unit_type(first, &type) != 0) throwLastError();
    const std::string label = idText + "-" + std::to_string(i);
    const std::string firstStatus = getStatusTextFor(first);
    const std::string percent = getPercentTextFor(first);
    const std::string firstStripe = typeCode == 8 ? getStripeTextFor(first) : "-";
    std::cout << tableRow(label, Controller::unitTypeText(type), firstStatus, percent, "-", "-", firstStripe, "-")
              << '\n';
    ObjectIdList128 second;
    requiredList(kv_get_subunit_list, first, second);
    for (uint32_t j = 0; j < second.count; ++j)
      std::cout << driveRow(*this, label + "-" + std::to_string(j), second.ids[j]) << '\n';
  }
  printVolumeRows();
}

void LogicalDisk::printVolumeRows() {
  // Families up to 4 list no volumes. Each volume row is labelled with the unit id plus "/v0",
  // "/v1" and so on. A unit whose id starts with "du", as the target of a discovered migration
  // does, shows "N/A" for size.
  if (controller->getFamily() <= 4) return;
  ObjectIdList128 volumes;
  requiredList(kv_get_unit_lun_list, unitId, volumes);
  for (uint32_t i = 0; i < volumes.count; ++i) {
    uint64_t blocks = 0;
    if (kv_get_lun_capacity(volumes.ids[i], &blocks) != 0) throwLastError();
    std::cout << padText(idText + "/v" + std::to_string(i), 9) << padText("Volume", 10) << padText("-", 15)
              << padText("-", 8) << padText("-", 8) << padText("-", 6) << padText("-", 8);
    std::cout << padText(idText.rfind("du", 0) == 0 ? "N/A" : getVolumeSizeText(volumes.ids[i]), 10) << '\n';
  }
}

// With no words left, the whole unit is shown: as a table row in the new output style, otherwise
// as details. Otherwise each word is shown in turn, and an exception from one word ends the
// command before the words after it.
void LogicalDisk::show(std::istream& words) {
  words >> std::ws;
  if (words.eof()) {
    if (theShell->isNewOutputStyle())
      printTableRow(true);
    else
      showDetails(controller->getObjectId(), unitId);
    return;
  }
  std::string word;
  while (words >> word) showAttribute(word);
}

void LogicalDisk::showAttribute(const std::string& word) {
  // Every printed line starts with this "/<controller>/<unit>" path.
  const std::string path = "/" + controller->getName() + "/" + idText;
  const int family = controller->getFamily();
  // A flushed line: the label shows before the controller answers; a failed
  // read goes to standard error and the show goes on.
  auto flushed = [&](const std::string& label, auto value) {
    std::cout << path << label << std::flush;
    try {
      const std::string text = value();
      std::cout << text << '\n';
    } catch (KV_Exception& e) {
      std::cerr << e.getMessage() << '\n';
    }
  };
  // Reads one byte attribute of this unit, starting from 0xFF, and throws the library's last error
  // on failure.
  auto byteValue = [&](int (*getter)(ObjectId, uint8_t*)) {
    uint8_t value = 0xFF;
    if (getter(unitId, &value) != 0) throwLastError();
    return value;
  };
  if (word == "status") {
    std::cout << path << " status = " << getStatusText() << '\n';
  } else if (word == "rebuildstatus" || word == "verifystatus") {
    const bool rebuildWord = word == "rebuildstatus";
    const char* doing = rebuildWord ? " is rebuilding with percent completion = "
                                    : " is verifying with percent completion = ";
    const char* notDoing = rebuildWord ? " is not rebuilding, its current state is "
                                       : " is not verifying, its current state is ";
    // RAID-6 decides whether it is busy by searching the combined parity status for the long or
    // short task name, so "DGRD-RBLD-VRFY" counts as both rebuilding and verifying. The verify
    // line then shows the other bucket's average, which also includes any init or migrate
    // subunits.
    if (typeCode == 7) {
      const std::string combined = getStatusTextRaid6();
      std::cout << path;
      const bool busy = rebuildWord ? combined.find("REBUILD") != std::string::npos ||
                                          combined.find("RBLD") != std::string::npos
                                    : combined.find("VERIFY") != std::string::npos ||
                                          combined.find("VRFY") != std::string::npos;
      if (busy) {
        std::string rebuild = "-", other = "-";
        getTaskPercentText(rebuild, other);
        std::cout << doing << (rebuildWord ? rebuild : other) << '\n';
      } else {
        std::cout << notDoing << getStatusText() << '\n';
      }
      return;
    }
    // Other types compare the unit's raw status with the rebuild or verify code alone.
    const uint8_t code = statusOf(unitId);
    if (code == (rebuildWord ? 0xDF : 0xFB))
      std::cout << path << doing << getPercentTextFor(unitId) << '\n';
    else
      std::cout << path << notDoing << getStatusText() << '\n';
  } else if (word == "initializestatus") {
    const uint8_t code = statusOf(unitId);
    if (code == 0xF7) {
      std::cout << path << " is initializing with Percent Completion = " << getPercentTextFor(unitId) << '\n';
    } else if (family <= 3) {
      std::cout << path << " is not initializing. Its current state is " << getStatusText() << '\n';
    } else {
      // On families above 3, a unit that is not initializing reports its init status: 0 prints
      // "not initialized", 1 prints "initialized", and any other value prints nothing.
      const uint8_t init = byteValue(kv_get_unit_init_status);
      if (init == 0) std::cout << path << " is not initialized." << '\n';
      if (init == 1) std::cout << path << " is initialized." << '\n';
    }
  } else if (word == "volumes") {
    // Refusals by family are thrown outside flushed, so they end the show command rather than
    // going to standard error.
    if (family <= 3) throw KV_Exception(104);
    flushed(" volume(s) = ", [&] {
      int32_t count = 0;
      if (kv_get_unit_volume_count(unitId, &count) != 0) throwLastError();
      return std::to_string(count);
    });
  } else if (word == "name" || word == "serial") {
    if (family <= 3) throw KV_Exception(102);
    const bool nameWord = word == "name";
    flushed(nameWord ? " name = " : " serial number = ", [&] {
      // The buffer is zeroed and only the first 21 characters are taken, so the 22nd byte always
      // ends the text.
      char text[22] = {};
      if ((nameWord ? kv_get_unit_name(unitId, text) : kv_get_unit_serial(unitId, text)) != 0) throwLastError();
      return Shell::formatColumn(std::string(text, strnlen(text, 21)), 21);
    });
  } else if (word == "qpolicy") {
    if (family <= 5) throw KV_Exception(107);
    flushed(" Command Queuing Policy = ", [&] {
      // Type 13 shows "N/A" without asking the controller.
      if (typeCode == 13) return Shell::formatColumn("N/A", 10);
      return Shell::formatColumn(onOffUnknown(byteValue(kv_get_unit_queue_policy)), 10);
    });
  } else if (word == "pellow") {
    // Through the object: a spare refuses the attribute.
    showPellowPolicy();
  } else if (word == "parity") {
    flushed(" Parity Number = ", [&] {
      // Only RAID-6 reads a parity count, through the virtual getParityCount; every other type
      // prints "Not Supported".
      if (typeCode != 7) return std::string("Not Supported");
      return Shell::formatColumnInt(getParityCount(), 10);
    });
  } else if (word == "ignoreecc" || word == "autoverify") {
    if (family <= 3) throw KV_Exception(102);
    const bool ecc = word == "ignoreecc";
    flushed(ecc ? " Ignore ECC policy = " : " Auto Verify Policy = ", [&] {
      return Shell::formatColumn(onOffUnknown(byteValue(ecc ? kv_get_unit_ignore_ecc : kv_get_unit_auto_verify)),
                                 10);
    });
  } else if (word == "cache") {
    flushed(" Cache State = ",
            [&] { return Shell::formatColumn(onOffUnknown(byteValue(kv_get_unit_write_cache)), 10); });
  } else if (word == "identify") {
    // A failed identify read gives "-", which prints as "off".
    std::cout << path << " Identify status = " << (getIdentifyText() == "On" ? "on" : "off") << '\n';
  } else if (word == "?" || word == "help") {
    theShell->getHelp()->printUnit("show");
  } else {
    throw KV_Exception(66);
  }
}

// Catches its own errors, so on a family of 5 or below, code 109's message goes to standard error
// after the label and the show goes on.
void LogicalDisk::showPellowPolicy() {
  std::cout << "/" << controller->getName() << "/" << idText << " Pellow Policy = " << std::flush;
  try {
    const std::string text = Shell::formatColumn(getPellowPolicyText(), 12);
    std::cout << text << '\n';
  } catch (KV_Exception& e) {
    std::cerr << e.getMessage() << '\n';
  }
}

std::string LogicalDisk::getPellowPolicyText() {
  if (controller->getFamily() <= 5) throw KV_Exception(109);
  uint8_t mode = 0xFF;
  if (kv_get_unit_pellow_mode(unitId, &mode) != 0) throwLastError();
  // Modes 0, 1 and 2 match the values setPellowPolicy sends; anything else reads as unknown.
  switch (mode) {
    case 0: return "protection";
    case 1: return "balance";
    case 2: return "performance";
    default: return "unknown";
  }
}

int LogicalDisk::setWriteCache(uint8_t on, const std::string& quietMode) {
  // "quiet_no_message" suppresses every message and the battery prompt; "q" and "quiet" skip only
  // the prompt.
  const bool silent = quietMode == "quiet_no_message";
  const std::string path = "/" + controller->getName() + "/" + idText;
  auto progress = [&](const char* value) {
    if (!silent)
      std::cout << "Setting Write Cache Policy on /" << controller->getName() << "/" << idText << " to [" << value
                << "] ... " << std::flush;
  };
  if (on == 0) {
    progress("off");
    if (theActionLog->disableWriteCache(unitId) != 0) throwLastError();
  } else if (on == 1) {
    const bool quiet = quietMode == "q" || quietMode == "quiet" || silent;
    // Only enabling the cache on a family above 3, with no battery unit or one not present, asks
    // for confirmation. Declining returns 0 with the cache unchanged and without printing "Done.".
    if (controller->getFamily() > 3 && (controller->getBbu() == nullptr || !controller->getBbu()->isPresent(true)) && !quiet) {
      std::ostringstream warning;
      warning << "You do not have a battery backup unit installed, enabling write cache on\n"
              << path << " may cause loss of data in the event of power failure.";
      if (!theShell->confirm(warning)) return 0;
    }
    progress("on");
    if (theActionLog->enableWriteCache(unitId) != 0) throwLastError();
  }
  if (!silent) std::cout << "Done." << '\n';
  return 0;
}

int LogicalDisk::setAutoVerify(uint8_t on) {
  // Family 3 returns 1 without changing anything; values other than 0 and 1 also change nothing.
  if (controller->getFamily() == 3) return 1;
  if (on == 1 && theActionLog->enableAutoVerify(unitId) != 0) throwLastError();
  if (on == 0 && theActionLog->disableAutoVerify(unitId) != 0) throwLastError();
  return 1;
}

int LogicalDisk::setIgnoreEcc(uint8_t on) {
  // Family 3 and non-redundant types are refused with code 83 before any change is made.
  if (controller->getFamily() == 3 || !redundant) throw KV_Exception(83);
  if (on == 1 && theActionLog->continueOnEccErrorsOnRebuild(unitId) != 0) throwLastError();
  if (on == 0 && theActionLog->haltOnEccErrorsOnRebuild(unitId) != 0) throwLastError();
  return 1;
}

int LogicalDisk::checkNameLength(const std::string& name) {
  // Twenty characters is the limit: 20 passes and 21 throws code 101. The length is returned for
  // setName's copy.
  if (name.size() > 20) throw KV_Exception(101);
  return static_cast<int>(name.size());
}

int LogicalDisk::setName(const std::string& newName) {
  if (controller->getFamily() == 3) throw KV_Exception(100);
  const int length = checkNameLength(newName);
  // The zeroed 21-byte buffer holds at most 20 copied characters, so it always ends with a zero
  // byte.
  char buffer[21] = {};
  std::memcpy(buffer, newName.data(), static_cast<std::size_t>(length));
  if (theActionLog->setUnitName(unitId, buffer) != 0) throwLastError();
  return 1;
}

int LogicalDisk::setQueuePolicy(const std::string& word) {
  // Families up to 5 and type 13 are refused with code 106, as is any word but "on" or "off".
  if (controller->getFamily() <= 5 || typeCode == 13) throw KV_Exception(106);
  if (word == "on") {
    if (theActionLog->enableUnitQueuing(unitId) != 0) throwLastError();
  } else if (word == "off") {
    if (theActionLog->disableUnitQueuing(unitId) != 0) throwLastError();
  } else {
    throw KV_Exception(106);
  }
  return 1;
}

int LogicalDisk::setPellowPolicy(const std::string& word) {
  if (controller->getFamily() <= 5) throw KV_Exception(108);
  uint8_t mode = 0;
  // Short and long words are both accepted: "protect" and "protection" set 0, "balance" sets 1,
  // and "perform" and "performance" set 2. Anything else throws code 108 with nothing sent.
  if (word == "protect" || word == "protection")
    mode = 0;
  else if (word == "perform" || word == "performance")
    mode = 2;
  else if (word == "balance")
    mode = 1;
  else
    throw KV_Exception(108);
  if (theActionLog->setPellowMode(unitId, mode) != 0) throwLastError();
  return 1;
}

std::string LogicalDisk::getIdentifyText() {
  uint8_t on = 0;
  // Unlike the other getters, a failed read gives "-" instead of throwing.
  if (kv_get_unit_identify(unitId, &on) != 0) return "-";
  return on == 1 ? "On" : "Off";
}

int LogicalDisk::setIdentify(const std::string& word) {
  // Families up to 5, and any word but "on" or "off", are refused with code 105.
  if (controller->getFamily() <= 5) throw KV_Exception(105);
  if (word != "on" && word != "off") throw KV_Exception(105);
  // The identify light is not a configuration change and is not logged.
  if (kv_set_unit_identify(unitId, word == "on" ? 1 : 0) != 0) throwLastError();
  return 1;
}
