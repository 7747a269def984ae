// The simulated firmware's side of a firmware update: the driver's
// compatibility data (control code 0x101), the download session of image
// chunks (opcode 0x56) with its checks and checksum, the new version pending
// until a simulated reboot, and the images `kvsim make-image` writes.
//
// Image format as the simulated firmware reads it (little-endian): length of
// the whole file at 4, checksum at 8 (the 32-bit sum of every byte of the
// file except bytes 8-11), architecture id at 12, version keys 2 and 3 at 20
// and 22, SRL A (also version key 1) at 24, SRL B at 26, magic 0xBADDECAF at
// 28, version text (16 bytes) at 48, payload after byte 64.
//
// Controller state (JSON, inside the controller's object):
//   "architecture": N
//   "firmware": {
//     "running": TEXT,            the version the controller runs
//     "pending": TEXT,            flashed, active after the next reboot
//     "activateAtOnce": false,    true: a flashed image runs at once
//     "flashCount": N,            completed downloads
//     "download": {...},          a download in progress (kept by the model)
//     "faults": {
//       "nextBufferOnChunk": K,   chunk K (0-based) of a download is answered 561;
//                                 on the last chunk the image stays incomplete
//       "checksumErrors": N       the next N completed downloads are answered 564
//     }
//   }
// Every chunk before the last is answered 561 ("Next image buffer
// expected"), as the firmware asks for the rest of the image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "sim_controller.h"

namespace kvsim {

// Controller errors of the download.
constexpr std::uint16_t kFwSglSizeMismatch = 0x0103;
constexpr std::uint16_t kFwNextImageBuffer = 0x0231;           // 561
constexpr std::uint16_t kFwArchitectureIncompatible = 0x0232;  // 562
constexpr std::uint16_t kFwNoSignature = 0x0233;               // 563
constexpr std::uint16_t kFwChecksumError = 0x0234;             // 564
constexpr std::uint16_t kFwBufferOverflow = 0x0235;            // 565

constexpr std::uint32_t kFwMagic = 0xBADDECAFu;
constexpr std::size_t kFwChunkMax = 8192;

// The 32-bit sum of every byte except bytes 8-11.
std::uint32_t firmwareChecksum(std::span<const std::uint8_t> image);

// Applies one firmware chunk (opcode 0x56) to the controller's state; the
// controller error to answer with, or nothing. sglWords is the simulated
// machine's scatter-gather entry size.
std::optional<ControllerError> applyFirmwareChunk(Json& controller, std::span<const std::uint8_t> packet,
                                                  std::span<const std::uint8_t> data, unsigned sglWords, int pid);

// Drops a download in progress.
void abandonFirmwareDownload(Json& controller);

// A simulated reboot: a pending version becomes the running one, a download
// in progress is dropped. True when the running version changed.
bool rebootFirmware(Json& controller);
// A reset of the controller (kvsim reboot): the firmware restarts with the
// pending image, if any, and posts "controller reset" at nowMs.
void resetController(Json& controller, std::int64_t nowMs);

// The options of `kvsim make-image`. Unset values get the defaults: a valid
// 20000-byte image for architecture 5 (the lab's family-4 controller), SRL A 25 and B 24, keys (25, 1, 0).
struct ImageOptions {
  std::optional<std::uint32_t> architecture;
  std::optional<std::uint16_t> srlA, srlB;
  std::optional<std::uint16_t> keys[3];
  std::optional<std::string> version;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> length;
  std::optional<std::uint32_t> magic;
};

// The image's bytes; the checksum is always correct for the bytes written
// (when the file holds bytes 8-11). Throws std::invalid_argument for options
// that contradict each other.
std::vector<std::uint8_t> makeFirmwareImage(const ImageOptions& options);

// Parses the make-image arguments (without the sub-command); the output path
// goes to outPath. Throws std::invalid_argument with a usage text.
ImageOptions parseImageArguments(const std::vector<std::string>& args, std::string& outPath);

// `kvsim make-image ARGS`: writes the file; the exit status.
int makeImageCommand(const std::vector<std::string>& args);

// `kvsim reboot --scenario FILE [--controller NAME]`: reboots every
// controller of the scenario, or the one named, so that a flashed image
// runs; prints one line per controller with the version it now runs.
int rebootCommand(const std::vector<std::string>& args);

}  // namespace kvsim
