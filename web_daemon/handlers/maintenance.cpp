// The maintenance page ("/page2_2.html"): one action per request (drive and
// unit removal, verify, rebuild, deletion, creation, rescan, migration),
// answered with a message page that returns to the maintenance page, or the
// page itself when the request carries no action.
//
// Every number that comes from the browser is checked against the range of
// its object before anything is built from it, and every list is read and
// checked whole before the first operation: a request with one bad number
// touches nothing on the controller.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr int32_t kNoControllers = -888;
constexpr uint32_t kMaxListedUnits = 32;
constexpr long kMaxPort = 127;
constexpr long kMaxUnit = 31;
constexpr uint8_t kNone = 0xFF;

constexpr int32_t kTypeRaid1Reported = 1;
constexpr int32_t kTypeRaid1 = 2;
constexpr int32_t kTypeSingle = 11;
constexpr int32_t kTypeDisk = 12;

// The answer of one action: the text of the message page and its code
// (0 performed or failed, 1 refused).
struct Answer {
  std::string text;
  int32_t code = 0;
};

// A decimal number: optional blanks and sign, then digits up to the first
// other character; no digits read as 0. Values beyond the int range are
// held at its ends, so they stay out of every object range.
long readNumber(const char* text) {
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return value;
}

// A list value: the numbers between the commas, in their order; empty
// pieces (",," or a trailing comma) name nothing.
std::vector<long> readList(const char* text) {
  std::vector<long> out;
  const char* p = text;
  while (*p != '\0') {
    const char* end = std::strchr(p, ',');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (length > 0) out.push_back(readNumber(std::string(p, length).c_str()));
    if (end == nullptr) break;
    p = end + 1;
  }
  return out;
}

std::string joinNumbers(const std::vector<long>& numbers, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += separator;
    out += std::to_string(numbers[i]);
  }
  return out;
}

// The RAID type chosen by the start of a type text (longer names first
// where one begins another).
struct TypeRule {
  const char* text;
  int32_t type;
  bool takesStripe;
  bool takesDrivesPerSubunit;
  bool redundant;
  bool onePerDrive;
};

constexpr TypeRule kTypeRules[] = {
    {"RAID 0", 0, true, false, false, false},      {"RAID 10", 6, true, false, true, false},
    {"RAID 1", 2, false, false, true, false},      {"RAID 50", 8, true, true, true, false},
    {"RAID 5", 5, true, false, true, false},       {"RAID 6", 7, false, false, true, false},
    {"JBOD", 15, false, false, false, true},       {"Single Disk", 11, false, false, false, true},
    {"CBOD", 12, false, false, false, false},      {"Spare Disk", 13, false, false, false, true},
};

const TypeRule* findTypeRule(const char* text) {
  for (const TypeRule& rule : kTypeRules)
    if (std::strncmp(text, rule.text, std::strlen(rule.text)) == 0) return &rule;
  return nullptr;
}

// The stripe code a type is created or migrated with: RAID 6 always 7,
// unstriped types 0.
int32_t stripeFor(const TypeRule& rule, long requested) {
  if (rule.type == 7) return 7;
  return rule.takesStripe ? static_cast<int32_t>(requested) : 0;
}

class MaintenanceActions {
public:
  MaintenanceActions(kv::ActionLog& log, const ControllerSnapshot& controller, std::function<const char*(uint32_t)> ui,
                     std::function<std::string()> error, const PageController* pc, const char* url)
      : log_(log), controller_(controller), ui_(std::move(ui)), error_(std::move(error)), pc_(pc), url_(url) {}

