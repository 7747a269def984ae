/*
 * Runs the help, show, set and remove (or export) words of one drive port and prints its table and
 * iostat rows from the kv library's drive, unit, phy and slot queries. processCommand hands the
 * rest of the stream to showCommand, setCommand or removeCommand. showCommand maps each attribute
 * word to one display through showAttribute, or expands "all" into a list that depends on the
 * controller family. Every display except WWN first checks that a drive is present, and the SMART
 * read, identify setting and removal go through theActionLog.
 */
#include "devices/port.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

namespace {

// Skipping whitespace first makes trailing spaces count as the end of the command.
bool atEnd(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

// The full buffer is returned, words already read included; other stream types give an empty text,
// so the "all" check never matches for them.
std::string wholeText(std::istream& words) {
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) return s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) return s->str();
  return "";
}

// A drive text read into a field of the given size, up to its first NUL.
std::string driveText(int (*getter)(ObjectId, char*), ObjectId id, std::size_t size, bool& ok) {
  // The buffer is one byte longer than the field and zero-filled, so the text ends even when the
  // getter fills all size bytes; e.g. size 64 gives 65 bytes, and the text is returned whether or
  // not the read succeeded.
  std::vector<char> buffer(size + 1, '\0');
  ok = getter(id, buffer.data()) == 0;
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

int lastApiCode() {
  ApiError record;
  // The record is zeroed first, so a field the call leaves untouched reads as 0.
  std::memset(&record, 0, sizeof record);
  kv_get_last_error(&record);
  return record.apiCode;
}

}  // namespace

Port::Port(Controller* owner, const std::string& name, int number, ObjectId driveId)
    : owner(owner), name(name), number(number), driveId(driveId), path("/" + owner->getName() + "/" + name) {}

int Port::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  // An empty or unreadable command gives code 36, while an unknown first word gives 35.
  if (words.eof() || !(words >> word)) throw KV_Exception(36);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printPort("all");
    return 0;
  }
  if (word == "show") return showCommand(words);
  if (word == "export" || word == "remove") return removeCommand(words);
  if (word == "set") return setCommand(words);
  throw KV_Exception(35);
}

int Port::showCommand(std::istream& words) {
  // No words after "show" prints the port's row with its header.
  if (atEnd(words)) {
    printTableRow(true);
    return 0;
  }
  // "pmstat all" names the statistics tables, not every attribute.
  const std::streampos start = words.tellg();
  std::string first;
  if (words >> first && first == "pmstat") return showPmstatCommand(words);
  // The flags are cleared before seeking back, since seekg does nothing on a stream in a failed
  // state.
  words.clear();
  words.seekg(start);
  if (wholeText(words).find("all") != std::string::npos) {
    // The list is the display order. Yelva adds eleven attributes, other families above 5 add
    // three, and every family gets unit; any display that throws ends the rest of the list.
    std::vector<std::string> list = {"status", "model", "firmware", "serial", "capacity"};
    const int family = owner->getFamily();
    if (family == KV_FAMILY_YELVA)
      list.insert(list.end(), {"WWN", "drive-intf", "ports", "connections", "lspeed", "ncq", "realloc_sect",
                               "power_on_hrs", "temperature", "spindle_spd", "identify"});
    else if (family > 5)
      list.insert(list.end(), {"lspeed", "ncq", "identify"});
    list.push_back("unit");
    // Families 5 and below are taken as SATA without a query; above that, a failed interface read
    // throws before anything is displayed.
    const std::string type = family > 5 ? getDriveInterfaceText(false) : "SATA";
    if (type == "SATA") list.push_back("smart");
    for (const std::string& w : list) showAttribute(w);
    return 0;
  }
  std::string word;
  // Words are displayed in order; pmstat hands the rest of the stream on, and driveinfo on Yelva
  // shows three displays and ignores later words, while elsewhere it reaches showAttribute and is
  // refused.
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPort("show");
      return 0;
    }
    if (word == "pmstat") return showPmstatCommand(words);
    if (word == "driveinfo" && owner->getFamily() == KV_FAMILY_YELVA) {
      showDriveInterface();
      showDrivePorts();
      showConnections();
      return 0;
    }
    showAttribute(word);
  }
  return 0;
}

