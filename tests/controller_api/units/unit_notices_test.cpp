// Unit notices to the SCSI layer: "/proc/scsi/scsi" where the kernel offers
// it, else the sysfs scan and delete files; a listed device is not added again.
#include <cstring>
#include <memory>
#include <set>

#include "units_lab.h"

namespace unittest {
namespace {

using kvsim::Json;

// The simulated machine with its "/proc/scsi/scsi" replaced: absent, or
// with the given listing; files named in "missing" cannot be opened, and
// writes to those in "unwritable" fail.
class ScsiLayerKernel : public kv::Kernel {
public:
  // When the listing is not offered, the path is also put in missing, so opening it fails as well
  // as reading it. A test can instead add it to missing by hand while reading still succeeds.
  ScsiLayerKernel(kvsim::SimKernel& sim, bool procOffered, std::string listing)
      : sim_(sim), procOffered_(procOffered), listing_(std::move(listing)) {
    if (!procOffered) missing.insert("/proc/scsi/scsi");
  }
  int uname(kv::UnameInfo& out) override { return sim_.uname(out); }
  // Only /proc/scsi/scsi is answered here, with the fixed listing or with ENOENT; every other path
  // is read from the simulator.
  int readFile(const std::string& path, std::string& out, std::size_t maxBytes) override {
    if (path != "/proc/scsi/scsi") return sim_.readFile(path, out, maxBytes);
    if (!procOffered_) {
      errno = ENOENT;
      return -1;
    }
    out = listing_;
    return 0;
  }
  int listDirectory(const std::string& p, std::vector<std::string>& n) override { return sim_.listDirectory(p, n); }
  int statNode(const std::string& p, kv::NodeInfo& o) override { return sim_.statNode(p, o); }
  int makeCharNode(const std::string& p, unsigned m, unsigned a, unsigned b) override {
    return sim_.makeCharNode(p, m, a, b);
  }
  int removeNode(const std::string& p) override { return sim_.removeNode(p); }
  // A path in unwritable fails with ENOENT before the simulator is called, so the simulator never
  // sees that write.
  int writeFile(const std::string& p, const std::string& d) override {
    if (unwritable.count(p) != 0) {
      errno = ENOENT;
      return -1;
    }
    return sim_.writeFile(p, d);
  }
  // A path in missing fails to open. Successful opens of paths outside /dev/ are recorded in
  // opened in call order, so a test can see which proc or sysfs files were touched.
  int open(const std::string& p, int f) override {
    if (missing.count(p) != 0) {
      errno = ENOENT;
      return -1;
    }
    const int fd = sim_.open(p, f);
    // rfind with position 0 can only match at the start, so this is a prefix test for /dev/.
    if (fd >= 0 && p.rfind("/dev/", 0) != 0) opened.push_back(p);
    return fd;
  }
  int close(int fd) override { return sim_.close(fd); }
  int ioctl(int fd, unsigned long r, void* b) override { return sim_.ioctl(fd, r, b); }

  std::set<std::string> missing;
  std::set<std::string> unwritable;
  std::vector<std::string> opened;  // files other than device nodes

private:
  kvsim::SimKernel& sim_;
  bool procOffered_;
  std::string listing_;
};

// Turns the simulator's log of writes into path and data pairs in log order; an entry missing
// either field gives an empty string for it.
std::vector<std::pair<std::string, std::string>> writesOf(const Json& writes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Json& w : writes) out.emplace_back(w.value("path", ""), w.value("data", ""));
  return out;
}

class UnitNotices : public UnitLab {
protected:
  // Installs a ScsiLayerKernel over the fixture's simulator as the library's driver layer. The
  // fixture owns it through layer_, and a second call replaces the first.
  void useScsiLayer(bool procOffered, std::string listing = "Attached devices:\n") {
    layer_ = std::make_unique<ScsiLayerKernel>(kernel_, procOffered, std::move(listing));
    kv::LinuxOsLayer::reset(*layer_);
  }
  std::unique_ptr<ScsiLayerKernel> layer_;
};

TEST_F(UnitNotices, AUnitIsAddedAndRemovedThroughProcScsiWhenAskedTo) {
  const ObjectIdList128 list = drives(kYelva, {1, 2});
  ObjectId made;
  ASSERT_EQ(0, kv_create_unit(&list, 2, 0, 1, &made));
  // Deleting without the notice leaves the listing alone; a second unit
  // with the notice is listed, and removed again with its delete.
  ASSERT_EQ(0, kv_delete_unit(made, 1));
  // The first unit, created with the fourth argument 1, took unit number 1. It appears as id 1 on
  // host 4, channel 0, lun 0, both when added and when removed.
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"/proc/scsi/scsi", "scsi add-single-device 4 0 1 0"},
                {"/proc/scsi/scsi", "scsi remove-single-device 4 0 1 0"},
            }),
            writesOf(scsiWrites()));
  ObjectId again;
  // Created with that argument 0, the unit is never added, so its delete finds nothing listed and
  // the log keeps its two writes.
  ASSERT_EQ(0, kv_create_unit(&list, 2, 0, 0, &again));
  ASSERT_EQ(0, kv_delete_unit(again, 1));  // not listed: nothing to remove
  EXPECT_EQ(2u, scsiWrites().size());
}

