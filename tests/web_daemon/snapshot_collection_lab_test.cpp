// The snapshot collection of the pages against its tables, on every family
// of the lab: the requests that reach the controllers while a controller or
// a unit is collected are those of the tables' getters, called one by one in
// the tables' order under their conditions (the capacity getters only above
// family 4, the maxima, counts and phys only above family 5, the cache
// policy on degrade only on family 4, the unit's Fennix policy only with the
// new firmware features). A recording kernel between the library and the
// simulator keeps every request, however many there are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

// One request as it was sent: the node, the request number, the command
// bytes and the start of its data (a parameter block's table and number).
struct Sent {
  std::string node;
  unsigned long request = 0;
  std::vector<uint8_t> command;
  std::vector<uint8_t> data;
  bool operator==(const Sent&) const = default;
};

std::string describe(const Sent& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%s request 0x%lX opcode 0x%02X", s.node.c_str(), s.request,
                s.command.empty() ? 0 : s.command[0]);
  std::string out = text;
  if (s.data.size() >= 4) {
    std::snprintf(text, sizeof text, " table 0x%04X parameter %u", s.data[0] | (s.data[1] << 8),
                  s.data[2] | (s.data[3] << 8));
    out += text;
  }
  return out;
}

// Passes everything to the simulated kernel and keeps each ioctl's bytes.
class RecordingKernel : public kv::Kernel {
public:
  explicit RecordingKernel(kv::Kernel& inner) : inner_(inner) {}

  int uname(kv::UnameInfo& out) override { return inner_.uname(out); }
  int readFile(const std::string& path, std::string& out, std::size_t maxBytes) override {
    return inner_.readFile(path, out, maxBytes);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return inner_.listDirectory(path, names);
  }
  int statNode(const std::string& path, kv::NodeInfo& out) override { return inner_.statNode(path, out); }
  int makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) override {
    return inner_.makeCharNode(path, mode, major, minor);
  }
  int removeNode(const std::string& path) override { return inner_.removeNode(path); }
  int writeFile(const std::string& path, const std::string& data) override { return inner_.writeFile(path, data); }
  int open(const std::string& path, int flags) override {
    const int fd = inner_.open(path, flags);
    if (fd >= 0) nodes_[fd] = path;
    return fd;
  }
  int close(int fd) override { return inner_.close(fd); }
  int ioctl(int fd, unsigned long request, void* buffer) override {
    const auto* b = static_cast<const uint8_t*>(buffer);
    Sent s;
    s.node = nodes_[fd];
    s.request = request;
    auto word = [b](std::size_t at) {
      return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (uint32_t{b[at + 3]} << 24);
    };
    // Older series: the data length word, the 512-byte packet at 512 and the
    // data at 1024; newer family: the header with the data length at 20, the
    // command at packet byte 128 (buffer byte 640) and the data at 1536.
    const bool older = s.node.rfind("/dev/kve", 0) == 0;
    const uint32_t length = older ? word(0) : word(20);
    const uint8_t* command = older ? b + 512 : b + 640;
    s.command.assign(command, command + 48);
    const uint8_t* data = b + (older ? 1024 : 1536);
    s.data.assign(data, data + std::min<uint32_t>(length, 8));
    log.push_back(std::move(s));
    return inner_.ioctl(fd, request, buffer);
  }

  std::vector<Sent> log;

private:
  kv::Kernel& inner_;
  std::map<int, std::string> nodes_;
};

// A getter of the tables (its result) and the condition under which the
// page calls it.
struct Getter {
  const char* field;
  std::function<int(ObjectId)> call;
  std::function<bool(int32_t family)> when = [](int32_t) { return true; };
};

bool above4(int32_t family) { return family > 4; }
bool above5(int32_t family) { return family > 5; }