  Answer removeDrive(const char* value);
  Answer removeDrives(const char* value);
  Answer stopVerify(const char* value);
  Answer rebuild(const char* value, uint8_t ignoreEcc);
  Answer verify(const char* value);
  Answer removeOrDeleteUnits(const char* value, bool remove);
  Answer rescan(ObjectId controllerId);
  Answer create(const char* value);
  Answer migrate(const char* value);

private:
  // Builds the id of a port or unit number, or leaves the builder's refusal
  // in the library's last error for a number outside the object's range.
  bool driveId(long port, ObjectId& id) const {
    if (port < 0 || port > kMaxPort) {
      kv_make_drive_id(controller_.number, kMaxPort + 1, &id);
      return false;
    }
    return kv_make_drive_id(controller_.number, static_cast<uint8_t>(port), &id) == 0;
  }
  bool unitId(long unit, ObjectId& id) const {
    if (unit < 0 || unit > kMaxUnit) {
      kv_make_unit_id(controller_.number, kNone, kMaxUnit + 1, kNone, kNone, &id);
      return false;
    }
    return kv_make_unit_id(controller_.number, kNone, static_cast<uint8_t>(unit), kNone, kNone, &id) == 0;
  }
  // Appends the drives of a list of ports; false (with bad set to the port
  // at fault) for a port out of range or a list longer than 128.
  bool appendDrives(const std::vector<long>& ports, ObjectIdList128& list, long& bad) const {
    for (long port : ports) {
      ObjectId id;
      if (list.count >= 128 || !driveId(port, id)) {
        bad = port;
        return false;
      }
      list.ids[list.count++] = id;
    }
    return true;
  }
  // Deletes the stand-alone drive units (type 12) that hold drives of the
  // list, so the drives can go into a new unit; results are ignored. A drive
  // of the unit named by keep is left alone.
  void freeDrives(const ObjectIdList128& list, const ObjectId* keep) {
    for (uint32_t i = 0; i < list.count && i < 128; ++i) {
      ObjectId unit;
      if (kv_get_drive_unit(list.ids[i], &unit) != 0) continue;
      if (unit.bytes[4] == kNone || unit.bytes[5] != kNone) continue;
      if (keep != nullptr && std::memcmp(unit.bytes, keep->bytes, sizeof unit.bytes) == 0) continue;
      int32_t type = -1;
      if (kv_get_unit_type(unit, &type) == 0 && type == kTypeDisk) log_.deleteUnit(unit, 0);
    }
  }
  std::string value(const char* key, std::size_t size, bool decode = false) const {
    std::vector<char> buffer(size, '\0');
    if (get_query_value(pc_, url_, key, buffer.data(), size) == nullptr) return {};
    if (decode) url_decode(pc_, buffer.data());
    return buffer.data();
  }
  long number(const char* key) const { return readNumber(value(key, 16).c_str()); }
  std::string failure(uint32_t id, const std::string& what) const { return error_() + " : " + ui_(id) + what; }

  kv::ActionLog& log_;
  const ControllerSnapshot& controller_;
  std::function<const char*(uint32_t)> ui_;
  std::function<std::string()> error_;
  const PageController* pc_;
  const char* url_;
};

Answer MaintenanceActions::removeDrive(const char* value) {
  const std::string shown = value;
  ObjectId drive;
  if (!driveId(readNumber(value), drive) || log_.removeDrive(drive) != 0) return {failure(70, shown)};
  uint8_t status = 0;
  kv_get_drive_status(drive, &status);
  if (status != 0 && status != 1) return {ui_(70) + shown};
  return {ui_(71) + shown + ".  " + ui_(394)};
}

Answer MaintenanceActions::removeDrives(const char* value) {
  const std::vector<long> ports = readList(value);
  if (ports.empty()) return {ui_(88)};
  ObjectIdList128 drives = emptyObjectIdList128();
  long bad = 0;
  if (!appendDrives(ports, drives, bad)) return {failure(70, std::to_string(bad))};
  std::string text;
  std::vector<long> failed, removed;
  for (uint32_t i = 0; i < drives.count; ++i) {
    if (log_.removeDrive(drives.ids[i]) != 0) {
      text += error_() + " : ";
      failed.push_back(ports[i]);
      continue;
    }
    uint8_t status = 0;
    kv_get_drive_status(drives.ids[i], &status);
    if (status != 0 && status != 1)
      failed.push_back(ports[i]);
    else
      removed.push_back(ports[i]);
  }
  if (!failed.empty()) text += ui_(70) + joinNumbers(failed, ",");
  if (!removed.empty()) {
    // The two reports of a mixed outcome are kept apart like every other
    // combined answer of the page.
    if (!failed.empty()) text += " : ";
    text += ui_(71) + std::to_string(removed[0]) + " ";
    for (std::size_t i = 1; i < removed.size(); ++i) text += "," + std::to_string(removed[i]);
    text += std::string(".  ") + ui_(394);
  }
  return {text};
}

