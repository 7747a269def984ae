// The scheduling page ("/page2_1.html"): without an action key one of the
// three schedules of the selected controller; with one, exactly one change
// of its schedules (administrator only), answered with a message page that
// goes back to the schedule concerned.
#include <cstdio>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "handlers/settings_actions.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Handed to the page builder as controller, unit and list count when the controller list is
// unusable, so the page is built without controllers.
constexpr int32_t kNoControllers = -888;
// Delete numbers outside 0 to 6 are skipped, and the add search looks only at these first seven
// slots.
constexpr int kSlots = 7;
// A start above this minute of the week marks a slot without that task.
constexpr uint16_t kLastStart = 10065;
// Written as the start of a deleted slot. Being above kLastStart, such a slot counts as free for
// an add and as gone for the "any left" check.
constexpr uint16_t kDeleted = 0xFFFF;

// The enumerators index kActions in the same order. The handler takes the first key of that table
// found in the URL, so an earlier entry wins when a request carries several.
enum Action {
  kRebuildEnable,
  kVerifyEnable,
  kRebuildDelete,
  kVerifyDelete,
  kSelftestDelete,
  kSelftestTasks,
  kRebuildAdd,
  kVerifyAdd,
  kBasicVerify,
  kSelftestAdd,
  kActionCount
};

struct ActionRow {
  const char* key;
  int32_t schedule;  // the schedule the message page goes back to
  uint32_t refusal;  // UI text after daemon message 17
};
// Must list one row per Action, in enumerator order.
constexpr ActionRow kActions[kActionCount] = {
    {"RebuildSchedEnable=", 0, 40},  {"VerifySchedEnable=", 1, 44},  {"RebuildSchedDelete=", 0, 48},
    {"VerifySchedDelete=", 1, 50},   {"SelftestSchedDelete=", 2, 52}, {"SelftestSchedTasks=", 2, 54},
    {"RebuildSchedAddDay=", 0, 57},  {"VerifySchedAddDay=", 1, 61},   {"BasicVerifySchedDay=", 1, 61},
    {"SelftestSchedAddDay=", 2, 65},
};

