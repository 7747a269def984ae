/*
 * Builds and runs one RAID controller object. Construction discovers units, ports and, for a
 * family-8 controller, phys and enclosures, and stores them in maps keyed by name that the find
 * methods later search. Text getters read a property from the library once, keep it in a member
 * field and return that field afterwards. A failed read is printed and gives the empty text. The
 * update, flush, rescan and commit handlers read words from a stream and call the library; bad
 * words and library errors are thrown as KV_Exception codes. Static helpers turn the library's
 * codes and sector counts into display text.
 */
#include "controllers/controller.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include <algorithm>

#include "devices/bbu.h"
#include "core/action_log.h"
#include "devices/enclosure.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "devices/phy.h"
#include "devices/port.h"
#include "frontend/shell.h"

Controller::Controller(const std::string& name, int number, ObjectId id)
    : name(name), number(number), objectId(id) {
  // The family is asked again here; the family class sets the field itself
  // once this construction is done.
  int32_t discoveredFamily = -1;
  // A failed query leaves -1, so the family-8 discovery below is skipped.
  if (kv_get_controller_family(objectId, &discoveredFamily) != 0) discoveredFamily = -1;
  discoverUnits();
  discoverPorts();
  // Only family 8 gets phys and enclosures; getNumPorts also asks that family a different
  // question.
  if (discoveredFamily == KV_FAMILY_YELVA) {
    discoverPhys();
    discoverEnclosures();
  }
}

Controller::~Controller() = default;

