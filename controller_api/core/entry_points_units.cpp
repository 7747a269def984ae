// Public entry points of units, drives and ports. Most forward to the
// FamilyDispatch operation of the same word; the unit number, the port to
// drive id, the batch status read and the ATA allow-list do work of their own.
#include <cstring>

#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "core/object_id.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"

namespace {

// Shared accessor for the FamilyDispatch singleton, as in the other entry-point files.
kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }

// API codes of this file's own refusals, each reported through ApiError::failApi before anything
// is dispatched.
constexpr int32_t kApiInvalidUnitId = 9;
constexpr int32_t kApiInvalidPortId = 11;
constexpr int32_t kApiAtaNotSupported = 83;
constexpr int32_t kApiSmartNotSupported = 84;
constexpr int32_t kApiInvalidArgument = 122;
constexpr int32_t kApiScsiNotSupported = 123;

// SCSI commands a drive may be sent: reads, inquiries, sense and report
// commands; service actions where the operation code has several.
bool scsiAllowed(const uint8_t* cdb) {
  // The service action is the low five bits of the second CDB byte: 0x30 gives 0x10. It is
  // computed for every CDB, but only the cases for 0x9E, 0xA3 and 0xAB look at it.
  const uint8_t action = cdb[1] & 0x1F;
  switch (cdb[0]) {
    // These operation codes pass whatever the second byte holds.
    case 0x00: case 0x08: case 0x12: case 0x1A: case 0x1C: case 0x25: case 0x28: case 0x2F: case 0x37:
    case 0x3C: case 0x4D: case 0x5A: case 0x88: case 0x8F: case 0xA0: case 0xA8: case 0xAF: case 0xB7:
      return true;
    // Allowed only with service action 0x10: a second byte of 0x10 or 0x30 passes, 0x11 is
    // refused.
    case 0x9E:
      return action == 0x10;
    // Service action 0x05 or any of 0x0A through 0x0F, bounds included: 0x0C passes, 0x09 and 0x10
    // do not.
    case 0xA3:
      return action == 0x05 || (action >= 0x0A && action <= 0x0F);
    case 0xAB:
      return action == 0x01;
    // Anything not listed is refused; the caller turns false into kApiScsiNotSupported.
    default:
      return false;
  }
}

// The transfer protocol of an allowed ATA command: 8 no data, 9 DMA read,
// 13 PIO read, 15 data to the drive; 0 when the command is not allowed.
uint16_t ataProtocol(uint8_t command) {
  // kv_send_ata_command_ex passes the result as the third argument of ataPassThrough, the slot
  // where kv_ata_pass_through passes its caller's value, so callers of the command entry points
  // cannot choose the protocol themselves.
  switch (command) {
    case 0x00: case 0x27: case 0x37: case 0x40: case 0x42: case 0x70: case 0xE1: case 0xE3: case 0xE5:
    case 0xE7: case 0xEA: case 0xF5: case 0xF8:
      return 8;
    case 0x25: case 0x2A: case 0xC8:
      return 9;
    case 0x20: case 0x24: case 0x2B: case 0x2F: case 0xE4: case 0xEC:
      return 13;
    case 0x3F: case 0xE8:
      return 15;
    // 0 doubles as the refusal, so no allowed command may map to protocol 0; the caller reports
    // kApiAtaNotSupported.
    default:
      return 0;
  }
}

