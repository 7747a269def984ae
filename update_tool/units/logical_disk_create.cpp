// Unit creation: the word parsers of the creation, rebuild and migration
// parameters, the drive check, the create call and the settings applied to a
// unit once it exists; the cached policy getters that these read.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <sstream>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "units/logical_disk_jbod.h"
#include "units/logical_disk_raid0.h"
#include "units/logical_disk_raid1.h"
#include "units/logical_disk_raid10.h"
#include "units/logical_disk_raid5.h"
#include "units/logical_disk_raid50.h"
#include "units/logical_disk_raid6.h"
#include "units/logical_disk_single.h"
#include "units/logical_disk_spare.h"
#include "frontend/shell.h"

namespace {

// Port numbers are one byte in a drive id.
constexpr long kMaxPortNumber = 255;
// The drive lists of the create, rebuild and migrate calls.
constexpr std::size_t kMaxDrivesInList = 128;

std::string valueAfterEquals(const std::string& word) {
  const std::size_t at = word.find('=');
  return at == std::string::npos ? std::string() : word.substr(at + 1);
}

bool contains(const std::string& word, const char* keyword) { return word.find(keyword) != std::string::npos; }

}  // namespace

// Keywords are matched exactly here, so callers must lower-case them first. "single" and
// "singledisk" build the same class.
std::unique_ptr<LogicalDisk> LogicalDisk::makeNew(const std::string& keyword, Controller* controller) {
  if (keyword == "raid0") return std::make_unique<LogicalDiskRaid0>(controller);
  if (keyword == "raid1") return std::make_unique<LogicalDiskRaid1>(controller);
  if (keyword == "raid10") return std::make_unique<LogicalDiskRaid10>(controller);
  if (keyword == "raid5") return std::make_unique<LogicalDiskRaid5>(controller);
  if (keyword == "raid50") return std::make_unique<LogicalDiskRaid50>(controller);
  if (keyword == "jbod") return std::make_unique<LogicalDiskJBOD>(controller);
  if (keyword == "spare") return std::make_unique<LogicalDiskSpare>(controller);
  if (keyword == "single" || keyword == "singledisk") return std::make_unique<LogicalDiskSingle>(controller);
  if (keyword == "raid6") return std::make_unique<LogicalDiskRaid6>(controller);
  return nullptr;
}

std::string LogicalDisk::getControllerName() const { return controller->getName(); }

void LogicalDisk::lowerCase(std::string& word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// ---- Cached policies ----

int LogicalDisk::getStripeCode(bool cachedOnly) {
  // An unset code of 0 returns 0 without a controller read. A set code is checked against the
  // controller's stripe size.
  if (cachedOnly || stripeCode == 0) return stripeCode;
  int32_t kilobytes = 0;
  if (kv_get_unit_stripe_size(unitId, &kilobytes) != 0) throwLastError();
  // The code is the power of two of the size: code c stands for 2^(c-1) KB, so 64 KB gives code 7,
  // and codes 4 to 11 cover 8 to 1024 KB. A size outside that range throws code 27.
  for (int code = 4; code <= 11; ++code)
    if (kilobytes == (1 << (code - 1))) return code;
  throw KV_Exception(27);
}

bool LogicalDisk::getWriteCache(bool cachedOnly) {
  if (cachedOnly) return writeCache;
  uint8_t on = 0;
  if (kv_get_unit_write_cache(unitId, &on) != 0) throwLastError();
  // Only a reported 1 counts as on; any other value stores false.
  writeCache = on == 1;
  return writeCache;
}

bool LogicalDisk::getAutoVerify(bool cachedOnly) {
  if (cachedOnly) return autoVerify;
  uint8_t on = 0;
  if (kv_get_unit_auto_verify(unitId, &on) != 0) throwLastError();
  autoVerify = on == 1;
  return autoVerify;
}

bool LogicalDisk::getIgnoreEcc(bool cachedOnly) {
  // On TOLVA, both cached and live reads throw code 24.
  if (controller->getFamily() == KV_FAMILY_TOLVA) throw KV_Exception(24);
  // A non-redundant unit is never asked: its cached value, false unless a keyword set it, is
  // returned.
  if (cachedOnly || !redundant) return ignoreEcc;
  uint8_t on = 0;
  if (kv_get_unit_ignore_ecc(unitId, &on) != 0) throwLastError();
  ignoreEcc = on == 1;
  return ignoreEcc;
}

int LogicalDisk::getDrivesPerSubunit(bool) { return 0; }

int LogicalDisk::getParityCount() { throw KV_Exception(25); }

std::list<int32_t> LogicalDisk::getPorts(bool fromParameters) {
  if (fromParameters) return portList;
  ObjectIdList128 drives;
  // The list is filled with 0xFF and its count zeroed before the call, so the count read
  // afterwards is only what the library reports.
  std::memset(&drives, 0xFF, sizeof drives);
  drives.count = 0;
  if (kv_get_unit_drive_list(unitId, &drives) != 0) throwLastError();
  std::list<int32_t> ports;
  // The count is capped at 128, the size of the id array, before indexing.
  const uint32_t count = std::min<uint32_t>(drives.count, 128);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t c = 0, port = 0;
    if (kv_get_drive_address(drives.ids[i], &c, &port) != 0) throwLastError();
    ports.push_back(port);
  }
  return ports;
}