Answer MaintenanceActions::stopVerify(const char* value) {
  const std::string shown = value;
  ObjectId unit;
  if (!unitId(readNumber(value), unit) || kv_stop_verify_unit(unit) != 0) return {failure(73, shown)};
  return {ui_(74) + shown};
}

Answer MaintenanceActions::rebuild(const char* value, uint8_t ignoreEcc) {
  const long number = readNumber(value);
  const std::string shown = std::to_string(number);
  ObjectId unit;
  if (!unitId(number, unit)) return {failure(76, shown)};
  ObjectIdList128 drives = emptyObjectIdList128();
  long bad = 0;
  if (!appendDrives(readList(this->value("RebuildDrives=", 128).c_str()), drives, bad))
    return {failure(76, shown)};
  if (log_.rebuildUnit(unit, &drives, ignoreEcc) != 0) return {failure(76, shown)};
  return {ui_(77) + shown};
}

Answer MaintenanceActions::verify(const char* value) {
  const std::string shown = value;
  ObjectId unit;
  if (!unitId(readNumber(value), unit)) return {failure(79, shown)};
  std::string text = ui_(80) + shown;
  int32_t type = -1;
  if (kv_get_unit_type(unit, &type) == 0 && (type == 1 || type == 2 || type == 5 || type == 6 || type == 8)) {
    uint8_t initialized = 1;
    if (kv_get_unit_init_status(unit, &initialized) == 0 && initialized == 0) text = ui_(399) + shown;
  }
  if (log_.verifyUnit(unit) != 0) text = failure(79, shown);
  return {text};
}

Answer MaintenanceActions::removeOrDeleteUnits(const char* value, bool remove) {
  const uint32_t cannot = remove ? 81 : 84, done = remove ? 82 : 85, failed = remove ? 83 : 86;
  const std::vector<long> numbers = readList(value);
  if (numbers.empty()) return {ui_(cannot)};
  std::vector<ObjectId> units;
  for (long n : numbers) {
    ObjectId id;
    if (!unitId(n, id)) return {failure(failed, std::to_string(n))};
    units.push_back(id);
  }
  std::string succeeded;
  std::size_t count = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const int result = remove ? log_.removeUnit(units[i], 1) : log_.deleteUnit(units[i], 1);
    if (result != 0) {
      std::string text = count > 0 ? succeeded + " : " : std::string();
      return {text + failure(failed, std::to_string(numbers[i]))};
    }
    succeeded += (count == 0 ? std::string(ui_(done)) + " " : std::string(", ")) + std::to_string(numbers[i]);
    ++count;
  }
  return {succeeded};
}

Answer MaintenanceActions::rescan(ObjectId controllerId) {
  ObjectIdList128 units = emptyObjectIdList128();
  ObjectIdList128 drives = emptyObjectIdList128();
  if (log_.rescanController(controllerId, 1, &units, &drives) != 0) return {error_() + " : " + ui_(92)};
  auto found = [](const ObjectIdList128& list, bool unitList) {
    const uint32_t count = list.count <= 128 ? list.count : 128;
    if (count == 0) return std::string(": [none]");
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t n = kNone;
      if (unitList)
        kv_get_unit_address(list.ids[i], nullptr, nullptr, &n, nullptr, nullptr);
      else
        kv_get_drive_address(list.ids[i], nullptr, &n);
      out += (i == 0 ? ": " : ", ") + std::to_string(n);
    }
    return out;
  };
  return {ui_(93) + found(units, true) + " : " + ui_(94) + found(drives, false)};
}