// The controller's getters in the order of the tables.
std::vector<Getter> controllerGetters() {
  return {
      {"number", [](ObjectId id) { uint8_t v; return kv_get_controller_number(id, &v); }},
      {"family", [](ObjectId id) { int32_t v; return kv_get_controller_family(id, &v); }},
      {"raid6Supported", [](ObjectId id) { uint8_t v[8]; return kv_get_controller_features(id, v); }},
      {"model", [](ObjectId id) { char v[64]; return kv_get_controller_model(id, v); }},
      {"firmwareVersion", [](ObjectId id) { char v[64]; return kv_get_controller_firmware_version(id, v); }},
      {"biosVersion", [](ObjectId id) { char v[64]; return kv_get_controller_bios_version(id, v); }},
      {"monitorVersion", [](ObjectId id) { char v[64]; return kv_get_controller_monitor_version(id, v); }},
      {"driverVersion", [](ObjectId id) { uint8_t v[128]; return kv_get_driver_version(id, v); }},
      {"serial", [](ObjectId id) { char v[64]; return kv_get_controller_serial(id, v); }},
      {"pcbVersion", [](ObjectId id) { char v[64]; return kv_get_controller_pcb_version(id, v); }},
      {"pchipVersion", [](ObjectId id) { char v[64]; return kv_get_controller_pchip_version(id, v); }},
      {"achipVersion", [](ObjectId id) { char v[64]; return kv_get_controller_achip_version(id, v); }},
      {"memorySize", [](ObjectId id) { int32_t v; return kv_get_controller_memory_size(id, &v); }},
      {"busInfo", [](ObjectId id) { uint8_t v[4]; return kv_get_controller_bus_info(id, v); }, above4},
      {"carveSize", [](ObjectId id) { uint32_t v[2] = {0, 0}; return kv_get_lun_size(id, v); }, above4},
      {"maxUnitCount", [](ObjectId id) { int32_t v; return kv_get_max_unit_count(id, &v); }, above5},
      {"maxUnits", [](ObjectId id) { int32_t v; return kv_get_max_units(id, &v); }, above5},
      {"maxActiveUnits", [](ObjectId id) { int32_t v; return kv_get_max_active_unit_count(id, &v); }, above5},
      {"maxDrivesPerUnit", [](ObjectId id) { int32_t v; return kv_get_max_drives_per_unit(id, &v); }, above5},
      {"portCount", [](ObjectId id) { int32_t v; return kv_get_port_count(id, &v); }, above5},
      {"drivePortCount", [](ObjectId id) { int32_t v; return kv_get_port_count(id, &v); }, above5},
      {"activeDriveCount", [](ObjectId id) { int32_t v; return kv_get_active_drive_count(id, &v); }, above5},
      {"connectionCount", [](ObjectId id) { int32_t v; return kv_get_total_connection_count(id, &v); }, above5},
      {"phyList", [](ObjectId id) { ObjectIdList128 v = emptyObjectIdList128(); return kv_get_phy_list(id, &v); }, above5},
      {"unitList", [](ObjectId id) { ObjectIdList128 v = emptyObjectIdList128(); return kv_get_unit_list(id, &v); }},
      {"portList", [](ObjectId id) { ObjectIdList128 v = emptyObjectIdList128(); return kv_get_port_list(id, &v); }},
      {"rebuildRate", [](ObjectId id) { int32_t v; return kv_get_rebuild_rate(id, &v); }},
      {"verifyRate", [](ObjectId id) { int32_t v; return kv_get_verify_rate(id, &v); }},
      {"spinupsAllowed", [](ObjectId id) { int32_t v; return kv_get_spinups_allowed(id, &v); }},
      {"staggerTime", [](ObjectId id) { int32_t v; return kv_get_stagger_time(id, &v); }},
      {"exportJbodPolicy", [](ObjectId id) { uint8_t v; return kv_get_export_jbod_policy(id, &v); }},
      {"disableCacheOnDegrade", [](ObjectId id) { uint8_t v; return kv_get_disable_cache_on_degrade(id, &v); },
       [](int32_t family) { return family == 4; }},
      {"multiLunPolicy", [](ObjectId id) { uint8_t v; return kv_get_multi_lun_policy(id, &v); }},
      {"autoRebuildPolicy", [](ObjectId id) { uint8_t v; return kv_get_auto_rebuild_policy(id, &v); }},
      {"rebuildScheduleState", [](ObjectId id) { uint8_t v; return kv_get_rebuild_schedule_state(id, &v); }},
      {"verifyScheduleState", [](ObjectId id) { uint8_t v; return kv_get_verify_schedule_state(id, &v); }},
      {"basicVerifyStart", [](ObjectId id) { uint16_t v; return kv_get_basic_verify_schedule(id, &v); }},
      {"newFeaturesSupported", [](ObjectId id) { int32_t v; return kv_supports_new_firmware_features(id, &v); }},
      {"newFirmwareFeatures", [](ObjectId id) { int32_t v; return kv_check_new_firmware_features(id, &v); }},
      {"scheduleTasks", [](ObjectId id) { ScheduleSlot v[7]; return kv_get_schedule_tasks(id, v); }},
      {"selftestFlags", [](ObjectId id) { uint16_t v; return kv_get_selftest_flags(id, &v); }},
  };
}