// ---- Word parsers ----

int LogicalDisk::parseStripe(const std::string& word) {
  // The size is the decimal number at the start of the text after the
  // first character; no number, or one too long for a stripe, is no size.
  const std::string text = word.size() > 1 ? word.substr(1) : std::string();
  // The digits end at the first non-digit, so "k64abc" reads 64 and "kabc" reads nothing. More
  // than four digits are refused before stoi, which keeps stoi in range.
  const std::string digits = text.substr(0, text.find_first_not_of("0123456789"));
  if (digits.empty() || digits.size() > 4) throw KV_Exception(27);
  const int kilobytes = std::stoi(digits);
  for (int code = 4; code <= 11; ++code) {
    // Only a power of two from 8 to 1024 sets the code: "k256" gives code 9, while "k100" throws
    // 27.
    if (kilobytes == (1 << (code - 1))) {
      stripeCode = code;
      return 1;
    }
  }
  throw KV_Exception(27);
}

namespace {

// A decimal port number of the list; one that does not fit a drive id's
// port byte is no valid id.
long portNumber(const std::string& text) {
  if (text.empty()) throw KV_Exception(7);
  const std::size_t first = text.find_first_not_of('0');
  // Leading zeros don't count toward length, so "007" passes while "1000" throws before stol. An
  // all-zero text leaves first at npos and reads as port 0.
  if (first != std::string::npos && text.size() - first > 3) throw KV_Exception(7);
  const long value = std::stol(text);
  if (value > kMaxPortNumber) throw KV_Exception(7);
  return value;
}

}  // namespace