TEST_F(UnitNotices, AStandAloneDriveUnitIsNeverAnnounced) {
  const ObjectIdList128 list = drives(kYelva, {1});
  ObjectId made;
  // Even with the fourth argument set to 1, a unit made with the value 12 and one drive leaves no
  // write.
  ASSERT_EQ(0, kv_create_unit(&list, 12, 0, 1, &made));
  EXPECT_TRUE(scsiWrites().empty());
}

TEST_F(UnitNotices, SysfsScanAddsEachLunAndDeleteFilesRemoveThemInOrder) {
  // Without /proc/scsi/scsi, the add goes through the host's scan file as channel, id and lun,
  // with one write per volume: luns 0 and 1 of unit 1. The delete files then get 1 in the same lun
  // order.
  useScsiLayer(false);
  const ObjectIdList128 list = drives(kYelva, {1, 2});
  const uint64_t sizes[2] = {100, 50};
  ObjectId made;
  ASSERT_EQ(0, kv_create_unit_with_volumes(&list, 2, 0, 1, &made, sizes, 2));
  ASSERT_EQ(0, kv_delete_unit(made, 1));
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"/sys/class/scsi_host/host4/scan", "0 1 0"},
                {"/sys/class/scsi_host/host4/scan", "0 1 1"},
                {"/sys/bus/scsi/devices/4:0:1:0/delete", "1"},
                {"/sys/bus/scsi/devices/4:0:1:1/delete", "1"},
            }),
            writesOf(scsiWrites()));
  // The volumes were sent doubled, the second starting after the first.
  const auto sent = commands("yelva", 0x74);
  ASSERT_EQ(1u, sent.size());
  ASSERT_EQ(100u, sent[0].dataLength);  // mirror, two drives, two volumes
  const uint8_t* second = sent[0].data.data() + 80;
  EXPECT_EQ(128, second[1]);
  EXPECT_EQ(1, second[2]);
  // The sizes 100 and 50 arrive doubled: the second volume starts at 200, after the first's 200,
  // and is 100 long.
  EXPECT_EQ(200, second[4]);
  EXPECT_EQ(100, second[12]);
}

TEST_F(UnitNotices, AListedDeviceIsNotAddedAgainWhateverItsChannel) {
  // The listed device has host 4, id 1 and lun 0 on channel 07, which the new unit 1 would take on
  // channel 0. The match ignores the channel, so nothing is written.
  useScsiLayer(true, "Attached devices:\nHost: scsi4 Channel: 07 Id: 01 Lun: 00\n  Vendor: X\n");
  const ObjectIdList128 list = drives(kYelva, {1, 2});
  ObjectId made;
  ASSERT_EQ(0, kv_create_unit(&list, 2, 0, 1, &made));
  EXPECT_EQ(1, made.bytes[4]);
  EXPECT_TRUE(scsiWrites().empty());
}