// SMART functions by the features register; 0 when refused.
uint16_t smartProtocol(uint16_t features) {
  // Consulted only for command 0xB0 and keyed on the whole 16-bit features value, so 0x01D0 is
  // refused although its low byte is 0xD0; the results use the same protocol numbers as
  // ataProtocol.
  switch (features) {
    case 0xD0: case 0xD1: case 0xD5:
      return 13;
    case 0xD2: case 0xD4: case 0xD8: case 0xDA:
      return 8;
    case 0xD6:
      return 15;
    // Any other features value is refused by the caller with kApiSmartNotSupported.
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

/* ---- units ---- */
int kv_get_unit_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getUnitList(id, list); }

// Answered from the id itself, without dispatch or device access. The kind is checked before the
// output pointer, so a non-unit id with a null pointer fails with code 9, not 122.
int kv_get_unit_number(ObjectId id, uint8_t* unit) {
  if (id.bytes[0] != KV_KIND_UNIT) return kv::ApiError::failApi(kApiInvalidUnitId);
  if (unit == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  *unit = id.bytes[4];
  return 0;
}

int kv_get_unit_mode(ObjectId id, uint8_t* mode) { return dispatcher().getUnitMode(id, mode); }
int kv_get_unit_status(ObjectId id, uint8_t* status) { return dispatcher().getUnitStatus(id, status); }
int kv_get_unit_percent_complete(ObjectId id, int32_t* percent) {
  return dispatcher().getUnitPercentComplete(id, percent);
}
int kv_get_unit_type(ObjectId id, int32_t* type) { return dispatcher().getUnitType(id, type); }
int kv_get_unit_capacity(ObjectId id, uint64_t* blocks) { return dispatcher().getUnitCapacity(id, blocks); }
int kv_get_unit_stripe_size(ObjectId id, int32_t* kilobytes) { return dispatcher().getUnitStripeSize(id, kilobytes); }
int kv_get_unit_cache(ObjectId id, uint8_t* on) { return dispatcher().getUnitCache(id, on); }
// Enable and disable are separate dispatcher operations for the unit cache and the write cache.
int kv_enable_unit_cache(ObjectId id) { return dispatcher().enableUnitCache(id); }
int kv_disable_unit_cache(ObjectId id) { return dispatcher().disableUnitCache(id); }
int kv_get_unit_write_cache(ObjectId id, uint8_t* on) { return dispatcher().getUnitWriteCache(id, on); }
int kv_enable_unit_write_cache(ObjectId id) { return dispatcher().enableUnitWriteCache(id); }
int kv_disable_unit_write_cache(ObjectId id) { return dispatcher().disableUnitWriteCache(id); }
int kv_flush_unit_cache(ObjectId id) { return dispatcher().flushUnitCache(id); }
int kv_get_subunit_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getSubunitList(id, list); }
int kv_get_subunit_count(ObjectId id, int32_t* count) { return dispatcher().getSubunitCount(id, count); }
int kv_get_unit_parity_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getUnitParityList(id, list); }
int kv_get_unit_parity_count(ObjectId id, int32_t* count) { return dispatcher().getUnitParityCount(id, count); }
int kv_get_unit_drive_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getUnitDriveList(id, list); }
int kv_get_member_drive(ObjectId id, ObjectId* drive) { return dispatcher().getMemberDrive(id, drive); }
int kv_get_unit_volume_count(ObjectId id, int32_t* count) { return dispatcher().getUnitVolumeCount(id, count); }
int kv_get_unit_lun_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getUnitLunList(id, list); }
int kv_get_unit_lun_count(ObjectId id, uint8_t* count) { return dispatcher().getUnitLunCount(id, count); }
int kv_get_lun_capacity(ObjectId id, uint64_t* blocks) { return dispatcher().getLunCapacity(id, blocks); }
int kv_get_lun_attribute(ObjectId id, uint8_t* attribute) { return dispatcher().getLunAttribute(id, attribute); }
int kv_get_unit_init_status(ObjectId id, uint8_t* initialized) {
  return dispatcher().getUnitInitStatus(id, initialized);
}
int kv_get_unit_task_active(ObjectId id, uint8_t* active) { return dispatcher().getUnitTaskActive(id, active); }
int kv_get_unit_ignore_ecc(ObjectId id, uint8_t* value) { return dispatcher().getUnitIgnoreEcc(id, value); }
// Ignore-ECC, auto-verify and queuing each map enable to one setter with 1 and disable to the same
// setter with 0.
int kv_enable_unit_ignore_ecc(ObjectId id) { return dispatcher().setUnitIgnoreEcc(id, 1); }
int kv_disable_unit_ignore_ecc(ObjectId id) { return dispatcher().setUnitIgnoreEcc(id, 0); }
int kv_get_unit_auto_verify(ObjectId id, uint8_t* value) { return dispatcher().getUnitAutoVerify(id, value); }
int kv_enable_unit_auto_verify(ObjectId id) { return dispatcher().setUnitAutoVerify(id, 1); }
int kv_disable_unit_auto_verify(ObjectId id) { return dispatcher().setUnitAutoVerify(id, 0); }
int kv_get_unit_queue_policy(ObjectId id, uint8_t* value) { return dispatcher().getUnitQueuePolicy(id, value); }
int kv_enable_unit_queuing(ObjectId id) { return dispatcher().setUnitQueuePolicy(id, 1); }
int kv_disable_unit_queuing(ObjectId id) { return dispatcher().setUnitQueuePolicy(id, 0); }
int kv_get_unit_name(ObjectId id, char* name) { return dispatcher().getUnitName(id, name); }
int kv_set_unit_name(ObjectId id, const char* name) { return dispatcher().setUnitName(id, name); }
int kv_get_unit_serial(ObjectId id, char* serial) { return dispatcher().getUnitSerial(id, serial); }