int LogicalDisk::parsePortList(const std::string& word) {
  // The word's first character is skipped unread; the second must be a digit, so "p", "p:3" and
  // "p-1" throw code 7.
  if (word.size() < 2 || !std::isdigit(static_cast<unsigned char>(word[1]))) throw KV_Exception(7);
  const std::string list = word.substr(1);
  // A list ending in a separator, or with two separators in a row, throws code 7 before any port
  // is added.
  if (list.find_first_not_of(":-0123456789") != std::string::npos) throw KV_Exception(7);
  const char last = list.back();
  if (last == ':' || last == '-') throw KV_Exception(7);
  for (const char* pair : {"::", "--", ":-", "-:"})
    if (list.find(pair) != std::string::npos) throw KV_Exception(7);
  std::list<int32_t> added;
  std::size_t start = 0;
  // Pieces are read between colons, at most 128 of them. For example, "0-2:5" adds 0, 1, 2 and 5;
  // a range with a lower bound above its upper bound adds nothing.
  for (int piece = 0; piece < 128 && start <= list.size(); ++piece) {
    const std::size_t colon = list.find(':', start);
    const std::string text = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
      added.push_back(static_cast<int32_t>(portNumber(text)));
    } else {
      // "a-b": the upper bound ends at its first non-digit ("1-3-5" is 1-3).
      const std::string upper = text.substr(dash + 1);
      const std::size_t digits = upper.find_first_not_of("0123456789");
      const long a = portNumber(text.substr(0, dash));
      const long b = portNumber(upper.substr(0, digits));
      for (long p = a; p <= b; ++p) added.push_back(static_cast<int32_t>(p));
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The new ports join any earlier ones before sorting, so a duplicate within the word or against
  // an earlier word shrinks the list at unique and throws code 8, as with "p1:3:1".
  portList.splice(portList.end(), added);
  const std::size_t before = portList.size();
  portList.sort();
  portList.unique();
  if (portList.size() != before) throw KV_Exception(8);
  return 1;
}

int LogicalDisk::parseNoScan(const std::string& word) {
  // Any non-empty word clears the flag; the callers pass only the matched keyword.
  if (!word.empty()) scanFlag = 0;
  return 1;
}

int LogicalDisk::parseNoCache(const std::string& word) {
  // Any non-empty word turns the cache off.
  if (!word.empty()) writeCache = false;
  return 1;
}

int LogicalDisk::parseGroupSize(const std::string& word) {
  const std::string size = word.size() > 1 ? word.substr(1) : std::string();
  // Only an exact 3, 4, 5 or 6 is accepted: "g4" gives 4, while "g04" and "g7" throw code 16.
  if (size != "3" && size != "4" && size != "5" && size != "6") throw KV_Exception(16);
  drivesPerSubunit = std::stoi(size);
  return 1;
}

// The base class refuses any group word with code 30; a class that takes groups overrides this.
int LogicalDisk::parseGroupWord(const std::string&) { throw KV_Exception(30); }

namespace {

// The first-volume size of "v0=": the leading decimal digits (with a sign)
// of the value in GB; -1 for a negative number. A size whose byte count does
// not fit 64 bits is refused.
int64_t volumeGigabytes(const std::string& value) {
  std::size_t at = 0;
  bool negative = false;
  // One sign is read; a plus is accepted and dropped.
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) negative = value[at++] == '-';
  int64_t number = 0;
  // Stopping once the number passes INT64_MAX >> 20 guarantees the caller's shift by 20 bits
  // cannot overflow. Trailing non-digits end the number, so "v0=50x" reads 50.
  constexpr int64_t kLimit = INT64_MAX >> 20;
  for (; at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])); ++at) {
    number = number * 10 + (value[at] - '0');
    if (number > kLimit) throw KV_Exception(57);
  }
  // "-0" gives 0, not -1, so a negative zero is taken as zero.
  return negative && number > 0 ? -1 : number;
}

}  // namespace

int LogicalDisk::parseKeywords(std::istream& parameters, unsigned accepted) {
  std::string typed;
  while (parameters >> typed) {
    std::string word = typed;
    // Matching uses a lower-cased copy, so "Stripe=64" is accepted. Each keyword must also be in
    // the class's accepted mask, or it falls through to code 57.
    lowerCase(word);
    const std::string value = valueAfterEquals(word);
    // The keyword forms are rewritten into the old word forms ("k", "p", "g" plus the value), so
    // both syntaxes share one parser each.
    if ((accepted & kStripe) && contains(word, "stripe=")) {
      parseStripe("k" + value);
    } else if ((accepted & kDisk) && contains(word, "disk=")) {
      parsePortList("p" + value);
    } else if ((accepted & kGroup) && contains(word, "group=")) {
      parseGroupWord("g" + value);
    } else if ((accepted & kNoScan) && word == "noscan") {
      parseNoScan(word);
    } else if ((accepted & kNoCache) && word == "nocache") {
      parseNoCache(word);
    } else if ((accepted & kAutoVerify) && word == "autoverify") {
      autoVerify = true;
    } else if ((accepted & kIgnoreEcc) && word == "ignoreecc") {
      ignoreEcc = true;
    } else if ((accepted & kNoQPolicy) && word == "noqpolicy") {
      noQueuing = true;
    } else if ((accepted & kName) && contains(word, "name=")) {
      // The name keeps the letters as typed.
      name = valueAfterEquals(typed);
    } else if ((accepted & kPellow) && contains(word, "pellow=")) {
      pellowPolicy = value;
    } else if ((accepted & kV0) && contains(word, "v0=")) {
      const int64_t gigabytes = volumeGigabytes(value);
      // A negative size prints a notice and leaves firstVolumeSize as it was; 0 sets it to 0,
      // which creates the unit without a first volume.
      if (gigabytes < 0)
        std::cout << "v0 cannot be negative. Ignoring input..." << std::endl;
      else
        firstVolumeSize = static_cast<uint64_t>(gigabytes) << 20;
    } else {
      throw KV_Exception(57);
    }
  }
  return 1;
}

