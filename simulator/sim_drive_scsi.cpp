/*
 * Emulates a drive behind a newer-series family-8 controller that answers SCSI pass-through
 * packets. runDriveScsiRequest first claims a packet by its opcode and command size. It then
 * checks the firmware-level fields (SGL size, direction, fixed bytes) and finds the drive object
 * by port in the controller's "drives" list. The 16-byte CDB at packet offset 140 goes to execute,
 * which returns an Answer. A refusal's sense data is copied to the start of the packet and
 * returned as a CHECK CONDITION error. A success copies at most the allocation length into the
 * caller's data buffer.
 */
#include "sim_drive_scsi.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "param_value.h"
#include "wire.h"

namespace kvsim {
namespace {

// Only counts as a drive SCSI request together with kCommandWords in packet byte 129; the same
// opcode with another size belongs to other handlers.
constexpr std::uint8_t kWithoutData = 0x11;
constexpr std::uint8_t kWithData = 0xF1;
constexpr std::uint8_t kCommandWords = 0x43;
// Offset of the CDB in the packet; a 16-byte view is taken here whatever the command's own length.
constexpr std::size_t kCdbAt = 140;

// Firmware error codes.
constexpr std::uint16_t kSglSizeMismatch = 0x0103;
constexpr std::uint16_t kInvalidPortOperation = 0x010E;
constexpr std::uint16_t kInvalidField = 0x01D0;
// Used for every refusal by the drive, with the error's status set to kCheckCondition and the
// sense bytes placed in the packet.
constexpr std::uint16_t kSenseReturned = 0x02C2;

constexpr std::uint8_t kCheckCondition = 2;

// Sense keys and additional sense codes of the drive's refusals.
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kInvalidOpcode = 0x20;
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;

// Fixed-format length; byte 7 of the sense data then says 10 more bytes follow the first 8.
constexpr std::size_t kSenseSize = 18;

// Any code other than the two tested ones gets the invalid-field text.
ControllerError firmwareError(std::uint16_t code, const std::string& context) {
  const char* text = code == kSglSizeMismatch        ? "SGL size does not match command"
                     : code == kInvalidPortOperation ? "Invalid operation for specified port"
                                                     : "Invalid field in parameter list";
  return ControllerError{code, text, context};
}

// The length of a CDB by its operation code's group; 0 for the groups
// without a standard length (reserved and vendor specific).
std::size_t cdbLength(std::uint8_t opcode) {
  // The group is the top three bits: 0x12 >> 5 is 0, a 6-byte CDB; 0x25 >> 5 is 1, a 10-byte CDB;
  // groups 3, 6 and 7 give 0.
  switch (opcode >> 5) {
    case 0: return 6;
    case 1: case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 0;
  }
}

// Fixed-format sense data.
std::vector<std::uint8_t> senseData(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
  std::vector<std::uint8_t> sense(kSenseSize, 0);
  sense[0] = 0x70;  // current error, fixed format
  sense[2] = key;
  sense[7] = static_cast<std::uint8_t>(kSenseSize - 8);
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// A text padded with blanks, or cut, to its field's width.
void putText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, const std::string& text) {
  // Every byte of the field is written, so a short text is blank-padded and a long one cut; out
  // must already hold at + width bytes.
  for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

void putBigEndian32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  // Most significant byte first: i = 0 shifts by 24, i = 3 by 0.
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// What the drive answers to one command: data to return, or its sense data.
struct Answer {
  std::vector<std::uint8_t> bytes;
  // The initiator's limit; the reply copies the smaller of this and bytes.size().
  std::size_t allocation = 0;
  std::vector<std::uint8_t> sense;  // not empty: CHECK CONDITION
};

// Refusals are always ILLEGAL REQUEST with ASCQ 0; empty bytes and zero allocation mean no data
// goes back.
Answer refuse(std::uint8_t asc) { return Answer{{}, 0, senseData(kIllegalRequest, asc, 0)}; }

Answer inquiry(const Json& drive, std::span<const std::uint8_t> cdb) {
  const bool vpd = (cdb[1] & 0x01) != 0;
  const std::uint8_t page = cdb[2];
  Answer a;
  // Two-byte allocation length from CDB bytes 3 and 4: 0x01 0x00 gives 256.
  a.allocation = (std::size_t{cdb[3]} << 8) | cdb[4];
  if (!vpd) {
    // Without EVPD only page 0 is valid, since the standard data has no pages.
    if (page != 0) return refuse(kInvalidFieldInCdb);
    a.bytes.assign(36, 0);
    a.bytes[0] = 0x00;  // direct-access block device
    a.bytes[2] = 0x05;  // SPC-3
    a.bytes[3] = 0x02;  // response data format
    a.bytes[4] = static_cast<std::uint8_t>(a.bytes.size() - 5);
    putText(a.bytes, 8, 8, drive.value("vendor", std::string("ATA")));
    putText(a.bytes, 16, 16, drive.value("model", std::string("SIM-DISK")));
    const std::string firmware = drive.value("firmware", std::string("SIM0001"));
    // Only the last four characters fit the revision field: "SIM0001" gives "0001"; shorter values
    // are blank-padded.
    putText(a.bytes, 32, 4, firmware.size() > 4 ? firmware.substr(firmware.size() - 4) : firmware);
    return a;
  }
  a.bytes.assign(4, 0);
  a.bytes[1] = page;
  if (page == 0x00) {
    a.bytes.push_back(0x00);
    a.bytes.push_back(0x80);
  } else if (page == 0x80) {
    // A drive without a serial gets a page with an empty payload and length 0.
    const std::string serial = drive.value("serial", std::string());
    a.bytes.insert(a.bytes.end(), serial.begin(), serial.end());
  } else {
    return refuse(kInvalidFieldInCdb);
  }
  // Page length counts bytes after the 4-byte header, capped at 255 to fit one byte.
  a.bytes[3] = static_cast<std::uint8_t>(std::min<std::size_t>(a.bytes.size() - 4, 255));
  return a;
}

Answer readCapacity(const Json& drive) {
  std::uint64_t sectors = 0;
  if (!drive.contains("capacity") || !readNumber(drive.at("capacity"), sectors)) sectors = 976773168;
  Answer a;
  a.bytes.assign(8, 0);
  // READ CAPACITY reports the last LBA, not the count; zero sectors report 0 instead of wrapping.
  const std::uint64_t last = sectors == 0 ? 0 : sectors - 1;
  // Clamped to 0xFFFFFFFF when the last LBA does not fit the 32-bit field.
  putBigEndian32(a.bytes, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)));
  putBigEndian32(a.bytes, 4, 512);
  // All 8 bytes are returned regardless of the CDB.
  a.allocation = a.bytes.size();
  return a;
}

Answer execute(const Json& drive, std::span<const std::uint8_t> cdb) {
  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      return Answer{};
    case 0x03: {  // REQUEST SENSE: nothing pending, the drive is fine
      Answer a;
      // Sense data is returned as ordinary data, limited by the one-byte allocation in CDB byte 4.
      a.bytes = senseData(0, 0, 0);
      a.allocation = cdb[4];
      return a;
    }
    case 0x12:
      return inquiry(drive, cdb);
    case 0x25:  // READ CAPACITY(10)
      return readCapacity(drive);
    default:
      return refuse(kInvalidOpcode);
  }
}