Answer MaintenanceActions::create(const char* value) {
  const std::vector<long> ports = readList(value);
  if (ports.empty()) return {ui_(88)};
  ObjectIdList128 drives = emptyObjectIdList128();
  long bad = 0;
  if (!appendDrives(ports, drives, bad)) return {failure(90, std::to_string(bad))};

  const std::string typeText = this->value("CreateType=", 64, true);
  const TypeRule* rule = findTypeRule(typeText.c_str());
  // An unknown type ends the request before any drive is freed.
  if (rule == nullptr) return {"Unknown type of unit to create"};
  freeDrives(drives, nullptr);

  // A name of up to 20 bytes arrives encoded (a byte may take three
  // characters); decoded, it is held to the 20 bytes a unit name has.
  std::string name = this->value("UnitName=", 3 * 20 + 1, true);
  if (name.size() > 20) name.resize(20);
  const int32_t stripe = stripeFor(*rule, number("CreateStripe="));
  const long pellowValue = number("Pellow=");
  const uint8_t pellow = pellowValue == 1 ? 1 : pellowValue == 2 ? 2 : 0;
  const long fennixValue = number("Fennix=");
  const uint8_t fennix = fennixValue == 1 ? 1 : fennixValue == 3 ? 3 : 0;
  const int32_t perSubunit = rule->takesDrivesPerSubunit ? static_cast<int32_t>(number("CreateDperS=")) : 0;
  const bool cacheOn = (number("CacheOn=") & 0xFF) != 0;
  const bool autoVerify = (number("AutoVerify=") & 0xFF) != 0;
  const bool ignoreEcc = (number("IgnoreECC=") & 0xFF) != 0;
  const bool queuing = (number("Queuing=") & 0xFF) != 0;
  const int32_t family = controller_.family;

  // Best-effort settings of a new unit; their results do not change the answer.
  auto settle = [&](ObjectId unit) {
    if (family > 4 && pellow != 0 && !(rule->onePerDrive && rule->type == kTypeSingle)) log_.setPellowMode(unit, pellow);
    if (cacheOn)
      log_.enableWriteCache(unit);
    else
      log_.disableWriteCache(unit);
    if (family <= 3) return;
    log_.setUnitName(unit, name.c_str());
    if (autoVerify)
      log_.enableAutoVerify(unit);
    else
      log_.disableAutoVerify(unit);
    if (!rule->onePerDrive && rule->redundant) {
      if (ignoreEcc)
        log_.continueOnEccErrorsOnRebuild(unit);
      else
        log_.haltOnEccErrorsOnRebuild(unit);
    }
    if (queuing)
      log_.enableUnitQueuing(unit);
    else
      log_.disableUnitQueuing(unit);
    if (!rule->onePerDrive && controller_.newFirmwareFeatures == 1) kv_set_unit_fennix_policy(unit, fennix);
  };
  auto unitNumber = [](ObjectId unit) {
    uint8_t n = kNone;
    kv_get_unit_address(unit, nullptr, nullptr, &n, nullptr, nullptr);
    return static_cast<long>(n);
  };

  std::vector<long> created;
  std::string failedPorts;
  if (rule->onePerDrive) {
    for (uint32_t i = 0; i < drives.count; ++i) {
      ObjectIdList128 one = emptyObjectIdList128();
      one.ids[0] = drives.ids[i];
      one.count = 1;
      ObjectId unit = noObjectId();
      if (log_.createUnit(&one, rule->type, stripe, 1, &unit) != 0) {
        failedPorts = std::to_string(ports[i]);
        break;
      }
      created.push_back(unitNumber(unit));
      settle(unit);
    }
  } else {
    ObjectId unit = noObjectId();
    const int result = perSubunit != 0 ? log_.createUnitEx(&drives, rule->type, stripe, 1, &unit, perSubunit)
                                       : log_.createUnit(&drives, rule->type, stripe, 1, &unit);
    if (result != 0) {
      // No single drive failed: the message names the drives of the request.
      failedPorts = joinNumbers(ports, ",");
    } else {
      created.push_back(unitNumber(unit));
      settle(unit);
    }
  }

  std::string text;
  if (!created.empty()) {
    text = std::string(ui_(89)) + ": " + joinNumbers(created, ", ") + " as " + typeText;
    if (!failedPorts.empty()) text += " : ";
  }
  if (!failedPorts.empty()) text += failure(90, failedPorts);
  return {text};
}

