// Request buffers laid out by hand for the simulator's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvsim::test {

// Little-endian: 0x1234 stores 0x34 at at and 0x12 at at+1. The caller must keep at+1 inside the
// buffer.
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Byte i takes bits 8i to 8i+7, so 0x11223344 is laid out as 44 33 22 11.
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// The top byte is widened to 32 bits before its shift; shifting a promoted int by 24 would
// overflow for bytes of 0x80 and above.
inline std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A newer-family request: 24-byte header, packet at 512 with byte 124 = 0x80, data at 1536.
inline std::vector<std::uint8_t> newerRequest(std::uint32_t code, std::uint32_t dataLength) {
  // The data area starts at 1536 and holds exactly dataLength bytes, so a dataLength of 12 gives a
  // 1548-byte buffer.
  std::vector<std::uint8_t> b(1536 + dataLength, 0);
  put32(b, 0, code);
  put32(b, 20, dataLength);
  b[512 + 124] = 0x80;
  return b;
}

// A newer-family parameter read (0x52) or write (0x53): block at 1536.
inline std::vector<std::uint8_t> newerParam(std::uint8_t opcode, std::uint16_t table, std::uint16_t param,
                                            std::uint16_t size, std::uint32_t dataLength = 0xFFFFFFFF) {
  // The all-ones default means the data holds the 8-byte block header plus the value, so size 4
  // gives 12.
  if (dataLength == 0xFFFFFFFF) dataLength = size + 8u;
  auto b = newerRequest(0x108, dataLength);
  b[512 + 128] = opcode;
  b[512 + 129] = 4;
  put16(b, 512 + 134, 1);
  // A dataLength below 8 leaves no room for the block header, so only the packet is filled in,
  // which lets tests build short requests.
  if (dataLength >= 8) {
    put16(b, 1536, static_cast<std::uint16_t>(table | 0x8000));
    put16(b, 1538, param);
    put16(b, 1540, size);
  }
  return b;
}

inline std::vector<std::uint8_t> lockRequest(std::uint32_t code, std::uint32_t timeout) {
  // The timeout is the first of the 12 data bytes at 1536.
  auto b = newerRequest(code, 12);
  put32(b, 1536, timeout);
  return b;
}

// An older-series parameter request: length word at 0, packet at 512, block at 1024.
inline std::vector<std::uint8_t> olderParam(std::uint8_t opcode, std::uint16_t table, std::uint8_t param,
                                            std::uint8_t size) {
  // The block at 1024 is a 4-byte header (table, param, size) followed by size value bytes, and
  // the length word at 0 counts both. Size 4 gives a 1032-byte buffer with the word set to 8.
  std::vector<std::uint8_t> b(1024 + size + 4u, 0);
  put32(b, 0, size + 4u);
  b[512] = opcode;
  b[513] = 4;
  put16(b, 512 + 6, 1);
  put16(b, 1024, table);
  b[1026] = param;
  b[1027] = size;
  return b;
}

// The newer reply's status, code and texts.
struct NewerReply {
  std::uint32_t driverStatus;
  std::uint8_t status;
  std::uint16_t code;
  std::string first, second;
};
inline NewerReply newerReply(const std::vector<std::uint8_t>& b) {
  // The driver status is at 4; the reply status and code sit in the packet at 132 and 22.
  NewerReply r{get32(b, 4), b[512 + 132], get16(b, 512 + 22), {}, {}};
  const char* texts = reinterpret_cast<const char*>(b.data() + 512 + 26);
  // Two NUL-terminated texts share 98 bytes from packet offset 26; the second starts past the
  // first one's terminator.
  r.first = std::string(texts, strnlen(texts, 98));
  const char* second = texts + r.first.size() + 1;
  r.second = std::string(second, strnlen(second, 98 - r.first.size() - 1));
  return r;
}

}  // namespace kvsim::test
