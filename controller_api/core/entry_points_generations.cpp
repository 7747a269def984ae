// Public entry points of the later controller generations: bus information,
// drive link speeds and queuing, the unit write-cache protection (Pellow)
// settings and modes, the Fennix policy, SAS phys, enclosure link limits,
// drive-kind settings and SCSI commands to drives.
#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"

namespace {

// Every entry point in this file reaches the controller through this shared instance.
kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }

// The three settings of each write-cache protection mode.
struct PellowTriple {
  // Kept in the order that writePellow writes them and kv_get_unit_pellow_mode reads them.
  uint8_t setting1, setting2, setting3;
};
// A triple's index is its mode number: kv_get_unit_pellow_mode reports it and
// kv_set_unit_pellow_mode accepts it. The three triples differ, so a reading matches at most one.
constexpr PellowTriple kPellowModes[] = {{1, 2, 1}, {0, 2, 2}, {0, 1, 0}};  // protect, balance, perform
// Reported when the current settings match no triple, for example {1,2,2}.
constexpr uint8_t kPellowNoMode = 255;

int writePellow(ObjectId id, const PellowTriple& t) {
  // Writes stop at the first failure, and earlier writes stay in place, so a partial write can
  // leave a mix that kv_get_unit_pellow_mode reports as 255.
  if (dispatcher().setUnitPellowSetting1(id, t.setting1) != 0) return -1;
  if (dispatcher().setUnitPellowSetting2(id, t.setting2) != 0) return -1;
  if (dispatcher().setUnitPellowSetting3(id, t.setting3) != 0) return -1;
  return 0;
}

}  // namespace

extern "C" {

int kv_get_controller_bus_info(ObjectId id, uint8_t* info) { return dispatcher().getControllerBusInfo(id, info); }

int kv_get_drive_queuing_supported(ObjectId id, uint8_t* value) {
  return dispatcher().getDriveQueuingSupported(id, value);
}
int kv_get_drive_queuing_enabled(ObjectId id, uint8_t* value) {
  return dispatcher().getDriveQueuingEnabled(id, value);
}
int kv_get_drive_link_speed_supported(ObjectId id, uint8_t* value) {
  return dispatcher().getDriveLinkSpeedSupported(id, value);
}
int kv_get_drive_link_speed(ObjectId id, uint8_t* value) { return dispatcher().getDriveLinkSpeed(id, value); }

// Both reads are made; the result is 0 only when both succeeded.
int kv_get_drive_link_speeds(ObjectId id, uint8_t* speeds) {
  // speeds must hold two bytes: [0] gets the supported speed and [1] gets the current one.
  if (speeds == nullptr) return kv::ApiError::failApi(122);
  uint8_t supported = 0;
  uint8_t current = 0;
  // The second read is made even when the first fails, and both bytes are written; a failed read
  // leaves its zero-initialized local unless the dispatcher changed it.
  const int first = dispatcher().getDriveLinkSpeedSupported(id, &supported);
  const int second = dispatcher().getDriveLinkSpeed(id, &current);
  speeds[0] = supported;
  speeds[1] = current;
  // Either failure gives -1, with no API code of its own set here.
  return first == 0 && second == 0 ? 0 : -1;
}
int kv_get_drive_wwn(ObjectId id, uint8_t* wwn) { return dispatcher().getDriveWwn(id, wwn); }

// Setting 1 has on and off entry points only; settings 2 and 3 also take the value 2 through their
// alt entry points.
int kv_get_unit_pellow_setting1(ObjectId id, uint8_t* value) { return dispatcher().getUnitPellowSetting1(id, value); }
int kv_enable_unit_pellow_setting1(ObjectId id) { return dispatcher().setUnitPellowSetting1(id, 1); }
int kv_disable_unit_pellow_setting1(ObjectId id) { return dispatcher().setUnitPellowSetting1(id, 0); }
int kv_get_unit_pellow_setting2(ObjectId id, uint8_t* value) { return dispatcher().getUnitPellowSetting2(id, value); }
int kv_set_unit_pellow_setting2_on(ObjectId id) { return dispatcher().setUnitPellowSetting2(id, 1); }
int kv_set_unit_pellow_setting2_off(ObjectId id) { return dispatcher().setUnitPellowSetting2(id, 0); }
int kv_set_unit_pellow_setting2_alt(ObjectId id) { return dispatcher().setUnitPellowSetting2(id, 2); }
int kv_get_unit_pellow_setting3(ObjectId id, uint8_t* value) { return dispatcher().getUnitPellowSetting3(id, value); }
int kv_set_unit_pellow_setting3_on(ObjectId id) { return dispatcher().setUnitPellowSetting3(id, 1); }
int kv_set_unit_pellow_setting3_off(ObjectId id) { return dispatcher().setUnitPellowSetting3(id, 0); }
int kv_set_unit_pellow_setting3_alt(ObjectId id) { return dispatcher().setUnitPellowSetting3(id, 2); }

int kv_get_unit_pellow_mode(ObjectId id, uint8_t* mode) {
  if (mode == nullptr) return kv::ApiError::failApi(122);
  PellowTriple t{};
  // Any failed read returns -1 before *mode is written.
  if (dispatcher().getUnitPellowSetting1(id, &t.setting1) != 0) return -1;
  if (dispatcher().getUnitPellowSetting2(id, &t.setting2) != 0) return -1;
  if (dispatcher().getUnitPellowSetting3(id, &t.setting3) != 0) return -1;
  *mode = kPellowNoMode;
  // Each triple is compared in turn. For example, {0,2,2} gives mode 1 and {1,1,0} stays 255.
  for (uint8_t m = 0; m < 3; ++m) {
    const PellowTriple& k = kPellowModes[m];
    if (k.setting1 == t.setting1 && k.setting2 == t.setting2 && k.setting3 == t.setting3) *mode = m;
  }
  return 0;
}
int kv_set_unit_pellow_protect(ObjectId id) { return writePellow(id, kPellowModes[0]); }
int kv_set_unit_pellow_balance(ObjectId id) { return writePellow(id, kPellowModes[1]); }
int kv_set_unit_pellow_perform(ObjectId id) { return writePellow(id, kPellowModes[2]); }
// Any other mode does nothing.
int kv_set_unit_pellow_mode(ObjectId id, uint8_t mode) {
  // Any mode other than 0, 1 or 2, including 255, returns success without writing anything.
  switch (mode) {
    case 0: return kv_set_unit_pellow_protect(id);
    case 1: return kv_set_unit_pellow_balance(id);
    case 2: return kv_set_unit_pellow_perform(id);
    default: return 0;
  }
}

int kv_get_unit_fennix_policy(ObjectId id, uint8_t* value) { return dispatcher().getUnitFennixPolicy(id, value); }
int kv_set_unit_fennix_policy(ObjectId id, uint8_t value) { return dispatcher().setUnitFennixPolicy(id, value); }
int kv_get_unit_fennix_option(ObjectId id, uint8_t* value) { return dispatcher().getUnitFennixOption(id, value); }
int kv_set_unit_fennix_option(ObjectId id, uint8_t value) { return dispatcher().setUnitFennixOption(id, value); }

int kv_get_controller_phy_count(ObjectId id, int32_t* count) { return dispatcher().getControllerPhyCount(id, count); }
int kv_get_phy_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getPhyList(id, list); }
int kv_get_phy_sas_address(ObjectId id, uint8_t* address) { return dispatcher().getPhySasAddress(id, address); }
int kv_get_phy_link_speed_supported(ObjectId id, uint8_t* value) {
  return dispatcher().getPhyLinkSpeedSupported(id, value);
}
int kv_get_phy_link_speed(ObjectId id, uint8_t* value) { return dispatcher().getPhyLinkSpeed(id, value); }
int kv_get_phy_link_limit(ObjectId id, uint8_t* value) { return dispatcher().getPhyLinkLimit(id, value); }
int kv_set_phy_link_limit(ObjectId id, uint8_t value) { return dispatcher().setPhyLinkLimit(id, value); }
int kv_get_drive_phy(ObjectId id, ObjectId* phy) { return dispatcher().getDrivePhy(id, phy); }
int kv_get_phy_info(ObjectId id, ObjectId* port) { return dispatcher().getPhyInfo(id, port); }

