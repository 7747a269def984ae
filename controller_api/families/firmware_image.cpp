/*
 * Turns a firmware image header and the driver's compatibility data into the verdicts and version
 * texts of a FirmwareCompatibility report. apiCompatibility and driverCompatibility each judge one
 * side. fillCompatibility calls both, copies the four texts and always marks the firmware itself
 * compatible.
 */
#include "families/firmware_image.h"

#include <tuple>

namespace kv {

namespace {

bool inRange(uint16_t value, uint16_t lowest, uint16_t highest) { return lowest <= value && value <= highest; }

// Copies a text of at most n bytes (not necessarily terminated) into a field,
// always leaving it terminated.
template <std::size_t N>
void copyText(char (&field)[N], const char* text, std::size_t n) {
  // The length is bounded by both n and N − 1, so the terminator always fits; with N of 8 and n of
  // 20, at most 7 characters are kept.
  const std::size_t len = strnlen(text, n < N - 1 ? n : N - 1);
  std::memcpy(field, text, len);
  field[len] = '\0';
}

}  // namespace

uint8_t apiCompatibility(const FirmwareImageHeader& header) {
  return inRange(header.srlB, kApiSrlLowest, kApiSrlHighest) || inRange(header.srlA, kApiSrlLowest, kApiSrlHighest)
             ? 1
             : 0;
}

uint8_t driverCompatibility(const FirmwareImageHeader& header, const DriverCompatibilityData& driver) {
  uint8_t result = 0;
  if (header.srlB <= driver.lowestSrl && driver.lowestSrl <= header.srlA && driver.lowestSrl <= header.srlB &&
      header.srlB <= driver.highestSrl)
    result = 1;
  const auto image = std::make_tuple(header.srlA, header.versionKey2, header.versionKey3);
  const auto loaded = std::make_tuple(driver.versionKey1, driver.versionKey2, driver.versionKey3);
  // Tuples compare lexicographically: SRL A first, then the two keys. An image at (25, 1, 0)
  // against a driver at (24, 9, 9) gives 2, overriding rule 1.
  if (image > loaded) result = 2;
  return result;
}

void fillCompatibility(const FirmwareImageHeader& header, const DriverCompatibilityData& driver,
                       const char* currentFirmware32, FirmwareCompatibility& out) {
  out.apiCompatible = apiCompatibility(header);
  copyText(out.apiVersion, kCompatibilityApiVersion, sizeof kCompatibilityApiVersion);
  out.driverCompatibility = driverCompatibility(header, driver);
  copyText(out.driverVersion, driver.versionText, sizeof driver.versionText);
  out.firmwareCompatible = 1;
  copyText(out.currentFirmwareVersion, currentFirmware32, 32);
  copyText(out.imageFirmwareVersion, header.version, sizeof header.version);
}

}  // namespace kv
