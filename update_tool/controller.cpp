#include "controller.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <vector>

#include "help.h"
#include "kv_exception.h"
#include "library_error.h"
#include "port.h"
#include "shell.h"

Controller::Controller(const std::string& name, int number, ObjectId id)
    : name(name), number(number), objectId(id) {
  // The family is asked again here; the family class sets the field itself
  // once this construction is done.
  int32_t discoveredFamily = -1;
  if (kv_get_controller_family(objectId, &discoveredFamily) != 0) discoveredFamily = -1;
  discoverUnits();
  discoverPorts();
  if (discoveredFamily == KV_FAMILY_YELVA) {
    discoverPhys();
    discoverEnclosures();
  }
}

Controller::~Controller() = default;

void Controller::discoverUnits() {
  // The units are listed with kv_get_unit_list and built by type code
  // (kv_get_unit_type, kv_get_unit_address) as "u" + unit number, one unit
  // class per RAID type; the library's unit entry points are not there yet,
  // so no unit objects are built.
}

void Controller::discoverPorts() {
  int32_t count = 0;
  if (kv_get_port_count(objectId, &count) != 0) throwLastError();
  // The count comes from the controller; port numbers are one byte.
  if (count < 0) count = 0;
  if (count > 256) count = 256;
  for (int32_t p = 0; p < count; ++p) {
    ObjectId drive;
    if (kv_make_drive_id(static_cast<uint8_t>(number), static_cast<uint8_t>(p), &drive) != 0) throwLastError();
    const std::string portName = "p" + std::to_string(p);
    ports[portName] = std::make_unique<Port>(this, portName, p, drive);
  }
}

void Controller::discoverPhys() {
  // Family 8: one phy object per phy number from kv_get_controller_phy_count
  // and kv_make_phy_id, as "phy" + number; waits for the phy count entry
  // point.
}

void Controller::discoverEnclosures() {
  // Family 8: one enclosure object per id of kv_get_enclosure_list, named
  // "e" + enclosure number (kv_get_enclosure_address); waits for the
  // enclosure list entry point.
}

int Controller::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  if (words.eof() || !(words >> word)) throw KV_Exception(32);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printController("all");
    return 0;
  }
  if (word == "update") return update(words, true);
  // set, show, remove/export, deleteunit, createunit, flush, start, stop,
  // commit/shutdown, rescan, add and del read and change units, drives,
  // schedules and policies; they join as their library entry points do.
  throw KV_Exception(31);
}

int Controller::update(std::istream& words, bool firstController) {
  words >> std::ws;
  if (words.eof()) throw KV_Exception(32);
  bool force = false;
  std::string path;
  std::string word;
  while (words >> word) {
    if (word.find("fw=") != std::string::npos) {
      path = word.substr(word.find('=') + 1);
    } else if (word == "force") {
      force = true;
    } else if (word == "?" || word == "help") {
      theShell->getHelp()->printController("update");
      return 0;
    } else {
      throw KV_Exception(33);
    }
  }
  if (!path.empty()) updateFirmware(path, force, firstController);
  return 0;
}

int Controller::toLowerCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return static_cast<int>(text.size());
}

std::string Controller::cachedText(std::string& field, int (*getter)(ObjectId, char*), std::size_t size) {
  if (!field.empty()) return field;
  try {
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
    driverVersion.assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), 128));
  } catch (KV_Exception& e) {
    std::cout << e.getMessage() << '\n';
  }
  return driverVersion;
}

int Controller::getNumPorts() {
  if (numPorts != 0) return numPorts;
  try {
    int32_t count = 0;
    // A family-8 controller shows its total drive connection count here;
    // the library has no entry point for that count yet, so it shows its
    // port count like the other families.
    if (kv_get_port_count(objectId, &count) != 0) throwLastError();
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

uint32_t Controller::getMemorySize() {
  if (memorySizeKb == 0) {
    int32_t bytes = 0;
    if (kv_get_controller_memory_size(objectId, &bytes) != 0) throwLastError();
    memorySizeKb = static_cast<uint32_t>(bytes) >> 10;
  }
  return memorySizeKb;
}

std::string Controller::memorySizeText() {
  try {
    if (memorySizeKb == 0) getMemorySize();
  } catch (KV_Exception& e) {
    std::cerr << e.getMessage() << '\n';
    return "";
  }
  const uint32_t mb = memorySizeKb >> 10;
  const uint32_t gb = mb / 1024;
  if (gb > 0) return std::to_string(gb) + "GB";
  if (mb > 0) return std::to_string(mb) + "MB";
  return std::to_string(memorySizeKb) + "KB";
}

void Controller::readAutoCarveFlag(uint8_t& flag) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  if (kv_get_multi_lun_policy(objectId, &flag) != 0) throwLastError();
}

std::string Controller::getAutoCarve(const std::string& mode) {
  if (family == KV_FAMILY_TOLVA) return "Not Supported.";
  try {
    uint8_t flag = 0xFF;
    readAutoCarveFlag(flag);
    autoCarveText = flag == 1 ? "on" : flag == 0 ? "off" : "";
    return autoCarveText;
  } catch (KV_Exception& e) {
    if (mode == "showmessage") std::cerr << e.getMessage() << '\n';
    return "";
  }
}

Port* Controller::findPort(const std::string& portName) const {
  const auto it = ports.find(portName);
  if (it == ports.end()) throw KV_Exception(9);
  return it->second.get();
}