int LogicalDisk::parseOldWords(std::istream& parameters, unsigned accepted) {
  std::string word;
  while (parameters >> word) {
    lowerCase(word);
    // The first letter chooses the parser: "k", "p" and "g" words are checked by letter before any
    // exact keyword. A word the mask refuses throws code 16.
    const char first = word.empty() ? '\0' : word[0];
    if ((accepted & kStripe) && first == 'k') {
      parseStripe(word);
    } else if ((accepted & kDisk) && first == 'p') {
      parsePortList(word);
    } else if ((accepted & kNoScan) && word == "noscan") {
      parseNoScan(word);
    } else if ((accepted & kGroup) && first == 'g') {
      parseGroupWord(word);
    } else if ((accepted & kNoCache) && word == "nocache") {
      parseNoCache(word);
    } else if ((accepted & kAutoVerify) && word == "autoverify") {
      autoVerify = true;
    } else if ((accepted & kIgnoreEcc) && word == "ignoreecc") {
      ignoreEcc = true;
    } else {
      throw KV_Exception(16);
    }
  }
  return 1;
}

int LogicalDisk::parseMigrateWords(LogicalDisk* source, std::istream& parameters, unsigned accepted,
                                   bool takeIgnoreEcc) {
  // The new unit starts from the source's live settings: ports, stripe, scan, cache, auto-verify,
  // group size and, if asked, ignore-ECC. Later words can then override them.
  const std::list<int32_t> sourcePorts = source->getPorts(false);
  portList = sourcePorts;
  workingList = portList;
  const int sourceStripe = source->getStripeCode(false);
  // A source with no stripe code keeps this object's own code.
  if (sourceStripe != 0) stripeCode = sourceStripe;
  scanFlag = source->getScan();
  writeCache = source->getWriteCache(false);
  autoVerify = source->getAutoVerify(false);
  if (takeIgnoreEcc) ignoreEcc = source->getIgnoreEcc(false);
  drivesPerSubunit = source->getDrivesPerSubunit(false);
  // The kept drives are the source's ports, so the final port list holds only the drives the
  // migration adds.
  keptDrives = source->getPorts(false);
  std::string word;
  while (parameters >> word) {
    const std::string value = valueAfterEquals(word);
    if ((accepted & kDisk) && contains(word, "disk=")) {
      // Each disk= word restarts from the source ports, so only the last one counts. A new port
      // equal to a source port throws code 8. For example, source {0,1} with disk=2:3 gives
      // working list {0,1,2,3}.
      portList = sourcePorts;
      parsePortList("p" + value);
      workingList = portList;
    } else if ((accepted & kStripe) && contains(word, "stripe=")) {
      parseStripe("k" + value);
    } else if ((accepted & kGroup) && contains(word, "group=")) {
      parseGroupWord("g" + value);
    } else if ((accepted & kNoScan) && word == "noscan") {
      parseNoScan(word);
    } else if ((accepted & kNoCache) && word == "nocache") {
      parseNoCache(word);
    } else if ((accepted & kAutoVerify) && word == "autoverify") {
      autoVerify = true;
    } else {
      throw KV_Exception(40);
    }
  }
  // With the example above, removing kept {0,1} leaves {2,3}, and driveCount gives 4. Without a
  // disk= word, the list ends up empty.
  portList = getMigrationPorts();
  return 1;
}