// An unknown word throws 84 after the earlier words' output is already printed.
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
  else if (word == "drive-intf")
    showDriveInterface();
  else if (word == "ports")
    showDrivePorts();
  else if (word == "connections")
    showConnections();
  else if (word == "WWN")
    showWwn();
  else if (word == "realloc_sect")
    showReallocatedSectors();
  else if (word == "power_on_hrs")
    showPowerOnHours();
  else if (word == "temperature")
    showTemperature();
  else if (word == "spindle_spd")
    showSpindleSpeed();
  else if (word == "ncq")
    showNcq();
  else if (word == "lspeed")
    showLinkSpeed();
  else if (word == "identify")
    showIdentify();
  else if (word == "smart")
    showSmartData();
  else if (word == "iostat")
    showIostat();
  else
    throw KV_Exception(84);
}

namespace {

// Status 0 counts as no drive and gives code 20; a failed read goes to throwLastError instead.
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
  // The status is read only as the presence check, and its value is dropped.
  requiredDriveStatus(driveId);
  bool ok = false;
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
  // formatCapacity writes into the 32-byte text buffer given with its size.
  Shell::formatCapacity(blocks, text, sizeof text);
  std::cout << path << " Capacity = " << text << " (" << blocks << " Blocks)" << '\n';
}

void Port::showUnit() { std::cout << path << " Belongs to Unit = " << getUnitText() << '\n'; }

bool Port::isEmpty() const {
  uint8_t status = 0;
  // Unlike requiredDriveStatus, a failed read does not throw; it counts as empty, as does status
  // 0.
  return kv_get_drive_status(driveId, &status) != 0 || status == 0;
}

void Port::getUnitId(std::string& unitText, std::string& unitStatus) const {
  // The defaults stay for whichever step fails; the unit text is set before the status read, so a
  // failed status read leaves "uN" with "Unknown".
  unitText = "-";
  unitStatus = "Unknown";
  ObjectId unit;
  std::memset(&unit, 0xFF, sizeof unit);
  if (kv_get_drive_unit(driveId, &unit) != 0) return;
  uint8_t c = 0, s3 = 0, unitNumber = 255, s1 = 0, s2 = 0;
  // Unit number 255 means the drive belongs to no unit.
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
  // A port whose drive is in no unit shows "N/A".
  return unitText == "-" ? "N/A" : unitText;
}

std::string Port::getDriveInterfaceText(bool interface) const {
  uint8_t code = 0;
  if (kv_get_drive_interface(driveId, &code) != 0) throwLastError();
  // Codes 1 and 3 are direct, 5 and 7 are in an enclosure; e.g. code 7 gives "Enclosure" or "SAS",
  // and unlisted codes give empty text either way.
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

bool Port::getEnclosureSlotId() const {
  ObjectId slot;
  uint8_t index = 0xFF, slotNumber = 0xFF;
  if (kv_get_drive_slot(driveId, &slot) != 0) return false;
  if (kv_get_slot_index(slot, &index, &slotNumber) != 0) return false;
  // True only when both reads succeed and the slot number is not 255.
  return slotNumber != 255;
}

void Port::getEnclosureSlotText(std::string& text) const {
  // The text stays "-" if any read fails; controller 0, enclosure 1 and slot 4 give "/c0/e1/slt4".
  text = "-";
  ObjectId slot, enclosure;
  if (kv_get_drive_slot(driveId, &slot) != 0) return;
  if (kv_get_element_enclosure_id(slot, &enclosure) != 0) return;
  uint8_t controllerNumber = 0, enclosureNumber = 0;
  if (kv_get_enclosure_address(enclosure, &controllerNumber, &enclosureNumber) != 0) return;
  uint8_t index = 0, slotNumber = 0;
  if (kv_get_slot_index(slot, &index, &slotNumber) != 0) return;
  text = "/c" + std::to_string(controllerNumber) + "/e" + std::to_string(enclosureNumber) + "/slt" +
         std::to_string(slotNumber);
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
  // A failed status read is handled as status 0.
  if (kv_get_drive_status(driveId, &status) != 0) status = 0;
  const std::string statusText = Controller::driveStatusText(status);
  // With bit 0x80 clear the row is all dashes; on Yelva this row is printed only together with the
  // header.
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
  // unitNumber stays 255 when the drive names no unit or its address cannot be read.
  if (kv_get_drive_unit(driveId, &unit) == 0) {
    uint8_t c = 0, s3 = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(unit, &c, &s3, &unitNumber, &s1, &s2) != 0) unitNumber = 255;
  }
  if (unitNumber != 255) {
    ObjectId top;
    int32_t type = -1;
    // The unit is re-addressed with the controller and unit numbers and 255 elsewhere for the type
    // read; API codes 9 and 63 leave inUnit false, any other failure throws.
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
  // On families above 4, flag bit 0x01 marks a drive found in no unit as "u?".
  if (!inUnit && owner->getFamily() > 4) {
    uint8_t flags = 0;
    if (kv_get_drive_flags(driveId, &flags) != 0) throwLastError();
    if (flags & 0x01) unitText = "u?";
  }
  uint8_t unitStatus = 0;
  if (inUnit && kv_get_unit_status(unit, &unitStatus) != 0) unitStatus = 0;
  // The unit's status replaces the drive's only when the status is exactly 0xFF and the text is a
  // real "uN"; "-" has length 1 and "u?" is excluded by name.
  const bool showUnitStatus = status == 0xFF && unitText.size() > 1 && unitText != "u?";
  const std::string rowStatus = showUnitStatus ? Controller::unitStatusText(unitStatus) : statusText;
  uint64_t blocks = 0;
  if (kv_get_drive_capacity(driveId, &blocks) != 0) blocks = 0;
  bool ok = false;
  // An enclosure drive shows its slot and "-" for the phy, a direct drive its phy number and "-"
  // for the slot; both interface reads and the phy read can throw.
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
    // As with the model, a failed serial read leaves an empty cell.
    const std::string serial = driveText(kv_get_drive_serial, driveId, 32, ok);
    std::cout << Shell::formatColumn(name, 7) << Shell::formatColumn(rowStatus, 17) << Shell::formatColumn(unitText, 7)
              << Shell::formatColumn(Controller::sizeText(blocks), 12) << Shell::formatColumnInt64(blocks, 14)
              << Shell::formatColumn(serial, 20) << '\n';
  }
}

