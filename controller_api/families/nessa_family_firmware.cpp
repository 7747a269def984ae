// The newer family's firmware operations: the diagnostic image check, the
// compatibility report and the chunked download under the driver lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <span>

#include "core/api_error.h"
#include "families/firmware_image.h"
#include "families/nessa_family.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

constexpr uint16_t kControllerTable = 0x402;
constexpr uint16_t kParamFirmwareVersion = 3;
constexpr uint16_t kFirmwareVersionWireSize = 16;
constexpr uint16_t kParamArchitecture = 14;

// A file descriptor closed when it goes out of scope.
class FileHandle {
public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Reads exactly n bytes unless the file ends first; the count read, or -1
// with errno set.
ssize_t readFully(int fd, uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, out + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Opens the image file and reads its header; a file shorter than the header
// is refused as an invalid image size. Leaves the open descriptor in fd.
int readImageHeader(const char* path, FirmwareImageHeader& header, int& fd) {
  if (path == nullptr) return ApiError::failApi(122);
  fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ApiError::failOs(errno);
  std::array<uint8_t, kImageHeaderSize> raw{};
  const ssize_t got = readFully(fd, raw.data(), raw.size());
  if (got < 0) return ApiError::failOs(errno);
  if (static_cast<std::size_t>(got) < raw.size()) return ApiError::failApi(kApiBadImageSize);
  FirmwareImageHeader::read(raw, header);
  return 0;
}

// The size of the open file must be the header's image length.
int checkImageFileSize(int fd, const FirmwareImageHeader& header) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ApiError::failOs(errno);
  if (static_cast<uint64_t>(st.st_size) != header.imageLength) return ApiError::failApi(kApiBadImageSize);
  return 0;
}

int checkImageMagic(const FirmwareImageHeader& header) {
  if (header.magic != kFirmwareMagic) return ApiError::failApi(kApiBadImageMagic);
  return 0;
}

// Reads the header of a caller's image buffer; the buffer must hold at least
// the header and its length field must match the length given.
int headerOfImage(const uint8_t* image, uint32_t length, FirmwareImageHeader& header) {
  if (image == nullptr) return ApiError::failApi(122);
  if (!FirmwareImageHeader::read(std::span<const uint8_t>(image, length), header))
    return ApiError::failApi(kApiBadImageSize);
  if (header.imageLength != length) return ApiError::failApi(kApiBadImageSize);
  return 0;
}

bool isControllerError(int32_t code) {
  const ::ApiError& r = ApiError::record();
  return (r.flags & KV_ERR_CONTROLLER) && (r.flags & KV_ERR_NESSA) && r.controllerCode == code;
}

}  // namespace

int NessaFamily::readDriverCompatibility(ObjectId id, uint8_t* out128) {
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlCompatibility;
  NessaCommandPacket packet;
  std::array<uint8_t, kDriverCompatibilitySize> data{};
  if (os().sendNessaCommand(node.fd(), &header, packet.raw, data.data(), static_cast<uint32_t>(data.size())) != 0)
    return -1;
  std::memcpy(out128, data.data(), data.size());
  return 0;
}

int NessaFamily::checkImageArchitecture(ObjectId id, uint32_t imageArchitecture) {
  uint32_t architecture = 0;
  if (getParam(id, &architecture, sizeof architecture, kControllerTable, kParamArchitecture, 4) != 0) return -1;
  if (architecture != imageArchitecture) return ApiError::failApi(kApiBadImageArchitecture);
  return 0;
}

int NessaFamily::getFirmwareCompatibilityFromFile(ObjectId id, const char* path, int32_t unused,
                                                  FirmwareCompatibility* out) {
  FirmwareImageHeader header{};
  int fd = -1;
  const int rc = readImageHeader(path, header, fd);
  FileHandle file(fd);
  if (rc != 0) return -1;
  if (checkImageFileSize(file.get(), header) != 0) return -1;
  return getFirmwareCompatibility(id, reinterpret_cast<const uint8_t*>(&header), header.imageLength, unused, out);
}

int NessaFamily::getFirmwareCompatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t,
                                          FirmwareCompatibility* out) {
  if (out == nullptr) return ApiError::failApi(122);
  // Only the header is read from the image, so a header alone is enough when
  // the length given is the header's own (the report from a file).
  FirmwareImageHeader header{};
  if (headerOfImage(image, length, header) != 0) return -1;
  std::memset(out, 0, sizeof *out);
  if (checkImageArchitecture(id, header.architecture) != 0) return -1;
  if (checkImageMagic(header) != 0) return -1;

  std::array<char, 32> current{};
  if (getParam(id, current.data(), static_cast<uint32_t>(current.size()), kControllerTable, kParamFirmwareVersion,
               kFirmwareVersionWireSize) != 0)
    return -1;
  trim_blanks(current.data());

  std::array<uint8_t, kDriverCompatibilitySize> raw{};
  if (readDriverCompatibility(id, raw.data()) != 0) return -1;
  DriverCompatibilityData driver{};
  std::memcpy(&driver, raw.data(), sizeof driver);

  fillCompatibility(header, driver, current.data(), *out);
  return 0;
}