// The plain create passes drivesPerSubunit 0 and the _ex variant the caller's value; both reach
// the same dispatcher operation, so the two differ only in that argument.
int kv_create_unit(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify, ObjectId* unit) {
  return dispatcher().createUnit(drives, type, stripe, notify, unit, 0);
}
int kv_create_unit_ex(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify, ObjectId* unit,
                      int32_t drivesPerSubunit) {
  return dispatcher().createUnit(drives, type, stripe, notify, unit, drivesPerSubunit);
}
// The volume size arrives as two 32-bit halves and is handed on in that form; the dispatcher
// receives them as sizeLow and sizeHigh.
int kv_create_unit_with_volume(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                               ObjectId* unit, uint32_t sizeLow, uint32_t sizeHigh) {
  return dispatcher().createUnitWithVolume(drives, type, stripe, notify, unit, 0, sizeLow, sizeHigh);
}
int kv_create_unit_with_volume_ex(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                                  ObjectId* unit, int32_t drivesPerSubunit, uint32_t sizeLow, uint32_t sizeHigh) {
  return dispatcher().createUnitWithVolume(drives, type, stripe, notify, unit, drivesPerSubunit, sizeLow, sizeHigh);
}
// The sizes array and its count are passed through unchecked here; count says how many uint64_t
// entries sizes holds.
int kv_create_unit_with_volumes(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                                ObjectId* unit, const uint64_t* sizes, int32_t count) {
  return dispatcher().createUnitWithVolumes(drives, type, stripe, notify, unit, 0, sizes, count);
}
int kv_create_unit_with_volumes_ex(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                                   ObjectId* unit, int32_t drivesPerSubunit, const uint64_t* sizes, int32_t count) {
  return dispatcher().createUnitWithVolumes(drives, type, stripe, notify, unit, drivesPerSubunit, sizes, count);
}
int kv_import_unit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* units) {
  return dispatcher().importUnit(drives, notify, units);
}
int kv_delete_unit(ObjectId id, uint8_t notify) { return dispatcher().deleteUnit(id, notify); }
int kv_export_unit(ObjectId id, uint8_t notify) { return dispatcher().exportUnit(id, notify); }
int kv_remove_unit(ObjectId id, uint8_t notify) { return dispatcher().removeUnit(id, notify); }
int kv_migrate_unit(ObjectId id, const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                    int32_t drivesPerSubunit) {
  return dispatcher().migrateUnit(id, drives, type, stripe, notify, drivesPerSubunit);
}
int kv_split_mirror(ObjectId id, uint8_t notify, ObjectIdList128* units) {
  return dispatcher().splitMirror(id, notify, units);
}
// Start and stop share verifyUnit, whose last argument is 0 to start and 1 to stop.
int kv_start_verify_unit(ObjectId id) { return dispatcher().verifyUnit(id, 0); }
int kv_stop_verify_unit(ObjectId id) { return dispatcher().verifyUnit(id, 1); }
int kv_rebuild_unit(ObjectId id, const ObjectIdList128* drives, uint8_t ignoreEcc) {
  return dispatcher().rebuildUnit(id, drives, ignoreEcc);
}
// Goes to the OS layer's findOsDevice with the device number and two zeros instead of through
// FamilyDispatch, so no dispatch-table kind or controller check applies, and its result is
// returned as is.
int kv_get_unit_id_for_os_device(int32_t device, ObjectId*) { return kv::OsLayer::findOsDevice(device, 0, 0); }
int kv_get_active_drive_count(ObjectId id, int32_t* count) { return dispatcher().getActiveDriveCount(id, count); }
int kv_get_total_connection_count(ObjectId id, int32_t* count) {
  return dispatcher().getTotalConnectionCount(id, count);
}
int kv_rescan_controller(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives) {
  return dispatcher().rescanController(id, notify, units, drives);
}
// No argument is checked here; the packet, data and length go to the dispatcher unchanged.
int kv_send_firmware_command(ObjectId id, uint8_t flag, uint8_t* packet, void* data, uint32_t dataLength) {
  return dispatcher().sendFirmwareCommand(id, flag, packet, data, dataLength);
}
// Auto-detect on and off share setAutoDetect, with 1 and 0 as its last argument, over the given
// drives.
int kv_enable_auto_detect(ObjectId id, const ObjectIdList128* drives) {
  return dispatcher().setAutoDetect(id, drives, 1);
}
int kv_disable_auto_detect(ObjectId id, const ObjectIdList128* drives) {
  return dispatcher().setAutoDetect(id, drives, 0);
}

