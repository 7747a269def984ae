// Unit creation over the simulated lab: the progress lines and settings of
// a new unit, the drive check, the per-type rules by controller family and
// the old word syntax.
#include <cstring>

#include "unit_lab.h"

namespace unittest {
namespace {

// Keeps the named controllers in the scenario and applies any further edit the derived fixture
// passes.
class Creation : public UnitLab {
protected:
  explicit Creation(const std::set<std::string>& names, const std::function<void(kvsim::Json&)>& more = {})
      : UnitLab(names, more) {}

  // A type makeNew does not know, such as "raid7", gives null. A runtime_error is not a
  // KV_Exception, so thrownCode does not catch it and the test fails instead of reading a code.
  std::unique_ptr<LogicalDisk> newUnit(const char* controllerName, const char* type) {
    std::unique_ptr<LogicalDisk> unit = LogicalDisk::makeNew(type, controller(controllerName));
    if (!unit) throw std::runtime_error(type);
    return unit;
  }
  // Creates a unit of the type; the code thrown (0: none).
  int create(const char* controllerName, const char* type, const std::string& words,
             const std::string& syntax = "new", std::string* text = nullptr,
             std::unique_ptr<LogicalDisk>* made = nullptr) {
    std::unique_ptr<LogicalDisk> unit = newUnit(controllerName, type);
    std::istringstream in(words);
    const int code = thrownCode([&] { unit->createUnit(in, syntax); }, text);
    if (made) *made = std::move(unit);
    return code;
  }
  // Parses and validates only: nothing is created.
  int validate(const char* controllerName, const char* type, const std::string& words) {
    std::unique_ptr<LogicalDisk> unit = newUnit(controllerName, type);
    std::istringstream in(words);
    return thrownCode([&] {
      unit->parseCreateParams(in);
      unit->validateCreateParams();
    });
  }
};

class YelvaCreation : public Creation {
protected:
  YelvaCreation() : Creation({"yelva"}) {}
};

TEST_F(YelvaCreation, NewMirrorIsNamedVerifiedAndQueuedAndASpareOnlyNamed) {
  std::unique_ptr<LogicalDisk> mirror;
  // Beyond the words, creation also prints the default Command Queuing step, which the getter then
  // reads back as 1.
  ASSERT_EQ(create("c4", "raid1", "disk=4:5 name=Mirror autoverify", "new", nullptr, &mirror), 0);
  EXPECT_EQ(io_.out(),
            "Creating new unit on controller /c4 ...  Done. The new unit is /c4/u1.\n"
            "Naming unit /c4/u1 to [Mirror] ... Done.\n"
            "Setting AutoVerify=ON for the new unit ... Done.\n"
            "Setting default Command Queuing Policy for unit /c4/u1 to [on] ... Done.\n");
  char name[22] = {};
  uint8_t autoVerify = 0, queuing = 0;
  ASSERT_EQ(kv_get_unit_name(mirror->getObjectId(), name), 0);
  ASSERT_EQ(kv_get_unit_auto_verify(mirror->getObjectId(), &autoVerify), 0);
  ASSERT_EQ(kv_get_unit_queue_policy(mirror->getObjectId(), &queuing), 0);
  EXPECT_STREQ(name, "Mirror");
  EXPECT_EQ(autoVerify, 1);
  EXPECT_EQ(queuing, 1);

  // A spare gets its name and the warning, no other setting.
  std::unique_ptr<LogicalDisk> spare;
  // The spare unit's number, u2, follows the mirror's u1 made just before.
  ASSERT_EQ(create("c4", "spare", "disk=6 name=hot", "new", nullptr, &spare), 0);
  EXPECT_EQ(io_.out(),
            "Creating new unit on controller /c4 ...  Done. The new unit is /c4/u2.\n"
            "Naming unit /c4/u2 to [hot] ... Done.\n"
            "WARNING: This Spare unit may replace failed drive of same interface type only\n");
  // A spare has no write cache to flush.
  EXPECT_EQ(thrownCode([&] { spare->flushWriteCache(); }), 25);
  EXPECT_EQ(io_.out(), "Flushing write-cache on unit /c4/u2 ...Failed.\n");
}

class DriveCheck : public Creation {
protected:
  // Only the yelva controller is edited; nessa keeps its scenario drives.
  DriveCheck()
      : Creation({"nessa", "yelva"}, [](kvsim::Json& s) {
          for (auto& c : s["controllers"]) {
            if (c["name"] != "yelva") continue;
            // At most four drives per unit; port 5 a SAS drive, port 7
            // marked as not usable in a unit.
            c["params"]["0x0403"]["40"] = 4;
            c["params"]["0x0205"] = {{"24", 3}};
            for (auto& d : c["drives"])
              if (d["port"] == 7) d["flags"] = 1;
          }
        }) {}
};

// The c4 cases give 138 for five drives against the limit of four, 137 for a set that includes SAS
// port 5, and 139 for a jbod of port 5. The c2 cases are free-text refusals that list every
// unusable port.
TEST_F(DriveCheck, DrivesThatCannotJoinAUnitAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* controller;
    const char* type;
    const char* words;
    int code;
    const char* text;
  } cases[] = {
      {"c4", "raid5", "disk=4:6:8:9:10", 138, nullptr},
      {"c4", "raid5", "disk=4:5:6", 137, nullptr},
      {"c4", "jbod", "disk=5", 139, nullptr},
      {"c4", "raid1", "disk=7:8", -1, "Error: The following drive(s) cannot be used [7]."},
      {"c2", "raid1", "disk=5:9", -1, "Error: The following drive(s) cannot be used [9]."},
      {"c2", "raid5", "disk=8:9:10", -1, "Error: The following drive(s) cannot be used [8, 9, 10]."},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(create(c.controller, c.type, c.words, "new", &text), c.code) << c.words;
    if (c.text) {
      // The free-text message starts with a newline, so the expected text is prefixed with one.
      EXPECT_EQ(text, std::string("\n") + c.text) << c.words;
    }
  }
  // Every refusal happens before the creation progress line is printed, so nothing reaches the
  // output.
  EXPECT_EQ(io_.out(), "");
  // A drive of no interface class joins either class.
  EXPECT_EQ(create("c4", "raid1", "disk=5:6"), 137);
  EXPECT_EQ(create("c4", "raid0", "disk=8:9"), 0);
}

class FamilyRules : public Creation {
protected:
  // Older, nessa and vantor are reached as c0, c2 and c3 in the cases below.
  FamilyRules() : Creation({"older", "nessa", "vantor"}) {}
};

// Port ranges are inclusive: "8-19" is 12 drives. They split into groups of 6 or into the default
// grouping, but 12 is not a multiple of 5, so group=5 gets 10. Likewise raid6 needs five drives
// (8-12) and raid10 an even count (8-13).
TEST_F(FamilyRules, StripesOptionsAndTypesFollowTheControllerFamily) {
  const struct {
    const char* controller;
    const char* type;
    const char* words;
    int code;
  } cases[] = {
      {"c0", "raid5", "disk=0:1:2 stripe=16", 27},
      {"c2", "raid5", "disk=5:6:7 stripe=16", 0},
      {"c0", "raid5", "disk=0:1:2 stripe=64", 0},
      {"c2", "raid0", "disk=6:7 stripe=128", 27},
      {"c2", "raid5", "disk=5:6:7 stripe=128", 27},
      {"c3", "raid10", "disk=8-11 stripe=128", 27},
      {"c3", "raid50", "disk=8-13 stripe=128", 27},
      {"c0", "raid0", "disk=0:1 stripe=128", 0},
      {"c0", "raid10", "disk=0-3 stripe=128", 0},
      {"c0", "raid0", "disk=0:1 stripe=16", 27},
      {"c0", "raid5", "disk=0:1:2 autoverify", 29},
      {"c2", "raid5", "disk=5:6:7 autoverify", 0},
      {"c0", "raid1", "disk=0:1 ignoreecc", 29},
      {"c0", "raid0", "disk=0:1 noqpolicy", 29},
      {"c0", "jbod", "disk=0 noqpolicy", 29},
      {"c0", "spare", "disk=0 autoverify", 29},
      {"c0", "spare", "disk=0 noqpolicy", 57},
      {"c2", "raid6", "disk=5:6:7", 29},
      {"c3", "raid6", "disk=8-11", 10},
      {"c3", "raid6", "disk=8-12", 0},
      {"c3", "raid6", "disk=8-12 stripe=16", 27},
      {"c3", "raid10", "disk=8-12", 10},
      {"c3", "raid10", "disk=8-13", 0},
      {"c3", "raid50", "disk=8-13", 0},
      {"c3", "raid50", "disk=8-15", 0},
      {"c3", "raid50", "disk=8-19 group=6", 0},
      {"c3", "raid50", "disk=8-19", 0},
      {"c3", "raid50", "disk=8-19 group=5", 10},
      {"c3", "raid1", "disk=8:9 name=twenty-one-characters", 101},
      {"c3", "raid1", "disk=8:9 name=twenty-characters-ok", 0},
  };
  // Validation only: each case parses and checks without creating, so one fixture serves all
  // cases.
  for (const auto& c : cases) EXPECT_EQ(validate(c.controller, c.type, c.words), c.code) << c.type << " " << c.words;
  EXPECT_EQ(io_.out(), "");
}

class OlderCreation : public Creation {
protected:
  OlderCreation() : Creation({"older"}) {}
};

TEST_F(OlderCreation, OldWordsCreateTheUnitAndOnlyTheWriteCacheStepRuns) {
  // In the old syntax, p gives the ports and k the stripe. Of the settings, only the write-cache
  // step runs and prints.
  ASSERT_EQ(create("c0", "raid5", "p0:1:2 k64 nocache", "old"), 0);
  EXPECT_EQ(io_.out(),
            "Creating new unit on controller /c0 ...  Done. The new unit is /c0/u0.\n"
            "Setting write cache=OFF for the new unit ... Done.\n");
  // k64 is not a raid1 old word, so it is refused with 16 at parse time.
  EXPECT_EQ(create("c0", "raid1", "p0:1 k64", "old"), 16);
  // The drives are now the unit's: the controller refuses them.
  std::string text;
  // Drive 0 now belongs to u0, so the controller itself refuses the creation: the code is -1 and
  // "Failed." is printed.
  EXPECT_EQ(create("c0", "raid1", "p0:3", "old", &text), -1);
  EXPECT_EQ(io_.out(), "Creating new unit on controller /c0 ...  Failed.\n");
}

class VantorCreation : public Creation {
protected:
  VantorCreation() : Creation({"vantor"}) {}
};

TEST_F(VantorCreation, AnEmptyPortIsRefusedAloneAsAPortWithoutADrive) {
  std::string text;
  // Ports 8 and 9 are usable, so only the empty port 28 is listed in the message.
  EXPECT_EQ(create("c3", "raid5", "disk=8:9:28", "new", &text), -1);
  EXPECT_EQ(text, "\nError: The following drive(s) cannot be used [28].");
  EXPECT_EQ(io_.out(), "");
}

TEST_F(VantorCreation, Raid50TakesItsGroupAndAFirstVolumeAndASettingFailureLeavesTheUnit) {
  std::unique_ptr<LogicalDisk> unit;
  // Ports 8-15 are eight drives. With no group word, they come out as four drives per subunit.
  ASSERT_EQ(create("c3", "raid50", "disk=8-15 v0=10", "new", nullptr, &unit), 0);
  EXPECT_EQ(unit->getDrivesPerSubunit(true), 4);
  ObjectIdList128 volumes;
  // The list is filled with 0xFF bytes and its count set to 0, so the count check can only pass if
  // the getter wrote the count.
  std::memset(&volumes, 0xFF, sizeof volumes);
  volumes.count = 0;
  ASSERT_EQ(kv_get_unit_lun_list(unit->getObjectId(), &volumes), 0);
  ASSERT_GE(volumes.count, 1u);
  uint64_t blocks = 0;
  ASSERT_EQ(kv_get_lun_capacity(volumes.ids[0], &blocks), 0);
  // 10 GB in blocks of 512 bytes.
  EXPECT_EQ(blocks, uint64_t{10} * 2097152);
  // Drains the first unit's progress lines, so the next check sees only the raid1 creation.
  io_.out();

  // The Pellow word is applied once the unit exists; a bad one fails the
  // step and leaves the unit.
  EXPECT_EQ(create("c3", "raid1", "disk=16:17 pellow=fast"), 108);
  EXPECT_EQ(io_.out(),
            "Creating new unit on controller /c3 ...  Done. The new unit is /c3/u3.\n"
            "Setting Pellow Policy to fast for the new unit ...Failed.\n");
  // After rediscovery, u3 is still there as RAID-1, showing the failed step did not undo the
  // creation.
  rediscover();
  EXPECT_EQ(controller("c3")->findUnit("u3")->getTypeName(), "RAID-1");
}

}  // namespace
}  // namespace unittest

