// A monitor that keeps more long commands than the caller's buffer of 1000
// entries: the read stops at the buffer's end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kvapi/kvapi.h"
#include "lab_fixture.h"

namespace {

class LongCommands : public kvtest::Lab {};

TEST_F(LongCommands, AtMost1000EntriesReachTheCallersBuffer) {
  const std::string node = kernel.nodeOf(1);
  std::vector<uint8_t> info(28, 0);
  info[14] = 0xE9;  // 1001 long-command entries
  info[15] = 0x03;
  tables.set(node, 9, 5, info);
  tables.set(node, 0x105, 5, std::vector<uint8_t>(1001 * 40, 0xAB));
  std::vector<PortLongCommand> buffer(1001);
  std::memset(buffer.data(), 0x11, buffer.size() * sizeof(PortLongCommand));
  ObjectId port;
  kv_make_port_id(1, 5, &port);
  ASSERT_EQ(kv_get_port_long_commands(port, buffer.data(), 0), 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
  for (std::size_t i = 0; i < 1000 * 40; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
  for (std::size_t i = 1000 * 40; i < 1001 * 40; ++i) ASSERT_EQ(bytes[i], 0x11) << i;
}

}  // namespace
