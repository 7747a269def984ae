/*
 * Reads a controller's battery backup unit through library calls and turns the results into short
 * texts. The constructor reads anything only for families above KV_FAMILY_TOLVA, and caches
 * presence only when the online state is "On". isPresent and isBatteryPresent either return their
 * cached flag or query again and store the answer. getSummaryText chains these: online state, then
 * unit presence, then battery presence, then status.
 */
#include "bbu.h"

#include "controller.h"
#include "help.h"
#include "kv_exception.h"
#include "library_error.h"
#include "shell.h"

BBU::BBU(Controller* owner) : owner(owner) {
  // For families up to KV_FAMILY_TOLVA, onlineState and present keep their initial values.
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return;
  onlineState = getOnlineStateText();
  if (onlineState == "On") {
    int32_t value = 0;
    // If the call fails, present keeps its initial value.
    if (kv_is_bbu_present(owner->getObjectId(), &value) == 0) present = value == 1;
  }
}

std::string BBU::getOnlineStateText() const {
  int32_t state = 0;
  if (kv_get_bbu_online_state(owner->getObjectId(), &state) != 0) return "-";
  return state == 1 ? "On" : "Off";
}

bool BBU::isPresent(bool cachedOnly) {
  if (cachedOnly) return present;
  int32_t value = 0;
  // A failed query throws here, whereas isBatteryPresent simply counts a failure as no battery.
  if (kv_is_bbu_present(owner->getObjectId(), &value) != 0) throwLastError();
  present = value == 1;
  return present;
}

bool BBU::isBatteryPresent(bool cachedOnly) {
  if (cachedOnly) return batteryPresent;
  int32_t value = 0;
  batteryPresent = kv_is_battery_present(owner->getObjectId(), &value) == 0 && value == 1;
  return batteryPresent;
}

int BBU::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  // Missing input throws 52, and any word other than help throws 51.
  if (words.eof() || !(words >> word)) throw KV_Exception(52);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printBbu("all");
    return 0;
  }
  // show, test, enable, disable and installbat are the battery commands
  // still to be built over the battery entry points.
  throw KV_Exception(51);
}

std::string BBU::getStatusText() const {
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return "-";
  int32_t status = -1;
  if (kv_get_bbu_status(owner->getObjectId(), &status) != 0) throwLastError();
  static const char* const kTexts[] = {"OK",    "-",     "NoBattery", "Testing", "Charging",
                                       "Fault", "Error", "WeakBat",   "Failed",  "Unknown"};
  // The range check keeps the index within the ten texts; for example, 7 gives "WeakBat" and 12
  // gives "Unknown".
  if (status < 0 || status > 9) return "Unknown";
  return kTexts[status];
}

std::string BBU::getSummaryText() {
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return "-";
  if (getOnlineStateText() == "Off") return "Off";
  // Short-circuiting means the battery is only queried once the unit is found present.
  if (isPresent(false) && isBatteryPresent(false)) return getStatusText();
  return "-";
}