// First object in "drives" whose "port" reads as the requested number; null when the list is
// absent, not an array or has no match.
Json* findDrive(Json& controller, std::uint64_t port) {
  auto drives = controller.find("drives");
  if (drives == controller.end() || !drives->is_array()) return nullptr;
  for (Json& d : *drives) {
    std::uint64_t p = 0;
    if (d.is_object() && d.contains("port") && readNumber(d.at("port"), p) && p == port) return &d;
  }
  return nullptr;
}

}  // namespace

// Outer nullopt leaves the packet to the next handler; an inner nullopt means success.
std::optional<std::optional<ControllerError>> runDriveScsiRequest(Json& controller, const SimContext& context,
                                                                  std::span<std::uint8_t> packet,
                                                                  std::span<std::uint8_t> data) {
  const std::uint8_t opcode = packet[128];
  // Opcode 0x11 with another command size is the ATA pass-through.
  if (!(opcode == kWithoutData && packet[129] == kCommandWords) && opcode != kWithData) return std::nullopt;
  SimController model(controller, context);
  // Other series or families fall through to the next handler untouched.
  if (model.series() != Series::Newer || model.family() != 8) return std::nullopt;

  using Result = std::optional<ControllerError>;
  const char* request = "SCSI pass-through to a drive:";
  const bool withData = opcode == kWithData;
  // Added to the command size when data is sent: a data command on x86_64 must carry 0x43 + 3 =
  // 0x46 in byte 129, elsewhere 0x45.
  const unsigned sgl = (context.machine == "x86_64" || context.machine == "ppc64") ? 3 : 2;
  // The data buffer must be present exactly when the opcode says data; a mismatch either way is an
  // SGL size error.
  if (packet[129] != (withData ? kCommandWords + sgl : kCommandWords) || withData == data.empty())
    return Result(firmwareError(kSglSizeMismatch, request));
  const std::uint8_t direction = packet[134];
  // Direction in byte 134 must be 0x80 without data and 0x81 to 0x83 with it; bytes 130 and 138
  // are fixed and byte 133's low nibble must be zero.
  if ((withData ? (direction < 0x81 || direction > 0x83) : direction != 0x80) || packet[130] != 0xFF ||
      packet[138] != 0x40 || (packet[133] & 0x0F) != 0)
    return Result(firmwareError(kInvalidField, request));
  Json* drive = findDrive(controller, packet[131]);
  char where[64];
  // Names the CDB opcode and port in the error context, e.g. "SCSI command 0x12 to the drive on
  // port 3:".
  std::snprintf(where, sizeof where, "SCSI command 0x%02X to the drive on port %u:", packet[kCdbAt], packet[131]);
  if (drive == nullptr) return Result(firmwareError(kInvalidPortOperation, where));

  std::span<const std::uint8_t> cdb(packet.data() + kCdbAt, 16);
  // Opcodes in groups without a standard CDB length are refused before dispatch.
  Answer answer = cdbLength(cdb[0]) == 0 ? refuse(kInvalidOpcode) : execute(*drive, cdb);
  if (!answer.sense.empty()) {
    // The drive's refusal: its sense data in the reply area, the SCSI status
    // in the status byte.
    std::fill(packet.begin(), packet.begin() + 22, 0);
    // The first 22 bytes are cleared first, so bytes 18 to 21 read zero after the 18 sense bytes.
    std::copy(answer.sense.begin(), answer.sense.end(), packet.begin());
    ControllerError check{kSenseReturned, "Target returned valid sense data during a SCSI PASSTHROUGH", where};
    check.status = kCheckCondition;
    return Result(check);
  }
  // INQUIRY standard data is 36 bytes: an allocation of 96 returns 36, an allocation of 5 returns
  // 5.
  const std::size_t length = std::min(answer.allocation, answer.bytes.size());
  // Data the command returns needs a buffer to go to.
  if (length > 0 && data.empty()) return Result(firmwareError(kSglSizeMismatch, where));
  // Also bounded by the buffer, so a shorter buffer gets only its own size.
  std::copy_n(answer.bytes.begin(), std::min(length, data.size()), data.begin());
  return Result(std::nullopt);
}

}  // namespace kvsim