// The unit's own getters up to its state, in the order of the tables; the
// Fennix policy is read only with the new firmware features.
std::vector<Getter> unitGetters(bool newFirmwareFeatures) {
  return {
      {"address", [](ObjectId id) { uint8_t c, s3, u, s1, s2; return kv_get_unit_address(id, &c, &s3, &u, &s1, &s2); }},
      {"name", [](ObjectId id) { char v[64]; return kv_get_unit_name(id, v); }},
      {"serial", [](ObjectId id) { char v[64]; return kv_get_unit_serial(id, v); }},
      {"type", [](ObjectId id) { int32_t v; return kv_get_unit_type(id, &v); }},
      {"mode", [](ObjectId id) { uint8_t v; return kv_get_unit_mode(id, &v); }},
      {"capacity", [](ObjectId id) { uint64_t v; return kv_get_unit_capacity(id, &v); }},
      {"subunitList", [](ObjectId id) { ObjectIdList128 v = emptyObjectIdList128(); return kv_get_subunit_list(id, &v); }},
      {"volumeCount", [](ObjectId id) { int32_t v; return kv_get_unit_volume_count(id, &v); }},
      {"initialized", [](ObjectId id) { uint8_t v; return kv_get_unit_init_status(id, &v); }},
      {"taskActive", [](ObjectId id) { uint8_t v; return kv_get_unit_task_active(id, &v); }},
      {"ignoreEcc", [](ObjectId id) { uint8_t v; return kv_get_unit_ignore_ecc(id, &v); }},
      {"autoVerify", [](ObjectId id) { uint8_t v; return kv_get_unit_auto_verify(id, &v); }},
      {"fennixPolicy", [](ObjectId id) { uint8_t v; return kv_get_unit_fennix_policy(id, &v); },
       [newFirmwareFeatures](int32_t) { return newFirmwareFeatures; }},
      {"queuePolicy", [](ObjectId id) { uint8_t v; return kv_get_unit_queue_policy(id, &v); }},
      {"pellowMode", [](ObjectId id) { uint8_t v; return kv_get_unit_pellow_mode(id, &v); }},
      {"lunList", [](ObjectId id) { ObjectIdList128 v = emptyObjectIdList128(); return kv_get_unit_lun_list(id, &v); }},
      {"identify", [](ObjectId id) { uint8_t v[8]; return kv_get_unit_identify(id, v); }},
      {"parityCount", [](ObjectId id) { int32_t v; return kv_get_unit_parity_count(id, &v); }},
  };
}

// The lab, with the firmware level of every newer-family controller set.
// Its state stays in memory: one process reads it, many times.
std::function<void(Json&)> labWithFirmwareLevel(int level) {
  return [level](Json& s) {
    for (Json& c : s["controllers"])
      if (c.contains("architecture")) c["params"]["0x0402"]["11"] = level;
    s["sample"] = true;
  };
}

class SnapshotCollection : public kvtest::NewerLab, public ::testing::WithParamInterface<int> {
protected:
  SnapshotCollection() : NewerLab(labWithFirmwareLevel(GetParam())) {
    kv::LinuxOsLayer::reset(recorder);
    dir.write("zorim2.conf", "CommandLog 0\nRefresh 0\n");
    settings.load();
    pages = std::make_unique<PageController>(&settings, &catalogue);
  }

  // The requests of the tables' getters, called one by one where they apply,
  // each request named by its getter for the report of a difference.
  std::vector<Sent> expected(const std::vector<Getter>& getters, ObjectId id, int32_t family,
                             std::vector<std::string>& names) {
    recorder.log.clear();
    for (const Getter& g : getters) {
      if (!g.when(family)) continue;
      const std::size_t before = recorder.log.size();
      g.call(id);
      names.insert(names.end(), recorder.log.size() - before, g.field);
    }
    return recorder.log;
  }

  // Compares the page's requests with the tables', naming the first difference.
  static void compare(const std::vector<Sent>& actual, const std::vector<Sent>& wanted,
                      const std::vector<std::string>& names, const std::string& what) {
    const std::size_t n = std::min(actual.size(), wanted.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (actual[i] == wanted[i]) continue;
      ADD_FAILURE() << what << ": request " << i << " is " << describe(actual[i]) << ", the tables send "
                    << describe(wanted[i]) << " for " << names[i];
      return;
    }
    EXPECT_EQ(actual.size(), wanted.size())
        << what << ": " << (actual.size() > wanted.size() ? "the page sends more, beginning with " + describe(actual[n])
                                                            : "the page sends no request for " + names[n]);
  }