namespace {

// The checks of the drive information displays: a newer controller and a
// drive on the port.
void requireNewerWithDrive(const Controller* owner, const Port& port) {
  // The family is checked first, so an older controller gives 34 even with no drive present.
  if (owner->getFamily() <= 5) throw KV_Exception(34);
  if (port.isEmpty()) throw KV_Exception(20);
}

}  // namespace

void Port::showDriveInterface() {
  requireNewerWithDrive(owner, *this);
  const std::string type = getDriveInterfaceText(false);
  const std::string interface = getDriveInterfaceText(true);
  std::cout << path << " Drive Type = " << type << '\n';
  std::cout << path << " Interface Type = " << interface << '\n';
}

void Port::showLinkSpeed() {
  requireNewerWithDrive(owner, *this);
  // The flushes put each label out before its read, so a failure throws after a partial line;
  // supported value 3 means both speeds.
  std::cout << path << " Link Speed Supported = " << std::flush;
  uint8_t supported = 0;
  if (kv_get_drive_link_speed_supported(driveId, &supported) != 0) throwLastError();
  std::cout << (supported == 1   ? "1.5 Gbps"
                : supported == 2 ? "3.0 Gbps"
                : supported == 3 ? "1.5 Gbps and 3.0 Gbps"
                                 : "unknown")
            << '\n';
  std::cout << path << " Link Speed = " << std::flush;
  uint8_t speed = 0;
  if (kv_get_drive_link_speed(driveId, &speed) != 0) throwLastError();
  std::cout << (speed == 1 ? "1.5 Gbps" : speed == 2 ? "3.0 Gbps" : "unknown") << '\n';
}

void Port::showNcq() {
  requireNewerWithDrive(owner, *this);
  const bool yelva = owner->getFamily() == KV_FAMILY_YELVA;
  // A failed read prints "Error" and the message on the same line without throwing, so the second
  // line is still printed; Yelva labels say Queuing, others NCQ.
  auto line = [&](const char* label, int (*getter)(ObjectId, uint8_t*)) {
    uint8_t value = 0;
    std::string text = path + label;
    if (getter(driveId, &value) == 0) {
      text += value != 0 ? "Yes" : "No";
      std::cout << text << '\n';
    } else {
      text += "Error";
      std::cout << text << KV_Exception(lastErrorText()).getMessage() << '\n';
    }
  };
  line(yelva ? " Queuing Supported = " : " NCQ Supported = ", kv_get_drive_queuing_supported);
  line(yelva ? " Queuing Enabled = " : " NCQ Enabled = ", kv_get_drive_queuing_enabled);
}

