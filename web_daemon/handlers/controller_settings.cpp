// The controller settings page ("/page2_0.html"): without an action key the
// page of the selected controller; with one, exactly one change of that
// controller (administrator only), answered with a message page that loads
// the settings page again.
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Every action answers with a message page that leads back to this settings page.
constexpr const char* kTarget = "/page2_0.html";
constexpr int32_t kNoControllers = -888;
// A selected controller with more than 32 units, or none, is shown without units.
constexpr uint32_t kMaxListedUnits = 32;
// Room of the unit-name request: 16 unit numbers, 255 characters of names,
// 20 characters per name.
constexpr std::size_t kMaxNamedUnits = 16;
// Room for 20 characters of a name plus its terminator.
constexpr std::size_t kUnitNameSlot = 21;
// The names of 16 units arrive encoded, each byte of a name in up to three
// characters, joined by commas; a value that fills the buffer may have been
// cut and is refused.
constexpr std::size_t kNamesSize = kMaxNamedUnits * (3 * (kUnitNameSlot - 1) + 1) + 1;

// Indexes both kActions and the refusal table, so all three orders must stay the same.
enum Action {
  kRebuildRate,
  kVerifyRate,
  kAutoVerify,
  kEcc,
  kQueuing,
  kPellow,
  kFennix,
  kWriteCache,
  kUnitNames,
  kCarveSize,
  kAutoRebuild,
  kMultiLun,
  kSataLinkSpeed,
  kSasLinkSpeed,
  kActionCount
};

// The action keys in the order they are looked for, with the buffer size of
// their values.
struct ActionKey {
  const char* key;
  std::size_t size;
};
// The first key found in this order decides the single action of a request; later keys in the URL
// are ignored.
constexpr ActionKey kActions[kActionCount] = {
    {"ChangeRebuildRate=", 128},
    {"ChangeVerifyRate=", 128},
    {"SetAutoVerifyUnit=", 128},
    {"SetECCUnit=", 128},
    {"SetQueuing=", 128},
    {"PelLow=", 128},
    {"Fennix=", 128},
    {"SetWriteCacheUnit=", 128},
    {"UnitNames=", kNamesSize},
    {"CarveSize=", 256},
    {"AutoRebuild=", 8},
    {"MultiLun=", 8},
    {"ChangeSATALinkSpeed=", 8},
    {"ChangeSASLinkSpeed=", 8},
};

