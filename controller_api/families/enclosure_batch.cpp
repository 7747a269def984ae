// Batch reads of enclosure elements: one value per list entry from a single
// read of the SES status page per sub-enclosure met in the list.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "families/enclosure_formats.h"
#include "families/nessa_family.h"

namespace kv {
namespace {

constexpr int32_t kApiFeatureNotSupported = 2;

// The low nibble of an element's byte 0 is its status code. Every batch and control method
// branches on it.
uint8_t statusCode(const uint8_t* e) { return e[0] & 0x0F; }

// The checks run in order: code 5 gives 2, then byte 3 bit 6 gives 1, then byte 3 bit 4 gives 3,
// then code 1 gives 0, and anything else gives 128. So code 1 with bit 6 set yields 1, not 0.
uint8_t fanOrSupplyStatus(const uint8_t* e) {
  if (statusCode(e) == 5) return 2;
  if (e[3] & 0x40) return 1;
  if (e[3] & 0x10) return 3;
  if (statusCode(e) == 1) return 0;
  return 128;
}

// The entry check of every batch read: the first entry's element number in
// its kind's range, then an SES enclosure.
template <typename List>
int checkFirst(const List& list, uint8_t highest, int32_t missing) {
  // Only entry 0 is checked, for its element number and for the SES protocol in byte 7.
  if (list.ids[0].bytes[2] > highest) return ApiError::failApi(missing);
  if (list.ids[0].bytes[7] != kProtocolSes) return ApiError::failApi(kApiFeatureNotSupported);
  return 0;
}

// Walks the list's entries, reading page 2 again whenever the sub-enclosure
// changes, and hands each entry's element to visit(i, element). A page read
// or look-up failure ends the walk with -1. onNewPage runs after each
// successful page read (the temperature batch resets its result there).
template <typename List, typename Visit, typename NewPage>
int walk(NessaFamily& family, const List& list, uint8_t type, Visit visit, NewPage onNewPage) {
  constexpr uint32_t capacity = sizeof list.ids / sizeof list.ids[0];
  // Clamping the count to the array capacity keeps indexing inside ids. A count of 0 reads no page
  // and returns 0, leaving every output at its fill value.
  const uint32_t count = std::min<uint32_t>(list.count, capacity);
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  int32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ObjectId& id = list.ids[i];
    // Byte 5 is compared with the previous entry's byte 5. A list grouped by sub-enclosure
    // therefore reads each page once, while an interleaved list reads the page again at every
    // change.
    if (i == 0 || id.bytes[5] != list.ids[i - 1].bytes[5]) {
      if (family.receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
      int32_t n = 0;
      if (family.locateSesElements(id, type, &offset, &n) != 0) return -1;
      onNewPage();
    }
    // In a nonzero sub-enclosure the element position comes from byte 3; otherwise it comes from
    // the element number in byte 2.
    const uint32_t index = id.bytes[5] != 0 ? id.bytes[3] : id.bytes[2];
    const std::size_t at = sesElementByte(offset, index);
    // An element beyond the page buffer has no status to give.
    if (offset < 0 || at + 4 > page.size()) continue;
    visit(i, page.data() + at);
  }
  return 0;
}

template <typename List, typename Visit>
int walk(NessaFamily& family, const List& list, uint8_t type, Visit visit) {
  // This overload supplies a no-op onNewPage for the batches that keep no per-page state.
  return walk(family, list, type, visit, [] {});
}

template <typename T, std::size_t N>
void copyOut(void* out, uint32_t size, const std::array<T, N>& values) {
  // The size argument is in bytes, not entries. Size 8 against a 128-entry uint32_t array copies 2
  // entries, and a size above the array's byte count copies the whole array. A null out copies
  // nothing.
  if (out) std::memcpy(out, values.data(), std::min<std::size_t>(size, sizeof values));
}

}  // namespace

int NessaFamily::getFanStatusBatch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  if (checkFirst(list, 15, 97) != 0) return -1;
  std::array<uint8_t, 16> status;
  status.fill(128);
  // Entries that walk skips keep the 128 fill value.
  if (walk(*this, list, 3, [&](uint32_t i, const uint8_t* e) { status[i] = fanOrSupplyStatus(e); }) != 0) return -1;
  copyOut(out, size, status);
  return 0;
}

int NessaFamily::getFanSpeedBatch(ObjectIdList16 list, uint8_t* codes, uint32_t codesSize, int32_t* rpm,
                                  uint32_t rpmSize) {
  if (checkFirst(list, 15, 97) != 0) return -1;
  std::array<uint8_t, 16> code;
  code.fill(128);
  std::array<int32_t, 16> speed{};
  if (walk(*this, list, 3, [&](uint32_t i, const uint8_t* e) {
        // Elements with status code 5 are skipped, so they report code 128 and speed 0.
        if (statusCode(e) == 5) return;
        code[i] = e[3] & 0x07;
        // The 11-bit value comes from byte 1 bits 0 to 2 and byte 2, multiplied by 10. For
        // example, byte 1 = 0x01 and byte 2 = 0x2C give 300, which gives 3000.
        speed[i] = 10 * (((e[1] & 0x07) << 8) | e[2]);
      }) != 0)
    return -1;
  if (codes) copyOut(codes, codesSize, code);
  if (rpm) copyOut(rpm, rpmSize, speed);
  return 0;
}

