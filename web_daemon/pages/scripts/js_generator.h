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

  // The firmware upload of the controller settings page: submit_fwcheck(),
  // show_fwcheckpopup(show), submit_upgrade(vote) and cancel_upgrade().
  int submit_fwcheck(StringBuilder& out);
  int show_fwcheckpopup(StringBuilder& out);
  int submit_upgrade(StringBuilder& out);
  int cancel_upgrade(StringBuilder& out);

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

  // The catalogue text (type, id) in the configured language.
  const char* text(uint32_t type, uint32_t id) const;

private:
  const Settings* settings_;
  kv::ApiMessages* catalogue_;
};

// Appends text as the inside of a double-quoted script string: quotes and
// backslashes are escaped, line ends become blanks and "</" cannot close the
// script element.
void append_script_string(StringBuilder& out, const char* text);