namespace {

// A counter line whose failed read is reported inside the display, which
// then ends normally.
void counterLine(const std::string& path, const char* label, int (*getter)(ObjectId, int32_t*), ObjectId id,
                 const char* unit) {
  // The label is flushed before the read, and a failure's message goes on its own line.
  std::cout << path << label << std::flush;
  int32_t value = 0;
  if (getter(id, &value) != 0) {
    std::cout << "...Error! " << '\n' << KV_Exception(lastErrorText()).getMessage() << '\n';
    return;
  }
  std::cout << value << unit << '\n';
}

}  // namespace

void Port::showDrivePorts() {
  requireNewerWithDrive(owner, *this);
  counterLine(path, " Drive Ports = ", kv_get_drive_port_count, driveId, "");
}

void Port::showConnections() {
  requireNewerWithDrive(owner, *this);
  counterLine(path, " Drive Connections = ", kv_get_drive_connections, driveId, "");
}

void Port::showReallocatedSectors() {
  requireNewerWithDrive(owner, *this);
  counterLine(path, " Reallocated Sectors = ", kv_get_drive_reallocated_sectors, driveId, "");
}

void Port::showSpindleSpeed() {
  requireNewerWithDrive(owner, *this);
  counterLine(path, " Spindle Speed = ", kv_get_drive_spindle_speed, driveId, " RPM");
}

void Port::showTemperature() {
  requireNewerWithDrive(owner, *this);
  std::cout << path << " Temperature = " << std::flush;
  int32_t degrees = 0;
  if (kv_get_drive_temperature(driveId, &degrees) != 0) {
    std::cout << "...Error! " << '\n' << KV_Exception(lastErrorText()).getMessage() << '\n';
    return;
  }
  // A value of -1 is shown as not available.
  if (degrees == -1)
    std::cout << "Not available\n";
  else
    std::cout << degrees << " deg C\n";
}

void Port::showPowerOnHours() {
  requireNewerWithDrive(owner, *this);
  std::cout << path << " Power On Hours = " << std::flush;
  int32_t hours = 0;
  // Unlike the temperature display, a failed read throws after printing "...Error!"; 0xFFFF is
  // shown as N/A.
  if (kv_get_drive_power_on_hours(driveId, &hours) != 0) {
    std::cout << "...Error! " << '\n';
    throwLastError();
  }
  if (hours == 0xFFFF)
    std::cout << "N/A" << '\n';
  else
    std::cout << hours << '\n';
}

void Port::showWwn() {
  // Only the Yelva family shows the WWN, and no drive-presence check is made; the 8 bytes print as
  // 16 lowercase hex digits.
  if (owner->getFamily() != KV_FAMILY_YELVA) throw KV_Exception(34);
  std::cout << path << " WWN = " << std::flush;
  uint8_t wwn[8] = {};
  if (kv_get_drive_wwn(driveId, wwn) != 0) {
    std::cout << "...Error! " << '\n';
    throwLastError();
  }
  char text[17] = {};
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", wwn[i]);
  std::cout << text << '\n';
}

void Port::showIdentify() {
  requireNewerWithDrive(owner, *this);
  std::cout << path << " Identify Status = " << std::flush;
  // A drive in no enclosure slot shows N/A; a failed read is printed, not thrown, and any value
  // other than 1 shows off.
  if (!getEnclosureSlotId()) {
    std::cout << "N/A" << '\n';
    return;
  }
  uint8_t on = 0;
  if (kv_get_port_identify(driveId, &on) != 0) {
    std::cout << "Error! " << '\n' << KV_Exception(lastErrorText()).getMessage() << '\n';
    return;
  }
  std::cout << (on == 1 ? "on" : "off") << '\n';
}

void Port::showSmartData() {
  // The heading is printed before the presence check, so a missing drive leaves it on screen; the
  // fallback text is used when no error text is given.
  std::cout << '\n' << path << " Drive Smart Data:";
  requiredDriveStatus(driveId);
  uint8_t data[512] = {};
  if (theActionLog->getDriveSmartData(driveId, data) != 0) {
    std::string text = lastErrorText();
    if (text.empty()) text = "(0x03:0x0208): Drive not ready";
    throw KV_Exception(text);
  }
  std::cout << '\n';
  char cell[4] = {};
  // The 512 bytes print as 32 lines of 16 uppercase hex pairs; the 4-byte cell holds two digits, a
  // space and the NUL.
  for (int i = 0; i < 512; ++i) {
    std::snprintf(cell, sizeof cell, "%02X ", data[i]);
    std::cout << cell;
    if (i % 16 == 15) std::cout << "\n";
  }
  std::cout << "\n";
}

