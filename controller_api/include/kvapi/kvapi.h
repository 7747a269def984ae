/*
 * Controller API library: public C interface.
 *
 * Every entry point returns 0 on success and -1 on failure; a failure fills
 * the process-wide last-error record, read with kv_get_last_error. Callers own
 * every buffer they pass in.
 */
#ifndef KVAPI_KVAPI_H
#define KVAPI_KVAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of objects (byte 0 of an ObjectId). */
enum ObjectKind {
  KV_KIND_CONTROLLER = 1,
  KV_KIND_UNIT = 2,
  KV_KIND_DRIVE = 3, /* drive or port */
  KV_KIND_ENCLOSURE = 4,
  KV_KIND_FAN = 5,
  KV_KIND_POWER_SUPPLY = 6,
  KV_KIND_DOOR = 7,
  KV_KIND_ALARM = 8,
  KV_KIND_SLOT = 9,
  KV_KIND_PARITY = 11,
  KV_KIND_LUN = 12,
  KV_KIND_TEMP_SENSOR = 13,
  KV_KIND_PHY = 14
};

/* Family codes of a controller. */
typedef int32_t ControllerFamily;
enum {
  KV_FAMILY_UNKNOWN = -1,
  KV_FAMILY_TOLVA = 3,
  KV_FAMILY_NESSA = 4,
  KV_FAMILY_VANTOR = 6,
  KV_FAMILY_YELVA = 8,
  KV_FAMILY_LATEST = 9
};

/* An 8-byte object identifier, passed by value; unused bytes hold 0xFF. */
typedef struct ObjectId {
  uint8_t bytes[8];
} ObjectId;

/* Lists of ids: entries, then the count of valid entries. */
typedef struct ObjectIdList16 {
  ObjectId ids[16];
  uint32_t count;
} ObjectIdList16;

typedef struct ObjectIdList32 {
  ObjectId ids[32];
  uint32_t count;
} ObjectIdList32;

typedef struct ObjectIdList128 {
  ObjectId ids[128];
  uint32_t count;
} ObjectIdList128;

/* Flags of the last-error record. */
enum {
  KV_ERR_API = 0x1,
  KV_ERR_OS = 0x2,
  KV_ERR_DRIVER = 0x4,
  KV_ERR_CONTROLLER = 0x8,
  KV_ERR_TOLVA = 0x10000,
  KV_ERR_NESSA = 0x20000
};

/* The last-error record (1176 bytes). */
typedef struct ApiError {
  uint32_t flags;
  int32_t apiCode;
  int32_t osErrno;
  int32_t driverCode;
  int32_t controllerCode;
  char controllerText[128];
  uint32_t textLength;
  char text[1024];
} ApiError;

/* One of the seven schedule slots of a controller (10 bytes); starts are
 * minutes of the week (day x 1440 + hour x 60 + minute), a start above 10065
 * marks a removed task. */
typedef struct ScheduleSlot {
  uint16_t selftestStart;
  uint16_t rebuildStart;
  uint16_t rebuildDuration;
  uint16_t verifyStart;
  uint16_t verifyDuration;
} ScheduleSlot;

/* ---- Object identifiers ---- */
int kv_make_controller_id(uint8_t controller, ObjectId* out);
int kv_make_unit_id(uint8_t controller, uint8_t subunit3, uint8_t unit, uint8_t subunit1, uint8_t subunit2,
                    ObjectId* out);
int kv_make_drive_id(uint8_t controller, uint8_t port, ObjectId* out);
int kv_make_port_id(uint8_t controller, uint8_t port, ObjectId* out);
int kv_make_phy_id(uint8_t controller, uint8_t phy, ObjectId* out);

int kv_get_controller_number(ObjectId id, uint8_t* controller);
int kv_get_unit_address(ObjectId id, uint8_t* controller, uint8_t* subunit3, uint8_t* unit, uint8_t* subunit1,
                        uint8_t* subunit2);
int kv_get_drive_address(ObjectId id, uint8_t* controller, uint8_t* port);
int kv_get_port_address(ObjectId id, uint8_t* controller, uint8_t* port);
int kv_get_phy_address(ObjectId id, uint8_t* controller, uint8_t* phy);
int kv_get_enclosure_address(ObjectId id, uint8_t* controller, uint8_t* enclosure);
int kv_get_enclosure_location(ObjectId id, uint8_t* controller, uint8_t* enclosure);
int kv_get_fan_address(ObjectId id, uint8_t* controller, uint8_t* enclosure, uint8_t* fan);
int kv_get_door_address(ObjectId id, uint8_t* controller, uint8_t* enclosure, uint8_t* door);
int kv_get_alarm_address(ObjectId id, uint8_t* controller, uint8_t* enclosure, uint8_t* alarm);
int kv_get_slot_address(ObjectId id, uint8_t* controller, uint8_t* enclosure, uint8_t* slot);
int kv_get_temp_sensor_address(ObjectId id, uint8_t* controller, uint8_t* enclosure, uint8_t* sensor);
int kv_get_power_supply_address(ObjectId id, uint8_t* controller, uint8_t* enclosure, uint8_t* supply);

int kv_get_enclosure_index(ObjectId id, uint8_t* index);
int kv_get_fan_index(ObjectId id, uint8_t* index, uint8_t* fan);
int kv_get_door_index(ObjectId id, uint8_t* index, uint8_t* door);
int kv_get_alarm_index(ObjectId id, uint8_t* index, uint8_t* alarm);
int kv_get_slot_index(ObjectId id, uint8_t* index, uint8_t* slot);
int kv_get_temp_sensor_index(ObjectId id, uint8_t* index, uint8_t* sensor);
int kv_get_power_supply_index(ObjectId id, uint8_t* index, uint8_t* supply);