namespace unittest {
namespace {

// A battery backup unit that is present and online but not ready.
class ChargingBattery : public Creation {
protected:
  ChargingBattery()
      : Creation({"nessa"}, [](kvsim::Json& s) {
          // Every kept controller gets these raw battery fields, which the fixture's comment calls
          // present, online and not ready.
          for (auto& c : s["controllers"]) c["battery"] = {{"statusWord", 0xC0000000u}, {"enabled", 1}, {"status", 4}};
        }) {}
};

TEST_F(ChargingBattery, AWriteCacheChangeWaitsForTheBatteryAndTheUnitStaysCreated) {
  std::unique_ptr<LogicalDisk> unit;
  // The creation still returns 0 even though the write-cache step fails and prints the BBU advice.
  ASSERT_EQ(create("c2", "raid0", "disk=6:7 nocache", "new", nullptr, &unit), 0);
  EXPECT_EQ(io_.out(),
            "Creating new unit on controller /c2 ...  Done. The new unit is /c2/u2.\n"
            "Setting write cache=OFF for the new unit ...Failed.\n"
            "  BBU is not ready. Use /c2/u2 set cache=OFF command \n"
            "  to change the write cache policy when the BBU is ready.\n");
  uint8_t on = 0;
  ASSERT_EQ(kv_get_unit_write_cache(unit->getObjectId(), &on), 0);
  // The write cache reads back as 1 because the nocache step failed.
  EXPECT_EQ(on, 1);
}

}  // namespace
}  // namespace unittest