/* ---- drives and ports ---- */
int kv_get_drive_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getDriveList(id, list); }
int kv_get_port_list(ObjectId id, ObjectIdList128* list) { return dispatcher().getPortList(id, list); }

// Built from the id's bytes without dispatch. The check accepts only ids whose kind byte is
// KV_KIND_DRIVE and reports any other kind with the invalid-port code 11.
int kv_port_to_drive_id(ObjectId id, ObjectId* drive) {
  if (id.bytes[0] != KV_KIND_DRIVE) return kv::ApiError::failApi(kApiInvalidPortId);
  if (drive == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  // Starting from blankId means every byte past the third takes blankId's value rather than the
  // input's; only the kind and bytes 1 and 2 are set.
  ObjectId d = kv::blankId();
  d.bytes[0] = KV_KIND_DRIVE;
  d.bytes[1] = id.bytes[1];
  d.bytes[2] = id.bytes[2];
  *drive = d;
  return 0;
}

int kv_get_drive_status(ObjectId id, uint8_t* status) { return dispatcher().getDriveStatus(id, status); }

// One status byte is written per list entry, so size must cover the count: a list of 5 with size 4
// fails with 122 before dispatch, as does a null buffer. The list is passed by value.
int kv_get_drive_status_batch(ObjectIdList128 drives, uint8_t* statuses, uint32_t size) {
  if (statuses == nullptr || size < drives.count) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getDriveStatusBatch(drives, statuses, size);
}

int kv_get_drive_capacity(ObjectId id, uint64_t* blocks) { return dispatcher().getDriveCapacity(id, blocks); }
int kv_get_drive_model(ObjectId id, char* model) { return dispatcher().getDriveModel(id, model); }
int kv_get_drive_serial(ObjectId id, char* serial) { return dispatcher().getDriveSerial(id, serial); }
int kv_get_drive_firmware_version(ObjectId id, char* version) {
  return dispatcher().getDriveFirmwareVersion(id, version);
}
int kv_get_drive_smart_data(ObjectId id, uint8_t* data) { return dispatcher().getDriveSmartData(id, data); }
int kv_get_drive_identify_data(ObjectId id, uint8_t* data) { return dispatcher().getDriveIdentifyData(id, data); }
int kv_get_drive_flags(ObjectId id, uint8_t* flags) { return dispatcher().getDriveFlags(id, flags); }
int kv_get_drive_unit(ObjectId id, ObjectId* unit) { return dispatcher().getDriveUnit(id, unit); }
int kv_add_drive(ObjectId id, ObjectId* drive) { return dispatcher().addDrive(id, drive); }
int kv_remove_drive(ObjectId id) { return dispatcher().removeDrive(id); }

// The caller's value becomes the third argument of ataPassThrough with no allow-list check; the
// form without _ex passes a timeout of 0.
int kv_ata_pass_through(ObjectId id, uint8_t flags, uint16_t value, uint16_t* features, uint16_t* sectorCount,
                        uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command,
                        void* data) {
  return dispatcher().ataPassThrough(id, flags, value, features, sectorCount, lbaLow, lbaMid, lbaHigh, device,
                                     command, data, 0);
}
int kv_ata_pass_through_ex(ObjectId id, uint8_t flags, uint16_t value, uint16_t* features, uint16_t* sectorCount,
                           uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device,
                           uint8_t* command, void* data, int32_t timeoutSeconds) {
  return dispatcher().ataPassThrough(id, flags, value, features, sectorCount, lbaLow, lbaMid, lbaHigh, device,
                                     command, data, timeoutSeconds);
}

int kv_send_ata_command_ex(ObjectId id, uint8_t flags, uint16_t* features, uint16_t* sectorCount, uint16_t* lbaLow,
                           uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command, void* data,
                           int32_t timeoutSeconds) {
  // All seven register pointers must be non-null, since *command and *features are read for the
  // allow-list; data may be null.
  if (!features || !sectorCount || !lbaLow || !lbaMid || !lbaHigh || !device || !command)
    return kv::ApiError::failApi(kApiInvalidArgument);
  uint16_t protocol = 0;
  // Command 0xB0 is judged by its features register through smartProtocol and refused with 84;
  // every other command is judged by ataProtocol and refused with 83. For example command 0xEC
  // gives 13, command 0xB0 with features 0xD6 gives 15, and features 0xD3 is refused.
  if (*command == 0xB0) {
    protocol = smartProtocol(*features);
    if (protocol == 0) return kv::ApiError::failApi(kApiSmartNotSupported);
  } else {
    protocol = ataProtocol(*command);
    if (protocol == 0) return kv::ApiError::failApi(kApiAtaNotSupported);
  }
  // The protocol from the tables takes the slot of kv_ata_pass_through's caller value; the
  // register pointers are passed on as given.
  return dispatcher().ataPassThrough(id, flags, protocol, features, sectorCount, lbaLow, lbaMid, lbaHigh, device,
                                     command, data, timeoutSeconds);
}

int kv_send_ata_command(ObjectId id, uint8_t flags, uint16_t* features, uint16_t* sectorCount, uint16_t* lbaLow,
                        uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command, void* data) {
  // Same checks and dispatch as the _ex form, with a timeout of 0.
  return kv_send_ata_command_ex(id, flags, features, sectorCount, lbaLow, lbaMid, lbaHigh, device, command, data, 0);
}

int kv_send_drive_scsi_command_ex(ObjectId id, uint8_t flags, uint8_t direction, const uint8_t* cdb,
                                  int32_t cdbLength, uint8_t* status, uint8_t* sense, int32_t senseSize,
                                  uint8_t* data, int32_t dataLength, int32_t timeoutSeconds) {
  // cdbLength must be 1 to 256 and direction one of 0x80, 0x81, 0x82 and 0x83; anything else fails
  // with 122 before the CDB is read.
  if (cdb == nullptr || cdbLength < 1 || cdbLength > 256 || direction < 0x80 || direction > 0x83)
    return kv::ApiError::failApi(kApiInvalidArgument);
  // Only direction 0x80 may go without a data buffer; the other three need a non-null buffer and a
  // positive length, so 0x81 with length 0 fails with 122.
  if (direction != 0x80 && (data == nullptr || dataLength <= 0)) return kv::ApiError::failApi(kApiInvalidArgument);
  // The service action sits in the second byte: a one-byte CDB has none.
  if (cdbLength < 2 && (cdb[0] == 0x9E || cdb[0] == 0xA3 || cdb[0] == 0xAB))
    return kv::ApiError::failApi(kApiScsiNotSupported);
  // The allow-list runs after the length checks, so cdb[0] is known to exist when it is read.
  if (!scsiAllowed(cdb)) return kv::ApiError::failApi(kApiScsiNotSupported);
  // status, sense and senseSize are not checked here and reach the dispatcher unchanged.
  return dispatcher().sendDriveScsiCommand(id, flags, direction, cdb, cdbLength, status, sense, senseSize, data,
                                           dataLength, timeoutSeconds);
}

}  // extern "C"
