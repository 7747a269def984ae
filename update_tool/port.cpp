/*
 * Runs the commands given for one drive port, whose path "/<controller name>/<port name>" is built
 * once at construction. processCommand handles help and show, and it rejects every other word. A
 * show either prints the port's table row or prints single attributes, each read from the drive
 * through the kv library. The attribute printers first call requiredDriveStatus, so an empty port
 * fails with code 20 before any other drive data is read. printTableRow picks its column layout
 * from the owning controller's family: KV_FAMILY_YELVA gets one layout and every other family gets
 * the other.
 */
#include "port.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "controller.h"
#include "help.h"
#include "kv_exception.h"
#include "library_error.h"
#include "shell.h"

namespace {

// Skipping whitespace first makes trailing spaces count as the end, so "show   " acts like a bare
// "show".
bool atEnd(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

// Returns the stream's whole buffer, including words already consumed (such as "show"), so a
// search of it can match anywhere in the command; any other stream type gives "".
std::string wholeText(std::istream& words) {
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) return s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) return s->str();
  return "";
}

// A drive text read into a field of the given size, up to its first NUL.
std::string driveText(int (*getter)(ObjectId, char*), ObjectId id, std::size_t size, bool& ok) {
  // The buffer has size+1 zeroed bytes, so a terminating NUL remains even if the getter fills all
  // size bytes, and strnlen caps the text at size; the text is returned even when the getter
  // fails, so an untouched buffer gives "".
  std::vector<char> buffer(size + 1, '\0');
  ok = getter(id, buffer.data()) == 0;
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

// The record is zeroed first, so the result is 0 if kv_get_last_error fills nothing; its own
// return value is not checked.
int lastApiCode() {
  ApiError record;
  std::memset(&record, 0, sizeof record);
  kv_get_last_error(&record);
  return record.apiCode;
}

}  // namespace

Port::Port(Controller* owner, const std::string& name, int number, ObjectId driveId)
    : owner(owner), name(name), number(number), driveId(driveId), path("/" + owner->getName() + "/" + name) {}

// An empty command throws code 36; "help" or "?" prints the port help for "all".
int Port::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  if (words.eof() || !(words >> word)) throw KV_Exception(36);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printPort("all");
    return 0;
  }
  if (word == "show") return showCommand(words);
  // set and export/remove need the slot, identify and removal entry points;
  // they join here once those are there.
  throw KV_Exception(35);
}

int Port::showCommand(std::istream& words) {
  // With no words after "show", the port's row is printed together with the table header.
  if (atEnd(words)) {
    printTableRow(true);
    return 0;
  }
  if (wholeText(words).find("all") != std::string::npos) {
    // The drive information words of the newer families (link speed,
    // queuing, identify, counters) and the SMART dump are not built; "all"
    // shows the drive's identity and its unit.
    for (const char* w : {"status", "model", "firmware", "serial", "capacity", "unit"}) showAttribute(w);
    return 0;
  }
  std::string word;
  // Each word is shown in the order given. "help" stops the loop after any earlier attributes are
  // already printed, and an unknown word throws 84 from showAttribute at that point.
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPort("show");
      return 0;
    }
    showAttribute(word);
  }
  return 0;
}

void Port::showAttribute(const std::string& word) {
  if (word == "status")
    showStatus();
  else if (word == "model")
    showModel();
  else if (word == "serial")
    showSerial();
  else if (word == "capacity")
    showCapacity();
  else if (word == "unit")
    showUnit();
  else if (word == "firmware")
    showFirmware();
  else
    throw KV_Exception(84);
}

namespace {

// Status 0 marks a port with no drive and throws code 20; each show method below calls this as a
// guard before reading drive data.
uint8_t requiredDriveStatus(ObjectId id) {
  uint8_t status = 0;
  if (kv_get_drive_status(id, &status) != 0) throwLastError();
  if (status == 0) throw KV_Exception(20);
  return status;
}

}  // namespace

void Port::showStatus() {
  const uint8_t status = requiredDriveStatus(driveId);
  std::cout << path << " Status = " << Controller::driveStatusText(status) << '\n';
}

void Port::showModel() {
  requiredDriveStatus(driveId);
  bool ok = false;
  // The model field is 64 bytes; serial and firmware fields below are 32.
  const std::string text = driveText(kv_get_drive_model, driveId, 64, ok);
  if (!ok) throwLastError();
  std::cout << path << " Model = " << text << '\n';
}

void Port::showSerial() {
  requiredDriveStatus(driveId);
  bool ok = false;
  const std::string text = driveText(kv_get_drive_serial, driveId, 32, ok);
  if (!ok) throwLastError();
  std::cout << path << " Serial = " << text << '\n';
}

