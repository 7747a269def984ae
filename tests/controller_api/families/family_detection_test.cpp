// Family detection at start-up: the older driver's controllers without a
// request, the newer drivers' controllers by their architecture id.
#include <gtest/gtest.h>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "recording_kernel.h"

namespace {

ObjectId controller(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}

TEST(FamilyDetection, FollowsTheDriverLetterAndTheArchitectureId) {
  struct Case {
    char letter;
    int slot;
    int architecture;  // -1: the read fails
    ControllerFamily family;
  } cases[] = {
      {'e', 0, 0, 3},  {'a', 1, 4, 4},  {'a', 2, 5, 4},   {'n', 3, 6, 6},   {'n', 4, 7, 6},
      {'a', 5, 8, 8},  {'n', 6, 9, 9},  {'a', 7, 10, -1}, {'n', 8, 0, -1},  {'a', 9, -1, -1},
  };
  std::vector<kvtest::RecordingKernel::Controller> controllers;
  for (const Case& c : cases) controllers.push_back({c.letter, c.slot});
  kvtest::RecordingKernel kernel(controllers);
  kvtest::ParamTables tables;
  for (const Case& c : cases)
    if (c.architecture >= 0) tables.set(kernel.nodeOf(c.slot), 0x402, 14, kvtest::le(c.architecture, 4));
  kernel.responder = [&](const kvtest::Request& r, uint8_t* data) { return tables.answer(r, data); };

  kv::ApiError::clear();
  kv::LinuxOsLayer layer(kernel);

  for (const Case& c : cases) EXPECT_EQ(c.family, layer.getFamily(controller(c.slot))) << "slot " << c.slot;
  // The older driver's controller is never asked; every newer one once.
  std::size_t newer = 0;
  for (const kvtest::Request& r : kernel.log) {
    EXPECT_NE(kernel.nodeOf(0), r.node);
    ++newer;
  }
  EXPECT_EQ(9u, newer);
  // The failed read's error stays in the record.
  ::ApiError e;
  kv_get_last_error(&e);
  EXPECT_EQ(0x010C, e.controllerCode);

  // Asked again, the cache answers: no further request.
  kernel.log.clear();
  EXPECT_EQ(6, layer.getFamily(controller(3)));
  EXPECT_TRUE(kernel.log.empty());
}

TEST(FamilyDetection, KindByteDoesNotMatterAndEmptyOrOutOfRangeSlotsHaveNoFamily) {
  kvtest::RecordingKernel kernel({{'e', 2}});
  kv::LinuxOsLayer layer(kernel);
  ObjectId drive;
  kv_make_drive_id(2, 7, &drive);
  EXPECT_EQ(3, layer.getFamily(drive));
  EXPECT_EQ(-1, layer.getFamily(controller(5)));
  ObjectId wild = controller(0);
  for (uint8_t byte : {uint8_t{16}, uint8_t{200}, uint8_t{255}}) {
    wild.bytes[1] = byte;
    EXPECT_EQ(-1, layer.getFamily(wild)) << int(byte);
  }
}

TEST(FamilyDetection, WithoutControllersEveryRequestReportsNoController) {
  kvtest::RecordingKernel kernel({});
  kv::LinuxOsLayer layer(kernel);
  kv::ApiError::clear();
  EXPECT_EQ(-1, layer.getFamily(controller(0)));
  ::ApiError e;
  kv_get_last_error(&e);
  EXPECT_EQ(1u, e.flags);
  EXPECT_EQ(1, e.apiCode);
}

}  // namespace