/* ---- Last error and library information ---- */
int kv_get_last_error(ApiError* destination);
/* language: 0 built-in English, 1 de, 2 ja, 3 tzh, 4 szh, 5 fr, 6 es, 7 it */
int kv_get_last_error_localized(ApiError* destination, uint8_t language, const char* messageDirectory);
const char* kv_get_api_version(void);
const char* kv_get_vendor_name(void);
#if KV_UPDATE_TOOL_BUILD
/* The update tool's build only: each records "Feature not supported" (API
 * code 2) and returns -1. */
int kv_unsupported_1(void);
int kv_unsupported_2(void);
int kv_unsupported_3(void);
#endif
/* Most significant part of a record: source (catalogue type) in the high 32
 * bits, its code in the low 32 bits. */
void kv_get_error_source(ApiError record, uint64_t* value);
void kv_split_error_source(uint64_t value, uint32_t* source, uint32_t* code);

/* ---- Controllers ---- */
int kv_get_controller_list(ObjectIdList16* list);
int kv_get_controller_family(ObjectId id, int32_t* family);
/* Texts: the model fills 64 bytes, the serial and versions 32 bytes. */
int kv_get_controller_model(ObjectId id, char* model);
int kv_get_controller_serial(ObjectId id, char* serial);
int kv_set_controller_serial(ObjectId id, const char* serial);
int kv_get_controller_pcb_version(ObjectId id, char* version);
int kv_get_controller_achip_version(ObjectId id, char* version);
int kv_get_controller_pchip_version(ObjectId id, char* version);
int kv_get_controller_firmware_version(ObjectId id, char* version);
int kv_get_controller_bios_version(ObjectId id, char* version);
int kv_get_controller_monitor_version(ObjectId id, char* version);
int kv_get_controller_memory_size(ObjectId id, int32_t* size);
/* 8 bytes of capability bits. */
int kv_get_controller_features(ObjectId id, uint8_t* features);
int kv_get_firmware_level(ObjectId id, uint32_t* level);
int kv_supports_new_firmware_features(ObjectId id, int32_t* supported);
/* 1 when the firmware level is above 35, else 0; written only on success. */
int kv_check_new_firmware_features(ObjectId id, int32_t* out);
/* 128 bytes: the driver's compatibility data, beginning with its version text. */
int kv_get_driver_version(ObjectId id, uint8_t* info);
int kv_get_port_count(ObjectId id, int32_t* count);
int kv_get_drive_count(ObjectId id, int32_t* count);
int kv_get_unit_count(ObjectId id, int32_t* count);
int kv_get_max_unit_count(ObjectId id, int32_t* count);
int kv_get_max_active_unit_count(ObjectId id, int32_t* count);
int kv_get_max_drives_per_unit(ObjectId id, int32_t* count);
int kv_get_max_units(ObjectId id, int32_t* count);
int kv_get_max_drives(ObjectId id, int32_t* count);
/* Error logs fill a buffer of 32768 bytes. */
int kv_get_error_log(ObjectId id, uint8_t* log);
int kv_get_second_error_log(ObjectId id, uint8_t* log);
int kv_commit_transactions(ObjectId id);

/* ---- Controller settings and policies (one-byte values) ---- */
int kv_get_ignore_fua_policy(ObjectId id, uint8_t* value);
int kv_enable_ignore_fua(ObjectId id);
int kv_disable_ignore_fua(ObjectId id);
int kv_get_force_drive_cache_on(ObjectId id, uint8_t* value);
int kv_enable_force_drive_cache_on(ObjectId id);
int kv_disable_force_drive_cache_on(ObjectId id);
int kv_get_controller_setting35(ObjectId id, uint8_t* value);
int kv_enable_controller_setting35(ObjectId id);
int kv_disable_controller_setting35(ObjectId id);
int kv_get_multi_lun_policy(ObjectId id, uint8_t* value);
int kv_enable_multi_lun_policy(ObjectId id);
int kv_disable_multi_lun_policy(ObjectId id);
/* The carve size as two 32-bit words, low word first. */
int kv_get_lun_size(ObjectId id, uint32_t* size);
int kv_set_lun_size(ObjectId id, uint32_t low, uint32_t high);
int kv_get_lba_reordering(ObjectId id, uint8_t* value);
int kv_enable_lba_reordering(ObjectId id);
int kv_disable_lba_reordering(ObjectId id);
int kv_get_disable_cache_on_degrade(ObjectId id, uint8_t* value);
int kv_set_disable_cache_on_degrade(ObjectId id);
int kv_clear_disable_cache_on_degrade(ObjectId id);
int kv_get_export_jbod_policy(ObjectId id, uint8_t* value);
int kv_enable_export_jbod(ObjectId id);
int kv_disable_export_jbod(ObjectId id);
int kv_get_av_mode(ObjectId id, uint8_t* value);
int kv_enable_av_mode(ObjectId id);
int kv_enable_av_mode_only(ObjectId id);
int kv_disable_av_mode(ObjectId id);
int kv_get_auto_rebuild_policy(ObjectId id, uint8_t* value);
int kv_set_auto_rebuild_policy(ObjectId id, uint8_t value);
int kv_get_auto_detect(ObjectId id, uint32_t unused1, uint32_t unused2, uint8_t* value);

