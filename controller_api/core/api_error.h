// The process-wide last-error record and the operations that fill it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvapi/kvapi.h"

static_assert(sizeof(::ApiError) == 1176, "ApiError is 1176 bytes");
static_assert(offsetof(::ApiError, controllerText) == 20);
static_assert(offsetof(::ApiError, textLength) == 148);
static_assert(offsetof(::ApiError, text) == 152);

namespace kv {

// Message sources (catalogue types) of the record's lines.
enum MessageSource : uint32_t {
  kSourceNessaController = 0x03,
  kSourceNessaDriver = 0x06,
  kSourceOs = 0x09,
  kSourceApi = 0x0B,
  kSourceTolvaController = 0x0E,
  kSourceTolvaDriver = 0x11,
};

class ApiError {
public:
  // The record itself, zero at program start.
  static ::ApiError& record();

  static void clear();
  // ORs the flags in and appends one line per part whose bit is set.
  static void set(uint32_t flags, int32_t apiCode, int32_t osErrno, int32_t driverCode, int32_t controllerCode,
                  const char* controllerText, const char* message);
  // Rebuilds the text from the stored codes in a language, then copies the record out.
  static void render(::ApiError* destination, const char* directory, uint8_t language);
  static void copyOut(::ApiError* destination, const char* directory, uint8_t language);

  // Shorthands for the common cases: clear, then set one part.
  static int failApi(int32_t apiCode);
  static int failOs(int32_t osErrno);
};

}  // namespace kv
