// The detailed unit listing of the old output style: the unit's status,
// type, stripe, size and subunit count, then its ports or, subunit by
// subunit, their types, states and ports.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "controllers/controller.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "frontend/shell.h"

namespace {

// Treats these four status codes as a running task. Only for those statuses do the listings append
// the completion percentage.
bool isTask(uint8_t code) { return code == 0xFB || code == 0xF7 || code == 0xDF || code == 0xAF; }

// The buffer starts zeroed, so the returned string is empty if the shell writes nothing into it.
std::string typeNameOf(int32_t type) {
  char text[64] = {};
  Shell::getUnitTypeName(static_cast<uint32_t>(type), text);
  return text;
}

std::string statusName(uint8_t status) {
  char text[32] = {};
  Shell::getUnitStatusName(status, text);
  return text;
}

// Starts at -1, and any library failure becomes an exception through throwLastError, so callers
// never see an unread type.
int32_t typeOf(ObjectId id) {
  int32_t type = -1;
  if (kv_get_unit_type(id, &type) != 0) throwLastError();
  return type;
}

uint8_t statusOf(ObjectId id) {
  uint8_t status = 0;
  if (kv_get_unit_status(id, &status) != 0) throwLastError();
  return status;
}

// " (N%)", the percentage of a running task.
std::string percentText(ObjectId id) {
  int32_t percent = 0;
  if (kv_get_unit_percent_complete(id, &percent) != 0) throwLastError();
  char text[32];
  std::snprintf(text, sizeof text, " (%d%%)", static_cast<int>(percent));
  return text;
}

// Fills the whole list with 0xFF bytes, so unused slots hold all-ones ids. It then zeroes the
// count before the getter fills it. The count is capped at 128 so that loops over ids never run
// past the array.
void readList(int (*getter)(ObjectId, ObjectIdList128*), ObjectId id, ObjectIdList128& list) {
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (getter(id, &list) != 0) throwLastError();
  if (list.count > 128) list.count = 128;
}

// Reads the unit's drive list and returns the port of the entry in slot 0. The controller number
// from the address is discarded.
uint8_t firstPort(ObjectId id) {
  ObjectIdList128 drives;
  readList(kv_get_unit_drive_list, id, drives);
  uint8_t c = 0, port = 0xFF;
  if (kv_get_drive_address(drives.ids[0], &c, &port) != 0) throwLastError();
  return port;
}

// 0xFF is the value firstPort starts with, and it is printed as "N/A".
std::string physicalPort(uint8_t port) { return port == 0xFF ? "N/A" : std::to_string(port); }

}  // namespace

// The first id is unused. A unit with mode 0 or of drive type throws code 6 before any line is
// printed, and every later library failure also throws.
void LogicalDisk::showDetails(ObjectId, ObjectId unit) {
  uint8_t mode = 0;
  if (kv_get_unit_mode(unit, &mode) != 0) throwLastError();
  if (mode == 0) throw KV_Exception(6);
  const int32_t type = typeOf(unit);
  if (type == KV_UNIT_DRIVE) throw KV_Exception(6);
  const uint8_t status = statusOf(unit);
  uint64_t blocks = 0;
  if (kv_get_unit_capacity(unit, &blocks) != 0) throwLastError();
  ObjectIdList128 subunits;
  readList(kv_get_subunit_list, unit, subunits);
  char capacity[32] = {};
  Shell::formatCapacity(blocks, capacity, sizeof capacity);
  int32_t stripe = 0;
  // The stripe size is read only for these five types. All others keep 0, which prints as "N/A".
  // For example, a stripe of 64 prints as "64k".
  if (type == 0 || type == 5 || type == 6 || type == 7 || type == 8) {
    if (kv_get_unit_stripe_size(unit, &stripe) != 0) throwLastError();
  }
  const std::string stripeText = stripe == 0 ? "N/A" : std::to_string(stripe) + "k";
  // Types 6 and 8 never show a percentage, even when their status is a running task.
  const std::string percent = isTask(status) && type != 6 && type != 8 ? percentText(unit) : "";
  std::cout << "Unit /c" << controller->getNumber() << "/u" << unitNumber << "\n"
            << "---------------------" << "\n"
            << "Status:        " << statusName(status) << percent << "\n"
            << "Unit Type:     " << typeNameOf(type) << "\n"
            << "Stripe Size:   " << stripeText << '\n'
            << "Size:          " << capacity << " (" << blocks << " blocks)" << '\n'
            << "# of subunits: " << subunits.count << '\n';
  // With no subunits, the unit's own first-drive port is printed as a plain number and the listing
  // ends there.
  if (subunits.count == 0) {
    std::cout << "\tPhysical Port: " << static_cast<int>(firstPort(unit)) << '\n';
    return;
  }
  for (uint32_t i = 0; i < subunits.count; ++i) {
    const ObjectId sub = subunits.ids[i];
    std::cout << '\n';
    const int32_t subType = typeOf(sub);
    const uint8_t subStatus = statusOf(sub);
    const std::string subPercent = isTask(subStatus) ? percentText(sub) : "";
    std::cout << "\tSubunit " << i << ":    " << typeNameOf(subType) << ": " << statusName(subStatus) << subPercent
              << '\n';
    // These subunit types map directly to one drive. The logical port printed is the subunit's
    // index in the list.
    if (subType == 12 || subType == 14 || subType == 11) {
      std::cout << "\tPhysical Port: " << physicalPort(firstPort(sub)) << '\n';
      std::cout << "\tLogical  Port: " << i << '\n';
    } else if (subType == 1 || subType == 2 || subType == 7 || subType == 5) {
      ObjectIdList128 second;
      readList(kv_get_subunit_list, sub, second);
      for (uint32_t j = 0; j < second.count; ++j) {
        const ObjectId leaf = second.ids[j];
        // The port is read before anything is printed for this leaf. A failed read therefore
        // throws before its blank line appears.
        const uint8_t port = firstPort(leaf);
        std::cout << '\n';
        const int32_t leafType = typeOf(leaf);
        const uint8_t leafStatus = statusOf(leaf);
        std::cout << "\t\tSubunit " << j << ":    " << typeNameOf(leafType) << ": " << statusName(leafStatus) << '\n';
        std::cout << "\t\tPhysical Port: " << physicalPort(port) << '\n';
        std::cout << "\t\tLogical  Port: " << j << '\n';
      }
    }
  }
}