Answer MaintenanceActions::migrate(const char* value) {
  const long number = readNumber(value);
  const std::string shown = std::to_string(number);
  ObjectId unit;
  if (!unitId(number, unit)) return {failure(98, shown)};
  int32_t currentType = -1;
  kv_get_unit_type(unit, &currentType);
  ObjectIdList128 drives = emptyObjectIdList128();
  kv_get_unit_drive_list(unit, &drives);
  if (drives.count > 128) drives.count = 0;

  const int32_t family = controller_.family;
  auto isSata = [](uint8_t i) { return i == 1 || i == 5; };
  auto isSas = [](uint8_t i) { return i == 3 || i == 7; };
  uint8_t unitInterface = 0;
  if (family > 6 && drives.count > 0) kv_get_drive_interface(drives.ids[0], &unitInterface);

  const uint32_t own = drives.count;
  long bad = 0;
  if (!appendDrives(readList(this->value("ModifyDrives=", 128).c_str()), drives, bad)) return {failure(98, shown)};
  if (family > 6) {
    bool mismatch = false;
    for (uint32_t i = own; i < drives.count; ++i) {
      uint8_t added = 0;
      kv_get_drive_interface(drives.ids[i], &added);
      if ((isSata(added) && !isSata(unitInterface)) || (isSas(added) && !isSas(unitInterface))) mismatch = true;
    }
    if (mismatch) return {ui_(522), 1};
  }

  const std::string typeText = this->value("ModifyType=", 64, true);
  const TypeRule* rule = findTypeRule(typeText.c_str());
  if (rule == nullptr) return {ui_(96)};
  freeDrives(drives, &unit);
  const int32_t stripe = stripeFor(*rule, this->number("ModifyStripe="));
  const int32_t perSubunit = rule->takesDrivesPerSubunit ? static_cast<int32_t>(this->number("ModifyDperS=")) : 0;

  if ((currentType == kTypeRaid1Reported || currentType == kTypeRaid1) && rule->type == kTypeSingle) {
    ObjectIdList128 result = emptyObjectIdList128();
    if (log_.splitMirror(unit, 1, &result) != 0) return {failure(98, shown)};
    uint8_t other = kNone;
    if (result.count > 0) kv_get_unit_address(result.ids[0], nullptr, nullptr, &other, nullptr, nullptr);
    return {std::string(ui_(343)) + ": units " + shown + ", " + std::to_string(other)};
  }
  if (log_.startMigrateUnit(unit, &drives, rule->type, stripe, 1, perSubunit) != 0) return {failure(98, shown)};
  return {ui_(97) + shown};
}

struct ActionKey {
  const char* key;
  uint32_t refusal;
};

// In the order they are looked for: a key contained in another comes after it.
constexpr ActionKey kActionKeys[] = {
    {"RemoveDrive=", 69},  {"RemoveDrives=", 69}, {"StopVerifyUnit=", 72}, {"RebuildUnit=", 75},
    {"VerifyUnit=", 78},   {"RemoveUnits=", 81},  {"DeleteUnits=", 84},    {"CreateDrives=", 87},
    {"RescanController=", 91}, {"ModifyUnit=", 95},
};

}  // namespace

