/*
 * Runs the help, show and set words of one controller phy and prints its table row from the kv
 * library's phy queries. processCommand reads the first word and hands the rest of the stream to
 * showCommand or setCommand. Show prints the row through printTableRow, and set hands each link=
 * value to setLinkSpeed. The row's getters differ on a failed read: type and supported speed fall
 * back to fixed text, while device id, enabled speed and control speed go to throwLastError.
 */
#include "devices/phy.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "controllers/controller.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

// The path joins the owner's name and the phy's name, so owner "c0" and name "phy3" give
// "/c0/phy3"; owner must be non-null here.
Phy::Phy(Controller* owner, const std::string& name, int number, ObjectId phyId)
    : owner(owner), name(name), number(number), phyId(phyId), path("/" + owner->getName() + "/" + name) {}

int Phy::processCommand(std::istream& words) {
  // Skipping whitespace first lets eof tell an empty command from a word; an empty command, a
  // failed read and an unknown word all give code 136.
  words >> std::ws;
  std::string word;
  if (words.eof() || !(words >> word)) throw KV_Exception(136);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printPhy("all");
    return 0;
  }
  if (word == "show") return showCommand(words);
  if (word == "set") return setCommand(words);
  throw KV_Exception(136);
}

int Phy::showCommand(std::istream& words) {
  words >> std::ws;
  // Nothing after "show" prints the row together with its header, since false means no header is
  // out yet.
  if (words.eof()) {
    printTableRow(false);
    return 0;
  }
  // "all" (anywhere in the command) shows the phy's row, its only display.
  std::string text;
  // std::stringstream and std::istringstream are unrelated types, so both casts are tried; the
  // text is the whole buffer, including words already read, and any other stream type leaves it
  // empty.
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) text = s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) text = s->str();
  if (text.find("all") != std::string::npos) {
    printTableRow(false);
    return 0;
  }
  std::string word;
  // Only the first help word acts; any other words leave the command returning 0 with nothing
  // printed.
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPhy("show");
      return 0;
    }
    // Other words have no display of their own and are passed over.
  }
  return 0;
}

int Phy::setCommand(std::istream& words) {
  std::string word;
  // Words without "link=" are passed over; the value starts after the first '=', so "link=3.0"
  // sets "3.0", and each link word is applied in turn.
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPhy("set");
      return 0;
    }
    const std::size_t at = word.find("link=");
    if (at == std::string::npos) continue;
    std::istringstream value(word.substr(word.find('=') + 1));
    std::string token;
    value >> token;
    setLinkSpeed(token);
  }
  return 0;
}

void Phy::printTableHeader() {
  std::cout << "\n"
            << "                             Device            --- Link Speed (Gbps) ---\n"
            << "Phy     SAS Address          Type     Device   Supported  Enabled  Control\n"
            << std::string(77, '-') << '\n';
}

void Phy::printTableRow(bool headerPrinted) {
  if (!headerPrinted) printTableHeader();
  std::string address = "-";
  uint8_t bytes[8] = {};
  // The address is shown only when the read succeeds and its first byte is non-zero; the 8 bytes
  // become 16 lowercase hex digits, each snprintf's NUL being overwritten by the next pair.
  if (kv_get_phy_sas_address(phyId, bytes) == 0 && bytes[0] != 0) {
    char text[17] = {};
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    address = text;
  }
  const std::string type = getTypeText();
  std::cout << Shell::formatColumn(name, 8) << Shell::formatColumn(address, 21) << Shell::formatColumn(type, 9);
  // ENCL-ERR and unknown types fall to the last branch and show "-".
  if (type == "ENCL")
    std::cout << Shell::formatColumn("N/A", 9);
  else if (type == "SATA" || type == "SAS")
    std::cout << Shell::formatColumnInt(getDeviceId(), 9);
  else
    std::cout << Shell::formatColumn("-", 9);
  // The flushes put the row's first columns on screen before the enabled and control reads, which
  // can throw.
  std::cout << Shell::formatColumn(getSupportedSpeedText(), 11) << std::flush;
  std::cout << Shell::formatColumn(getEnabledSpeedText(), 9) << std::flush;
  std::cout << Shell::formatColumn(getControlSpeedText(), 7) << '\n';
}

void Phy::setLinkSpeed(const std::string& value) {
  // The prefix goes out before the value is checked, so a bad value leaves a partial line when
  // code 136 is thrown.
  std::cout << "Setting Link Speed Control on " << path << " to [";
  uint8_t code = 0;
  const char* text = nullptr;
  // The codes 0, 1 and 2 written here are the ones getControlSpeedText maps back to Auto, 1.5 and
  // 3.0.
  if (value == "auto") {
    code = 0;
    text = "auto";
  } else if (value == "1.5") {
    code = 1;
    text = "1.5 Gbps";
  } else if (value == "3.0") {
    code = 2;
    text = "3.0 Gbps";
  } else {
    throw KV_Exception(136);
  }
  std::cout << text << "] ... " << std::flush;
  if (kv_set_phy_link_limit(phyId, code) != 0) throwLastError();
  std::cout << "Done.\n" << '\n';
}

std::string Phy::getTypeText() const {
  uint8_t type = 0;
  if (kv_get_phy_device_type(phyId, &type) != 0) return "-";
  switch (type) {
    case 1: return "SATA";
    case 2: return "SAS";
    case 3: return "ENCL";
    case 4: return "ENCL-ERR";
    default: return "-";
  }
}

// Only the port's number is returned; the controller part of the address is read and dropped.
uint8_t Phy::getDeviceId() const {
  ObjectId port;
  if (kv_get_phy_info(phyId, &port) != 0) throwLastError();
  uint8_t controller = 0, number = 0;
  if (kv_get_port_address(port, &controller, &number) != 0) throwLastError();
  return number;
}

std::string Phy::getSupportedSpeedText() const {
  uint8_t value = 0;
  if (kv_get_phy_link_speed_supported(phyId, &value) != 0) return "Unknown";
  // A failed read shows "Unknown", while a readable but unlisted value shows an empty cell.
  switch (value) {
    case 1: return "1.5";
    case 2: return "3.0";
    case 3: return "1.5-3.0";
    default: return "";
  }
}

std::string Phy::getEnabledSpeedText() const {
  uint8_t value = 0;
  if (kv_get_phy_link_speed(phyId, &value) != 0) throwLastError();
  return value == 1 ? "1.5" : value == 2 ? "3.0" : "-";
}

std::string Phy::getControlSpeedText() const {
  uint8_t value = 0;
  if (kv_get_phy_link_limit(phyId, &value) != 0) throwLastError();
  return value == 0 ? "Auto" : value == 1 ? "1.5" : value == 2 ? "3.0" : "-";
}