void Port::printIostatRow(uint16_t count) {
  uint8_t status = 0;
  // Unlike printTableRow, a failed status read throws here.
  if (kv_get_drive_status(driveId, &status) != 0) throwLastError();
  const std::string statusText = Controller::driveStatusText(status);
  if ((status & 0x80) == 0) {
    std::cout << Shell::formatColumn(path, 8) << Shell::formatColumn(statusText, 17) << Shell::formatColumn("-", 7)
              << Shell::formatColumn("-", 8) << '\n';
    return;
  }
  std::string unitText, unitStatus;
  getUnitId(unitText, unitStatus);
  // The same 0xFF rule selects the unit status, but through getUnitId and without the "u?" check.
  std::cout << Shell::formatColumn(path, 8)
            << Shell::formatColumn(status == 0xFF && unitText.size() > 1 ? unitStatus : statusText, 17)
            << Shell::formatColumn(unitText, 7) << Shell::formatColumnInt(count, 8) << '\n';
}

void Port::showIostat() {
  // Families 4 and below give 34; the counts are read for the whole controller and picked by the
  // port's number.
  if (owner->getFamily() <= 4) throw KV_Exception(34);
  if (isEmpty()) throw KV_Exception(20);
  owner->printIoStatHeader();
  uint16_t counts[256] = {};
  if (kv_get_port_io_counts(owner->getObjectId(), counts) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  // Port numbers come from discovery and stay below 256.
  printIostatRow(number >= 0 && number < 256 ? counts[number] : 0);
}

int Port::setCommand(std::istream& words) {
  std::string word;
  // Words apply in order; identify= may appear anywhere in a word and its value starts after the
  // first '='.
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPort("set");
      return 0;
    }
    if (word.find("identify=") != std::string::npos) {
      setIdentify(word.substr(word.find('=') + 1));
    } else if (word == "pmstat=clear") {
      // pmstat=clear takes the rest of the stream and ends the set; any other word gives 87 after
      // earlier settings were applied.
      return clearPmstatCommand(words);
    } else {
      throw KV_Exception(87);
    }
  }
  return 0;
}

void Port::setIdentify(const std::string& value) {
  // Family (34) and value (86) are checked before the message; a drive in no slot prints N/A and
  // nothing is sent.
  if (owner->getFamily() <= 5) throw KV_Exception(34);
  if (value != "on" && value != "off") throw KV_Exception(86);
  std::cout << "Setting Port Identify on " << path << " to [" << value << "] ... " << std::flush;
  if (!getEnclosureSlotId()) {
    std::cout << "N/A" << '\n';
    return;
  }
  if (theActionLog->identifyPort(driveId, value == "on" ? 1 : 0) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  std::cout << "Done." << '\n';
}

int Port::removeCommand(std::istream& words) {
  bool quiet = false;
  std::string word;
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPort("remove");
      return 0;
    }
    // Removal runs only after every word is read, so an unknown word (85) or a help word ends the
    // command before any removal.
    if (word == "quiet" || word == "q")
      quiet = true;
    else
      throw KV_Exception(85);
  }
  removeDrive(quiet);
  return 0;
}

void Port::removeDrive(bool quiet) {
  if (!quiet) {
    std::ostringstream warning;
    warning << "Removing " << path << " will take the disk offline.";
    // A declined confirmation returns without a message or an error.
    if (!theShell->confirm(warning)) return;
  }
  std::cout << "Removing port " << path << " ... " << std::flush;
  ObjectId unit;
  std::memset(&unit, 0xFF, sizeof unit);
  uint8_t c = 0, s3 = 0, unitNumber = 255, s1 = 0, s2 = 0;
  // Unit type 32 blocks the removal with code 88; a failed unit lookup or type read does not block
  // it.
  if (kv_get_drive_unit(driveId, &unit) == 0 && kv_get_unit_address(unit, &c, &s3, &unitNumber, &s1, &s2) == 0 &&
      unitNumber != 255) {
    ObjectId top;
    int32_t type = -1;
    if (kv_make_unit_id(static_cast<uint8_t>(owner->getNumber()), 255, unitNumber, 255, 255, &top) == 0 &&
        kv_get_unit_type(top, &type) == 0 && type == 32) {
      std::cout << "Failed." << '\n';
      throw KV_Exception(88);
    }
  }
  if (theActionLog->removeDrive(driveId) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  std::cout << "Done.\n" << '\n';
}