int NessaFamily::downloadFirmware(ObjectId id, const uint8_t* image, uint32_t length) {
  // The image is checked before anything is sent: a buffer that is not a
  // whole image of this controller's architecture is never flashed.
  FirmwareImageHeader header{};
  if (headerOfImage(image, length, header) != 0) return -1;
  if (checkImageMagic(header) != 0) return -1;
  if (checkImageArchitecture(id, header.architecture) != 0) return -1;

  if (downloadFirmwareOnce(id, image, length) == 0) return 0;
  if (!isControllerError(kImageChecksumError)) return -1;
  return downloadFirmwareOnce(id, image, length) == 0 ? 0 : -1;
}

int NessaFamily::downloadFirmwareOnce(ObjectId id, const uint8_t* image, uint32_t length) {
  const uint32_t fullChunks = length / kFirmwareChunkSize;
  const uint32_t rest = length % kFirmwareChunkSize;

  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  if (lockController(id, (length / 1024) * 1000) != 0) return -1;

  // The chunk travels in a buffer of its own, so the caller's image is never
  // written by the request's reply.
  std::array<uint8_t, kFirmwareChunkSize> chunk{};
  const uint32_t count = fullChunks + (rest != 0 ? 1 : 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = i < fullChunks ? kFirmwareChunkSize : rest;
    std::memcpy(chunk.data(), image + std::size_t{i} * kFirmwareChunkSize, size);
    NessaDriverHeader header{};
    header.controlCode = kCtlPassThrough;
    NessaCommandPacket packet;
    packet.opcode() = kOpFirmwareChunk;
    packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 2);
    packet.setCount(8);
    if (os().sendNessaCommand(node.fd(), &header, packet.raw, chunk.data(), size) == 0) continue;
    // "Next image buffer expected" is the firmware asking for more; after
    // the last chunk it means the image arrived incomplete.
    if (isControllerError(kNextImageBufferExpected) && i + 1 < count) continue;
    // Keep the failure's record: releasing the lock must not replace it.
    const ::ApiError failure = ApiError::record();
    unlockController(id);
    node.close();
    ApiError::record() = failure;
    return -1;
  }
  // Every chunk was taken: the image is in, whatever the release answers.
  unlockController(id);
  node.close();
  return 0;
}

int NessaFamily::checkFirmwareImage(ObjectId id, const uint8_t* image, uint32_t length) {
  FirmwareImageHeader header{};
  if (image == nullptr) return ApiError::failApi(122);
  if (!FirmwareImageHeader::read(std::span<const uint8_t>(image, length), header))
    return ApiError::failApi(kApiBadImageSize);

  if (header.magic == kFirmwareMagic)
    std::printf("cNessa: image_check: magic number is OK! (0x%08X = 0x%08X)\n", header.magic, kFirmwareMagic);
  else
    std::printf("cNessa: image_check: magic number is 0x%08X, expected 0x%08X\n", header.magic, kFirmwareMagic);

  uint32_t architecture = 0;
  if (getParam(id, &architecture, sizeof architecture, kControllerTable, kParamArchitecture, 4) != 0) return -1;
  if (architecture == header.architecture)
    std::printf("cNessa: image_check: arch ID is OK! (0x%08X = 0x%08X)\n", header.architecture, architecture);
  else
    std::printf("cNessa: image_check: arch ID is 0x%08X, expected 0x%08X\n", header.architecture, architecture);

  std::array<uint8_t, kDriverCompatibilitySize> raw{};
  if (readDriverCompatibility(id, raw.data()) != 0) return -1;
  DriverCompatibilityData driver{};
  std::memcpy(&driver, raw.data(), sizeof driver);

  const auto report = [&header](const char* whose, unsigned lowest, unsigned highest) {
    const unsigned a = header.srlA;
    const unsigned b = header.srlB;
    if ((lowest <= b && b <= highest) || (lowest <= a && a <= highest)) {
      std::printf("cNessa: image_check: New image SRL is in range of %s SRL!\n", whose);
      std::printf("    (0x%08X <= 0x%08X <= 0x%08X)\n", lowest, b, highest);
      std::printf("                          OR\n");
      std::printf("    (0x%08X <= 0x%08X <= 0x%08X)\n", lowest, a, highest);
    } else {
      std::printf("cNessa: image_check: New image SRL out of range of %s SRL!\n", whose);
      std::printf("    (0x%08X < 0x%08X) OR (0x%08X < 0x%08X)\n", b, lowest, highest, b);
      std::printf("                              AND\n");
      std::printf("    (0x%08X < 0x%08X) OR (0x%08X < 0x%08X)\n", a, lowest, highest, a);
    }
  };
  report("driver's", driver.lowestSrl, driver.highestSrl);
  report("API's", kApiSrlLowest, kApiSrlHighest);
  std::fflush(stdout);
  return 0;
}

}  // namespace kv
