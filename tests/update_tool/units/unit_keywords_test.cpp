// The words of unit creation as each unit type reads them: port lists,
// stripe sizes, the keyword and the old word syntax, the RAID-50 group; no
// controller is asked while words are parsed.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include "frontend/kv_exception.h"
#include "units/logical_disk_dead.h"
#include "units/logical_disk_jbod.h"
#include "units/logical_disk_raid0.h"
#include "units/logical_disk_raid1.h"
#include "units/logical_disk_raid5.h"
#include "units/logical_disk_raid50.h"
#include "units/logical_disk_spare.h"
#include "thrown_code.h"

namespace {

using modeltest::thrownCode;

// A new unit of a type with its parsed settings in view.
template <typename Unit>
struct Probe : Unit {
  // The controller is null, so only parsing can run. The using-declarations expose the protected
  // parsed settings to the checks.
  Probe() : Unit(nullptr) {}
  using Unit::autoVerify;
  using Unit::firstVolumeSize;
  using Unit::ignoreEcc;
  using Unit::name;
  using Unit::noQueuing;
  using Unit::pellowPolicy;
  using Unit::scanFlag;
  using Unit::writeCache;
  // Returns whatever parseCreateParams returns, so tests can ignore the result when they only
  // check fields.
  int keywords(const std::string& words) {
    std::istringstream in(words);
    return this->parseCreateParams(in);
  }
  int oldWords(const std::string& words) {
    std::istringstream in(words);
    return this->parseOldCreateParams(in);
  }
};

// Ports come back sorted and without repeats. A reversed range such as "p3-1" gives no ports,
// "p1-3-5" stops after 1-3, and leading zeros as in "p0005" still give port 5.
TEST(PortList, ListsRangesAndTheirRefusals) {
  struct Case {
    const char* word;
    std::list<int32_t> ports;
    int code;
  };
  const Case cases[] = {
      {"p0:2:5-7", {0, 2, 5, 6, 7}, 0},
      {"p3-1", {}, 0},
      {"p7:1-3", {1, 2, 3, 7}, 0},
      {"p1-3-5", {1, 2, 3}, 0},
      {"p1:1", {}, 8},
      {"p1-3:2", {}, 8},
      {"p:1", {}, 7},
      {"p1:", {}, 7},
      {"p1-", {}, 7},
      {"p1::2", {}, 7},
      {"p1--2", {}, 7},
      {"p1:-2", {}, 7},
      {"pa", {}, 7},
      {"p", {}, 7},
      {"p1:x", {}, 7},
      // Port numbers are one byte: larger ones would name another port.
      {"p256", {}, 7},
      {"p0-99999999999", {}, 7},
      {"p255", {255}, 0},
      {"p0005:0", {0, 5}, 0},
  };
  for (const Case& c : cases) {
    Probe<LogicalDiskRaid5> unit;
    // parsePortList is given the whole word, letter included, and the ports are checked only for
    // accepted words.
    EXPECT_EQ(thrownCode([&] { unit.parsePortList(c.word); }), c.code) << c.word;
    if (c.code == 0) {
      EXPECT_EQ(unit.getPorts(true), c.ports) << c.word;
    }
  }
}

TEST(PortList, FurtherListsAddToTheListAndARepeatedPortIsRefused) {
  Probe<LogicalDiskRaid5> unit;
  // The second disk word is merged into the first list and sorted, so 4, 5 and then 0 give {0, 4,
  // 5}.
  unit.keywords("disk=4:5 disk=0");
  EXPECT_EQ(unit.getPorts(true), (std::list<int32_t>{0, 4, 5}));
  // Port 5 is already in the list from the earlier words, so a later list repeating it gets 8.
  EXPECT_EQ(thrownCode([&] { unit.keywords("disk=5"); }), 8);
}

// Each code is log2 of the size in kilobytes plus one: k8 gives 4, k64 gives 7, k1024 gives 11.
// Refused words leave the default 7, while a trailing "k" or leading zeros are accepted.
TEST(Stripe, SizesInKilobytesGiveTheirCodes) {
  const struct {
    const char* word;
    int code;
    int stripe;
  } cases[] = {{"k8", 0, 4},     {"k16", 0, 5},   {"k64", 0, 7},  {"k256", 0, 9}, {"k1024", 0, 11},
               {"k64k", 0, 7},   {"k4", 27, 7},   {"k2048", 27, 7}, {"k63", 27, 7}, {"kx", 27, 7},
               {"k", 27, 7},     {"k0064", 0, 7}, {"k99999999999", 27, 7}};
  for (const auto& c : cases) {
    Probe<LogicalDiskRaid5> unit;
    EXPECT_EQ(thrownCode([&] { unit.parseStripe(c.word); }), c.code) << c.word;
    EXPECT_EQ(unit.getStripeCode(true), c.stripe) << c.word;
  }
}

TEST(CreationKeywords, EachTypeAcceptsItsOwnWords) {
  const struct {
    const char* type;
    const char* words;
    int code;
  } cases[] = {
      {"raid5", "stripe=16 disk=0:1:2 noscan nocache autoverify noqpolicy ignoreecc name=x pellow=balance v0=2", 0},
      {"raid1", "disk=0:1 noscan nocache autoverify noqpolicy ignoreecc name=x pellow=balance v0=2", 0},
      {"raid1", "disk=0:1 stripe=64", 57},
      {"raid50", "group=4 stripe=64 disk=0-7", 0},
      {"raid5", "group=4", 57},
      {"spare", "disk=3 noscan autoverify name=hot", 0},
      {"spare", "disk=3 nocache", 57},
      {"jbod", "disk=3 nocache noqpolicy name=j", 0},
      {"jbod", "disk=3 pellow=balance", 57},
      {"jbod", "disk=3 v0=1", 57},
      {"raid0", "disk=0:1 bogus", 57},
      {"raid0", "stripe=48", 27},
  };
  // Units are built by type name with no controller, and each case checks only the parse result.
  for (const auto& c : cases) {
    std::unique_ptr<LogicalDisk> unit = LogicalDisk::makeNew(c.type, nullptr);
    ASSERT_NE(unit, nullptr) << c.type;
    std::istringstream in(c.words);
    EXPECT_EQ(thrownCode([&] { unit->parseCreateParams(in); }), c.code) << c.type << " " << c.words;
  }
  // "raid7" is unknown to makeNew, while "singledisk" is accepted as a type name.
  EXPECT_EQ(LogicalDisk::makeNew("raid7", nullptr), nullptr);
  EXPECT_NE(LogicalDisk::makeNew("singledisk", nullptr), nullptr);
}

TEST(CreationKeywords, WordsSetTheUnitsSettingsAndTheNameKeepsItsCapitals) {
  Probe<LogicalDiskRaid5> unit;
  // New raid5 units start with the write cache on and the scan flag at 1.
  EXPECT_TRUE(unit.writeCache);
  EXPECT_EQ(unit.scanFlag, 1);
  // Keywords match in any case. The name keeps its capitals, the Pellow value is lowercased,
  // "v0=3" stores 3 × 2^20 = 3145728, and Stripe=256 gives code 9.
  unit.keywords("Name=Data01 NOSCAN nocache AutoVerify ignoreecc noqpolicy Pellow=Perform v0=3 Stripe=256");
  EXPECT_EQ(unit.name, "Data01");
  EXPECT_EQ(unit.scanFlag, 0);
  EXPECT_FALSE(unit.writeCache);
  EXPECT_TRUE(unit.autoVerify);
  EXPECT_TRUE(unit.ignoreEcc);
  EXPECT_TRUE(unit.noQueuing);
  EXPECT_EQ(unit.pellowPolicy, "perform");
  EXPECT_EQ(unit.firstVolumeSize, 3145728u);
  EXPECT_EQ(unit.getStripeCode(true), 9);
}

TEST(CreationKeywords, ANegativeVolumeSizeIsReportedAndIgnored) {
  std::ostringstream out;
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  Probe<LogicalDiskRaid5> unit;
  // The negative v0 is reported and skipped: the earlier 4 stays as 4 << 20, and the later disk
  // word is still parsed.
  unit.keywords("v0=4 v0=-5 disk=1");
  std::cout.rdbuf(saved);
  EXPECT_EQ(out.str(), "v0 cannot be negative. Ignoring input...\n");
  EXPECT_EQ(unit.firstVolumeSize, uint64_t{4} << 20);
  EXPECT_EQ(unit.getPorts(true), std::list<int32_t>{1});
  // No digits give a size of 0; a size whose bytes do not fit 64 bits is
  // refused.
  unit.keywords("v0=abc");
  EXPECT_EQ(unit.firstVolumeSize, 0u);
  EXPECT_EQ(thrownCode([&] { unit.keywords("v0=99999999999999"); }), 57);
}

// Old-syntax words a type does not take are refused with 16, while a bad group size gives the
// group code 30.
TEST(OldCreationWords, LettersAndOptionsOfEachType) {
  const struct {
    const char* type;
    const char* words;
    int code;
  } cases[] = {
      {"raid0", "k64 p0:1 noscan nocache autoverify", 0},
      {"raid0", "p0:1 ignoreecc", 16},
      {"raid1", "p0:1 noscan nocache autoverify ignoreecc", 0},
      {"raid1", "p0:1 k64", 16},
      {"raid5", "K16 P0:1:2 ignoreecc", 0},
      {"raid50", "k64 p0-7 noscan g4 nocache autoverify ignoreecc", 0},
      {"raid50", "g17", 30},
      {"spare", "p1 noscan autoverify", 0},
      {"spare", "p1 nocache", 16},
      {"jbod", "p1 noscan nocache autoverify", 0},
      {"jbod", "p1 name=x", 16},
  };
  for (const auto& c : cases) {
    std::unique_ptr<LogicalDisk> unit = LogicalDisk::makeNew(c.type, nullptr);
    std::istringstream in(c.words);
    EXPECT_EQ(thrownCode([&] { unit->parseOldCreateParams(in); }), c.code) << c.type << " " << c.words;
  }
}

TEST(Raid50Group, OnlyThreeToSixteenDrivesMakeAGroup) {
  for (const char* size : {"3", "9", "16"}) {
    LogicalDiskRaid50 unit(nullptr);
    // An accepted group returns 1 and sets the count read with true, while the count read with
    // false stays 3.
    EXPECT_EQ(unit.parseGroup(std::string("g") + size), 1);
    EXPECT_EQ(unit.getDrivesPerSubunit(true), std::stoi(size));
    EXPECT_EQ(unit.getDrivesPerSubunit(false), 3);
  }
  // Below 3, above 16, empty, with a leading zero, trailing letters or a sign, each word is
  // refused with 30 and leaves the count at 3.
  for (const char* word : {"g2", "g17", "g", "g04", "g4x", "g-4"}) {
    LogicalDiskRaid50 unit(nullptr);
    EXPECT_EQ(thrownCode([&] { unit.parseGroup(word); }), 30) << word;
    EXPECT_EQ(unit.getDrivesPerSubunit(true), 3) << word;
  }
  // The old maint group word takes only 3 to 6.
  LogicalDiskRaid5 unit(nullptr);
  // The old maint group word stops at 6, so g7 is refused with 16 where parseGroup would take it.
  EXPECT_EQ(thrownCode([&] { unit.parseGroupSize("g7"); }), 16);
  EXPECT_EQ(unit.parseGroupSize("g6"), 1);
}

TEST(NewUnits, StripeDefaultsAndRedundancyOfEachType) {
  const struct {
    const char* type;
    int stripe;
    bool redundant;
  } cases[] = {{"raid0", 7, false}, {"raid1", 0, true},   {"raid10", 7, true}, {"raid5", 7, true},
               {"raid50", 7, true}, {"raid6", 7, true},   {"single", 0, false}, {"jbod", 0, false}};
  // Default stripe codes: 7 for striped types, 0 for raid1, single and jbod. Only raid0, single
  // and jbod are not redundant.
  for (const auto& c : cases) {
    std::unique_ptr<LogicalDisk> unit = LogicalDisk::makeNew(c.type, nullptr);
    EXPECT_EQ(unit->getStripeCode(true), c.stripe) << c.type;
    EXPECT_EQ(unit->isRedundant(), c.redundant) << c.type;
  }
  // Mirrors, single drives and JBODs answer 0 without a controller; a spare
  // has no stripe to tell.
  EXPECT_EQ(LogicalDiskRaid1(nullptr).getStripeCode(false), 0);
  LogicalDiskSpare spare(nullptr);
  // A spare refuses both stripe and parity queries with 25.
  EXPECT_EQ(thrownCode([&] { spare.getStripeCode(true); }), 25);
  EXPECT_EQ(thrownCode([&] { spare.getParityCount(); }), 25);
}

}  // namespace

