// The SES configuration page decoder against hand-written reference pages:
// every byte of the pages below is placed by hand from the page layout, so
// an offset error in the decoder shows here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "families/enclosure_formats.h"

namespace {

using kv::SubEnclosureInfo;

// A configuration page: 8-byte header, one enclosure descriptor whose
// length byte is descLength (it occupies descLength + 4 bytes), then the
// type descriptor headers {type, possible elements, 0, 0}.
std::vector<uint8_t> configurationPage(const std::vector<std::pair<uint8_t, uint8_t>>& headers,
                                       uint8_t descLength = 36) {
  std::vector<uint8_t> page(8 + descLength + 4 + 4 * headers.size() + 16, 0);
  page[0] = 0x01;
  const std::size_t length = page.size() - 4;
  page[2] = static_cast<uint8_t>(length >> 8);
  page[3] = static_cast<uint8_t>(length);
  // Enclosure descriptor at byte 8.
  page[8 + 2] = static_cast<uint8_t>(headers.size());
  page[8 + 3] = descLength;
  const uint8_t logical[8] = {0x50, 0x00, 0xC5, 0x00, 0x11, 0x22, 0x33, 0x44};
  std::memcpy(&page[8 + 4], logical, 8);
  std::memcpy(&page[8 + 12], "VENDOR01", 8);
  std::memcpy(&page[8 + 20], "PRODUCT-ABCDEFGH", 16);
  std::memcpy(&page[8 + 36], "R123", 4);
  std::size_t at = 8 + descLength + 4;
  for (auto [type, count] : headers) {
    page[at] = type;
    page[at + 1] = count;
    page[at + 2] = 0;
    page[at + 3] = 0;
    at += 4;
  }
  return page;
}

// The record is packed: fields are read by value, never bound by reference.
int32_t offsetOf(const SubEnclosureInfo& info, int slot) {
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&info) + offsetof(SubEnclosureInfo, offsets) + 4 * slot, 4);
  return value;
}

SubEnclosureInfo decode(const std::vector<uint8_t>& page) {
  SubEnclosureInfo info;
  std::memset(&info, 0, sizeof info);
  kv::decodeSesConfiguration(page, info);
  return info;
}

TEST(SesConfigurationPage, IdentifiersComeFromTheFirstEnclosureDescriptor) {
  const SubEnclosureInfo info = decode(configurationPage({{3, 4}}));
  const uint8_t logical[8] = {0x50, 0x00, 0xC5, 0x00, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(0, std::memcmp(info.logicalId, logical, 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.vendor), 8), "VENDOR01");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.product), 16), "PRODUCT-ABCDEFGH");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.revision), 4), "R123");
  EXPECT_EQ(int32_t{info.headerCount}, 1);
}

TEST(SesConfigurationPage, OffsetsCountTheOverallElementOfEveryEarlierHeader) {
  // Cooling 4, power supply 2, temperature sensor 3.
  const SubEnclosureInfo info = decode(configurationPage({{3, 4}, {2, 2}, {4, 3}}));
  EXPECT_EQ(info.counts[kv::kSlotFans], 4);
  EXPECT_EQ(info.counts[kv::kSlotPowerSupplies], 2);
  EXPECT_EQ(info.counts[kv::kSlotTempSensors], 3);
  EXPECT_EQ(offsetOf(info, kv::kSlotFans), 0);
  EXPECT_EQ(offsetOf(info, kv::kSlotPowerSupplies), 5);
  EXPECT_EQ(offsetOf(info, kv::kSlotTempSensors), 8);
  // Fan 2, power supply 0 and sensor 1 in the status page.
  EXPECT_EQ(kv::sesElementByte(offsetOf(info, kv::kSlotFans), 2), 20u);
  EXPECT_EQ(kv::sesElementByte(offsetOf(info, kv::kSlotPowerSupplies), 0), 32u);
  EXPECT_EQ(kv::sesElementByte(offsetOf(info, kv::kSlotTempSensors), 1), 48u);
}

TEST(SesConfigurationPage, HeadersFollowAnEnclosureDescriptorOfAnyLength) {
  // A 48-byte descriptor (length byte 44): the headers start at byte 56.
  const SubEnclosureInfo info = decode(configurationPage({{3, 2}, {4, 1}}, 44));
  EXPECT_EQ(info.counts[kv::kSlotFans], 2);
  EXPECT_EQ(info.counts[kv::kSlotTempSensors], 1);
  EXPECT_EQ(offsetOf(info, kv::kSlotTempSensors), 3);
}

TEST(SesConfigurationPage, RepeatedHeadersAddUpExceptPowerSupplies) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> headers;
    int slot;
    int count;
    int offset;
  };
  const Case cases[] = {
      {"two power supply headers keep the last count", {{2, 2}, {2, 3}}, kv::kSlotPowerSupplies, 3, 3},
      {"two cooling headers add", {{3, 2}, {3, 3}}, kv::kSlotFans, 5, 3},
      {"device slot and array device slot share one count", {{1, 4}, {7, 1}, {23, 8}}, kv::kSlotDeviceSlots, 12, 7},
      {"voltage sensors and expanders are counted", {{18, 2}, {24, 1}}, kv::kSlotExpanders, 1, 3},
  };
  for (const Case& c : cases) {
    const SubEnclosureInfo info = decode(configurationPage(c.headers));
    EXPECT_EQ(info.counts[c.slot], c.count) << c.what;
    EXPECT_EQ(offsetOf(info, c.slot), c.offset) << c.what;
  }
}

TEST(SesConfigurationPage, HeadersBeyondTheReadPageAreNotTaken) {
  std::vector<uint8_t> page = configurationPage({{3, 2}, {4, 3}});
  page[8 + 2] = 200;             // claims far more headers than the page holds
  page.resize(8 + 40 + 4 + 4);   // room for the first header only... and a partial second
  page.resize(page.size() - 2);  // the second header is cut short
  const SubEnclosureInfo info = decode(page);
  EXPECT_EQ(info.counts[kv::kSlotFans], 2);
  EXPECT_EQ(info.counts[kv::kSlotTempSensors], 0);
}

TEST(SesElementTypes, EachCountedTypeHasItsKind) {
  struct Row {
    uint8_t type;
    uint8_t kind;
  };
  const Row rows[] = {{1, KV_KIND_SLOT},  {23, KV_KIND_SLOT},       {2, KV_KIND_POWER_SUPPLY}, {3, KV_KIND_FAN},
                      {4, KV_KIND_TEMP_SENSOR}, {5, KV_KIND_DOOR},  {6, KV_KIND_ALARM},        {14, KV_KIND_ENCLOSURE}};
  for (const Row& r : rows) {
    const kv::SesElementType* t = kv::findSesElementType(r.type);
    ASSERT_NE(t, nullptr) << int(r.type);
    EXPECT_EQ(t->kind, r.kind) << int(r.type);
  }
  EXPECT_EQ(kv::findSesElementType(7), nullptr);
}

}  // namespace