int NessaFamily::getFanIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  if (checkFirst(list, 15, 97) != 0) return -1;
  std::array<uint8_t, 16> ident{};
  if (walk(*this, list, 3, [&](uint32_t i, const uint8_t* e) { ident[i] = (e[1] >> 7) & 1; }) != 0) return -1;
  copyOut(out, size, ident);
  return 0;
}

int NessaFamily::getSlotStatusBatch(ObjectIdList128 list, uint32_t* out, uint32_t size) {
  if (checkFirst(list, 127, 100) != 0) return -1;
  std::array<uint32_t, 128> flags{};
  if (walk(*this, list, 23, [&](uint32_t i, const uint8_t* e) {
        // The tests run in order: code 1 gives 9, then byte 2 bit 3 gives 2, then byte 2 bit 2
        // gives 4, and anything else gives 0. Skipped entries stay 0.
        flags[i] = statusCode(e) == 1 ? 9u : (e[2] & 0x08) ? 2u : (e[2] & 0x04) ? 4u : 0u;
      }) != 0)
    return -1;
  copyOut(out, size, flags);
  return 0;
}

int NessaFamily::getSlotIdentifyBatch(ObjectIdList128 list, uint8_t* out, uint32_t size) {
  if (checkFirst(list, 127, 100) != 0) return -1;
  std::array<uint8_t, 128> ident{};
  // Slots keep identify in byte 2 bit 1, whereas fans, sensors and supplies use byte 1 bit 7.
  if (walk(*this, list, 23, [&](uint32_t i, const uint8_t* e) { ident[i] = (e[2] >> 1) & 1; }) != 0) return -1;
  copyOut(out, size, ident);
  return 0;
}

int NessaFamily::getTempSensorStatusBatch(ObjectIdList32 list, uint8_t* status, uint32_t statusSize, uint8_t* flags,
                                          uint32_t flagsSize) {
  if (checkFirst(list, 31, 111) != 0) return -1;
  std::array<uint8_t, 32> st;
  st.fill(128);
  std::array<uint8_t, 32> fl{};
  if (walk(*this, list, 4, [&](uint32_t i, const uint8_t* e) {
        const uint8_t c = statusCode(e);
        // Code 5 gives 2 and code 1 gives 0. Code 2, or any bit set in byte 3's low nibble, gives
        // 1. Anything else gives 128. Flags are byte 3's low nibble except for code 5.
        st[i] = c == 5 ? 2 : c == 1 ? 0 : (c == 2 || (e[3] & 0x0F)) ? 1 : 128;
        if (c != 5) fl[i] = e[3] & 0x0F;
      }) != 0)
    return -1;
  copyOut(status, statusSize, st);
  if (flags) copyOut(flags, flagsSize, fl);
  return 0;
}

int NessaFamily::getTemperatureBatch(ObjectIdList32 list, int32_t* out, uint32_t size) {
  if (checkFirst(list, 31, 111) != 0) return -1;
  std::array<int32_t, 32> celsius{};
  int result = 0;
  const int walked = walk(
      *this, list, 4,
      [&](uint32_t i, const uint8_t* e) {
        const uint8_t c = statusCode(e);
        if (c >= 1 && c <= 4 && e[2] != 0) {
          // The reading is byte 2 minus 20: 45 gives 25 °C. A zero byte counts as no reading.
          celsius[i] = static_cast<int32_t>(e[2]) - 20;
          return;
        }
        // A failure is recorded but the walk goes on. onNewPage resets result at every page read,
        // so only failures after the last sub-enclosure change are returned. Temperatures are
        // copied out either way.
        result = ApiError::failApi(c >= 1 && c <= 4 ? 121 : c == 5 ? 111 : 125);
      },
      [&] { result = 0; });
  if (walked != 0) return -1;
  copyOut(out, size, celsius);
  return result;
}

int NessaFamily::getTempSensorIdentifyBatch(ObjectIdList32 list, uint8_t* out, uint32_t size) {
  if (checkFirst(list, 31, 111) != 0) return -1;
  std::array<uint8_t, 32> ident{};
  if (walk(*this, list, 4, [&](uint32_t i, const uint8_t* e) { ident[i] = (e[1] >> 7) & 1; }) != 0) return -1;
  copyOut(out, size, ident);
  return 0;
}

int NessaFamily::getPowerSupplyStatusBatch(ObjectIdList16 list, uint8_t* status, uint32_t statusSize, uint8_t* flags,
                                           uint32_t flagsSize) {
  if (checkFirst(list, 15, 118) != 0) return -1;
  std::array<uint8_t, 16> st;
  st.fill(128);
  std::array<uint8_t, 16> fl{};
  if (walk(*this, list, 2, [&](uint32_t i, const uint8_t* e) {
        st[i] = fanOrSupplyStatus(e);
        // The flags are byte 2 bits 1 to 3 shifted down: 0x0A gives 5.
        if (statusCode(e) != 5) fl[i] = static_cast<uint8_t>((e[2] & 0x0E) >> 1);
      }) != 0)
    return -1;
  copyOut(status, statusSize, st);
  if (flags) copyOut(flags, flagsSize, fl);
  return 0;
}

int NessaFamily::getPowerSupplyIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  if (checkFirst(list, 15, 118) != 0) return -1;
  std::array<uint8_t, 16> ident{};
  if (walk(*this, list, 2, [&](uint32_t i, const uint8_t* e) { ident[i] = (e[1] >> 7) & 1; }) != 0) return -1;
  copyOut(out, size, ident);
  return 0;
}

}  // namespace kv