namespace {

// Drive counts are checked before any drive or controller is asked.
TEST(DriveCounts, EachTypeRefusesACountOutsideItsRules) {
  const struct {
    const char* type;
    const char* words;
  } cases[] = {
      {"raid0", "disk=1"},          {"raid1", "disk=1:2:3"},       {"raid1", "disk=1"},
      {"raid10", "disk=0-4"},       {"raid10", "disk=0-2"},        {"raid5", "disk=0:1"},
      {"raid50", "disk=0-4"},       {"raid50", "disk=0-6"},        {"raid50", "disk=0-18"},
      {"raid50", "disk=0-7 group=3"}, {"raid50", "disk=0-9 group=4"}, {"raid50", "disk=0-15 group=16"},
      {"single", "disk=0:1"},       {"spare", "disk=0:1"},         {"jbod", "disk=0:1"},
      {"jbod", ""},
  };
  // Each case is parsed outside thrownCode, so a parse throw would fail the test. Only validation
  // must give 10, for example raid50 with eight drives in groups of 3, or a jbod with no drives.
  for (const auto& c : cases) {
    std::unique_ptr<LogicalDisk> unit = LogicalDisk::makeNew(c.type, nullptr);
    std::istringstream in(c.words);
    unit->parseCreateParams(in);
    EXPECT_EQ(thrownCode([&] { unit->validateCreateParams(); }), 10) << c.type << " " << c.words;
  }
}

TEST(Refusals, TypesWithoutAnOperationRefuseItBeforeAnythingIsAsked) {
  std::istringstream none;
  LogicalDiskRaid0 raid0(nullptr);
  LogicalDiskSpare spare(nullptr);
  LogicalDiskJBOD jbod(nullptr);
  // An unreadable unit is built directly with its name, number and object id, without a
  // controller.
  LogicalDiskDead dead(nullptr, "u3", 3, ObjectId{{2, 0, 0xFF, 1, 3, 0xFF, 0xFF, 0xFF}});
  const struct {
    const char* what;
    std::function<void()> call;
    int code;
  } cases[] = {
      {"raid0 rebuild", [&] { raid0.startRebuild(false); }, 25},
      {"raid0 old rebuild", [&] { raid0.rebuildCommand(none); }, 25},
      {"raid0 ignoreecc", [&] { raid0.setIgnoreEcc(1); }, 25},
      {"spare write cache", [&] { spare.getWriteCache(true); }, 25},
      {"spare pellow", [&] { spare.setPellowPolicy("balance"); }, 25},
      {"spare pellow line", [&] { spare.showPellowPolicy(); }, 25},
      {"spare resume", [&] { spare.resumeRebuild(); }, 25},
      {"spare migration", [&] { spare.parseMigrateParams(&raid0, none); }, 45},
      {"jbod migration", [&] { jbod.parseMigrateParams(&raid0, none); }, 45},
      {"jbod migration check", [&] { jbod.validateMigrate(&raid0); }, 45},
      {"jbod pause", [&] { jbod.pauseRebuild(); }, 25},
      {"unreadable creation", [&] { dead.parseCreateParams(none); }, 25},
      {"unreadable old creation", [&] { dead.parseOldCreateParams(none); }, 25},
      {"unreadable validation", [&] { dead.validateCreateParams(); }, 25},
      {"unreadable migration", [&] { dead.validateMigrate(&raid0); }, 25},
      {"unreadable rebuild", [&] { dead.startRebuild(true); }, 25},
      {"unreadable ignoreecc", [&] { dead.setIgnoreEcc(0); }, 25},
  };
  // Each operation is refused before any controller or drive is asked, since every unit here has a
  // null controller.
  for (const auto& c : cases) EXPECT_EQ(thrownCode(c.call), c.code) << c.what;
  // The text getters answer "-" instead of throwing, so a listing can still show units that lack
  // the attribute.
  EXPECT_EQ(raid0.getIgnoreEccText(), "-");
  EXPECT_EQ(spare.getWriteCacheText(), "-");
  EXPECT_EQ(dead.getStripeText(), "-");
  EXPECT_EQ(dead.getStripeCode(false), 0);
}

}  // namespace