// Splits text at commas; a trailing empty piece (and so an empty text) adds nothing.
std::vector<std::string> splitAtCommas(const std::string& text) {
  // For example, "a,,b" gives "a", "", "b", and "a," gives only "a".
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

int PageController::handlePage2_0(HtmlPage& page, const char* url, int32_t level) {
  ObjectIdList16 list = PageController::readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage2_0(kNoControllers, kNoControllers, &list, nullptr, 0, nullptr);
  }
  int32_t c = getControllerParam(url);
  if (c < 0 || c >= static_cast<int32_t>(list.count)) c = 0;
  const int32_t u = getUnitParam(url);
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(c)];
  if (s.unitList.count < 1 || s.unitList.count > kMaxListedUnits) {
    // The unusable mark makes the no-action path skip unit collection, and dropping units leaves
    // nothing stale for the page.
    s.unitList.count = kUnusableUnitCount;
    s.units.reset();
  }

  int action = 0;
  // Sized for the largest value, kNamesSize = 16 * 61 + 1 = 977, so every action's own size fits.
  char value[kNamesSize] = {};
  // Each key is looked up with its own size, so a value is cut to that action's limit.
  while (action < kActionCount &&
         get_query_value(this, url, kActions[action].key, value, kActions[action].size) == nullptr)
    ++action;

  if (action == kActionCount) {
    if (s.unitList.count != kUnusableUnitCount) {
      s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
      s.cacheStates = std::make_unique<UnitCacheState[]>(s.unitList.count);
      // Units are read with subunit flag 0, so only the subunits of migrating units are collected.
      collectUnits(s.unitList, s.units.get(), s, 0);
      collectUnitCacheStates(s.unitList, s.cacheStates.get());
    }
    s.bbu = std::make_unique<BbuSnapshot>();
    collectBbu(list.ids[c], *s.bbu);
    return page.buildPage2_0(c, u, &list, snapshots.data(), 0, nullptr);
  }

  // Families above 3 count as the newer series, which chooses between the two sets of rebuild-rate
  // texts.
  const bool newer = s.family > 3;
  if (level != 2) {
    // The refusal catalogue text for each action, in Action order; for example, a refused
    // UnitNames answers with text 390.
    static constexpr uint32_t kRefusals[kActionCount] = {0, 25, 28, 32, 32, 32, 32, 36, 390, 390, 393, 393, 393, 393};
    const uint32_t refusal = action == kRebuildRate ? (newer ? 20 : 19) : kRefusals[action];
    const std::string message = std::string(text(12, 17)) + " : " + text(19, refusal);
    return page.buildMessage(kTarget, message.c_str(), 1);
  }

  // The raw value as received, appended to the success and failure texts.
  const std::string shown = value;
  auto failure = [this](const char* what) {
    return settings_actions::lastErrorText(*settings()) + " : " + what;
  };
  // An unusable number leaves the id naming no object, so every call fails.
  ObjectId controllerId = noObjectId();
  kv_make_controller_id(s.number, &controllerId);
  std::string message;

  // The unit actions act on a top-level unit of the selected controller.
  auto unitId = [&s](const char* number, ObjectId& id) {
    return settings_actions::makeUnitId(s.number, settings_actions::decimal(number), id);
  };
  // The companion switch or value of a unit action; false when it is missing.
  auto companion = [this, url](const char* key, char* out, std::size_t size) {
    return get_query_value(this, url, key, out, size) != nullptr;
  };
  // The companion values fit in 7 characters plus the terminator.
  char other[8] = {};

  switch (action) {
    case kRebuildRate: {
      const int32_t rate = settings_actions::decimalInt(value);
      if (actionLog()->setRebuildRate(controllerId, &rate) == 0)
        message = std::string(text(19, newer ? 24 : 23)) + shown;
      else
        message = failure(text(19, newer ? 22 : 21));
      if (!newer) {
        // The older series keeps its rate in BGRate, one digit per
        // controller number, applied at start-up.
        std::string rates = settings()->getBGRate();
        // This runs whether or not the library call succeeded. Rate 3 on controller 1 with BGRate
        // "5555" stores "5355". Rates outside 1-5, or controller numbers past the string's end,
        // leave BGRate unchanged.
        if (rate >= 1 && rate <= 5 && s.number < rates.size()) {
          rates[s.number] = static_cast<char>('0' + rate);
          settings()->setBGRate(rates.c_str());
        }
      }
      break;
    }
    case kVerifyRate: {
      const int32_t rate = settings_actions::decimalInt(value);
      if (actionLog()->setVerifyRate(controllerId, &rate) == 0)
        message = std::string(text(19, 27)) + shown;
      else
        message = failure(text(19, 26));
      break;
    }
    case kAutoVerify:
    case kEcc:
    case kQueuing:
    case kWriteCache: {
      struct Switch {
        const char* companion;
        std::string offText, onText, failText;
        int (kv::ActionLog::*off)(ObjectId);
        int (kv::ActionLog::*on)(ObjectId);
      };
      // Picks the companion key, the three texts and the ActionLog member functions for off and on
      // for the one action. Queuing uses literal texts instead of catalogue ones.
      const Switch sw = action == kAutoVerify ? Switch{"Enable=", text(19, 29), text(19, 30), text(19, 31),
                                                       &kv::ActionLog::disableAutoVerify, &kv::ActionLog::enableAutoVerify}
                        : action == kEcc
                            ? Switch{"Enable=", text(19, 33), text(19, 34), text(19, 35),
                                     &kv::ActionLog::haltOnEccErrorsOnRebuild, &kv::ActionLog::continueOnEccErrorsOnRebuild}
                        : action == kQueuing
                            ? Switch{"Enable=", "Disabled queuing on Unit ", "Enabled queuing on Unit ",
                                     "Failed to set queuing on Unit ", &kv::ActionLog::disableUnitQueuing,
                                     &kv::ActionLog::enableUnitQueuing}
                            : Switch{"SetCacheEnable=", text(19, 37), text(19, 38), text(19, 39),
                                     &kv::ActionLog::disableWriteCache, &kv::ActionLog::enableWriteCache};
      // Without its switch value the action changes nothing.
      if (!companion(sw.companion, other, sizeof other)) {
        message = sw.failText + shown;
        break;
      }
      // Any companion value whose first character is not '0' means on; an empty value counts as on
      // too.
      const bool on = other[0] != '0';
      ObjectId id{};
      // When the unit number gives no id, the result is -1 without calling the library, which
      // leads to the failure text.
      const int result = unitId(value, id) != 0 ? -1 : (actionLog()->*(on ? sw.on : sw.off))(id);
      message = result == 0 ? (on ? sw.onText : sw.offText) + shown : failure((sw.failText + shown).c_str());
      break;
    }
    case kPellow: {
      static const char* const kModes[] = {"Set PelLow to protection mode", "Set PelLow to balanced mode",
                                           "Set PelLow to performance mode"};
      if (!companion("Value=", other, sizeof other)) {
        message = "Failed to set PelLow on Unit " + shown;
        break;
      }
      // Only the first character is checked, so "2x" selects mode 2.
      if (other[0] < '0' || other[0] > '2') {
        message = "Unknown PelLow mode";
        break;
      }
      // The mode also indexes kModes for the success text.
      const auto mode = static_cast<uint8_t>(other[0] - '0');
      ObjectId id{};
      const int result = unitId(value, id) != 0 ? -1 : actionLog()->setPellowMode(id, mode);
      message = result == 0 ? kModes[mode] : failure(("Failed to set PelLow on Unit " + shown).c_str());
      break;
    }
    case kFennix: {
      if (!companion("Value=", other, sizeof other)) {
        message = "Failed to set Fennix on Unit " + shown;
        break;
      }
      const int32_t policy = settings_actions::decimalInt(other);
      // Only policies 0, 1 and 3 reach the library.
      if (policy != 0 && policy != 1 && policy != 3) {
        message = "Unknown Fennix policy";
        break;
      }
      ObjectId id{};
      const int result =
          unitId(value, id) != 0 ? -1 : kv_set_unit_fennix_policy(id, static_cast<uint8_t>(policy));
      // The catalogue names of the policies: 0 gives 535, 1 gives 534 and 3 gives 533.
      const uint32_t name = policy == 0 ? 535 : policy == 1 ? 534 : 533;
      message = result == 0 ? std::string("Set Fennix policy to ") + text(19, name)
                            : failure(("Failed to set Fennix on Unit " + shown).c_str());
      break;
    }
    case kUnitNames: {
      char numbers[31] = {};
      // A missing "UnitNums=" leaves numbers empty. The name and number counts then differ and the
      // request is refused.
      get_query_value(this, url, "UnitNums=", numbers, sizeof numbers);
      // A value filling all 976 usable characters may have been cut, so it is refused.
      const bool cut = std::strlen(value) >= kNamesSize - 1;
      std::vector<std::string> names = splitAtCommas(value);
      const std::vector<std::string> pieces = splitAtCommas(numbers);
      for (std::string& name : names) {
        // Names are decoded after the split, so a comma sent as %2C stays inside its name.
        std::vector<char> decoded(name.begin(), name.end());
        decoded.push_back('\0');
        url_decode(this, decoded.data());
        name = decoded.data();
      }
      // A cleared last name arrives as a trailing comma, which the split drops. With names "Data,"
      // and numbers "0,1", an empty name is added for unit 1.
      if (pieces.size() == names.size() + 1) names.emplace_back();
      bool usable = !cut && names.size() == pieces.size() && names.size() <= kMaxNamedUnits;
      for (const std::string& name : names) usable = usable && name.size() < kUnitNameSlot;
      // Any count mismatch, more than 16 names or one name of 21 or more characters refuses the
      // whole request, and no unit is renamed.
      if (!usable) {
        message = text(19, 390);
        break;
      }
      bool allDone = true;
      for (std::size_t i = 0; i < names.size(); ++i) {
        ObjectId id{};
        char name[kUnitNameSlot] = {};
        // The zero-filled buffer keeps the name terminated, since the name is at most 20
        // characters.
        std::memcpy(name, names[i].c_str(), names[i].size());
        // Every unit is attempted even after a failure; any failure turns the final text into 390.
        if (unitId(pieces[i].c_str(), id) != 0 || actionLog()->setUnitName(id, name) != 0) allDone = false;
      }
      message = text(19, allDone ? 389 : 390);
      break;
    }
    case kCarveSize: {
      const long long gigabytes = settings_actions::decimal(value);
      if (gigabytes < 1024 || gigabytes > 32768) {
        message = text(19, 413);
        break;
      }
      // 2097152 sectors per gigabyte, minus one. 2048 gives 4294967295, passed as low 0xFFFFFFFF
      // and high 0; 4096 gives low 0xFFFFFFFF and high 1.
      const uint64_t sectors = static_cast<uint64_t>(gigabytes) * 2097152u - 1;
      const int result = actionLog()->setLunSize(controllerId, static_cast<uint32_t>(sectors & 0xFFFFFFFFu),
                                                 static_cast<uint32_t>(sectors >> 32));
      message = text(19, result == 0 ? 414 : 413);
      break;
    }
    case kAutoRebuild: {
      // Any value not starting with '0' enables the policy, passed as 255; "0" passes 0.
      const bool on = value[0] != '0';
      if (actionLog()->setAutoRebuild(controllerId, on ? 255 : 0) == 0)
        message = on ? "Enabled auto rebuild policy" : "Disabled auto rebuild policy";
      else
        message = failure("Failed to change auto rebuild policy");
      break;
    }
    case kMultiLun: {
      const bool on = value[0] != '0';
      const int result =
          on ? actionLog()->enableMultiLunPolicy(controllerId) : actionLog()->disableMultiLunPolicy(controllerId);
      message = result == 0 ? text(19, on ? 391 : 392) : failure(text(19, 393));
      break;
    }
    case kSataLinkSpeed:
    case kSasLinkSpeed: {
      const bool sata = action == kSataLinkSpeed;
      const long long speed = settings_actions::decimal(value);
      // Only speed limits 0 to 2 are accepted. A non-numeric value goes through decimal's
      // conversion before this range check.
      if (speed < 0 || speed > 2) {
        message = sata ? "Failed to change SATA drive link speed in enclosure: Received invalid speed value."
                       : "Failed to change SAS drive link speed in enclosure: Received invalid speed value.";
        break;
      }
      const auto limit = static_cast<uint8_t>(speed);
      const int result = sata ? kv_set_sata_encl_link_limit(controllerId, limit)
                              : kv_set_sas_encl_link_limit(controllerId, limit);
      if (result == 0)
        message = sata ? "Changed the SATA drive link speed in enclosure" : "Changed the SAS drive link speed in enclosure";
      else
        message = failure("Failed.");
      break;
    }
    default:
      break;
  }
  // Every action ends here with flag 0, including the failure and unknown-value texts.
  return page.buildMessage(kTarget, message.c_str(), 0);
}
