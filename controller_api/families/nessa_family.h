// The newer family's command core: the command packet, parameter read and
// write, and the driver lock; the family classes carry the operations.
#pragma once

#include <cstdint>
#include <cstring>

#include "kvapi/kvapi.h"

namespace kv {

class LinuxOsLayer;

// The 1024-byte firmware command packet; bytes 0-127 are the reply area.
struct NessaCommandPacket {
  uint8_t raw[1024];

  NessaCommandPacket() { std::memset(raw, 0, sizeof raw); }
  uint8_t& opcode() { return raw[128]; }
  uint8_t& sizeWords() { return raw[129]; }
  uint8_t& unit() { return raw[131]; }
  uint8_t status() const { return raw[132]; }
  void setCount(uint16_t count) {
    raw[134] = static_cast<uint8_t>(count & 0xFF);
    raw[135] = static_cast<uint8_t>(count >> 8);
  }
  uint16_t errorCode() const { return static_cast<uint16_t>(raw[22] | (raw[23] << 8)); }
};
static_assert(sizeof(NessaCommandPacket) == 1024, "NessaCommandPacket is 1024 bytes");

// Header of the parameter block; the value follows at offset 8.
struct NessaParamHeader {
  uint16_t table;  // with bit 15 set
  uint16_t parameter;
  uint16_t size;
  uint16_t reserved;
};
static_assert(sizeof(NessaParamHeader) == 8, "parameter block header is 8 bytes");

enum NessaOpcode : uint8_t {
  kOpParamRead = 0x52,
  kOpParamWrite = 0x53,
  kOpFirmwareChunk = 0x56,
};

// The lock time-out of read-modify-write sequences.
constexpr uint32_t kLockTimeout = 5000;

class NessaFamily {
public:
  // Works over the given driver layer, or over the process-wide one when null.
  explicit NessaFamily(LinuxOsLayer* layer = nullptr) : layer_(layer) {}

  static NessaFamily& instance();

  int getParam(ObjectId id, void* out, uint32_t outSize, uint16_t table, uint16_t parameter, uint16_t size);
  // Writes size bytes of the data; a size larger than the data given is refused.
  int setParam(ObjectId id, const void* data, uint32_t dataLength, uint16_t table, uint16_t parameter,
               uint16_t size);
  int sglEntryWords();
  int lockController(ObjectId id, uint32_t timeout);
  int unlockController(ObjectId id);

  // ---- Firmware image check, compatibility and download (nessa_family_firmware.cpp) ----
  // Prints the diagnostic findings on standard output; 0 whatever they are.
  int checkFirmwareImage(ObjectId id, const uint8_t* image, uint32_t length);
  // Checks the image's length, magic and architecture, then sends it in
  // chunks under the driver lock; one full retry after a checksum error.
  int downloadFirmware(ObjectId id, const uint8_t* image, uint32_t length);
  int getFirmwareCompatibilityFromFile(ObjectId id, const char* path, int32_t unused, FirmwareCompatibility* out);
  int getFirmwareCompatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t unused,
                               FirmwareCompatibility* out);
  int readDriverCompatibility(ObjectId id, uint8_t* out128);
  int checkImageArchitecture(ObjectId id, uint32_t imageArchitecture);
  int downloadFirmwareOnce(ObjectId id, const uint8_t* image, uint32_t length);

  // Architecture id (controller table 0x402, parameter 14) to family code.
  static ControllerFamily familyOfArchitecture(uint32_t architecture);

protected:
  LinuxOsLayer& os();
  // Sends one pass-through command with the data on an open node of the id's controller.
  int passThrough(ObjectId id, NessaCommandPacket& packet, void* data, uint32_t dataLength);

private:
  int paramRequest(ObjectId id, uint8_t opcode, uint16_t table, uint16_t parameter, uint16_t size, uint8_t* block);

  LinuxOsLayer* layer_;
};

class NessaFamilyVantor : public NessaFamily {
public:
  using NessaFamily::NessaFamily;
  static NessaFamilyVantor& instance();
};

class NessaFamilyYelva : public NessaFamilyVantor {
public:
  using NessaFamilyVantor::NessaFamilyVantor;
  static NessaFamilyYelva& instance();
};

class NessaFamilyLatest : public NessaFamily {
public:
  using NessaFamily::NessaFamily;
  static NessaFamilyLatest& instance();
};

}  // namespace kv
