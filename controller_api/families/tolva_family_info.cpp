// Older-series controller information, task rates, the driver version, the
// error log, the ATA pass-through with its SMART and IDENTIFY readers, and
// the firmware download.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/api_error.h"
#include "families/firmware_image.h"
#include "families/tolva_family.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

// Parameter tables for getParam and setParam; each getter below pairs one table with a parameter
// number and the byte size that parameter holds.
constexpr uint16_t kTableControllerInfo = 0x402;
constexpr uint16_t kTableControllerSettings = 0x403;
constexpr uint16_t kTableDriveSummary = 2;
constexpr uint16_t kTableUnitSummary = 3;
constexpr uint16_t kTableTaskRates = 0x405;

// API error codes passed to ApiError::failApi, whose return value each method hands back as its
// own result.
constexpr int32_t kApiDriverNotLoaded = 12;
constexpr int32_t kApiInvalidTaskRate = 45;
constexpr int32_t kApiInvalidArgument = 122;
// The firmware asks for the next part of an image; the download goes on.
constexpr int32_t kControllerNextImageBuffer = 561;
// Size of the caller's version buffer; the %127s width in the scans leaves one byte of the
// 128-byte word for the terminator.
constexpr std::size_t kDriverVersionSize = 128;

// The rate pairs (parameter 3, parameter 4) of rates 1 to 5.
constexpr std::array<std::array<uint8_t, 2>, 5> kRatePairs{{{3, 15}, {8, 17}, {16, 25}, {25, 35}, {40, 40}}};

// Sets the kind byte on a copy so the same controller byte addresses the controller itself; the
// caller's id is not changed.
ObjectId asController(ObjectId id) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

}  // namespace

// ---- helpers ----

int TolvaFamily::readText(ObjectId id, char* out, uint32_t clear, uint16_t table, uint8_t parameter, uint8_t size) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // One byte more than the largest text so it is always terminated.
  std::array<char, 65> local{};
  // clear is the size of the caller's buffer and is zeroed first, so a failed read leaves an empty
  // text.
  std::memset(out, 0, clear);
  // Every caller passes a size of at most 40, so the 65-byte local buffer keeps a zero after
  // whatever the parameter holds.
  if (getParam(&id, table, parameter, size, local.data(), 0) != 0) return -1;
  trim_blanks(local.data());
  // Copies at most size bytes and at most clear - 1, so out stays terminated; e.g. the model
  // (clear 64, size 16) gets up to 16 characters after blanks are trimmed.
  std::memcpy(out, local.data(), std::min<std::size_t>(strnlen(local.data(), size), clear - 1));
  return 0;
}

// Reads a count of 1 to 4 bytes into a zeroed 32-bit word and returns it as signed; this helper
// applies asController itself, unlike readText, whose callers do it.
int TolvaFamily::readCount(ObjectId id, int32_t* out, uint16_t table, uint8_t parameter, uint8_t size) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t value = 0;
  const ObjectId controller = asController(id);
  if (getParam(&controller, table, parameter, size, &value, 0) != 0) return -1;
  *out = static_cast<int32_t>(value);
  return 0;
}

// ---- controller information ----

int TolvaFamily::getControllerModel(ObjectId id, char* out) {
  // The text getters differ only in parameter number, bytes read and output size: model 64 bytes
  // from 16, serial 32 from 20, the others 32 from 8 or 16.
  return readText(asController(id), out, 64, kTableControllerInfo, 8, 16);
}
int TolvaFamily::getControllerSerial(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 9, 20);
}
int TolvaFamily::getControllerPcbVersion(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 5, 8);
}
int TolvaFamily::getControllerAchipVersion(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 6, 8);
}
int TolvaFamily::getControllerPchipVersion(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 7, 8);
}
int TolvaFamily::getControllerFirmwareVersion(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 3, 16);
}
int TolvaFamily::getControllerBiosVersion(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 4, 16);
}
int TolvaFamily::getControllerMonitorVersion(ObjectId id, char* out) {
  return readText(asController(id), out, 32, kTableControllerInfo, 2, 16);
}

