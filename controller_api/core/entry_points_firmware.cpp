// Public entry points of the firmware image check, compatibility report and
// download.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "families/firmware_image.h"
#include "kvapi/kvapi.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Loads a whole image file. An unreadable file gives its errno, an empty one
// (or one too large to address) the image size code, so the caller's error
// text carries the reason.
int loadImageFile(const char* path, std::vector<uint8_t>& out) {
  if (path == nullptr) return kv::ApiError::failApi(122);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return kv::ApiError::failOs(errno);
  struct stat st {};
  if (::fstat(fileno(file.get()), &st) != 0) return kv::ApiError::failOs(errno);
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) return kv::ApiError::failApi(kv::kApiBadImageSize);
  const auto size = static_cast<std::size_t>(st.st_size);
  try {
    out.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return kv::ApiError::failApi(7);
  }
  errno = 0;
  const std::size_t got = std::fread(out.data(), 1, size, file.get());
  if (got != size) {
    // A read error has an errno; a file that shrank since its size was taken
    // is no longer the image whose size was checked.
    const int err = std::ferror(file.get()) ? errno : 0;
    return err != 0 ? kv::ApiError::failOs(err) : kv::ApiError::failApi(kv::kApiBadImageSize);
  }
  return 0;
}

}  // namespace

extern "C" {

int kv_check_firmware_image(ObjectId id, const uint8_t* image, uint32_t length) {
  return kv::FamilyDispatch::instance().checkFirmwareImage(id, image, length);
}

int kv_download_firmware(ObjectId id, const uint8_t* image, uint32_t length) {
  return kv::FamilyDispatch::instance().downloadFirmware(id, image, length);
}

int kv_download_firmware_file(ObjectId id, const char* path) {
  // The file is read once: the bytes checked are the bytes sent.
  std::vector<uint8_t> image;
  if (loadImageFile(path, image) != 0) return -1;
  return kv_download_firmware(id, image.data(), static_cast<uint32_t>(image.size())) == 0 ? 0 : -1;
}

int kv_get_firmware_compatibility_from_file(ObjectId id, const char* path, int32_t unused,
                                            FirmwareCompatibility* out) {
  return kv::FamilyDispatch::instance().getFirmwareCompatibilityFromFile(id, path, unused, out);
}

int kv_get_firmware_compatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t unused,
                                  FirmwareCompatibility* out) {
  return kv::FamilyDispatch::instance().getFirmwareCompatibility(id, image, length, unused, out);
}

}  // extern "C"
