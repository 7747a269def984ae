// Types and statuses derived from unit trees as the controller reports them:
// nested units named by their first child, the precedence of subunit
// statuses, and a unit under migration.
#include "units_lab.h"

namespace unittest {
namespace {

using kvsim::Json;

Json nested(int number, int type, Json subunits) {
  return Json{{"number", number}, {"type", type}, {"stripe", 7}, {"subunits", std::move(subunits)}};
}
Json sub(int type, std::vector<int> ports, int status = 255) {
  return Json{{"type", type}, {"drives", ports}, {"status", status}};
}

class UnitTrees : public UnitLab {
protected:
  UnitTrees()
      : UnitLab([](Json& s) {
          Json& yelva = labController(s, "yelva");
          withoutBay(yelva);
          for (int p = 4; p < 24; ++p) yelva["drives"].push_back(Json{{"port", p}});
          Json& units = yelva["units"];
          units = Json::array();
          units.push_back(nested(0, 0, Json::array({sub(1, {0, 1}), sub(1, {2, 3})})));
          units.push_back(Json{{"number", 1}, {"type", 0}, {"stripe", 7}, {"drives", {4, 5}}});
          units.push_back(nested(2, 0, Json::array({sub(2, {6, 7}), sub(2, {8, 9}, 239), sub(2, {10, 11})})));
          units.push_back(nested(3, 0, Json::array({sub(5, {12, 13, 14}, 223), sub(5, {15, 16, 17}, 247)})));
          units.push_back(nested(4, 32, Json::array({sub(5, {18, 19, 20}), sub(5, {18, 19, 20, 21})})));
        }) {}
};

TEST_F(UnitTrees, TypesAndStatusesOfNestedUnits) {
  struct Case {
    uint8_t unit;
    int32_t type;
    uint8_t status;
  } cases[] = {
      {0, 6, 255},  // mirrors reported as type 1 still make a RAID-10 unit
      {1, 0, 255},  // a RAID-0 unit whose first child is a drive
      {2, 6, 239},  // 255, 239, 255
      {3, 8, 223},  // rebuilding outranks initializing
  };
  for (const Case& c : cases) {
    int32_t type = -1;
    uint8_t status = 0;
    ASSERT_EQ(0, kv_get_unit_type(unitId(kYelva, c.unit), &type)) << int(c.unit);
    EXPECT_EQ(c.type, type) << int(c.unit);
    ASSERT_EQ(0, kv_get_unit_status(unitId(kYelva, c.unit), &status)) << int(c.unit);
    EXPECT_EQ(c.status, status) << int(c.unit);
  }
}

TEST_F(UnitTrees, AUnitUnderMigrationListsTheDrivesOfItsLargerPart) {
  int32_t type = -1;
  ASSERT_EQ(0, kv_get_unit_type(unitId(kYelva, 4), &type));
  EXPECT_EQ(32, type);
  ObjectIdList128 list;
  ASSERT_EQ(0, kv_get_unit_drive_list(unitId(kYelva, 4), &list));
  EXPECT_EQ((std::vector<uint8_t>{18, 19, 20, 21}), ports(list));
}

}  // namespace
}  // namespace unittest