void Port::showFirmware() {
  requiredDriveStatus(driveId);
  bool ok = false;
  const std::string text = driveText(kv_get_drive_firmware_version, driveId, 32, ok);
  if (!ok) throwLastError();
  std::cout << path << " Firmware Version = " << text << '\n';
}

void Port::showCapacity() {
  requiredDriveStatus(driveId);
  uint64_t blocks = 0;
  if (kv_get_drive_capacity(driveId, &blocks) != 0) throwLastError();
  char text[32] = {};
  // The formatted capacity goes into a 32-byte buffer, and the raw block count is printed after it
  // in parentheses.
  Shell::formatCapacity(blocks, text, sizeof text);
  std::cout << path << " Capacity = " << text << " (" << blocks << " Blocks)" << '\n';
}

// getUnitText throws code 20 for an empty port, so nothing is printed then.
void Port::showUnit() { std::cout << path << " Belongs to Unit = " << getUnitText() << '\n'; }

// A failed status read counts as empty, the same as status 0.
bool Port::isEmpty() const {
  uint8_t status = 0;
  return kv_get_drive_status(driveId, &status) != 0 || status == 0;
}

// The defaults "-" and "Unknown" stay for whichever step fails first. Unit number 255 means the
// drive is in no unit, so the status then stays "Unknown".
void Port::getUnitId(std::string& unitText, std::string& unitStatus) const {
  unitText = "-";
  unitStatus = "Unknown";
  ObjectId unit;
  std::memset(&unit, 0xFF, sizeof unit);
  if (kv_get_drive_unit(driveId, &unit) != 0) return;
  uint8_t c = 0, s3 = 0, unitNumber = 255, s1 = 0, s2 = 0;
  if (kv_get_unit_address(unit, &c, &s3, &unitNumber, &s1, &s2) != 0 || unitNumber == 255) return;
  unitText = "u" + std::to_string(unitNumber);
  uint8_t status = 0;
  if (kv_get_unit_status(unit, &status) != 0) return;
  unitStatus = Controller::unitStatusText(status);
}

std::string Port::getUnitText() const {
  if (isEmpty()) throw KV_Exception(20);
  std::string unitText, unitStatus;
  getUnitId(unitText, unitStatus);
  // A drive in no unit shows "N/A" instead of "-".
  return unitText == "-" ? "N/A" : unitText;
}

// With interface true the result is the attachment (N/A, Direct, Enclosure); with false it is the
// protocol (None, SATA, SAS). Codes 1 and 3 are direct and codes 5 and 7 are enclosure; any other
// code gives "" for both.
std::string Port::getDriveInterfaceText(bool interface) const {
  uint8_t code = 0;
  if (kv_get_drive_interface(driveId, &code) != 0) throwLastError();
  switch (code) {
    case 0: return interface ? "N/A" : "None";
    case 1: return interface ? "Direct" : "SATA";
    case 3: return interface ? "Direct" : "SAS";
    case 5: return interface ? "Enclosure" : "SATA";
    case 7: return interface ? "Enclosure" : "SAS";
    default: return "";
  }
}

int Port::getPhyNumber() const {
  ObjectId phy;
  if (kv_get_drive_phy(driveId, &phy) != 0) throwLastError();
  uint8_t c = 0, phyNumber = 0;
  if (kv_get_phy_address(phy, &c, &phyNumber) != 0) throwLastError();
  return phyNumber;
}

void Port::getEnclosureSlotText(std::string& text) const {
  // The library has no entry point that gives a drive's enclosure slot, so
  // the slot stays unknown.
  text = "-";
}