int TolvaFamily::setControllerSerial(ObjectId id, const char* serial) {
  if (serial == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // Twenty bytes are sent; a shorter text is padded with zeros, never read past.
  std::array<char, 20> value{};
  std::memcpy(value.data(), serial, strnlen(serial, value.size()));
  const ObjectId controller = asController(id);
  // Written as parameter 9 of the information table, the same slot getControllerSerial reads back.
  return setParam(&controller, kTableControllerInfo, 9, 20, value.data(), 0);
}

int TolvaFamily::getControllerMemorySize(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  const ObjectId controller = asController(id);
  // Four bytes go straight into the caller's integer, without the trimming and bounded copy that
  // readText does.
  return getParam(&controller, kTableControllerInfo, 10, 4, out, 0);
}

// The port count is one byte of the settings table; the drive and unit counts are two bytes of
// their summary tables.
int TolvaFamily::getPortCount(ObjectId id, int32_t* out) {
  return readCount(id, out, kTableControllerSettings, 3, 1);
}
int TolvaFamily::getDriveCount(ObjectId id, int32_t* out) { return readCount(id, out, kTableDriveSummary, 2, 2); }
int TolvaFamily::getUnitCount(ObjectId id, int32_t* out) { return readCount(id, out, kTableUnitSummary, 2, 2); }

// ---- task rate ----

int TolvaFamily::getTaskRate(ObjectId id, int32_t* rate) {
  if (rate == nullptr) return ApiError::failApi(kApiInvalidArgument);
  const ObjectId controller = asController(id);
  uint8_t first = 0, second = 0;
  // Both rate parameters are read, and either failing read fails the call, but only parameter 4
  // picks the rate.
  if (getParam(&controller, kTableTaskRates, 3, 1, &first, 0) != 0) return -1;
  if (getParam(&controller, kTableTaskRates, 4, 1, &second, 0) != 0) return -1;
  *rate = -1;
  // The rate is the 1-based index of the pair whose second value matches; e.g. 25 gives rate 3,
  // and a value in no pair leaves -1 with a success return.
  for (std::size_t i = 0; i < kRatePairs.size(); ++i)
    if (kRatePairs[i][1] == second) *rate = static_cast<int32_t>(i + 1);
  return 0;
}

int TolvaFamily::setTaskRate(ObjectId id, const int32_t* rate) {
  if (rate == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // Rates outside 1-5 are refused before anything is written.
  if (*rate < 1 || *rate > 5) return ApiError::failApi(kApiInvalidTaskRate);
  const auto& pair = kRatePairs[static_cast<std::size_t>(*rate - 1)];
  const ObjectId controller = asController(id);
  // Parameter 3 is written before 4; if the first write fails, the second is not tried.
  if (setParam(&controller, kTableTaskRates, 3, 1, &pair[0], 0) != 0) return -1;
  return setParam(&controller, kTableTaskRates, 4, 1, &pair[1], 0);
}

// ---- driver version ----

int TolvaFamily::getDriverVersion(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // Byte 1 of the id is used as the host number in both file paths.
  const int host = id.bytes[1];
  char path[64];
  std::string text;
  char word[kDriverVersionSize] = {};
  int converted = 0;
  // The per-host entry under /proc/scsi is read first; the sysfs stats file is tried only when
  // this read fails.
  std::snprintf(path, sizeof path, "%s/%i", "/proc/scsi/vx-xxxx", host);
  if (os().kernel().readFile(path, text) == 0) {
    // The first line (at most 256 bytes read) is the controller's; the
    // version follows.
    std::size_t skip = std::min<std::size_t>(text.size(), 255);
    const std::size_t end = text.find('\n');
    // E.g. the text "X\n Driver version: 1.2" has its newline at 1, so scanning starts at 2 and
    // reads 1.2; with no newline in the first 255 bytes, scanning starts at byte 255.
    if (end != std::string::npos && end < skip) skip = end + 1;
    converted = std::sscanf(text.c_str() + skip, " Driver version: %127s", word);
  } else {
    std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%d/stats", host);
    // When neither file can be read, the driver counts as not loaded.
    if (os().kernel().readFile(path, text) != 0) return ApiError::failApi(kApiDriverNotLoaded);
    converted = std::sscanf(text.c_str(), "vx-xxxx Driver version: %127s", word);
  }
  // A file that lacks the expected words is reported the same way, as a driver that is not loaded.
  if (converted != 1) return ApiError::failApi(kApiDriverNotLoaded);
  // The word is bounded by the 128-byte buffer the entry point documents.
  std::memset(out, 0, kDriverVersionSize);
  // At most 127 bytes are copied, so the last of the 128 zeroed bytes stays a terminator.
  std::memcpy(out, word, strnlen(word, kDriverVersionSize - 1));
  return 0;
}

// ---- error log, commit, firmware ----

int TolvaFamily::getErrorLog(ObjectId id, uint8_t* out) { return sendErrorLogRead(asController(id), out); }

// A no-op that always succeeds.
int TolvaFamily::commitTransactions(ObjectId) { return 0; }

// Accepts any image without looking at it and always succeeds.
int TolvaFamily::checkFirmwareImage(ObjectId, const uint8_t*, uint32_t) { return 0; }

int TolvaFamily::downloadFirmware(ObjectId id, const uint8_t* image, uint32_t length) {
  // An image has at least one byte; nothing is sent for an empty one.
  if (image == nullptr || length == 0) return ApiError::failApi(kApiBadImageSize);
  // The image is copied into a string before sending; if the allocation fails, the call returns
  // failApi(7) instead of letting the exception escape.
  std::string copy;
  try {
    copy.assign(reinterpret_cast<const char*>(image), length);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(7);
  }
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaDownload;
  packet.sizeWords() = 4;
  packet.setWord16(6, 8);
  // The whole image goes out in one send, and a success returns 0 at once.
  if (send(id, packet, copy.data(), length) == 0) return 0;
  const ::ApiError& record = ApiError::record();
  // A failure whose recorded error carries the controller or series flag together with the
  // next-image-buffer code counts as success; any other failure returns -1.
  if ((record.flags & (KV_ERR_CONTROLLER | KV_ERR_TOLVA)) != 0 && record.controllerCode == kControllerNextImageBuffer)
    return 0;
  return -1;
}

// ---- ATA pass-through ----

int TolvaFamily::ataPassThrough(ObjectId id, uint8_t flags, uint16_t protocol, uint16_t* features,
                                uint16_t* sectorCount, uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh,
                                uint8_t* device, uint8_t* command, void* data) {
  if (!features || !sectorCount || !lbaLow || !lbaMid || !lbaHigh || !device || !command)
    return ApiError::failApi(kApiInvalidArgument);
  TolvaCommandPacket packet;
  // With no data buffer, the packet uses the no-data opcode, five words and 8 in word 6; otherwise
  // it uses the data opcode, seven words and the caller's protocol in word 6.
  if (data == nullptr) {
    packet.opcode() = kTolvaAtaNoData;
    packet.sizeWords() = 5;
    packet.setWord16(6, 8);
  } else {
    packet.opcode() = kTolvaAtaData;
    packet.sizeWords() = 7;
    packet.setWord16(6, protocol);
  }
  packet.raw[2] = 0xFF;
  // Byte 3 carries the id's byte 2, which is the port in drive ids; byte 5 keeps only the low two
  // bits of flags.
  packet.raw[3] = id.bytes[2];
  packet.raw[5] = flags & 3;
  // The task-file registers are 16-bit words at offsets 8 to 16, and device and command are bytes
  // 18 and 19; the same offsets are read back after the command.
  packet.setWord16(8, *features);
  packet.setWord16(10, *sectorCount);
  packet.setWord16(12, *lbaLow);
  packet.setWord16(14, *lbaMid);
  packet.setWord16(16, *lbaHigh);
  packet.raw[18] = *device;
  packet.raw[19] = *command;
  // The transfer length is sectorCount times 512 bytes, with 0 standing for 256 sectors: 1 gives
  // 512 and 0 gives 0x20000 (131072); this length is passed even for a no-data command.
  const uint32_t length = *sectorCount == 0 ? 0x20000u : uint32_t{*sectorCount} * 512u;

  ControllerNode node(os());
  // If the node cannot be opened, the call fails before anything is sent, and the registers keep
  // the values the caller set.
  if (node.open(id) != 0) return -1;
  const int rc = os().sendTolvaCommand(node.fd(), packet.raw, data, length, kTolvaClassCommand);
  // The registers come back whatever the outcome.
  *features = packet.word16(8);
  *sectorCount = packet.word16(10);
  *lbaLow = packet.word16(12);
  *lbaMid = packet.word16(14);
  *lbaHigh = packet.word16(16);
  *device = packet.raw[18];
  *command = packet.raw[19];
  // The node is closed after the registers are copied back, whether the command succeeded or
  // failed.
  node.close();
  return rc == 0 ? 0 : -1;
}

int TolvaFamily::getDriveSmartData(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // This is the ATA SMART READ DATA command: command 0xB0 with subcommand 0xD0 in features and the
  // 0x4F/0xC2 signature in LBA mid and high; one 512-byte sector lands in out.
  uint16_t features = 0xD0, count = 1, low = 0, mid = 0x4F, high = 0xC2;
  uint8_t device = 0, command = 0xB0;
  return ataPassThrough(id, 1, 13, &features, &count, &low, &mid, &high, &device, &command, out);
}

int TolvaFamily::getDriveIdentifyData(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint16_t features = 0, count = 1, low = 0, mid = 0, high = 0;
  // This is the ATA IDENTIFY DEVICE command (0xEC) for one 512-byte sector, with every other
  // register zero.
  uint8_t device = 0, command = 0xEC;
  return ataPassThrough(id, 1, 13, &features, &count, &low, &mid, &high, &device, &command, out);
}

}  // namespace kv