void Controller::discoverUnits() {
  ObjectIdList128 list;
  // The id array is filled with 0xFF bytes and the count is zeroed first, so a list the library
  // leaves unwritten reads as empty.
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (kv_get_unit_list(objectId, &list) != 0) throwLastError();
  // Caps the library's count at the array's 128 slots: a reported 200 reads only the first 128
  // ids.
  const uint32_t count = list.count <= 128 ? list.count : 128;
  for (uint32_t i = 0; i < count; ++i) {
    const ObjectId id = list.ids[i];
    int32_t type = -1;
    if (kv_get_unit_type(id, &type) != 0) throwLastError();
    // Types -1 and 12 (DISK in unitTypeText) are not kept as units; getNumUnits skips the same two
    // types.
    if (type == -1 || type == 12) continue;
    uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
    // Of the address parts, only the unit number is used; it names the unit, so a later id with
    // the same number replaces an earlier one in the map.
    if (kv_get_unit_address(id, &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
    const std::string unitName = "u" + std::to_string(unit);
    // The factory returns null for a type it cannot build.
    std::unique_ptr<LogicalDisk> disk = LogicalDisk::makeExisting(type, this, unitName, unit, id);
    if (!disk) {
      // A unit type the tool does not know is reported and passed over.
      KV_Exception e(18);
      std::cerr << e.getMessage() << "[/" << name << "/" << unitName << "]" << '\n' << '\n';
      continue;
    }
    units[unitName] = std::move(disk);
  }
}

void Controller::discoverPorts() {
  int32_t count = 0;
  if (kv_get_port_count(objectId, &count) != 0) throwLastError();
  // The count comes from the controller; port numbers are one byte.
  if (count < 0) count = 0;
  // After this clamp, the one-byte casts below keep each port index p in 0..255.
  if (count > 256) count = 256;
  for (int32_t p = 0; p < count; ++p) {
    ObjectId drive;
    if (kv_make_drive_id(static_cast<uint8_t>(number), static_cast<uint8_t>(p), &drive) != 0) throwLastError();
    const std::string portName = "p" + std::to_string(p);
    // The map sorts its keys as strings, so "p10" comes before "p2" in any walk over the ports.
    ports[portName] = std::make_unique<Port>(this, portName, p, drive);
  }
}

void Controller::discoverPhys() {
  int32_t count = 0;
  if (kv_get_controller_phy_count(objectId, &count) != 0) throwLastError();
  // Phy numbers are below 128 in a phy id.
  if (count < 0) count = 0;
  // With at most 128 phys, every index fits in the byte given to the id maker.
  if (count > 128) count = 128;
  for (int32_t i = 0; i < count; ++i) {
    ObjectId id;
    if (kv_make_phy_id(static_cast<uint8_t>(number), static_cast<uint8_t>(i), &id) != 0) throwLastError();
    const std::string phyName = "phy" + std::to_string(i);
    phys[phyName] = std::make_unique<Phy>(this, phyName, i, id);
  }
}

void Controller::discoverEnclosures() {
  // A failed list or address leaves those enclosures out.
  ObjectIdList16 list;
  // Zero-filling makes the list empty even if the library writes nothing; a failed call also
  // forces the count to 0.
  std::memset(&list, 0, sizeof list);
  if (kv_get_enclosure_list(objectId, &list) != 0) list.count = 0;
  const uint32_t count = list.count <= 16 ? list.count : 16;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t c = 0, e = 0;
    if (kv_get_enclosure_address(list.ids[i], &c, &e) != 0) continue;
    const std::string enclosureName = "e" + std::to_string(e);
    // Keyed by the enclosure number from its address, not by its position in the list.
    enclosures[enclosureName] = std::make_unique<EnclosureYelva>(this, enclosureName, e, list.ids[i]);
  }
}

int Controller::update(std::istream& words, bool firstController) {
  words >> std::ws;
  // A command with no words at all is code 32; this check runs before any help word could be seen.
  if (words.eof()) throw KV_Exception(32);
  bool force = false;
  std::string path;
  std::string word;
  while (words >> word) {
    // Any word that contains "fw=" is taken, and the path is everything after its first '='. A
    // later fw word replaces an earlier one.
    if (word.find("fw=") != std::string::npos) {
      path = word.substr(word.find('=') + 1);
    } else if (word == "force") {
      force = true;
    } else if (word == "?" || word == "help") {
      theShell->getHelp()->printController("update");
      return 0;
    } else {
      // An unknown word throws before the update call below, so a bad word anywhere means no
      // update.
      throw KV_Exception(33);
    }
  }
  // "force" without a path does nothing, and the return value of updateFirmware is dropped.
  if (!path.empty()) updateFirmware(path, force, firstController);
  return 0;
}

int Controller::rescan(bool makeOsAware) {
  std::cout << "Rescanning controller /" << name << " for units and drives ..." << std::flush;
  ObjectIdList128 foundUnits, foundDrives;
  std::memset(&foundUnits, 0xFF, sizeof foundUnits);
  std::memset(&foundDrives, 0xFF, sizeof foundDrives);
  foundUnits.count = 0;
  foundDrives.count = 0;
  // The rescan goes through the action log; the lists it fills are only printed here.
  if (theActionLog->rescanController(objectId, makeOsAware ? 1 : 0, &foundUnits, &foundDrives) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  std::cout << "Found the following unit(s): [";
  // At most 128 ids are printed, the capacity of each list.
  const uint32_t units = std::min<uint32_t>(foundUnits.count, 128);
  for (uint32_t i = 0; i < units; ++i) {
    uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(foundUnits.ids[i], &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
    std::cout << (i > 0 ? ", " : "") << "/" << name << "/u" << static_cast<int>(unit);
  }
  // An empty result prints "[none]." instead of an empty list.
  if (units == 0) std::cout << "none";
  std::cout << "]." << '\n';
  std::cout << "Found the following drive(s): [";
  const uint32_t drives = std::min<uint32_t>(foundDrives.count, 128);
  for (uint32_t i = 0; i < drives; ++i) {
    uint8_t c = 0, port = 0;
    if (kv_get_drive_address(foundDrives.ids[i], &c, &port) != 0) throwLastError();
    std::cout << (i > 0 ? ", " : "") << "/" << name << "/p" << static_cast<int>(port);
  }
  if (drives == 0) std::cout << "none";
  std::cout << "]." << std::endl;
  return 0;
}

void Controller::flush(std::istream& words) {
  words >> std::ws;
  // With no words, every unit except spares (type 13) is flushed.
  if (words.eof()) {
    for (const auto& [unitName, unit] : units)
      if (unit->getTypeCode() != 13) unit->flushWriteCache();
    return;
  }
  std::string word;
  while (words >> word) {
    // Each word must start with 'u', otherwise code 16 is thrown before anything is flushed.
    if (word.empty() || word[0] != 'u') throw KV_Exception(16);
    parseUnitList(word);
  }
  // A failing unit is reported and the flush goes on with the next one.
  for (const std::string& unitName : flushUnits) {
    try {
      // findUnit throws code 6 for a name with no unit. That error, like a flush error, is
      // printed, and the loop carries on with the next name.
      findUnit(unitName)->flushWriteCache();
    } catch (KV_Exception& e) {
      std::cout << e.getMessage() << "\n\n";
    }
  }
}

int Controller::parseUnitList(const std::string& word) {
  const std::string list = word.substr(1);
  // After the leading 'u', only digits and colons may appear: "u1:3" keeps "1:3", while "u1,3" is
  // code 16.
  if (list.find_first_not_of(":0123456789") != std::string::npos) throw KV_Exception(16);
  std::size_t start = 0;
  // At most 128 pieces are taken. For example, "u3:1:3" adds u3, u1 and u3, and sort plus unique
  // leave u1 and u3. An empty piece, as in "u1::2", adds a bare "u", which no unit matches.
  for (int piece = 0; piece < 128; ++piece) {
    const std::size_t colon = list.find(':', start);
    flushUnits.push_back("u" + list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The sort compares strings, so "u10" comes before "u2" in the flush order.
  flushUnits.sort();
  flushUnits.unique();
  return 1;
}

void Controller::commit() {
  std::cout << "Committing transactions on controller /c" << number << " ..." << std::flush;
  if (kv_commit_transactions(objectId) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done.\n" << std::endl;
}

int Controller::toLowerCase(std::string& text) {
  // Casting to unsigned char keeps bytes above 127 valid input for std::tolower.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return static_cast<int>(text.size());
}

std::string Controller::cachedText(std::string& field, int (*getter)(ObjectId, char*), std::size_t size) {
  // Only a non-empty cached text is reused, so an empty result is fetched again on the next call.
  if (!field.empty()) return field;
  try {
    // The extra zero byte and the strnlen bound limit the stored text to size characters even if
    // the getter fills the whole buffer.
    std::vector<char> buffer(size + 1, '\0');
    if (getter(objectId, buffer.data()) != 0) throwLastError();
    field.assign(buffer.data(), strnlen(buffer.data(), size));
  } catch (KV_Exception& e) {
    std::cout << e.getMessage() << '\n';
  }
  return field;
}

std::string Controller::getModel() { return cachedText(model, kv_get_controller_model, 64); }
std::string Controller::getFirmwareVersion() {
  return cachedText(firmwareVersion, kv_get_controller_firmware_version, 32);
}
std::string Controller::getBiosVersion() { return cachedText(biosVersion, kv_get_controller_bios_version, 32); }
std::string Controller::getMonitorVersion() {
  return cachedText(monitorVersion, kv_get_controller_monitor_version, 32);
}
std::string Controller::getSerialNumber() { return cachedText(serialNumber, kv_get_controller_serial, 32); }
std::string Controller::getPcbVersion() { return cachedText(pcbVersion, kv_get_controller_pcb_version, 32); }
std::string Controller::getPchipVersion() {
  return cachedText(pchipVersion, kv_get_controller_pchip_version, 32);
}
std::string Controller::getAchipVersion() {
  return cachedText(achipVersion, kv_get_controller_achip_version, 32);
}

std::string Controller::getDriverVersion() {
  if (!driverVersion.empty()) return driverVersion;
  try {
    uint8_t buffer[129] = {};
    if (kv_get_driver_version(objectId, buffer) != 0) throwLastError();
    // Same scheme as cachedText, with a fixed 128-character limit.
    driverVersion.assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), 128));
  } catch (KV_Exception& e) {
    std::cout << e.getMessage() << '\n';
  }
  return driverVersion;
}

int Controller::getNumPorts() {
  // A count of 0 is never cached, so a controller with no ports queries the library on every call.
  if (numPorts != 0) return numPorts;
  try {
    int32_t count = 0;
    // A family-8 controller shows its total drive connection count.
    const int rc = family == KV_FAMILY_YELVA ? kv_get_total_connection_count(objectId, &count)
                                             : kv_get_port_count(objectId, &count);
    if (rc != 0) throwLastError();
    numPorts = count;
  } catch (KV_Exception& e) {
    std::cout << e.getMessage() << '\n';
  }
  return numPorts;
}

int Controller::getNumDrives() {
  int32_t count = 0;
  if (kv_get_drive_count(objectId, &count) != 0) throwLastError();
  return count;
}

int Controller::getRebuildRate() {
  int32_t rate = 0;
  if (kv_get_rebuild_rate(objectId, &rate) != 0) throwLastError();
  return rate;
}

void Controller::printSummaryRow() {
  std::cout << Shell::formatColumn(name, 6) << Shell::formatColumn(getModel(), 13)
            << Shell::formatColumnInt(getNumPorts(), 10) << Shell::formatColumnInt(getNumDrives(), 9)
            << Shell::formatColumnInt(getNumUnits(), 8) << Shell::formatColumnInt(getNumNotOptimalUnits(), 8)
            << Shell::formatColumnInt(getRebuildRate(), 8) << Shell::formatColumn(getVerifyRate(), 7)
            << Shell::formatColumn(bbu ? bbu->getSummaryText() : std::string("-"), 9) << '\n';
}

uint32_t Controller::getMemorySize() {
  if (memorySizeKb == 0) {
    int32_t bytes = 0;
    if (kv_get_controller_memory_size(objectId, &bytes) != 0) throwLastError();
    // Turns bytes into KB: 268435456 bytes gives 262144 KB. A result of 0 is read again on the
    // next call.
    memorySizeKb = static_cast<uint32_t>(bytes) >> 10;
  }
  return memorySizeKb;
}

std::string Controller::memorySizeText() {
  try {
    // The error is printed on standard error and gives the empty text, unlike the cached getters,
    // which print on standard output.
    if (memorySizeKb == 0) getMemorySize();
  } catch (KV_Exception& e) {
    std::cerr << e.getMessage() << '\n';
    return "";
  }
  // Each step truncates: 262144 KB gives "256MB", 1572864 KB (1536 MB) gives "1GB", and 512 KB
  // gives "512KB".
  const uint32_t mb = memorySizeKb >> 10;
  const uint32_t gb = mb / 1024;
  if (gb > 0) return std::to_string(gb) + "GB";
  if (mb > 0) return std::to_string(mb) + "MB";
  return std::to_string(memorySizeKb) + "KB";
}

void Controller::readAutoCarveFlag(uint8_t& flag) {
  // Every family number at or below the older series is code 24.
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  if (kv_get_multi_lun_policy(objectId, &flag) != 0) throwLastError();
}

std::string Controller::getAutoCarve(const std::string& mode) {
  // The older series answers without asking the library.
  if (family == KV_FAMILY_TOLVA) return "Not Supported.";
  try {
    uint8_t flag = 0xFF;
    readAutoCarveFlag(flag);
    // A flag other than 0 or 1, including the 0xFF it starts with, stores and returns the empty
    // text.
    autoCarveText = flag == 1 ? "on" : flag == 0 ? "off" : "";
    return autoCarveText;
  } catch (KV_Exception& e) {
    // An error is printed only in "showmessage" mode; any other mode returns the empty text
    // silently.
    if (mode == "showmessage") std::cerr << e.getMessage() << '\n';
    return "";
  }
}

int Controller::getNumUnits() {
  ObjectIdList128 list;
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (kv_get_unit_list(objectId, &list) != 0) throwLastError();
  int found = 0;
  // Asks the library again rather than using the unit map, so units the factory rejected during
  // discovery are counted too.
  for (uint32_t i = 0; i < list.count && i < 128; ++i) {
    int32_t type = -1;
    if (kv_get_unit_type(list.ids[i], &type) != 0) throwLastError();
    if (type != -1 && type != 12) ++found;
  }
  return found;
}

int Controller::getNumNotOptimalUnits() {
  ObjectIdList128 list;
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (kv_get_unit_list(objectId, &list) != 0) throwLastError();
  int found = 0;
  for (uint32_t i = 0; i < list.count && i < 128; ++i) {
    uint8_t status = 0;
    if (kv_get_unit_status(list.ids[i], &status) != 0) throwLastError();
    // Only OK (0xFF) and VERIFYING (0xFB) count as optimal; DEGRADED, REBUILDING and every other
    // status counts as not optimal.
    if (status != 0xFF && status != 0xFB) ++found;
  }
  return found;
}

LogicalDisk* Controller::findUnit(const std::string& unitName) const {
  const auto it = units.find(unitName);
  // The pointer stays owned by the map; code 6 for an unknown name.
  if (it == units.end()) throw KV_Exception(6);
  return it->second.get();
}

Phy* Controller::findPhy(const std::string& phyName) const {
  const auto it = phys.find(phyName);
  // Code 9, the same code that findPort uses.
  if (it == phys.end()) throw KV_Exception(9);
  return it->second.get();
}

Port* Controller::findPort(const std::string& portName) const {
  const auto it = ports.find(portName);
  if (it == ports.end()) throw KV_Exception(9);
  return it->second.get();
}

std::string Controller::unitTypeText(int type) {
  switch (type) {
    case 0: return "RAID-0";
    // Codes 1 and 2 both read RAID-1; raidTypeCode gives 2 for "raid1".
    case 1:
    case 2: return "RAID-1";
    case 5: return "RAID-5";
    case 6: return "RAID-10";
    case 7: return "RAID-6";
    case 8: return "RAID-50";
    case 11: return "SINGLE";
    case 12: return "DISK";
    case 13: return "SPARE";
    case 14: return "SUBUNIT";
    case 15: return "JBOD";
    case 64: return "DEAD";
    default: return "UNKNOWN";
  }
}

std::string Controller::unitStatusText(uint8_t status) {
  switch (status) {
    case 0: return "INOPERABLE";
    case 0xAF: return "MIGRATING";
    case 0xBF: return "RECOVERY";
    case 0xDF: return "REBUILDING";
    case 0xEF: return "DEGRADED";
    case 0xF7: return "INITIALIZING";
    case 0xFB: return "VERIFYING";
    case 0xFF: return "OK";
    default: return "UNKNOWN";
  }
}

std::string Controller::driveStatusText(uint8_t status) {
  switch (status) {
    case 0: return "NOT-PRESENT";
    case 1: return "OFFLINE-JBOD";
    case 2: return "DRIVE-REMOVED";
    case 0xD9: return "UNCONV-DCB";
    case 0xDB: return "UNSUPP-DCB";
    case 0xDD: return "DCB-DATA-CHECK";
    case 0xDF: return "ORPHAN";
    case 0xEC: return "READ-FAILURE";
    case 0xEE: return "READ-TIMEOUT";
    case 0xF1: return "DEVICE-ERROR";
    case 0xF5: return "SMART-FAILURE";
    case 0xF9: return "ECC-ERROR";
    case 0xFE: return "NOT-SUPPORTED";
    case 0xFF: return "OK";
    default: return "UNKNOWN";
  }
}

std::string Controller::unitConfigStatusText(uint8_t flags) {
  // 0x7F is checked before the bits. The bits are then tried in this order, so 0x81 gives "ONLINE"
  // and 0x84 gives "ALIVE".
  if (flags == 0) return "UNIT_NOT_PRESENT";
  if (flags == 0x7F) return "UNKNOWN";
  if (flags & 0x01) return "ONLINE";
  if (flags & 0x02) return "COMPLETE";
  if (flags & 0x80) return "ALIVE";
  if (flags & 0x04) return "DIRVES_OK";
  return "UNKNOWN";
}

std::string Controller::sizeText(uint64_t sectors) {
  // Example: 3000000 sectors is 1536000000 bytes, at least 1 GiB, so whole is 1 and thousandths is
  // 430, giving "1.43 GB". Sizes below 1 GiB use MB, so "0.xx MB" is possible.
  const uint64_t bytes = sectors * 512;
  constexpr uint64_t kTb = uint64_t{1} << 40, kGb = uint64_t{1} << 30, kMb = uint64_t{1} << 20;
  const uint64_t unit = bytes >= kTb ? kTb : bytes >= kGb ? kGb : kMb;
  const char* name = bytes >= kTb ? "TB" : bytes >= kGb ? "GB" : "MB";
  uint64_t whole = bytes / unit;
  uint64_t thousandths = (bytes % unit) * 1000 / unit;
  // This display rounds by one thousandth, not to the next hundredth.
  if (thousandths % 10 > 4) thousandths += 1;
  uint64_t hundredths = 0;
  // A bump from 999 to 1000 carries into the whole part with .00; for example, 1.999 becomes
  // "2.00".
  if (thousandths > 999)
    whole += 1;
  else
    hundredths = thousandths / 10;
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%02llu %s", static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(hundredths), name);
  return text;
}

int Controller::raidTypeCode(std::string& word) {
  // The first character is removed even when no keyword matches, so "rraid10" gives 6 and leaves
  // "raid10" in the word.
  if (!word.empty()) word.erase(0, 1);
  if (word == "raid0") return 0;
  if (word == "raid1") return 2;
  if (word == "raid10") return 6;
  if (word == "raid5") return 5;
  if (word == "raid50") return 8;
  if (word == "jbod") return 15;
  if (word == "spare") return 13;
  if (word == "single" || word == "singledisk") return 11;
  if (word == "raid6") return 7;
  // Any word left unmatched, including an empty one, is code 26.
  throw KV_Exception(26);
}