std::list<int32_t> LogicalDisk::getMigrationPorts() {
  // Removal changes workingList itself; calling again without rebuilding it removes nothing
  // further.
  for (int32_t port : excludedDrives) workingList.remove(port);
  for (int32_t port : keptDrives) workingList.remove(port);
  return workingList;
}

int LogicalDisk::checkMigrationDrives(LogicalDisk* source) {
  std::list<int32_t> merged = source->getPorts(false);
  std::list<int32_t> excluded = excludedDrives;
  merged.sort();
  excluded.sort();
  const std::size_t sourceCount = merged.size();
  // Both lists are sorted, which merge and unique need. If the merged count grows, an excluded
  // drive is not in the source: source {1,2,3} with excluded {2,5} gives {1,2,3,5}, 4 > 3, and
  // throws code 47.
  merged.merge(excluded);
  merged.unique();
  if (merged.size() > sourceCount) throw KV_Exception(47);
  return 1;
}

void LogicalDisk::refuseOlderSeriesOptions(bool checkIgnoreEcc) {
  // Called after parsing; any of the refused options set by the words throws code 29.
  if (autoVerify || noQueuing || (checkIgnoreEcc && ignoreEcc)) throw KV_Exception(29);
}

// ---- Drive check ----

int LogicalDisk::checkDrives() {
  // The controller number fills the controller byte of each drive id that is built below.
  const int family = controller->getFamily();
  const uint8_t number = static_cast<uint8_t>(controller->getNumber());
  if (family == KV_FAMILY_YELVA) {
    int32_t maximum = 0;
    if (kv_get_max_drives_per_unit(controller->getObjectId(), &maximum) != 0) throwLastError();
    // Only the YELVA family checks the controller's per-unit drive limit; going over it throws
    // code 138 before any drive is read.
    if (static_cast<int64_t>(portList.size()) > maximum) throw KV_Exception(138);
  }
  std::list<int32_t> refused;
  int unitClass = 0;
  for (int32_t port : portList) {
    ObjectId drive;
    if (kv_make_drive_id(number, static_cast<uint8_t>(port), &drive) != 0) throwLastError();
    uint8_t status = 0;
    if (kv_get_drive_status(drive, &status) != 0) throwLastError();
    // No drive, an offline JBOD drive or a removed drive.
    if (status < 0x80) refused.push_back(port);
    // On families above NESSA, a drive with the lowest flag bit set is refused too, so one port
    // can be listed twice.
    if (family > KV_FAMILY_NESSA) {
      uint8_t flags = 0;
      if (kv_get_drive_flags(drive, &flags) != 0) throwLastError();
      if (flags & 0x01) refused.push_back(port);
    }
    if (family == KV_FAMILY_YELVA) {
      uint8_t interface = 0;
      if (kv_get_drive_interface(drive, &interface) != 0) throwLastError();
      const bool sata = interface == 1 || interface == 5;
      const bool sas = interface == 3 || interface == 7;
      const int driveClass = sata ? 1 : sas ? 2 : 0;
      if (driveClass != 0) {
        // The first drive with a known interface fixes the unit's class. A later drive of the
        // other class throws code 137, and drives of unknown interface are not compared.
        if (unitClass == 0) unitClass = driveClass;
        else if (driveClass != unitClass) throw KV_Exception(137);
      }
      // On YELVA, a JBOD unit refuses SAS drives with code 139.
      if (typeCode == KV_UNIT_JBOD && sas) throw KV_Exception(139);
    }
  }
  // All refused ports are gathered first so that one error names them all, e.g. "[3, 5]".
  if (!refused.empty()) {
    std::string text = "Error: The following drive(s) cannot be used [";
    bool first = true;
    for (int32_t port : refused) {
      text += (first ? "" : ", ") + std::to_string(port);
      first = false;
    }
    throw KV_Exception(text + "].");
  }
  return 1;
}

