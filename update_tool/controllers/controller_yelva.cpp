/*
 * Adds the family-8 controller's capacity figures and enclosure link limits on top of the Ambrel
 * behaviour. Each figure is a direct library read through one of two helpers, which print
 * "Failed." and throw the library's last error when the read fails. The connection limit is fixed
 * rather than read. The active-unit count walks the unit list and checks each unit's type.
 */
#include "controllers/controller_yelva.h"

#include <cstring>
#include <iostream>

#include "frontend/kv_exception.h"
#include "frontend/library_error.h"

namespace {

// One counter of the controller; a failure prints "Failed." first.
int counter(int (*getter)(ObjectId, int32_t*), ObjectId id) {
  int32_t value = 0;
  if (getter(id, &value) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  // The library fills an int32_t, and it is returned unchanged as an int.
  return value;
}

std::string linkLimit(int (*getter)(ObjectId, uint8_t*), ObjectId id) {
  uint8_t value = 0;
  if (getter(id, &value) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  // The byte maps to a text; for example, 2 gives "3.0 Gbps", and any value above 2 gives "N/A".
  switch (value) {
    case 0: return "Auto";
    case 1: return "1.5 Gbps";
    case 2: return "3.0 Gbps";
    default: return "N/A";
  }
}

}  // namespace

ControllerYelva::ControllerYelva(const std::string& name, int number, ObjectId id) : ControllerAmbrel(name, number, id) {
  family = KV_FAMILY_YELVA;
}

int ControllerYelva::setIgnoreFuaWrite(std::istream&, const std::string&) { throw KV_Exception(24); }
std::string ControllerYelva::getIgnoreFuaWrite() { return "Not Supported"; }
int ControllerYelva::setOnDegrade(const std::string&) { throw KV_Exception(24); }

// Fixed at 128; the controller is not asked.
int ControllerYelva::getMaxConnections() { return 128; }
int ControllerYelva::getMaxActiveDrives() { return counter(kv_get_max_unit_count, objectId); }
int ControllerYelva::getMaxUnits() { return counter(kv_get_max_units, objectId); }
int ControllerYelva::getMaxDrives() { return counter(kv_get_max_drives, objectId); }
int ControllerYelva::getMaxActiveUnits() { return counter(kv_get_max_active_unit_count, objectId); }
int ControllerYelva::getMaxDrivesPerUnit() { return counter(kv_get_max_drives_per_unit, objectId); }
int ControllerYelva::getNumPhys() { return counter(kv_get_controller_phy_count, objectId); }
int ControllerYelva::getNumActiveDrives() { return counter(kv_get_active_drive_count, objectId); }
std::string ControllerYelva::getSasEnclosureLinkLimit() { return linkLimit(kv_get_sas_encl_link_limit, objectId); }
std::string ControllerYelva::getSataEnclosureLinkLimit() { return linkLimit(kv_get_sata_encl_link_limit, objectId); }

int ControllerYelva::getNumActiveUnits() {
  ObjectIdList128 list;
  std::memset(&list, 0, sizeof list);
  // If the list cannot be read, the count is set to zero, so the loop does not run and the result
  // is 0 instead of an exception.
  if (kv_get_unit_list(objectId, &list) != 0) list.count = 0;
  int active = 0;
  // The bound of 128 keeps the index inside the list's array even when the reported count is
  // larger.
  for (uint32_t i = 0; i < list.count && i < 128; ++i) {
    int32_t type = -1;
    // A unit whose type cannot be read is skipped, so it does not count as active.
    if (kv_get_unit_type(list.ids[i], &type) != 0) continue;
    // Types 12 and 13, and a type left at -1, are not counted. For example, units of types 5, 12
    // and 1 give 2.
    if (type != -1 && type != 12 && type != 13) ++active;
  }
  return active;
}