/* ---- Background task rates (1-5) and schedules (slots 0-6) ---- */
int kv_get_rebuild_rate(ObjectId id, int32_t* rate);
int kv_set_rebuild_rate(ObjectId id, const int32_t* rate);
int kv_get_verify_rate(ObjectId id, int32_t* rate);
int kv_set_verify_rate(ObjectId id, const int32_t* rate);
int kv_get_selftest_flags(ObjectId id, uint16_t* flags);
int kv_set_selftest_flags(ObjectId id, const uint16_t* flags);
int kv_get_schedule_param8(ObjectId id, uint16_t* value);
int kv_get_rebuild_task(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
int kv_set_rebuild_task(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
int kv_get_verify_task(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
int kv_set_verify_task(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
int kv_get_selftest_task(ObjectId id, uint16_t slot, uint16_t* start);
int kv_set_selftest_task(ObjectId id, uint16_t slot, uint16_t start);
/* Seven slots, slot 0 first (70 bytes). */
int kv_get_schedule_tasks(ObjectId id, ScheduleSlot* slots);
int kv_set_schedule_tasks(ObjectId id, const ScheduleSlot* slots);
int kv_get_basic_verify_schedule(ObjectId id, uint16_t* start);
int kv_set_basic_verify_schedule(ObjectId id, uint16_t start);
int kv_get_verify_schedule_state(ObjectId id, uint8_t* state);
int kv_enable_verify_schedule(ObjectId id);
int kv_disable_verify_schedule(ObjectId id);
int kv_get_rebuild_schedule_state(ObjectId id, uint8_t* state);
int kv_enable_rebuild_schedule(ObjectId id);
int kv_disable_rebuild_schedule(ObjectId id);
int kv_get_spinups_allowed(ObjectId id, int32_t* value);
int kv_set_spinups_allowed(ObjectId id, int32_t value);
int kv_get_stagger_time(ObjectId id, int32_t* seconds);
int kv_set_stagger_time(ObjectId id, int32_t seconds);
int kv_get_extended_stagger_time(ObjectId id, int32_t* value);
int kv_set_extended_stagger_time(ObjectId id, int32_t value);

/* ---- Single values of a drive (drive or port id) or a phy ---- */
int kv_get_drive_interface(ObjectId id, uint8_t* value);
int kv_get_drive_port_count(ObjectId id, int32_t* count);
int kv_get_drive_connections(ObjectId id, int32_t* count);
int kv_get_drive_reallocated_sectors(ObjectId id, int32_t* count);
int kv_get_drive_power_on_hours(ObjectId id, int32_t* hours);
int kv_get_drive_temperature(ObjectId id, int32_t* degrees);
int kv_get_drive_spindle_speed(ObjectId id, int32_t* speed);
int kv_get_phy_device_type(ObjectId id, uint8_t* type);

/* ---- Firmware ---- */
/* The compatibility report of a firmware image for a controller (227 bytes);
 * every text is NUL-terminated. */
typedef struct FirmwareCompatibility {
  uint8_t apiCompatible;            /* 1: the image's SRL is in the library's range */
  char apiVersion[32];              /* the library's version text */
  uint8_t driverCompatibility;      /* 0, 1 or 2 */
  char driverVersion[128];          /* the loaded driver's version text */
  uint8_t firmwareCompatible;       /* always 1 */
  char currentFirmwareVersion[32];  /* the version the controller runs now */
  char imageFirmwareVersion[17];    /* the image's 16-character version text */
  uint8_t reserved[15];
} FirmwareCompatibility;

/* "image" is the caller's buffer holding the image file's bytes. */
int kv_check_firmware_image(ObjectId id, const uint8_t* image, uint32_t length);
int kv_download_firmware(ObjectId id, const uint8_t* image, uint32_t length);
int kv_download_firmware_file(ObjectId id, const char* path);
int kv_get_firmware_compatibility_from_file(ObjectId id, const char* path, int32_t unused,
                                            FirmwareCompatibility* out);
int kv_get_firmware_compatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t unused,
                                  FirmwareCompatibility* out);

/* ---- Events, battery backup unit, port statistics, event capture and the
 * later controller generations ---- */

#pragma pack(push, 1)
/* One controller event (369 bytes, packed). A record whose code is 0 stands
 * for "no event": the log has been read to its end. */
typedef struct EventRecord {
  uint32_t sequence;       /* sequence number */
  uint32_t time;           /* seconds since 1970-01-01 */
  uint16_t code;           /* event code */
  uint8_t severity;        /* 1 error, 2 warning, 3 information, 4 debug */
  uint8_t byte11;
  uint8_t byte12;
  uint8_t parameterLength; /* characters before the parameter's zero */
  char parameter[98];      /* zero-terminated, zero-filled */
  uint8_t messageLength;   /* characters before the message's zero */
  char message[256];       /* the event text, then ": " and the parameter */
} EventRecord;

/* An event of the caller's, written into a controller's log (390 bytes). */
typedef struct PostedEventRecord {
  uint16_t code;
  uint8_t severity;
  uint8_t kind;            /* 0 to 3, or 128 for an event with complete sense data */
  uint32_t value;          /* its low 16 bits are sent */
  uint8_t reserved[8];
  char firstText[98];
  uint8_t firstLength;
  char secondText[256];
  uint8_t secondLength;
  uint8_t sense[18];       /* kind 128: all sent; else key (2), code (12), qualifier (13) */
} PostedEventRecord;
#pragma pack(pop)

/* Statistics of one drive port (16 bytes). */
typedef struct PortPerfStats {
  uint32_t ioRate;        /* commands per second */
  uint32_t transferRate;  /* in units of 1024 */
  uint32_t responseTime;  /* average, milliseconds */
  uint32_t queueDepth;    /* average */
} PortPerfStats;

/* Description of a controller's performance monitor (28 bytes). */
typedef struct PerfMonitorInfo {
  uint8_t version;
  uint8_t reserved1;
  uint16_t capabilities;
  uint8_t reserved2[8];
  uint16_t sampleCount;       /* command samples kept per port */
  uint16_t longCommandCount;  /* long-command entries kept per port */
  uint32_t tickNs;            /* length of one timer tick in nanoseconds */
  uint8_t reserved3[8];
} PerfMonitorInfo;

/* One of the longest-running commands of a port (40 bytes). */
typedef struct PortLongCommand {
  uint8_t reserved[12];
  uint32_t startTick;
  uint32_t endTick;
  uint32_t timeOfDay;  /* seconds since 1970-01-01 */
  uint8_t command[16];
} PortLongCommand;

/* Events: walk oldest first with first/next, newest first with last/previous,
 * passing back the sequence number of the record read last. */
int kv_get_first_event(ObjectId id, EventRecord* event);
int kv_get_last_event(ObjectId id, EventRecord* event);
int kv_get_next_event(ObjectId id, uint32_t sequence, EventRecord* event);
int kv_get_previous_event(ObjectId id, uint32_t sequence, EventRecord* event);
int kv_post_event(ObjectId id, const PostedEventRecord* event);

/* Battery backup unit (controller id). Texts: serial and versions 32 bytes,
 * parameter 7 64 bytes, dates 16 bytes. */
int kv_init_bbu(ObjectId id);
int kv_get_bbu_status_word(ObjectId id, uint32_t* word);
int kv_is_bbu_present(ObjectId id, int32_t* present);
int kv_is_battery_present(ObjectId id, int32_t* present);
int kv_is_bbu_ready(ObjectId id, int32_t* ready);
int kv_get_bbu_voltage_state(ObjectId id, int32_t* state);
int kv_get_bbu_temperature_state(ObjectId id, int32_t* state);
int kv_get_bbu_status_bit11(ObjectId id, int32_t* value);
int kv_get_bbu_status_bit14(ObjectId id, int32_t* value);
int kv_get_bbu_status(ObjectId id, int32_t* status);
int kv_get_bbu_online_state(ObjectId id, int32_t* state);
int kv_get_bbu_serial(ObjectId id, char* serial);
int kv_get_bbu_firmware_version(ObjectId id, char* version);
int kv_get_bbu_boot_loader_version(ObjectId id, char* version);
int kv_get_bbu_pcb_revision(ObjectId id, int32_t* revision);
int kv_get_bbu_param7_text(ObjectId id, char* text);
int kv_get_battery_install_date(ObjectId id, char* date);
int kv_get_last_capacity_test_date(ObjectId id, char* date);
int kv_get_backup_capacity_hours(ObjectId id, int32_t* hours);
int kv_get_bbu_param11(ObjectId id, int32_t* value);
int kv_get_bbu_param16(ObjectId id, int32_t* value);
int kv_start_bbu_test(ObjectId id);
int kv_enable_bbu(ObjectId id);
int kv_disable_bbu(ObjectId id);
int kv_send_bbu_command(ObjectId id);

/* I/O counts (controller id): the controller's count, the 256 port counts
 * (512 bytes), or both (514 bytes). */
int kv_get_controller_io_count(ObjectId id, uint16_t* count);
int kv_get_port_io_counts(ObjectId id, uint16_t* counts);
int kv_get_io_counts(ObjectId id, uint8_t* counts);

/* Performance monitor (controller id) and port statistics (port id). A
 * source is 0 (controller memory) or 1 (the copy saved on disk). */
int kv_get_perf_monitor_state(ObjectId id, uint8_t* state);
int kv_enable_perf_monitor(ObjectId id);
int kv_disable_perf_monitor(ObjectId id);
int kv_get_perf_monitor_info(ObjectId id, PerfMonitorInfo* info);
int kv_get_perf_monitor_settings(ObjectId id, uint8_t* settings);       /* 20 bytes */
int kv_set_perf_monitor_settings(ObjectId id, const uint8_t* settings); /* 20 bytes */
int kv_get_port_running_average(ObjectId id, PortPerfStats* stats, int32_t source);
/* 38 counts by response time (152 bytes). */
int kv_get_port_histogram(ObjectId id, uint32_t* histogram, int32_t source);
/* One entry per long command the monitor keeps, at most 1000. */
int kv_get_port_long_commands(ObjectId id, PortLongCommand* commands, int32_t source);
int kv_get_port_instant_stats(ObjectId id, PortPerfStats* stats);
/* type 0 running averages, 1 long commands, 2 counters; location 0 memory, 1 disk. */
int kv_clear_port_stats(ObjectId id, int32_t type, int32_t location);
int kv_get_port_stat_counters(ObjectId id, uint32_t* counters); /* 7 counters */

/* Event capture (controller id). kv_read_event_capture fills at most size
 * bytes of the buffer. */
int kv_set_event_capture_size(ObjectId id, int32_t size);
int kv_clear_event_capture_size(ObjectId id);
int kv_get_event_capture_size(ObjectId id, int32_t* enabled, int32_t* size);
int kv_get_event_capture_counts(ObjectId id, int32_t* count3, int32_t* count4);
int kv_read_event_capture(ObjectId id, uint32_t offset, uint8_t* buffer, uint32_t size);
int kv_get_event_capture_setting8(ObjectId id, int32_t* value);
int kv_set_event_capture_setting8(ObjectId id, int32_t value);
int kv_get_event_capture_setting9(ObjectId id, int32_t* value);
int kv_enable_event_capture_setting9(ObjectId id);
int kv_disable_event_capture_setting9(ObjectId id);
int kv_get_event_capture_setting10(ObjectId id, int32_t* value);
int kv_set_event_capture_setting10(ObjectId id, int32_t value);
int kv_get_event_capture_setting11(ObjectId id, int32_t* value);
int kv_set_event_capture_setting11(ObjectId id, int32_t value);
int kv_get_event_capture_setting12(ObjectId id, int32_t* value);
int kv_set_event_capture_setting12(ObjectId id, int32_t value);

/* Bus information bits of the controller (4 bytes). */
int kv_get_controller_bus_info(ObjectId id, uint8_t* info);

/* Drives of the later generations (drive or port id). */
int kv_get_drive_queuing_supported(ObjectId id, uint8_t* value);
int kv_get_drive_queuing_enabled(ObjectId id, uint8_t* value);
int kv_get_drive_link_speed_supported(ObjectId id, uint8_t* value);
int kv_get_drive_link_speed(ObjectId id, uint8_t* value);
/* Byte 0 the supported speeds, byte 1 the current speed. */
int kv_get_drive_link_speeds(ObjectId id, uint8_t* speeds);
int kv_get_drive_wwn(ObjectId id, uint8_t* wwn); /* 8 bytes */

/* Unit write-cache protection (Pellow settings; unit id). Modes: 0 protect,
 * 1 balance, 2 perform; 255 for any other combination. */
int kv_get_unit_pellow_setting1(ObjectId id, uint8_t* value);
int kv_enable_unit_pellow_setting1(ObjectId id);
int kv_disable_unit_pellow_setting1(ObjectId id);
int kv_get_unit_pellow_setting2(ObjectId id, uint8_t* value);
int kv_set_unit_pellow_setting2_on(ObjectId id);
int kv_set_unit_pellow_setting2_off(ObjectId id);
int kv_set_unit_pellow_setting2_alt(ObjectId id);
int kv_get_unit_pellow_setting3(ObjectId id, uint8_t* value);
int kv_set_unit_pellow_setting3_on(ObjectId id);
int kv_set_unit_pellow_setting3_off(ObjectId id);
int kv_set_unit_pellow_setting3_alt(ObjectId id);
int kv_get_unit_pellow_mode(ObjectId id, uint8_t* mode);
int kv_set_unit_pellow_mode(ObjectId id, uint8_t mode);
int kv_set_unit_pellow_protect(ObjectId id);
int kv_set_unit_pellow_balance(ObjectId id);
int kv_set_unit_pellow_perform(ObjectId id);
int kv_get_unit_fennix_policy(ObjectId id, uint8_t* value);
int kv_set_unit_fennix_policy(ObjectId id, uint8_t value);
int kv_get_unit_fennix_option(ObjectId id, uint8_t* value);
int kv_set_unit_fennix_option(ObjectId id, uint8_t value);

/* SAS phys (controller id for the count and list, else a phy id). */
int kv_get_controller_phy_count(ObjectId id, int32_t* count);
int kv_get_phy_list(ObjectId id, ObjectIdList128* list);
int kv_get_phy_sas_address(ObjectId id, uint8_t* address); /* 8 bytes */
int kv_get_phy_link_speed_supported(ObjectId id, uint8_t* value);
int kv_get_phy_link_speed(ObjectId id, uint8_t* value);
int kv_get_phy_link_limit(ObjectId id, uint8_t* value);
int kv_set_phy_link_limit(ObjectId id, uint8_t value);
/* The phy of a drive (drive id), the drive port on a phy (phy id). */
int kv_get_drive_phy(ObjectId id, ObjectId* phy);
int kv_get_phy_info(ObjectId id, ObjectId* port);

/* Enclosure link limits and drive-kind settings (controller id). */
int kv_get_sata_encl_link_limit(ObjectId id, uint8_t* value);
int kv_set_sata_encl_link_limit(ObjectId id, uint8_t value);
int kv_get_sas_encl_link_limit(ObjectId id, uint8_t* value);
int kv_set_sas_encl_link_limit(ObjectId id, uint8_t value);
int kv_get_drive_kind_setting_a(ObjectId id, uint8_t kind, int32_t* value);
int kv_get_drive_kind_setting_a2(ObjectId id, uint8_t kind, int32_t* value);
int kv_set_drive_kind_setting_a(ObjectId id, uint8_t kind, int32_t value);
int kv_set_drive_kind_setting_a2(ObjectId id, uint8_t kind, int32_t value);

/* A SCSI command to a drive (drive id): direction 0x80 no data, 0x81 to 0x83
 * with data; the CDB is 1 to 256 bytes; up to 18 sense bytes come back when
 * the status is not 0. */
int kv_send_drive_scsi_command(ObjectId id, uint8_t flags, uint8_t direction, const uint8_t* cdb,
                               int32_t cdbLength, uint8_t* status, uint8_t* sense, int32_t senseSize,
                               uint8_t* data, int32_t dataLength, int32_t timeoutSeconds);

/* A firmware command packet (1024 bytes) with its data, sent as given; the
 * packet and the data hold the reply afterwards. */
int kv_send_firmware_command(ObjectId id, uint8_t flag, uint8_t* packet, void* data, uint32_t dataLength);

/* Automatic detection of drives on the listed ports (drive ids of the
 * controller). */
int kv_enable_auto_detect(ObjectId id, const ObjectIdList128* drives);
int kv_disable_auto_detect(ObjectId id, const ObjectIdList128* drives);

/* ---- Operations only the older series has ---- */
/* Pause or resume the rebuild of a unit (unit id). */
int kv_pause_rebuild(ObjectId id);
int kv_resume_rebuild(ObjectId id);
/* Start or stop the media scan of a controller (controller id). */
int kv_start_media_scan(ObjectId id);
int kv_stop_media_scan(ObjectId id);

/* ---- Units, drives and ports ---- */
/* Unit type codes (UnitType). */
enum UnitType {
  KV_UNIT_RAID0 = 0,
  KV_UNIT_RAID1_REPORTED = 1,
  KV_UNIT_RAID1 = 2,
  KV_UNIT_RAID5 = 5,
  KV_UNIT_RAID10 = 6,
  KV_UNIT_RAID6 = 7,
  KV_UNIT_RAID50 = 8,
  KV_UNIT_SINGLE = 11,
  KV_UNIT_DRIVE = 12,
  KV_UNIT_SPARE = 13,
  KV_UNIT_DRIVE_VARIANT = 14,
  KV_UNIT_JBOD = 15,
  KV_UNIT_MIGRATING = 32,
  KV_UNIT_PARITY = 48,
  KV_UNIT_VOLUME = 128,
  KV_UNIT_EMPTY = 255
};
/* Unit status codes (UnitStatus). */
enum UnitStatus {
  KV_STATUS_OK = 255,
  KV_STATUS_VERIFYING = 251,
  KV_STATUS_INITIALIZING = 247,
  KV_STATUS_DEGRADED = 239,
  KV_STATUS_REBUILDING = 223,
  KV_STATUS_RECOVERING = 191,
  KV_STATUS_MIGRATING = 175,
  KV_STATUS_INOPERABLE = 0,
  KV_STATUS_UNDETERMINED = 17
};
/* Stripe codes: 2 to the power (code - 1) KB. */
typedef int32_t StripeCode;
enum { KV_STRIPE_16K = 5, KV_STRIPE_64K = 7, KV_STRIPE_256K = 9 };
/* Ids of a RAID-6 unit's parity entries (kind 11) and of a unit's LUNs
 * (kind 12): the unit id with the number in byte 2. */
typedef ObjectId ParityId;
typedef ObjectId LunId;

/* Unit id and lists: the unit, subunit, drive and LUN lists hold 128 entries.
 * Capacities are in blocks. Names and serials are 21 bytes; drive model
 * 64 bytes, drive serial and firmware 32 bytes; SMART and IDENTIFY data 512. */
int kv_get_unit_list(ObjectId id, ObjectIdList128* list);
int kv_get_unit_number(ObjectId id, uint8_t* unit);
int kv_get_unit_mode(ObjectId id, uint8_t* mode);
int kv_get_unit_status(ObjectId id, uint8_t* status);
int kv_get_unit_percent_complete(ObjectId id, int32_t* percent);
int kv_get_unit_type(ObjectId id, int32_t* type);
int kv_get_unit_capacity(ObjectId id, uint64_t* blocks);
int kv_get_unit_stripe_size(ObjectId id, int32_t* kilobytes);
int kv_get_unit_cache(ObjectId id, uint8_t* on);
int kv_enable_unit_cache(ObjectId id);
int kv_disable_unit_cache(ObjectId id);
int kv_get_unit_write_cache(ObjectId id, uint8_t* on);
int kv_enable_unit_write_cache(ObjectId id);
int kv_disable_unit_write_cache(ObjectId id);
int kv_flush_unit_cache(ObjectId id);
int kv_get_subunit_list(ObjectId id, ObjectIdList128* list);
int kv_get_subunit_count(ObjectId id, int32_t* count);
int kv_get_unit_parity_list(ObjectId id, ObjectIdList128* list);
int kv_get_unit_parity_count(ObjectId id, int32_t* count);
int kv_get_unit_drive_list(ObjectId id, ObjectIdList128* list);
int kv_get_member_drive(ObjectId id, ObjectId* drive);
int kv_get_unit_volume_count(ObjectId id, int32_t* count);
int kv_get_unit_lun_list(ObjectId id, ObjectIdList128* list);
int kv_get_unit_lun_count(ObjectId id, uint8_t* count);
int kv_get_lun_capacity(ObjectId id, uint64_t* blocks);
int kv_get_lun_attribute(ObjectId id, uint8_t* attribute);
int kv_get_unit_init_status(ObjectId id, uint8_t* initialized);
int kv_get_unit_task_active(ObjectId id, uint8_t* active);
int kv_get_unit_ignore_ecc(ObjectId id, uint8_t* value);
int kv_enable_unit_ignore_ecc(ObjectId id);
int kv_disable_unit_ignore_ecc(ObjectId id);
int kv_get_unit_auto_verify(ObjectId id, uint8_t* value);
int kv_enable_unit_auto_verify(ObjectId id);
int kv_disable_unit_auto_verify(ObjectId id);
int kv_get_unit_queue_policy(ObjectId id, uint8_t* value);
int kv_enable_unit_queuing(ObjectId id);
int kv_disable_unit_queuing(ObjectId id);
int kv_get_unit_name(ObjectId id, char* name);
int kv_set_unit_name(ObjectId id, const char* name);
int kv_get_unit_serial(ObjectId id, char* serial);
/* Unit creation: drives of one controller; the new unit's id is written. */
int kv_create_unit(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify, ObjectId* unit);
int kv_create_unit_ex(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify, ObjectId* unit,
                      int32_t drivesPerSubunit);
int kv_create_unit_with_volume(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                               ObjectId* unit, uint32_t sizeLow, uint32_t sizeHigh);
int kv_create_unit_with_volume_ex(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                                  ObjectId* unit, int32_t drivesPerSubunit, uint32_t sizeLow, uint32_t sizeHigh);
int kv_create_unit_with_volumes(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                                ObjectId* unit, const uint64_t* sizes, int32_t count);
int kv_create_unit_with_volumes_ex(const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                                   ObjectId* unit, int32_t drivesPerSubunit, const uint64_t* sizes, int32_t count);
int kv_import_unit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* units);
int kv_delete_unit(ObjectId id, uint8_t notify);
int kv_export_unit(ObjectId id, uint8_t notify);
int kv_remove_unit(ObjectId id, uint8_t notify);
int kv_migrate_unit(ObjectId id, const ObjectIdList128* drives, int32_t type, StripeCode stripe, uint8_t notify,
                    int32_t drivesPerSubunit);
int kv_split_mirror(ObjectId id, uint8_t notify, ObjectIdList128* units);
int kv_start_verify_unit(ObjectId id);
int kv_stop_verify_unit(ObjectId id);
int kv_rebuild_unit(ObjectId id, const ObjectIdList128* drives, uint8_t ignoreEcc);
/* Not offered on Linux: always API error 2. */
int kv_get_unit_id_for_os_device(int32_t device, ObjectId* unit);
/* Active drives: drives that belong to units; connections: the sum over drives. */
int kv_get_active_drive_count(ObjectId id, int32_t* count);
int kv_get_total_connection_count(ObjectId id, int32_t* count);
int kv_rescan_controller(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives);

int kv_get_drive_list(ObjectId id, ObjectIdList128* list);
int kv_get_port_list(ObjectId id, ObjectIdList128* list);
int kv_port_to_drive_id(ObjectId id, ObjectId* drive);
int kv_get_drive_status(ObjectId id, uint8_t* status);
/* One status byte per listed drive; size is the buffer's size in bytes. */
int kv_get_drive_status_batch(ObjectIdList128 drives, uint8_t* statuses, uint32_t size);
int kv_get_drive_capacity(ObjectId id, uint64_t* blocks);
int kv_get_drive_model(ObjectId id, char* model);
int kv_get_drive_serial(ObjectId id, char* serial);
int kv_get_drive_firmware_version(ObjectId id, char* version);
int kv_get_drive_smart_data(ObjectId id, uint8_t* data);
int kv_get_drive_identify_data(ObjectId id, uint8_t* data);
int kv_get_drive_flags(ObjectId id, uint8_t* flags);
int kv_get_drive_unit(ObjectId id, ObjectId* unit);
int kv_add_drive(ObjectId id, ObjectId* drive);
int kv_remove_drive(ObjectId id);
/* ATA task file: features, sector count and LBA registers are 16-bit, device
 * and command 8-bit; all are written back with the drive's values. */
int kv_ata_pass_through(ObjectId id, uint8_t flags, uint16_t value, uint16_t* features, uint16_t* sectorCount,
                        uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command,
                        void* data);
int kv_ata_pass_through_ex(ObjectId id, uint8_t flags, uint16_t value, uint16_t* features, uint16_t* sectorCount,
                           uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device,
                           uint8_t* command, void* data, int32_t timeoutSeconds);
/* ATA commands on an allow-list only; the transfer protocol follows from the command. */
int kv_send_ata_command(ObjectId id, uint8_t flags, uint16_t* features, uint16_t* sectorCount, uint16_t* lbaLow,
                        uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command, void* data);
int kv_send_ata_command_ex(ObjectId id, uint8_t flags, uint16_t* features, uint16_t* sectorCount, uint16_t* lbaLow,
                           uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command, void* data,
                           int32_t timeoutSeconds);
/* SCSI commands on an allow-list only (reads, inquiries, sense and reports). */
int kv_send_drive_scsi_command_ex(ObjectId id, uint8_t flags, uint8_t direction, const uint8_t* cdb,
                                  int32_t cdbLength, uint8_t* status, uint8_t* sense, int32_t senseSize,
                                  uint8_t* data, int32_t dataLength, int32_t timeoutSeconds);

/* ---- Message catalogue ---- */
/* The catalogue text of an error-source value (as kv_get_error_source gives
 * it: message type in the high 32 bits, id in the low 32 bits), with its
 * "(0x%02X:0x%04X): " prefix (none for type 19) and in built-in English,
 * copied into the caller's buffer "text" of "textSize" bytes. The copy is
 * cut to textSize - 1 characters and always NUL-terminated; "text" receives
 * the empty text when the catalogue has none. Nothing is written when "text"
 * is null or textSize is 0. */
void kv_lookup_message(uint64_t errorSource, char* text, uint32_t textSize);

/* ---- Enclosures and their elements ---- */
/* Enclosure id of a controller's enclosure position 0-15 (or 0xFF); byte 7
 * carries the controller's enclosure protocol (1 SES, 0 SAF-TE). */
int kv_make_enclosure_id(uint8_t controller, uint8_t enclosure, ObjectId* out);
/* Element ids of an enclosure; for an SES enclosure bytes 5 and 3 name the
 * sub-enclosure and the index within it, which needs the enclosure listed. */
int kv_make_fan_id(ObjectId enclosure, uint8_t fan, ObjectId* out);
int kv_make_door_id(ObjectId enclosure, uint8_t door, ObjectId* out);
int kv_make_alarm_id(ObjectId enclosure, uint8_t alarm, ObjectId* out);
int kv_make_slot_id(ObjectId enclosure, uint8_t slot, ObjectId* out);
int kv_make_temp_sensor_id(ObjectId enclosure, uint8_t sensor, ObjectId* out);
int kv_make_power_supply_id(ObjectId enclosure, uint8_t supply, ObjectId* out);
int kv_get_element_enclosure_id(ObjectId element, ObjectId* out);

int kv_get_controller_enclosure_protocol(ObjectId id, uint8_t* protocol);
int kv_get_enclosure_protocol(ObjectId id, uint8_t* protocol);
int kv_set_enclosure_protocol(ObjectId id, uint8_t protocol);
int kv_get_enclosure_config_block(ObjectId id, uint8_t* block1024);
int kv_set_enclosure_config_block(ObjectId id, const uint8_t* block1024);

int kv_get_all_enclosure_count(int32_t* count);
int kv_get_all_enclosure_list(ObjectIdList16* list);
int kv_get_enclosure_count(ObjectId id, int32_t* count);
int kv_get_enclosure_list(ObjectId id, ObjectIdList16* list);
int kv_send_enclosure_scsi_command(ObjectId id, const uint8_t* cdb, int32_t cdbLength, uint8_t* status,
                                   uint8_t* sense, int32_t senseSize, void* data, int32_t dataLength);
int kv_send_scsi_command(ObjectId id, uint8_t* cdb16, void* data, int32_t dataLength);

int kv_get_enclosure_logical_id(ObjectId id, uint8_t* out8);
int kv_get_enclosure_serial(ObjectId id, char* out128);
int kv_get_enclosure_vendor(ObjectId id, char* out9);
int kv_get_enclosure_product(ObjectId id, char* out17);
int kv_get_enclosure_revision(ObjectId id, char* out5);
int kv_get_enclosure_help_text(ObjectId id, char* buffer, int32_t* size);

/* Element reads: counts and lists take the enclosure id, the others the element id. */
int kv_get_enclosure_status(ObjectId id, uint32_t* out);
int kv_get_enclosure_identify(ObjectId id, uint8_t* out);
int kv_get_fan_count(ObjectId id, int32_t* out);
int kv_get_fan_list(ObjectId id, ObjectIdList16* out);
int kv_get_fan_status(ObjectId id, uint8_t* out);
int kv_get_fan_speed(ObjectId id, uint8_t* out);
int kv_get_fan_rpm(ObjectId id, int32_t* out);
int kv_get_fan_identify(ObjectId id, uint8_t* out);
int kv_get_power_supply_count(ObjectId id, int32_t* out);
int kv_get_power_supply_list(ObjectId id, ObjectIdList16* out);
int kv_get_power_supply_status(ObjectId id, uint8_t* out);
int kv_get_power_supply_fault_flags(ObjectId id, uint8_t* out);
int kv_get_power_supply_identify(ObjectId id, uint8_t* out);
int kv_get_temp_sensor_count(ObjectId id, int32_t* out);
int kv_get_temp_sensor_list(ObjectId id, ObjectIdList32* out);
int kv_get_temp_sensor_status(ObjectId id, uint8_t* out);
int kv_get_temp_sensor_alarm_flags(ObjectId id, uint8_t* out);
int kv_get_temperature(ObjectId id, int32_t* out);
int kv_get_temp_sensor_identify(ObjectId id, uint8_t* out);
int kv_get_door_count(ObjectId id, int32_t* out);
int kv_get_door_list(ObjectId id, ObjectIdList16* out);
int kv_get_door_status(ObjectId id, int32_t* out);
int kv_get_alarm_count(ObjectId id, int32_t* out);
int kv_get_alarm_list(ObjectId id, ObjectIdList16* out);
int kv_get_alarm_status(ObjectId id, int32_t* out);
int kv_get_slot_count(ObjectId id, int32_t* out);
int kv_get_slot_list(ObjectId id, ObjectIdList128* out);
int kv_get_slot_status(ObjectId id, uint32_t* out);
int kv_get_slot_identify(ObjectId id, uint8_t* out);

/* Element settings; the element identify support is 1 or 0. */
int kv_set_enclosure_identify(ObjectId id, uint8_t value);
int kv_get_element_identify_support(ObjectId id, uint32_t* out);
int kv_set_fan_speed(ObjectId id, uint8_t speed);
int kv_set_fan_identify(ObjectId id, uint8_t value);
int kv_turn_fan_on(ObjectId id);
int kv_turn_fan_off(ObjectId id);
int kv_unmute_alarm(ObjectId id);
int kv_mute_alarm(ObjectId id);
int kv_set_slot_identify(ObjectId id, uint8_t value);
int kv_set_temp_sensor_identify(ObjectId id, uint8_t value);
int kv_set_power_supply_identify(ObjectId id, uint8_t value);
int kv_turn_power_supply_on(ObjectId id);
int kv_turn_power_supply_off(ObjectId id);

/* Batch reads of SES enclosure elements: output i belongs to list entry i;
 * sizes are in bytes. */
int kv_get_fan_status_batch(ObjectIdList16 list, uint8_t* out, uint32_t size);
int kv_get_fan_speed_batch(ObjectIdList16 list, uint8_t* codes, uint32_t codesSize, int32_t* rpm, uint32_t rpmSize);
int kv_get_fan_identify_batch(ObjectIdList16 list, uint8_t* out, uint32_t size);
int kv_get_slot_status_batch(ObjectIdList128 list, uint32_t* out, uint32_t size);
int kv_get_slot_identify_batch(ObjectIdList128 list, uint8_t* out, uint32_t size);
int kv_get_temp_sensor_status_batch(ObjectIdList32 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize);
int kv_get_temperature_batch(ObjectIdList32 list, int32_t* out, uint32_t size);
int kv_get_temp_sensor_identify_batch(ObjectIdList32 list, uint8_t* out, uint32_t size);
int kv_get_power_supply_status_batch(ObjectIdList16 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize);
int kv_get_power_supply_identify_batch(ObjectIdList16 list, uint8_t* out, uint32_t size);

/* The slot that holds a port's drive, and the port of a slot's drive. */
int kv_get_drive_slot(ObjectId port, ObjectId* slot);
int kv_get_slot_drive(ObjectId slot, ObjectId* port);

/* Identify of a port (through its drive slot) and of a unit (through its
 * drives' ports); the unit's get gives 1 when every drive's identify is on. */
int kv_get_port_identify(ObjectId id, uint8_t* out);
int kv_set_port_identify(ObjectId id, uint8_t value);
int kv_get_unit_identify(ObjectId id, uint8_t* out);
int kv_set_unit_identify(ObjectId id, uint8_t value);
/* 1 for an element that is off (status 3), 0 for OK, 128 otherwise. */
int kv_is_fan_off(ObjectId id, int32_t* out);
int kv_is_power_supply_off(ObjectId id, int32_t* out);

/* Door locks are not driven through this interface: both report
 * "Feature not supported". */
int kv_lock_door(ObjectId id);
int kv_unlock_door(ObjectId id);

#ifdef __cplusplus
}
#endif

#endif