TEST_F(UnitNotices, AnUnreadableListingFailsTheNoticeAndTheNewUnitIsTakenAway) {
  // A channel that is not a number makes the listing unreadable. The notice fails with code 21,
  // and the unit just made is deleted again, leaving units 0, 5, 6 and 7.
  useScsiLayer(true, "Attached devices:\nHost: scsi4 Channel: zero\n");
  const ObjectIdList128 list = drives(kYelva, {1, 2});
  ObjectId made;
  EXPECT_EQ(-1, kv_create_unit(&list, 2, 0, 1, &made));
  EXPECT_EQ(21, lastError().apiCode);
  ObjectIdList128 units;
  ASSERT_EQ(0, kv_get_unit_list(controller(kYelva), &units));
  EXPECT_EQ((std::vector<uint8_t>{0, 5, 6, 7}), unitNumbers(units));
}

TEST_F(UnitNotices, SysfsIsUsedWhenProcScsiCanBeReadButNotOpenedForWriting) {
  useScsiLayer(true);
  // Reading the listing still works but opening it fails, so the notice falls back to the scan
  // file with channel 0, id 0, lun 0 for unit 0.
  layer_->missing.insert("/proc/scsi/scsi");
  const ObjectId unit = unitId(kYelva, 0);
  const ObjectId yelva = controller(kYelva);
  ASSERT_EQ(0, kv::LinuxOsLayer::instance().notifyUnitChange(&yelva, &unit, 1));
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"/sys/class/scsi_host/host4/scan", "0 0 0"}}),
            writesOf(scsiWrites()));
}

TEST_F(UnitNotices, FailuresOfTheSysfsFilesGiveTheirCodes) {
  const char* scan = "/sys/class/scsi_host/host4/scan";
  const char* remove = "/sys/bus/scsi/devices/4:0:0:0/delete";
  struct Case {
    const char* name;
    int action;
    const char* missing;
    const char* unwritable;
    int32_t apiCode;
    const char* text;
  } cases[] = {
      // Without the host's scan file the SCSI layer cannot be told at all,
      // a removal included.
      {"add, no host directory", 1, scan, nullptr, 21, "(0x0B:0x0015): Failed to notify OS of unit change"},
      {"remove, no host directory", 0, scan, nullptr, 21, "(0x0B:0x0015): Failed to notify OS of unit change"},
      {"add, scan write fails", 1, nullptr, scan, 70, "(0x0B:0x0046): Failed to add device node for new unit"},
      {"remove, no delete file", 0, nullptr, remove, 69,
       "(0x0B:0x0045): Failed to remove device node; Are all filesystems unmounted?"},
  };
  const ObjectId yelva = controller(kYelva);
  const ObjectId unit = unitId(kYelva, 0);
  useScsiLayer(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sets persist across iterations, so each case resets them to proc absent plus only its
    // own missing or unwritable file.
    layer_->missing = {"/proc/scsi/scsi"};
    layer_->unwritable.clear();
    if (c.missing) layer_->missing.insert(c.missing);
    if (c.unwritable) layer_->unwritable.insert(c.unwritable);
    // Counting from here makes the no-write check independent of the writes of earlier cases.
    const std::size_t before = scsiWrites().size();
    EXPECT_EQ(-1, kv::LinuxOsLayer::instance().notifyUnitChange(&yelva, &unit, c.action));
    EXPECT_EQ(1u, lastError().flags);
    EXPECT_EQ(c.apiCode, lastError().apiCode);
    EXPECT_STREQ(c.text, lastError().text);
    EXPECT_EQ(before, scsiWrites().size());
    // Whatever was opened is closed again.
    EXPECT_EQ(0u, kernel_.openDescriptors());
  }
}

TEST_F(UnitNotices, ARemovalThroughSysfsChecksTheScanFileThenUsesTheDeleteFiles) {
  useScsiLayer(false);
  const ObjectId yelva = controller(kYelva);
  const ObjectId unit = unitId(kYelva, 0);
  // Action 0 is a removal: the scan file is only opened, as a check that the host exists, and
  // never written; the delete file gets the write.
  ASSERT_EQ(0, kv::LinuxOsLayer::instance().notifyUnitChange(&yelva, &unit, 0));
  EXPECT_EQ((std::vector<std::string>{"/sys/class/scsi_host/host4/scan"}), layer_->opened);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"/sys/bus/scsi/devices/4:0:0:0/delete", "1"}}),
            writesOf(scsiWrites()));
  EXPECT_EQ(0u, kernel_.openDescriptors());
}

}  // namespace
}  // namespace unittest