void Port::printTableRow(bool withHeader) {
  const bool yelva = owner->getFamily() == KV_FAMILY_YELVA;
  if (withHeader) {
    std::cout << "\n";
    if (yelva)
      std::cout << "VPort Status         Unit Size      Type  Phy Encl-Slot    Model\n" << std::string(78, '-');
    else
      std::cout << "Port   Status           Unit   Size        Blocks        Serial\n" << std::string(63, '-');
    std::cout << '\n';
  }
  uint8_t status = 0;
  if (kv_get_drive_status(driveId, &status) != 0) status = 0;
  const std::string statusText = Controller::driveStatusText(status);
  // With status bit 0x80 clear the row is all dashes. In the Yelva layout this row is printed only
  // when withHeader is set, so a headerless listing skips the port.
  if ((status & 0x80) == 0) {
    if (yelva) {
      if (withHeader)
        std::cout << Shell::formatColumn(name, 6) << Shell::formatColumn(statusText, 15) << Shell::formatColumn("-", 5)
                  << Shell::formatColumn("-", 10) << Shell::formatColumn("-", 6) << Shell::formatColumn("-", 4)
                  << Shell::formatColumn("-", 13) << "-" << '\n';
    } else {
      std::cout << Shell::formatColumn(name, 7) << Shell::formatColumn(statusText, 17) << Shell::formatColumn("-", 7)
                << Shell::formatColumn("-", 12) << Shell::formatColumn("-", 14) << "-" << '\n';
    }
    return;
  }
  // The drive's unit: none when the drive names no unit, when the unit is a
  // plain drive (type 12) or when the unit's type is refused as no unit.
  ObjectId unit;
  std::memset(&unit, 0xFF, sizeof unit);
  uint8_t unitNumber = 255;
  bool inUnit = false;
  if (kv_get_drive_unit(driveId, &unit) == 0) {
    uint8_t c = 0, s3 = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(unit, &c, &s3, &unitNumber, &s1, &s2) != 0) unitNumber = 255;
  }
  // The type comes from the top-level unit id, built from the controller number and unitNumber
  // with 255 for the other address parts. API codes 9 and 63 are tolerated and leave the drive
  // outside any unit; any other failure throws.
  if (unitNumber != 255) {
    ObjectId top;
    int32_t type = -1;
    if (kv_make_unit_id(static_cast<uint8_t>(owner->getNumber()), 255, unitNumber, 255, 255, &top) != 0)
      throwLastError();
    if (kv_get_unit_type(top, &type) != 0) {
      const int code = lastApiCode();
      if (code != 9 && code != 63) throwLastError();
    } else {
      inUnit = type != 12;
    }
  }
  std::string unitText = inUnit ? "u" + std::to_string(unitNumber) : "-";
  // On families above 4, a drive outside any unit whose flag bit 0x01 is set shows "u?".
  if (!inUnit && owner->getFamily() > 4) {
    uint8_t flags = 0;
    if (kv_get_drive_flags(driveId, &flags) != 0) throwLastError();
    if (flags & 0x01) unitText = "u?";
  }
  uint8_t unitStatus = 0;
  // The unit status is read from the drive's own unit object, not the top-level id; a failed read
  // leaves 0.
  if (inUnit && kv_get_unit_status(unit, &unitStatus) != 0) unitStatus = 0;
  // The unit's status replaces the drive's only when the drive status is 0xFF and the drive is in
  // a real unit, for example "u3"; the texts "-" and "u?" keep the drive status.
  const bool showUnitStatus = status == 0xFF && unitText.size() > 1 && unitText != "u?";
  const std::string rowStatus = showUnitStatus ? Controller::unitStatusText(unitStatus) : statusText;
  uint64_t blocks = 0;
  // A failed capacity read shows 0 blocks.
  if (kv_get_drive_capacity(driveId, &blocks) != 0) blocks = 0;
  bool ok = false;
  // getDriveInterfaceText and getPhyNumber throw on failure, which aborts the row. Enclosure
  // drives show "-" for phy and take their slot from getEnclosureSlotText; direct drives show
  // their phy number with slot "-".
  if (yelva) {
    const std::string type = getDriveInterfaceText(false);
    const std::string interface = getDriveInterfaceText(true);
    std::string slot = "-";
    if (interface == "Enclosure") getEnclosureSlotText(slot);
    const std::string phy = interface == "Enclosure" ? "-" : std::to_string(getPhyNumber());
    // A failed model read shows an empty cell.
    const std::string model = driveText(kv_get_drive_model, driveId, 64, ok);
    std::cout << Shell::formatColumn(name, 6) << Shell::formatColumn(rowStatus, 15) << Shell::formatColumn(unitText, 5)
              << Shell::formatColumn(Controller::sizeText(blocks), 10) << Shell::formatColumn(type, 6)
              << Shell::formatColumn(phy, 4) << Shell::formatColumn(slot, 13) << Shell::formatColumn(model, 20)
              << '\n';
  } else {
    // A failed serial read shows whatever the buffer holds, normally an empty cell.
    const std::string serial = driveText(kv_get_drive_serial, driveId, 32, ok);
    std::cout << Shell::formatColumn(name, 7) << Shell::formatColumn(rowStatus, 17) << Shell::formatColumn(unitText, 7)
              << Shell::formatColumn(Controller::sizeText(blocks), 12) << Shell::formatColumnInt64(blocks, 14)
              << Shell::formatColumn(serial, 20) << '\n';
  }
}