void LogicalDisk::buildDriveList(ObjectIdList128& drives, std::string* portText) {
  // Unused entries stay 0xFF; the count grows by one per port.
  std::memset(&drives, 0xFF, sizeof drives);
  drives.count = 0;
  // The list holds 128 drives; a longer port list is no valid unit.
  if (portList.size() > kMaxDrivesInList) throw KV_Exception(10);
  const uint8_t number = static_cast<uint8_t>(controller->getNumber());
  for (int32_t port : portList) {
    if (kv_make_drive_id(number, static_cast<uint8_t>(port), &drives.ids[drives.count]) != 0) throwLastError();
    ++drives.count;
    // When asked, the ports are also collected as text, e.g. "2, 3", for a caller's message.
    if (portText) *portText += (portText->empty() ? "" : ", ") + std::to_string(port);
  }
}

// ---- Creation ----

int LogicalDisk::createUnit(std::istream& parameters, const std::string& syntax) {
  // The order matters: parse, then validate by type, then check drives, so that nothing reaches
  // the controller before every check has passed.
  if (syntax == "old")
    parseOldCreateParams(parameters);
  else
    parseCreateParams(parameters);
  validateCreateParams();
  checkDrives();
  // A port list the drive list cannot hold is refused before anything is
  // written.
  if (portList.size() > kMaxDrivesInList) throw KV_Exception(10);
  const int family = controller->getFamily();
  const int number = controller->getNumber();
  std::cout << "Creating new unit on controller /c" << number << " ... " << std::flush;
  ObjectIdList128 drives;
  ObjectId created;
  // The id stays 0xFF-filled unless the create call writes it.
  std::memset(&created, 0xFF, sizeof created);
  try {
    buildDriveList(drives, nullptr);
  } catch (KV_Exception&) {
    std::cout << " Failed." << std::endl;
    throw;
  }
  const uint8_t scan = static_cast<uint8_t>(scanFlag);
  // The 64-bit first-volume size is passed in two halves; 0x100000000 gives low 0 and high 1.
  const uint32_t sizeLow = static_cast<uint32_t>(firstVolumeSize & 0xFFFFFFFFu);
  const uint32_t sizeHigh = static_cast<uint32_t>(firstVolumeSize >> 32);
  int rc;
  // RAID-50 calls also pass the drives per subunit. A first-volume size of 0 selects the
  // action-log create call.
  if (typeCode == KV_UNIT_RAID50)
    rc = firstVolumeSize != 0 ? kv_create_unit_with_volume_ex(&drives, typeCode, stripeCode, scan, &created,
                                                               drivesPerSubunit, sizeLow, sizeHigh)
                              : theActionLog->createUnitEx(&drives, typeCode, stripeCode, scan, &created,
                                                           drivesPerSubunit);
  else
    rc = firstVolumeSize != 0
             ? kv_create_unit_with_volume(&drives, typeCode, stripeCode, scan, &created, sizeLow, sizeHigh)
             : theActionLog->createUnit(&drives, typeCode, stripeCode, scan, &created);
  if (rc != 0) {
    std::cout << " Failed." << std::endl;
    throwLastError();
  }
  unitId = created;
  uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
  // Only the unit byte is used; the unit number and id text come from the controller's answer, not
  // from the request.
  if (kv_get_unit_address(unitId, &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
  unitNumber = unit;
  idText = "u" + std::to_string(unitNumber);
  std::cout << " Done. " << "The new unit is /c" << number << "/" << idText << "." << std::endl;

  // The unit exists from here on, so a failed setting prints "Failed." and throws, but the new
  // unit stays.
  try {
    if (family != KV_FAMILY_TOLVA && !name.empty()) setNameCommand(name);
    // A spare stops after the name; none of its other settings are applied.
    if (typeCode == KV_UNIT_SPARE) {
      std::cout << "WARNING: This Spare unit may replace failed drive of same interface type only" << std::endl;
      return 0;
    }
    if (family != KV_FAMILY_TOLVA) {
      // The wanted value is kept before the read because getAutoVerify(false) stores the
      // controller's value over the field. A setter call is made only when the two differ.
      const bool wanted = autoVerify;
      if (wanted != getAutoVerify(false)) {
        std::cout << "Setting AutoVerify=" << (wanted ? "ON" : "OFF") << " for the new unit ..." << std::flush;
        setAutoVerify(wanted ? 1 : 0);
        std::cout << " Done." << '\n';
        autoVerify = wanted;
      }
    }
    if (family != KV_FAMILY_TOLVA && redundant) {
      // As with auto-verify, the parsed value is saved before getIgnoreEcc(false) overwrites it,
      // and only redundant units on non-TOLVA families are compared.
      const bool wanted = ignoreEcc;
      if (wanted != getIgnoreEcc(false)) {
        std::cout << "Setting IgnoreECC=" << (wanted ? "ON" : "OFF") << " for the new unit ..." << std::flush;
        setIgnoreEcc(wanted ? 1 : 0);
        std::cout << " Done." << '\n';
        ignoreEcc = wanted;
      }
    }
    // A policy is applied only when more than one character was given and it differs from the
    // unit's current text.
    if (pellowPolicy.size() > 1 && family > KV_FAMILY_NESSA && pellowPolicy != getPellowPolicyText()) {
      std::cout << "Setting Pellow Policy to " << pellowPolicy << " for the new unit ..." << std::flush;
      setPellowPolicy(pellowPolicy);
      std::cout << " Done." << '\n';
      if (pellowPolicy == "perform")
        std::cout << "Warning: New unit /c" << number << "/u" << unitNumber << " pellow policy is set to Performance"
                  << " which may cause data loss in the event of power failure." << std::endl;
    }
    const bool wantedCache = writeCache;
    if (wantedCache != getWriteCache(false)) {
      const char* word = wantedCache ? "ON" : "OFF";
      // The cache change is skipped with guidance when the BBU is present and online but not
      // ready; the user is then told to use "set cache" later.
      BBU* bbu = controller->getBbu();
      bool blocked = bbu != nullptr && bbu->isPresent(true) && bbu->getOnlineStateText() == "On" &&
                     bbu->getReadyText() != "Yes";
      if (blocked && family > KV_FAMILY_NESSA) getPellowPolicyText();
      if (blocked) {
        std::cout << "Setting write cache=" << word << " for the new unit ...Failed." << std::endl;
        std::cout << "  BBU is not ready. " << "Use /c" << number << "/u" << unitNumber << " set cache=" << word
                  << " command " << std::endl;
        std::cout << "  to change the write cache policy when the BBU is ready." << std::endl;
      } else {
        std::cout << "Setting write cache=" << word << " for the new unit ..." << std::flush;
        // The quiet_no_message mode keeps setWriteCache from asking, since the progress line here
        // already tells the user.
        setWriteCache(wantedCache ? 1 : 0, "quiet_no_message");
        std::cout << " Done." << '\n' << std::flush;
        writeCache = wantedCache;
        // After turning the cache on, a missing, offline or unreadable BBU brings the power-loss
        // warning.
        if (wantedCache) {
          const std::string online = bbu != nullptr ? bbu->getOnlineStateText() : std::string("-");
          if (online == "Off" || online == "-" || bbu == nullptr || !bbu->isPresent(false))
            std::cout << "Warning: You do not have a battery backup unit for /c" << number << "/u" << unitNumber
                      << " and the enabled" << std::endl
                      << "write cache (default) may cause data loss in the event of power failure." << std::endl;
        }
      }
    }
    // Families above NESSA always have the queuing policy written, either off from noqpolicy or on
    // by default.
    if (family > KV_FAMILY_NESSA) {
      const bool off = noQueuing;
      std::cout << (off ? "Setting Command Queuing Policy for unit /" : "Setting default Command Queuing Policy for unit /")
                << controller->getName() << "/" << idText << " to [" << (off ? "off" : "on") << "] ... "
                << std::flush;
      setQueuePolicy(off ? "off" : "on");
      std::cout << "Done." << std::endl;
    }
  } catch (KV_Exception&) {
    std::cout << "Failed." << std::endl;
    throw;
  }
  return 0;
}
