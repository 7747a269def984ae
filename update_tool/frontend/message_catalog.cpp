/*
 * Keeps the tool's numbered error texts in a constant table. The catalogue object copies that
 * table into a map keyed by code when it is built, then formats one entry as an error line or
 * lists every entry. messageCatalogInstance builds one catalogue on its first call and hands out
 * the same pointer after that. Any caller, such as KV_Exception(int), can format a code without a
 * catalogue of its own.
 */
#include "frontend/message_catalog.h"

#include <cstdio>
#include <iostream>

namespace {

// One row of the constant table: a code and a string literal, which the catalogue copies into a
// Message of its own.
struct CatalogEntry {
  int32_t code;
  const char* text;
};

// Codes 1 to 142, each once. Two blanks inside a text are stored as such.
constexpr CatalogEntry kCatalog[] = {
    {1, "Only root/administrator can run this program."},
    {2, "Syntax Error."},
    {3, "Specified controller does not exist."},
    {4, "Firmware not compatible, please make sure you are running corresponding firmware & software."},
    {5, "Invalid command filename."},
    {6, "Specified unit does not exist."},
    {7, "Invalid ID specified."},
    {8, "Invalid ID specified.  Found a specified ID already in use."},
    {9, "Invalid port specified."},
    {10, "Invalid number of ports specified."},
    {11, "Invalid command."},
    {12, "Invalid argument to the info command."},
    {13, "Invalid argument to the help command."},
    {14, "Invalid argument to the set command."},
    {15, "Invalid argument to the alarms command."},
    {16, "Invalid argument to the maint command."},
    {17, "Invalid argument to the sched command."},
    {18, "Invalid unit configuration detected."},
    {19, "Invalid operation for the current state of the specified unit."},
    {20, "Invalid operation for the current state of the specified port."},
    {21, "Failed to instantiate an object."},
    {22, "Failed to add drive."},
    {23, "No controller detected.\nMake sure respective device drivers are loaded."},
    {24, "Invalid operation(s) for the specified controller."},
    {25, "Invalid operation(s) for the specified unit."},
    {26, "Invalid RAID type specified."},
    {27, "Invalid stripe size specified."},
    {28, "Invalid AEN Code."},
    {29, "Invalid operation on the specified controller architecture and unit type."},
    {30, "Invalid RAID-50 disk group."},
    {31, "Invalid controller command."},
    {32, "Invalid controller command syntax."},
    {33, "Invalid controller command value."},
    {34, "Invalid port command of the controller."},
    {35, "Invalid port command."},
    {36, "Invalid port command syntax."},
    {37, "Invalid port command value."},
    {38, "Invalid unit command."},
    {39, "Invalid unit command syntax."},
    {40, "Invalid unit command value."},
    {41, "Invalid shell command."},
    {42, "Invalid shell command URI specified."},
    {43, "Invalid shell command syntax."},
    {44, "Invalid shell command value."},
    {45, "Invalid unit migration path."},
    {46, "Invalid unit migration RAID type."},
    {47, "Invalid migration excluded drive(s)."},
    {48, "Invalid background task slot number."},
    {49, "Invalid background task time speci" "fication."},
    {50, "Invalid BBU."},
    {51, "Invalid BBU command."},
    {52, "Invalid BBU command syntax."},
    {53, "Invalid BBU command value."},
    {54, "Remote services are not supported with this software."},
    {55, "Invalid feature, only available with KV_CLI_INPUT_STYLE=new"},
    {56, "Invalid argument to the show command."},
    {57, "Invalid argument to the add command."},
    {58, "Either BBU detection on the controller is disabled or BBU is not present."},
    {59, "Battery Backup Unit is not present."},
    {60, "Battery is not present."},
    {61, "Invalid background task day speci" "fication."},
    {62, "Invalid set command."},
    {63, "Invalid set rebuild command."},
    {64, "Invalid set verify command."},
    {65, "Invalid set selftest command."},
    {66, "Invalid unit show command option."},
    {67, "Invalid flush command."},
    {68, "Invalid start command."},
    {69, "Invalid start rebuild command."},
    {70, "Invalid start verify command."},
    {71, "Invalid stop command."},
    {72, "Invalid stop rebuild command."},
    {73, "Invalid stop verify command."},
    {74, "Invalid pause command."},
    {75, "Invalid pause rebuild command."},
    {76, "Invalid resume command."},
    {77, "Invalid resume rebuild command."},
    {78, "Invalid unit del command."},
    {79, "Invalid unit export command."},
    {80, "Invalid unit set command."},
    {81, "Invalid unit set cache command."},
    {82, "Invalid unit set autoverify command."},
    {83, "Invalid unit set ignoreECC command."},
    {84, "Invalid port show command."},
    {85, "Invalid port export command."},
    {86, "Invalid port set identify command."},
    {87, "Invalid port set command."},
    {88, "Failed to export a drive which belongs to a migrating unit."},
    {89, "Invalid rescan command."},
    {90, "Invalid show command."},
    {91, "Invalid flush command."},
    {92, "Invalid update command."},
    {93, "Invalid commit command."},
    {94, "Invalid OS architecture for the application."},
    {95, "Failed to find the file."},
    {96, "Invalid file size."},
    {97, "Can not open the file specified."},
    {98, "Failed to allocate the memory buffer for the specified file."},
    {99, "Failed to read the data in the specified file."},
    {100, "Invalid unit set name command."},
    {101, "Specified unit name is too long."},
    {102, "Invalid unit show name command."},
    {103, "Invalid unit show serial command."},
    {104, "Invalid unit show volume command."},
    {105, "Invalid unit set identify command."},
    {106, "Invalid unit set queuing policy command."},
    {107, "Invalid unit show queuing policy command."},
    {108, "Invalid unit set pellow policy command."},
    {109, "Invalid unit show pellow policy command."},
    {110, "Invalid unit set pellow operation.  Use this command when write cache is on."},
    {111, "Device not found."},
    {112, "Specified enclosure does not exist."},
    {113, "Specified enclosure slot does not exist."},
    {114, "Specified enclosure fan does not exist."},
    {115, "Invalid enclosure command syntax."},
    {116, "Invalid enclosure command."},
    {117, "Invalid enclosure show command."},
    {118, "Invalid door command syntax."},
    {119, "Invalid door command."},
    {120, "Invalid slot command syntax."},
    {121, "Invalid slot command."},
    {122, "Invalid fan command syntax."},
    {123, "Invalid fan command."},
    {124, "Invalid alarm command syntax."},
    {125, "Invalid alarm command."},
    {126, "Invalid temperature sensor command syntax."},
    {127, "Specified enclosure temperature sensor does not exist."},
    {128, "Invalid power supply command syntax."},
    {129, "Specified enclosure power supply does not exist."},
    {130, "No mapping between the enclosure number to controller."},
    {131, "Invalid object to convert."},
    {132, "Invalid identify command."},
    {133, "Invalid identify command syntax."},
    {134, "Invalid controller LUN carving size specified."},
    {135, "Invalid parity number specified."},
    {136, "Invalid phy command."},
    {137, "A configuration of mixed SATA and SAS drives is not supported\nby the current controller."},
    {138, "Number of specified drives exceeds the limit for a unit."},
    {139, "JBOD unit creation with SAS drive is not supported."},
    {140, "SMART data is not supported for this drive type."},
    {141, "Invalid port or drive ID specified."},
    {142, "Unit cannot be created - maximum num of active drive limit reached."},
};

// Adding or removing a row without changing this count stops the build. The check does not catch a
// repeated code, whose later row would replace the earlier one in the map.
static_assert(sizeof kCatalog / sizeof kCatalog[0] == 142, "the catalogue holds 142 texts");

// "%.3d" pads with leading zeros to at least three digits: 7 gives "007", 94 gives "094" and 142
// gives "142". Sixteen bytes hold any int32_t with its sign and terminator.
std::string threeDigits(int32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.3d", code);
  return buf;
}

}  // namespace

