// Firmware images of the newer family: the image header, the driver's
// compatibility data, and the rules that turn both into a compatibility
// report. The controller-side steps (architecture read, driver request,
// download) are NessaFamily operations in nessa_family_firmware.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "kvapi/kvapi.h"

static_assert(sizeof(FirmwareCompatibility) == 227, "FirmwareCompatibility is 227 bytes");
static_assert(offsetof(FirmwareCompatibility, apiVersion) == 1);
static_assert(offsetof(FirmwareCompatibility, driverCompatibility) == 33);
static_assert(offsetof(FirmwareCompatibility, driverVersion) == 34);
static_assert(offsetof(FirmwareCompatibility, firmwareCompatible) == 162);
static_assert(offsetof(FirmwareCompatibility, currentFirmwareVersion) == 163);
static_assert(offsetof(FirmwareCompatibility, imageFirmwareVersion) == 195);
static_assert(offsetof(FirmwareCompatibility, reserved) == 212);

namespace kv {

constexpr uint32_t kFirmwareMagic = 0xBADDECAFu;
constexpr uint32_t kFirmwareChunkSize = 8192;
constexpr std::size_t kImageHeaderSize = 64;
constexpr std::size_t kDriverCompatibilitySize = 128;
// The SRL range this library supports.
constexpr uint16_t kApiSrlLowest = 24;
constexpr uint16_t kApiSrlHighest = 29;
// The version text written into every compatibility report.
inline constexpr char kCompatibilityApiVersion[] = "2.05.00.009";

// Controller errors of the download protocol.
constexpr int32_t kNextImageBufferExpected = 561;
constexpr int32_t kImageChecksumError = 564;

// API codes of the image checks.
constexpr int32_t kApiBadImageSize = 102;
constexpr int32_t kApiBadImageMagic = 103;
constexpr int32_t kApiBadImageArchitecture = 104;

// The first 64 bytes of an image file, little-endian.
struct FirmwareImageHeader {
  uint16_t reserved0;
  uint16_t reserved2;
  uint32_t imageLength;  // the whole file
  uint32_t reserved8;
  uint32_t architecture;  // must equal the controller's architecture id
  uint16_t reserved16;
  uint16_t reserved18;
  uint16_t versionKey2;  // second key of the version compared with the driver
  uint16_t versionKey3;  // third key
  uint16_t srlA;         // also the first version key
  uint16_t srlB;
  uint32_t magic;
  uint8_t reserved32[16];
  char version[16];  // not necessarily NUL-terminated

  // Reads the header from the first 64 bytes of an image; false when the
  // image is shorter than that.
  static bool read(std::span<const uint8_t> image, FirmwareImageHeader& out) {
    if (image.size() < sizeof(FirmwareImageHeader)) return false;
    std::memcpy(&out, image.data(), sizeof out);
    return true;
  }
};
static_assert(sizeof(FirmwareImageHeader) == 64, "FirmwareImageHeader is 64 bytes");
static_assert(offsetof(FirmwareImageHeader, imageLength) == 4);
static_assert(offsetof(FirmwareImageHeader, architecture) == 12);
static_assert(offsetof(FirmwareImageHeader, versionKey2) == 20);
static_assert(offsetof(FirmwareImageHeader, versionKey3) == 22);
static_assert(offsetof(FirmwareImageHeader, srlA) == 24);
static_assert(offsetof(FirmwareImageHeader, srlB) == 26);
static_assert(offsetof(FirmwareImageHeader, magic) == 28);
static_assert(offsetof(FirmwareImageHeader, version) == 48);

// The driver's answer to the compatibility request (control code 0x101).
struct DriverCompatibilityData {
  char versionText[38];  // up to the first NUL
  uint16_t highestSrl;
  uint8_t reserved40[4];
  uint16_t lowestSrl;
  uint8_t reserved46[4];
  uint16_t versionKey1;
  uint16_t versionKey2;
  uint16_t versionKey3;
  uint8_t reserved56[72];
};
static_assert(sizeof(DriverCompatibilityData) == 128, "DriverCompatibilityData is 128 bytes");
static_assert(offsetof(DriverCompatibilityData, highestSrl) == 38);
static_assert(offsetof(DriverCompatibilityData, lowestSrl) == 44);
static_assert(offsetof(DriverCompatibilityData, versionKey1) == 50);
static_assert(offsetof(DriverCompatibilityData, versionKey2) == 52);
static_assert(offsetof(DriverCompatibilityData, versionKey3) == 54);

// 1 when SRL value B or A of the image lies in the library's range.
uint8_t apiCompatibility(const FirmwareImageHeader& header);

// 0, 1 or 2. The first rule (1) holds only when SRL value B equals the
// driver's lowest SRL, since it asks for B <= lowest and lowest <= B; callers
// rely on it as it stands. A newer image version than the driver's gives 2.
uint8_t driverCompatibility(const FirmwareImageHeader& header, const DriverCompatibilityData& driver);

// Fills the whole report (which must be zeroed) from the header, the
// driver's data and the controller's firmware version text (32 bytes).
void fillCompatibility(const FirmwareImageHeader& header, const DriverCompatibilityData& driver,
                       const char* currentFirmware32, FirmwareCompatibility& out);

}  // namespace kv