  RecordingKernel recorder{kernel_};
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> pages;
};

TEST_P(SnapshotCollection, EachFamilysControllerAndUnitsAreReadAsTheTablesSay) {
  ObjectIdList16 list;
  ASSERT_EQ(kv_get_controller_list(&list), 0);
  ASSERT_EQ(list.count, 5u);
  std::set<int32_t> families;
  for (uint32_t i = 0; i < list.count; ++i) {
    const ObjectId id = list.ids[i];
    int32_t family = -1;
    ASSERT_EQ(kv_get_controller_family(id, &family), 0);
    families.insert(family);
    const std::string what = "family " + std::to_string(family);

    std::vector<std::string> names;
    const std::vector<Sent> wanted = expected(controllerGetters(), id, family, names);
    recorder.log.clear();
    ControllerSnapshot snapshot;
    EXPECT_EQ(pages->collectController(static_cast<int32_t>(i), id, snapshot), 0) << what;
    compare(recorder.log, wanted, names, what + " controller");
    EXPECT_EQ(snapshot.newFirmwareFeatures, family != 3 && GetParam() > 35 ? 1 : 0) << what;

    // Each unit, read without its subunits; the state getters that follow
    // the table above depend on the unit's status and are compared whole.
    const uint32_t units = snapshot.unitList.count <= 128 ? snapshot.unitList.count : 0;
    for (uint32_t u = 0; u < units; ++u) {
      const ObjectId unit = snapshot.unitList.ids[u];
      std::vector<std::string> unitNames;
      // The first look-up of a drive's enclosure slot loads the enclosure's
      // record, which later look-ups reuse: both runs start with it loaded.
      uint8_t identify[8];
      kv_get_unit_identify(unit, identify);
      const std::vector<Sent> head =
          expected(unitGetters(snapshot.newFirmwareFeatures == 1), unit, family, unitNames);
      recorder.log.clear();
      UnitSnapshot record;
      pages->collectUnit(unit, record, 0, snapshot);
      const std::vector<Sent> actual(recorder.log.begin(),
                                     recorder.log.begin() + std::min(recorder.log.size(), head.size()));
      compare(actual, head, unitNames, what + " unit " + std::to_string(unit.bytes[4]));
      EXPECT_GT(recorder.log.size(), head.size()) << "the unit's state and drives are read after the table";
    }
  }
  EXPECT_EQ(families, (std::set<int32_t>{3, 4, 6, 8, 9}));
}

// The lab's firmware level 12, and a level that brings the new features.
INSTANTIATE_TEST_SUITE_P(FirmwareLevels, SnapshotCollection, ::testing::Values(12, 40),
                         [](const auto& info) { return "level" + std::to_string(info.param); });

// The conditions of the tables can be seen: on the lab, each getter that a
// condition leaves out would have sent a request to the controller it is
// left out for, so a page that read it there would differ from the tables,
// or the library refuses it there without a request (and the field would
// keep its initial value either way).
TEST_P(SnapshotCollection, EveryConditionOfTheTablesIsVisibleOnTheLab) {
  ObjectIdList16 list;
  ASSERT_EQ(kv_get_controller_list(&list), 0);
  std::set<std::string> seen;
  for (uint32_t i = 0; i < list.count; ++i) {
    int32_t family = -1;
    ASSERT_EQ(kv_get_controller_family(list.ids[i], &family), 0);
    for (const Getter& g : controllerGetters()) {
      if (g.when(family)) continue;
      recorder.log.clear();
      const int result = g.call(list.ids[i]);
      if (!recorder.log.empty())
        seen.insert(g.field);
      else
        EXPECT_EQ(result, -1) << g.field << " on family " << family;
    }
    // The Fennix policy of a unit without the new firmware features.
    ObjectIdList128 units = emptyObjectIdList128();
    if (GetParam() > 35 || family == 3 || kv_get_unit_list(list.ids[i], &units) != 0 || units.count == 0) continue;
    recorder.log.clear();
    unitGetters(true)[12].call(units.ids[0]);
    if (!recorder.log.empty()) seen.insert(unitGetters(true)[12].field);
  }
  std::set<std::string> wanted{"carveSize", "maxUnitCount", "maxUnits", "maxActiveUnits", "maxDrivesPerUnit",
                               "portCount", "drivePortCount", "activeDriveCount", "connectionCount",
                               "disableCacheOnDegrade"};
  if (GetParam() <= 35) wanted.insert("fennixPolicy");
  EXPECT_EQ(seen, wanted);
}

}  // namespace