Message::Message(int code, const std::string& text, const std::string& text2)
    : code(code), text(text), text2(text2) {}

// Each row becomes a Message owned by the map; the empty third argument is the Message's second
// text.
MessageCatalog::MessageCatalog() {
  for (const CatalogEntry& e : kCatalog) messages[e.code] = std::make_unique<Message>(e.code, e.text, "");
}

std::string MessageCatalog::formatError(int code) const {
  std::string out = "Error: (VAVUZARE:";
  const auto it = messages.find(code);
  if (it == messages.end()) return out + "?\?\?)";
  // The digits come from the stored Message's own code, which equals the map key because the
  // constructor stores each entry under its code.
  return out + threeDigits(it->second->getCode()) + ") " + it->second->getText();
}

// The map's ordering makes the listing ascend by code, from 1 to 142. Each line carries the "CLI:"
// tag instead of the tag formatError writes.
void MessageCatalog::printAll() const {
  for (const auto& [code, message] : messages)
    std::cout << "Error: (CLI:" << threeDigits(code) << ") " << message->getText() << std::endl;
}

// A function-local static: constructed on the first call (the language makes that initialisation
// thread-safe) and destroyed at process exit. The returned pointer is therefore never null.
MessageCatalog* messageCatalogInstance() {
  static MessageCatalog catalog;
  return &catalog;
}