// The slot numbers of a delete list: pieces between commas read as
// numbers, an empty piece as 0, a trailing comma adding nothing.
std::vector<long long> slotNumbers(const std::string& text) {
  std::vector<long long> slots;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    // A piece that does not begin with a number reads as 0. For example, "3,x5" gives 3 and 0.
    slots.push_back(settings_actions::decimal(text.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  return slots;
}

// These accessors let the delete and add code choose a slot's start field once, through a function
// pointer.
uint16_t& rebuildStart(ScheduleSlot& s) { return s.rebuildStart; }
uint16_t& verifyStart(ScheduleSlot& s) { return s.verifyStart; }
uint16_t& selftestStart(ScheduleSlot& s) { return s.selftestStart; }

}  // namespace

// A change needs level 2; every other level only gets the refusal message. The result is whatever
// the page builder returns.
int PageController::handlePage2_1(HtmlPage& page, const char* url, int32_t level) {
  ObjectIdList16 list = PageController::readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage2_1(kNoControllers, kNoControllers, &list, nullptr, 0);
  }
  int32_t c = getControllerParam(url);
  // A missing or out-of-range controller number falls back to the first controller.
  if (c < 0 || c >= static_cast<int32_t>(list.count)) c = 0;
  const int32_t u = getUnitParam(url);
  // Every controller is collected because the schedule page gets the whole snapshot array; changes
  // use only the selected one.
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(c)];

  int action = 0;
  char value[128] = {};
  // On exit, action is the first key present and value holds its text. If no key is present,
  // action equals kActionCount.
  while (action < kActionCount && get_query_value(this, url, kActions[action].key, value, sizeof value) == nullptr)
    ++action;

  if (action == kActionCount) {
    char which[128] = {};
    int32_t schedule = 0;
    // The schedule number is taken as given (0 without WhichSched) and passed to the builder
    // unchecked.
    if (get_query_value(this, url, "WhichSched=", which, sizeof which) != nullptr)
      schedule = settings_actions::decimalInt(which);
    return page.buildPage2_1(c, u, &list, snapshots.data(), schedule);
  }

  char target[48] = {};
  // For example, a VerifySchedDelete request goes back to "/page2_1.html?WhichSched=1".
  std::snprintf(target, sizeof target, "/page2_1.html?WhichSched=%d", kActions[action].schedule);
  if (level != 2) {
    const std::string message = std::string(text(12, 17)) + " : " + text(19, kActions[action].refusal);
    return page.buildMessage(target, message.c_str(), 1);
  }

  // An unusable number leaves the id naming no object, so every call fails.
  ObjectId controllerId = noObjectId();
  kv_make_controller_id(s.number, &controllerId);
  kv::ActionLog& log = *actionLog();
  // The library's last error in the configured language, followed by the given UI text.
  auto failure = [this](uint32_t what) { return settings_actions::lastErrorText(*settings()) + " : " + text(19, what); };
  // Reads a second query key of the same request as a number, such as the hour or duration of an
  // add.
  auto companion = [this, url](const char* key) {
    char buffer[128] = {};
    get_query_value(this, url, key, buffer, sizeof buffer);
    return settings_actions::decimal(buffer);
  };
  std::string message;

  switch (action) {
    case kRebuildEnable:
    case kVerifyEnable: {
      const bool rebuild = action == kRebuildEnable;
      // A value of "0" disables the schedule and "1" enables it.
      const bool follow = value[0] != '0';
      // The success text is set first and replaced only when the library call returns nonzero.
      message = text(19, rebuild ? (follow ? 42 : 41) : (follow ? 46 : 45));
      const int result = rebuild ? (follow ? log.enableRebuildSchedule(controllerId) : log.disableRebuildSchedule(controllerId))
                                 : (follow ? log.enableVerifySchedule(controllerId) : log.disableVerifySchedule(controllerId));
      if (result != 0) message = failure(rebuild ? 43 : 47);
      break;
    }
    case kRebuildDelete:
    case kVerifyDelete:
    case kSelftestDelete: {
      uint16_t& (*startOf)(ScheduleSlot&) =
          action == kRebuildDelete ? rebuildStart : action == kVerifyDelete ? verifyStart : selftestStart;
      for (const long long slot : slotNumbers(value)) {
        // Only the seven slots exist; other numbers are skipped.
        if (slot < 0 || slot >= kSlots) continue;
        const auto n = static_cast<uint16_t>(slot);
        if (action == kRebuildDelete)
          log.setRebuildTask(controllerId, n, kDeleted, 0);
        else if (action == kVerifyDelete)
          log.setVerifyTask(controllerId, n, kDeleted, 0);
        else
          log.setSelftestTask(controllerId, n, kDeleted);
        // The snapshot is updated as well, so the check below sees this deletion.
        startOf(s.scheduleTasks[n]) = kDeleted;
      }
      // Once no slot still has a start at or below kLastStart, the rebuild or verify schedule is
      // disabled too. Selftest has no enable switch here.
      if (action != kSelftestDelete) {
        bool anyLeft = false;
        for (ScheduleSlot& slot : s.scheduleTasks) anyLeft = anyLeft || startOf(slot) <= kLastStart;
        if (!anyLeft) {
          if (action == kRebuildDelete)
            log.disableRebuildSchedule(controllerId);
          else
            log.disableVerifySchedule(controllerId);
        }
      }
      // This text is shown whatever the individual set calls returned.
      message = text(19, action == kRebuildDelete ? 49 : action == kVerifyDelete ? 51 : 53);
      break;
    }
    case kSelftestTasks: {
      // The value is taken as the 16-bit selftest flag mask and passed by address.
      const auto mask = static_cast<uint16_t>(settings_actions::decimal(value));
      message = log.setSelftestFlags(controllerId, &mask) == 0 ? text(19, 56) : failure(55);
      break;
    }
    case kRebuildAdd:
    case kVerifyAdd:
    case kSelftestAdd:
    case kBasicVerify: {
      const bool basic = action == kBasicVerify;
      const bool selftest = action == kSelftestAdd;
      // Verify and basic verify share the same success and failure texts.
      const uint32_t done = action == kRebuildAdd ? 60 : selftest ? 68 : 64;
      const uint32_t failed = action == kRebuildAdd ? 59 : selftest ? 67 : 63;
      const long long day = settings_actions::decimal(value);
      const long long hour = companion("Hour=");
      // Basic verify and selftest take no duration; the fixed 1 lets them pass the range check.
      const long long hours = basic || selftest ? 1 : companion("Duration=");
      // A start or duration out of range would be taken by the controller
      // as it comes (or wrap to another time in 16 bits): refused here.
      if (day < 0 || day > 6 || hour < 0 || hour > 23 || hours < 1 || hours > 24) {
        message = text(19, failed);
        break;
      }
      // For example, day 2 and hour 3 give 2*1440+3*60 = 3060, and 4 hours give 240. The largest
      // start, day 6 hour 23, is 10020, which is under kLastStart.
      const auto start = static_cast<uint16_t>(day * 1440 + hour * 60);
      const auto duration = static_cast<uint16_t>(hours * 60);
      if (basic) {
        // Basic verify goes straight to the library with a start only, without taking a slot.
        message = kv_set_basic_verify_schedule(controllerId, start) == 0 ? text(19, done) : failure(failed);
        break;
      }
      uint16_t& (*startOf)(ScheduleSlot&) = action == kRebuildAdd ? rebuildStart : selftest ? selftestStart : verifyStart;
      int free = -1;
      // The first slot whose start is above kLastStart is free; a deleted slot (kDeleted)
      // qualifies.
      for (int i = 0; i < kSlots && free < 0; ++i)
        if (startOf(s.scheduleTasks[i]) > kLastStart) free = i;
      if (free < 0) {
        // All seven slots hold a task of this kind.
        message = text(19, action == kRebuildAdd ? 58 : selftest ? 66 : 62);
        break;
      }
      const auto slot = static_cast<uint16_t>(free);
      // Selftest tasks have a start but no duration.
      const int result = action == kRebuildAdd ? log.setRebuildTask(controllerId, slot, start, duration)
                         : selftest           ? log.setSelftestTask(controllerId, slot, start)
                                              : log.setVerifyTask(controllerId, slot, start, duration);
      message = result == 0 ? text(19, done) : failure(failed);
      break;
    }
    default:
      break;
  }
  return page.buildMessage(target, message.c_str(), 0);
}
