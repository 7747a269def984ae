// Writes the browser script of the pages: one method per script function,
// named after it, each appending to the page text and returning 0.
#pragma once

#include <cstdint>

#include "kvapi/kvapi.h"

namespace kv {
class ApiMessages;
}
class Settings;
class StringBuilder;
struct ControllerSnapshot;

class JsGenerator {
public:
  JsGenerator(const Settings* settings, kv::ApiMessages* catalogue);

  // "var refreshTimer;", "var TimeOut = ..." and init(messageclear). The list
  // and the snapshots may be null; a negative count writes no list.
  int init(StringBuilder& out, const char* title, const char* pageName, const ObjectIdList16* list,
           const ControllerSnapshot* snapshots, int32_t reloadMilliseconds, int32_t controllerIndex, int32_t level);
  // redirect_page(): shows the message in the menu and loads the target.
  int redirect_page(StringBuilder& out, const char* target, const char* message, int32_t code);
  // validate_name(thename): false when the name holds a refused character.
  int validate_name(StringBuilder& out);

  // goto_controller(i): selects controller i and shows its unit list.
  int goto_controller(StringBuilder& out);
  // download_log(controller): loads the controller's error log download.
  int download_log(StringBuilder& out);
  // goto_physummary(phy): shows the phy page of the current controller.
  int goto_physummary(StringBuilder& out);
  // goto_unit(i), show_migrate_unit(show), goto_drivesummary(drive) and
  // blink_unit(unit, on) of the unit page.
  int goto_unit(StringBuilder& out);
  int show_migrate_unit(StringBuilder& out);
  int goto_drivesummary(StringBuilder& out);
  int blink_unit(StringBuilder& out);

  // The firmware upload of the controller settings page: submit_fwcheck(),
  // show_fwcheckpopup(show), submit_upgrade(vote) and cancel_upgrade().
  int submit_fwcheck(StringBuilder& out);
  int show_fwcheckpopup(StringBuilder& out);
  int submit_upgrade(StringBuilder& out);
  int cancel_upgrade(StringBuilder& out);

  // The maintenance page: unit and drive actions, the available-drive table
  // and the drive lists of its layers; those that take the selected
  // controller's snapshot decide by its family when the page is generated
  // (a null snapshot is allowed for update_create_drives and show_rebuildpopup).
  int stop_verify(StringBuilder& out);
  int remove_drive(StringBuilder& out);
  int remove_drives(StringBuilder& out);
  int verify_unit(StringBuilder& out);
  int remove_unit(StringBuilder& out);
  int delete_unit(StringBuilder& out);
  int rescan_controller(StringBuilder& out);
  int rebuild_unit(StringBuilder& out);
  int selectalldrives(StringBuilder& out);
  int deselectalldrives(StringBuilder& out);
  int update_available_drives(StringBuilder& out);
  int update_page_sort_column(StringBuilder& out);
  int update_create_drives(StringBuilder& out, const ControllerSnapshot* controller);
  int update_modify_drives(StringBuilder& out, const ControllerSnapshot* controller);
  int create_unit(StringBuilder& out, const ControllerSnapshot* controller);
  int modify_unit(StringBuilder& out);
  // The maintenance page's layers and the RAID types, stripe sizes and
  // options they offer.
  int show_rebuildpopup(StringBuilder& out, const ControllerSnapshot* controller);
  int show_createpopup(StringBuilder& out);
  int show_modifypopup(StringBuilder& out);
  int update_raidtype(StringBuilder& out, const ControllerSnapshot* controller);
  int update_modraidtype(StringBuilder& out, const ControllerSnapshot* controller);
  int update_options(StringBuilder& out);
  int update_stripe_options(StringBuilder& out, const ControllerSnapshot* controller);

  // The drive and phy pages: smart_data(controller, port), blink_drive(port,
  // on) and set_phy_linkspeed(phy, value).
  int smart_data(StringBuilder& out);
  int blink_drive(StringBuilder& out);
  int set_phy_linkspeed(StringBuilder& out);
  // The alarms and battery pages.
  int clear_alarms(StringBuilder& out);
  int sort_alarms(StringBuilder& out);
  int init_bbu(StringBuilder& out);
  int test_bbu(StringBuilder& out);
  // The settings page.
  int change_email_enable(StringBuilder& out);
  int change_email_info(StringBuilder& out);
  int send_test_email(StringBuilder& out);
  int change_email_severity(StringBuilder& out);
  int change_refresh(StringBuilder& out);
  int change_remote_access(StringBuilder& out);
  int change_language(StringBuilder& out);
  int change_port(StringBuilder& out);

  // The controller settings page: rates, unit policies, unit names, the
  // other controller settings; set_cache also takes the selected controller
  // (its battery decides the write-cache warning). set_fennix_create is
  // written by the maintenance page's unit creation form.
  int change_rebuild_rate(StringBuilder& out);
  int change_verify_rate(StringBuilder& out);
  int set_auto_verify(StringBuilder& out);
  int set_ecc(StringBuilder& out);
  int set_queuing(StringBuilder& out);
  int set_cache(StringBuilder& out, const ControllerSnapshot& controller);
  int set_pellow(StringBuilder& out);
  int set_fennix(StringBuilder& out);
  int set_fennix_create(StringBuilder& out);
  int set_auto_rebuild(StringBuilder& out);
  int set_multi_lun(StringBuilder& out);
  int change_c_sata_link_speed(StringBuilder& out);
  int change_c_sas_link_speed(StringBuilder& out);
  int validate_carvesize(StringBuilder& out);
  int changecarvesize(StringBuilder& out);
  int changeunitnames(StringBuilder& out);
  // The scheduling page.
  int select_which_task(StringBuilder& out);
  int enable_sched(StringBuilder& out);
  int delete_sched(StringBuilder& out);
  int add_sched(StringBuilder& out);
  int change_sched_tasks(StringBuilder& out);
  int set_basicverify_day_time(StringBuilder& out);

  // The enclosure pages: goto_enclosure(e_index, slot), the element actions
  // set_fanspeed, set_powerstate, set_fanstate, the identify switches
  // blink_slot, blink_fan_slot, blink_ts_slot, blink_ps_slot, and
  // download_encl_diag_text(enclosure, c_index).
  int goto_enclosure(StringBuilder& out);
  int set_fanspeed(StringBuilder& out);
  int set_powerstate(StringBuilder& out);
  int set_fanstate(StringBuilder& out);
  int blink_slot(StringBuilder& out);
  int download_encl_diag_text(StringBuilder& out);
  int blink_fan_slot(StringBuilder& out);
  int blink_ts_slot(StringBuilder& out);
  int blink_ps_slot(StringBuilder& out);

  // The catalogue text (type, id) in the configured language.
  const char* text(uint32_t type, uint32_t id) const;

private:
  const Settings* settings_;
  kv::ApiMessages* catalogue_;
};

// Appends text as the inside of a script string literal (script_string).
void append_script_string(StringBuilder& out, const char* text);

// Page scripts put every value into a URL through encodeURIComponent (the
// handlers decode the values they take as text); kControllerKey is the
// "&c=" tail of the frameset's current controller.
inline constexpr const char* kControllerKey = "\"&c=\" + encodeURIComponent(parent.cur_controller)";
