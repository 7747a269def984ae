// The library's informational entry points and the last-error entry points.
#include <cstring>

#include "core/api_error.h"
#include "kvapi/kvapi.h"

extern "C" {

// Passes an empty message directory and language 0 to ApiError::copyOut and always returns 0, so
// the return value never shows whether any error was recorded.
int kv_get_last_error(ApiError* destination) {
  kv::ApiError::copyOut(destination, "", 0);
  return 0;
}

// Same as kv_get_last_error, but the caller's language and message directory go to copyOut
// unchanged.
int kv_get_last_error_localized(ApiError* destination, uint8_t language, const char* messageDirectory) {
  kv::ApiError::copyOut(destination, messageDirectory, language);
  return 0;
}

// The version string is chosen at compile time: update tool builds report one string and all other
// builds report the other.
const char* kv_get_api_version(void) {
#if KV_UPDATE_TOOL_BUILD
  return "2.04.00.009";
#else
  return "2.05.00.009";
#endif
}

const char* kv_get_vendor_name(void) { return "Kavex"; }

#if KV_UPDATE_TOOL_BUILD
// Entry points that the update tool's build keeps for operations it does not
// offer: each reports "Feature not supported" and changes nothing else.
int kv_unsupported_1(void) { return kv::ApiError::failApi(2); }
int kv_unsupported_2(void) { return kv::ApiError::failApi(2); }
int kv_unsupported_3(void) { return kv::ApiError::failApi(2); }
#endif

// Packs a source number into the upper 32 bits and that source's code into the lower 32. The tests
// run in order (controller, then driver, then OS, then API), so a record with several flags
// reports the first match. No match writes 0. Example: Nessa controller code 7 gives (3 << 32) |
// 7; a code of -1 becomes 0xFFFFFFFF in the low half.
void kv_get_error_source(ApiError record, uint64_t* value) {
  if (value == nullptr) return;
  uint32_t source = 0;
  uint32_t code = 0;
  const uint32_t f = record.flags;
  if ((f & KV_ERR_NESSA) && (f & KV_ERR_CONTROLLER)) {
    source = 3;
    code = static_cast<uint32_t>(record.controllerCode);
  } else if ((f & KV_ERR_TOLVA) && (f & KV_ERR_CONTROLLER)) {
    source = 14;
    code = static_cast<uint32_t>(record.controllerCode);
  } else if ((f & KV_ERR_NESSA) && (f & KV_ERR_DRIVER)) {
    source = 6;
    code = static_cast<uint32_t>(record.driverCode);
  } else if ((f & KV_ERR_TOLVA) && (f & KV_ERR_DRIVER)) {
    source = 17;
    code = static_cast<uint32_t>(record.driverCode);
  } else if (f & KV_ERR_OS) {
    source = 9;
    code = static_cast<uint32_t>(record.osErrno);
  } else if (f & KV_ERR_API) {
    source = 11;
    code = static_cast<uint32_t>(record.apiCode);
  }
  *value = (static_cast<uint64_t>(source) << 32) | code;
}

// Reverses kv_get_error_source; either output pointer may be null and is then skipped.
void kv_split_error_source(uint64_t value, uint32_t* source, uint32_t* code) {
  if (source) *source = static_cast<uint32_t>(value >> 32);
  if (code) *code = static_cast<uint32_t>(value & 0xFFFFFFFFu);
}

}  // extern "C"