int kv_get_sata_encl_link_limit(ObjectId id, uint8_t* value) { return dispatcher().getSataEnclLinkLimit(id, value); }
int kv_set_sata_encl_link_limit(ObjectId id, uint8_t value) { return dispatcher().setSataEnclLinkLimit(id, value); }
int kv_get_sas_encl_link_limit(ObjectId id, uint8_t* value) { return dispatcher().getSasEnclLinkLimit(id, value); }
int kv_set_sas_encl_link_limit(ObjectId id, uint8_t value) { return dispatcher().setSasEnclLinkLimit(id, value); }
// The second pair reaches the same settings as the first.
int kv_get_drive_kind_setting_a(ObjectId id, uint8_t kind, int32_t* value) {
  // The caller's int32 is read through a uint32 pointer, so the bits pass unchanged: a stored
  // 0xFFFFFFFF reads as -1.
  return dispatcher().getDriveKindSettingA(id, kind, reinterpret_cast<uint32_t*>(value));
}
int kv_get_drive_kind_setting_a2(ObjectId id, uint8_t kind, int32_t* value) {
  // Makes the same dispatcher call as kv_get_drive_kind_setting_a.
  return kv_get_drive_kind_setting_a(id, kind, value);
}
int kv_set_drive_kind_setting_a(ObjectId id, uint8_t kind, int32_t value) {
  // A negative value keeps its bits as unsigned: -1 is sent as 4294967295.
  return dispatcher().setDriveKindSettingA(id, kind, static_cast<uint32_t>(value));
}
int kv_set_drive_kind_setting_a2(ObjectId id, uint8_t kind, int32_t value) {
  return kv_set_drive_kind_setting_a(id, kind, value);
}

int kv_send_drive_scsi_command(ObjectId id, uint8_t flags, uint8_t direction, const uint8_t* cdb,
                               int32_t cdbLength, uint8_t* status, uint8_t* sense, int32_t senseSize,
                               uint8_t* data, int32_t dataLength, int32_t timeoutSeconds) {
  // Every argument, including the timeout in seconds, is passed on without any check here.
  return dispatcher().sendDriveScsiCommand(id, flags, direction, cdb, cdbLength, status, sense, senseSize, data,
                                           dataLength, timeoutSeconds);
}

}  // extern "C"
