// A machine with one controller of every family code, installed as the
// library's driver layer: slot 0 older series (3), 1 family 4, 2 family 6,
// 3 family 8, 4 family 9, 5 an architecture without a family (-1), slot 6
// empty. Every newer controller answers the parameters the tests read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "recording_kernel.h"

namespace kvtest {

struct LabSlot {
  int slot;
  ControllerFamily family;
};
inline constexpr LabSlot kLabSlots[] = {{0, 3}, {1, 4}, {2, 6}, {3, 8}, {4, 9}, {5, -1}, {6, -1}};

inline ObjectId controllerId(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}

inline ::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

class Lab : public ::testing::Test {
protected:
  Lab() : kernel({{'e', 0}, {'a', 1}, {'a', 2}, {'n', 3}, {'n', 4}, {'a', 5}}) {
    const uint32_t arch[] = {0, 4, 6, 8, 9, 10};
    for (int slot = 1; slot <= 5; ++slot) {
      const std::string node = kernel.nodeOf(slot);
      tables.set(node, 0x402, 14, le(arch[slot], 4));
      std::vector<uint8_t> model(16, ' ');
      std::memcpy(model.data() + 2, "KX-4008", 7);
      tables.set(node, 0x402, 8, model);
      tables.set(node, 0x402, 11, le(36, 4));
      tables.set(node, 0x403, 3, {8});
      tables.set(node, 0x403, 7, {2});
      tables.set(node, 0x403, 8, {15});
      tables.set(node, 0x403, 42, {10});
      tables.set(node, 0x403, 22, {0});
      tables.set(node, 0x403, 10, {0});
      tables.set(node, 0x403, 15, le(16, 2));
      // The maxima family 8 answers itself.
      tables.set(node, 0x403, 39, le(32, 2));
      tables.set(node, 0x403, 40, le(32, 2));
      tables.set(node, 0x403, 41, le(16, 2));
      tables.set(node, 0x403, 13, std::vector<uint8_t>(16, 'L'));
      tables.set(node, 0x403, 14, std::vector<uint8_t>(16, 'M'));
      tables.set(node, 0x00A, 5, {1});
      tables.set(node, 0x840C, 5, {120});
      tables.set(node, 0x82, 5, {2});
      for (uint16_t s = 0; s < 7; ++s) {
        tables.set(node, static_cast<uint16_t>(0x8410 + s), 2, le(100 + s, 2));
        tables.set(node, static_cast<uint16_t>(0x8410 + s), 3, le(((200 + s) | (60u << 16)), 4));
        tables.set(node, static_cast<uint16_t>(0x8410 + s), 4, le(((300 + s) | (90u << 16)), 4));
      }
    }
    kernel.responder = [this](const Request& r, uint8_t* data) { return tables.answer(r, data); };
    kv::LinuxOsLayer::reset(kernel);
    kernel.log.clear();
  }
  ~Lab() override {
    // Leave the library over a machine that outlives this fixture.
    static RecordingKernel nothing({});
    kv::LinuxOsLayer::reset(nothing);
  }

  // Requests that reached one slot's controller.
  std::size_t requestsTo(int slot) const {
    std::size_t n = 0;
    for (const Request& r : kernel.log) n += r.node == kernel.nodeOf(slot) ? 1 : 0;
    return n;
  }

  RecordingKernel kernel;
  ParamTables tables;
};

}  // namespace kvtest
