/*
 * Converts parameter values between their scenario JSON forms and fixed-size wire bytes.
 * encodeValue always zero-fills the output to the parameter's size. It then takes a {"hex"} object
 * for any kind, a number for UInt (stored little-endian) and a text for Text. decodeValue goes the
 * other way: it gives a number or a text when the bytes allow it and a {"hex"} object otherwise.
 * readNumber lets numbers be written as JSON numbers or as texts in any C base.
 */
#include "param_value.h"

#include <cerrno>
#include <cstdlib>

#include "wire.h"

namespace kvsim {

bool readNumber(const Json& value, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return true;
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < 0) return false;
    out = static_cast<std::uint64_t>(v);
    return true;
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x108" as hex, "0755" as octal and "264" as decimal. The checks after the call
    // refuse trailing characters, out-of-range values (ERANGE) and a leading minus, which strtoull
    // would otherwise accept by negating the result.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || text[0] == '-') return false;
    out = v;
    return true;
  }
  return false;
}

bool encodeValue(const Json& value, ValueKind kind, std::size_t size, std::vector<std::uint8_t>& out,
                 std::string& why) {
  // The output is zeroed to the full size first, so a shorter hex or text value leaves trailing
  // zero bytes: "AB" in a 4-byte parameter becomes 41 42 00 00.
  out.assign(size, 0);
  if (value.is_object()) {
    auto it = value.find("hex");
    std::vector<std::uint8_t> bytes;
    if (value.size() != 1 || it == value.end() || !it->is_string() || !fromHex(it->get<std::string>(), bytes)) {
      why = "an object value must be {\"hex\": \"<even number of hex digits>\"}";
      return false;
    }
    if (bytes.size() > size) {
      why = "hex value of " + std::to_string(bytes.size()) + " bytes does not fit the " + std::to_string(size) +
            "-byte parameter";
      return false;
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
  }
  switch (kind) {
    case ValueKind::UInt: {
      std::uint64_t v = 0;
      if (!readNumber(value, v)) {
        why = "expected a non-negative number";
        return false;
      }
      // For size 2, 0x1234 >> 16 is 0 and fits, while 0x10000 >> 16 is 1 and is refused. Sizes of
      // 8 or more skip the check, because shifting a 64-bit value by 64 is undefined.
      if (size < 8 && (v >> (8 * size)) != 0) {
        why = "number " + std::to_string(v) + " does not fit " + std::to_string(size) + " bytes";
        return false;
      }
      // Least significant byte first: 0x0108 in 2 bytes becomes 08 01. Bytes past the eighth stay
      // zero.
      for (std::size_t i = 0; i < size && i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
      return true;
    }
    case ValueKind::Text: {
      if (!value.is_string()) {
        why = "expected a text";
        return false;
      }
      const std::string& text = value.get_ref<const std::string&>();
      if (text.size() > size) {
        why = "text of " + std::to_string(text.size()) + " characters is longer than the " + std::to_string(size) +
              "-byte parameter";
        return false;
      }
      std::copy(text.begin(), text.end(), out.begin());
      return true;
    }
    case ValueKind::Bytes:
      why = "expected {\"hex\": \"...\"}";
      return false;
  }
  return false;
}

Json decodeValue(std::span<const std::uint8_t> bytes, ValueKind kind) {
  switch (kind) {
    case ValueKind::UInt:
      if (bytes.size() <= 8) {
        std::uint64_t v = 0;
        // This rebuilds the value in the same byte order encodeValue writes. More than 8 bytes
        // cannot fit a 64-bit number, so they fall through to hex.
        for (std::size_t i = 0; i < bytes.size(); ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        return v;
      }
      break;
    case ValueKind::Text: {
      // A clean text: printable bytes up to the first NUL, only NULs after it.
      std::size_t end = 0;
      while (end < bytes.size() && bytes[end] != 0) ++end;
      bool clean = true;
      for (std::size_t i = 0; i < end; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) clean = false;
      for (std::size_t i = end; i < bytes.size(); ++i)
        if (bytes[i] != 0) clean = false;
      // Trailing NULs are dropped, so a text encoded into a larger field decodes back to the same
      // text.
      if (clean) return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
      break;
    }
    case ValueKind::Bytes:
      break;
  }
  // This covers Bytes, plus UInt or Text bytes that fit neither form. The resulting {"hex"} object
  // is accepted by encodeValue for every kind, so the value round-trips.
  return Json{{"hex", toHex(bytes)}};
}

}  // namespace kvsim