int PageController::handlePage2_2(HtmlPage& page, const char* url, int32_t level) {
  if (url == nullptr) url = "";
  ObjectIdList16 list = readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage2_2(kNoControllers, kNoControllers, &list, nullptr);
  }
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  int32_t index = getControllerParam(url);
  if (index < 0 || index >= static_cast<int32_t>(list.count)) index = 0;
  // The sort column names one of the seven sort functions of the page.
  int32_t sort = getAvailListSortParam(url);
  if (sort > 7) sort = 1;
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(index)];

  const ActionKey* action = nullptr;
  char value[128] = {};
  for (const ActionKey& k : kActionKeys) {
    if (get_query_value(this, url, k.key, value, sizeof value) != nullptr) {
      action = &k;
      break;
    }
  }

  if (action != nullptr) {
    char target[64];
    std::snprintf(target, sizeof target, "/page2_2.html?AvailListSort=%d", sort);
    if (level != 2) {
      const std::string refusal = std::string(text(12, 17)) + " : " + text(19, action->refusal);
      return page.buildMessage(target, refusal.c_str(), 1);
    }
    auto ui = [this](uint32_t id) { return text(19, id); };
    auto error = [this]() {
      ApiError e{};
      const std::string directory = settings_->getMsgPath();
      kv_get_last_error_localized(&e, settings_->catalogueLanguage(), directory.c_str());
      e.text[sizeof e.text - 1] = '\0';
      return std::string(e.text);
    };
    MaintenanceActions actions(*actionLog_, s, ui, error, this, url);
    const std::string key = action->key;
    Answer answer;
    if (key == "RemoveDrive=") {
      answer = actions.removeDrive(value);
    } else if (key == "RemoveDrives=") {
      answer = actions.removeDrives(value);
    } else if (key == "StopVerifyUnit=") {
      answer = actions.stopVerify(value);
    } else if (key == "RebuildUnit=") {
      uint8_t ignoreEcc = 0;
      if (s.family > 3) {
        const long wanted = readNumber(value);
        if (s.unitList.count > 0 && s.unitList.count <= 128) {
          s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
          collectUnits(s.unitList, s.units.get(), s, 0);
          for (uint32_t i = 0; i < s.unitList.count; ++i)
            if (s.units[i].number == wanted) {
              ignoreEcc = s.units[i].ignoreEcc;
              break;
            }
        }
      } else {
        char flag[8] = {};
        get_query_value(this, url, "ignoreECC=", flag, sizeof flag);
        ignoreEcc = readNumber(flag) == 1 ? 1 : 0;
      }
      answer = actions.rebuild(value, ignoreEcc);
    } else if (key == "VerifyUnit=") {
      answer = actions.verify(value);
    } else if (key == "RemoveUnits=" || key == "DeleteUnits=") {
      answer = actions.removeOrDeleteUnits(value, key == "RemoveUnits=");
    } else if (key == "CreateDrives=") {
      answer = actions.create(value);
    } else if (key == "RescanController=") {
      answer = actions.rescan(list.ids[index]);
    } else {
      answer = actions.migrate(value);
    }
    return page.buildMessage(target, answer.text.c_str(), answer.code);
  }

  if (s.unitList.count < 1 || s.unitList.count > kMaxListedUnits) {
    s.unitList.count = kUnusableUnitCount;
  } else {
    s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
    collectUnits(s.unitList, s.units.get(), s, 1);
    s.unitDriveLists = std::make_unique<ObjectIdList128[]>(s.unitList.count);
    for (uint32_t i = 0; i < s.unitList.count; ++i) s.unitDriveLists[i] = emptyObjectIdList128();
    collectUnitRecords(s.unitList, s.unitDriveLists.get());
    countUnitDrives(s);
    countActiveUnits(s);
  }
  if (s.portList.count > 0 && s.portList.count <= 128) {
    s.drives = std::make_unique<DriveSnapshot[]>(s.portList.count);
    // The enclosure slot of each drive is shown for controllers with enclosures behind expanders.
    collectDrives(s.portList, s.drives.get(), s, s.family > 6 ? 1 : 0);
  }
  s.bbu = std::make_unique<BbuSnapshot>();
  collectBbu(list.ids[index], *s.bbu);
  return page.buildPage2_2(index, sort, &list, snapshots.data());
}
