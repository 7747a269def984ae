// The event record and the posted-event block, built from raw bytes without a
// controller: layout, catalogue texts, parameter and message bounds, and the
// text and sense packing of a posted event.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "families/nessa_family_records.h"
#include "kvapi/kvapi.h"

namespace {

// A 112-byte driver event with the given code, parameter and firmware text.
std::array<uint8_t, 112> driverEvent(uint16_t code, const std::string& parameter, const std::string& firmware) {
  // Sequence at 0, time at 4, code at 8, severity at 10, bytes 11 and 12, then the parameter at 14
  // followed by its zero and the firmware text right after that zero; for "unit=0" the zero is at
  // 20 and the text starts at 21.
  std::array<uint8_t, 112> raw{};
  kv::storeU32(raw.data() + 0, 41);
  kv::storeU32(raw.data() + 4, 1700000000);
  kv::storeU16(raw.data() + 8, code);
  raw[10] = 2;
  raw[11] = 0xAB;
  raw[12] = 0xCD;
  raw[13] = 0xEE;  // not read
  std::memcpy(raw.data() + 14, parameter.data(), parameter.size());
  std::memcpy(raw.data() + 15 + parameter.size(), firmware.data(), firmware.size());
  return raw;
}

EventRecord convert(const std::array<uint8_t, 112>& raw) {
  EventRecord r;
  // The 0x5A fill makes bytes the conversion leaves unwritten visible.
  std::memset(&r, 0x5A, sizeof r);
  kv::convertDriverEvent(raw.data(), &r);
  return r;
}

TEST(EventRecordLayout, FieldsSitAtTheirByteOffsetsInThe369PackedBytes) {
  // The sizes fix each field's extent: parameter 14 to 111 is 98 bytes, message 113 to 368 is 256
  // bytes, and the posted record's sense 372 to 389 is 18 bytes.
  EXPECT_EQ(sizeof(EventRecord), 369u);
  EXPECT_EQ(offsetof(EventRecord, sequence), 0u);
  EXPECT_EQ(offsetof(EventRecord, time), 4u);
  EXPECT_EQ(offsetof(EventRecord, code), 8u);
  EXPECT_EQ(offsetof(EventRecord, severity), 10u);
  EXPECT_EQ(offsetof(EventRecord, byte11), 11u);
  EXPECT_EQ(offsetof(EventRecord, byte12), 12u);
  EXPECT_EQ(offsetof(EventRecord, parameterLength), 13u);
  EXPECT_EQ(offsetof(EventRecord, parameter), 14u);
  EXPECT_EQ(offsetof(EventRecord, messageLength), 112u);
  EXPECT_EQ(offsetof(EventRecord, message), 113u);
  EXPECT_EQ(sizeof(PostedEventRecord), 390u);
  EXPECT_EQ(offsetof(PostedEventRecord, sense), 372u);
  EXPECT_EQ(sizeof(PortPerfStats), 16u);
}

TEST(EventRecordConversion, CopiesTheHeaderFieldsAndPassesBytes11And12On) {
  const EventRecord r = convert(driverEvent(0x0005, "", ""));
  EXPECT_EQ(+r.sequence, 41u);
  EXPECT_EQ(+r.time, 1700000000u);
  EXPECT_EQ(+r.code, 5);
  EXPECT_EQ(r.severity, 2);
  EXPECT_EQ(r.byte11, 0xAB);
  EXPECT_EQ(r.byte12, 0xCD);
}

struct TextCase {
  const char* name;
  uint16_t code;
  std::string parameter;
  std::string firmware;
  std::string message;
};

class EventTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(EventTexts, MessageIsTheFirmwareOrCatalogueTextWithTheParameterAppended) {
  const TextCase& c = GetParam();
  const EventRecord r = convert(driverEvent(c.code, c.parameter, c.firmware));
  EXPECT_EQ(std::string(r.parameter), c.parameter);
  EXPECT_EQ(r.parameterLength, c.parameter.size());
  // The firmware text is used when present, otherwise the catalogue text as "(0x04:0xCODE): text";
  // a non-empty parameter adds ': ' and the parameter.
  EXPECT_EQ(std::string(r.message), c.message);
  EXPECT_EQ(r.messageLength, c.message.size());
  // Both fields are zero-filled behind their texts.
  for (std::size_t i = c.parameter.size(); i < sizeof r.parameter; ++i) ASSERT_EQ(r.parameter[i], 0) << i;
  for (std::size_t i = c.message.size(); i < sizeof r.message; ++i) ASSERT_EQ(r.message[i], 0) << i;
}

// Code 0x7FFF has no catalogue text, so its message is just ': ' and the parameter; code 0 gives
// the empty-queue text.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventTexts,
    ::testing::Values(
        TextCase{"catalogue_alone", 0x0005, "", "", "(0x04:0x0005): Rebuild completed"},
        TextCase{"catalogue_and_one_character", 0x0005, "7", "", "(0x04:0x0005): Rebuild completed: 7"},
        TextCase{"firmware_text_wins", 0x0005, "unit=0", "Rebuild done", "Rebuild done: unit=0"},
        TextCase{"firmware_text_without_parameter", 0x0002, "", "Degraded", "Degraded"},
        TextCase{"code_zero_is_the_empty_queue", 0x0000, "", "", "(0x04:0x0000): AEN queue empty"},
        TextCase{"code_without_text_keeps_the_parameter", 0x7FFF, "port=3", "", ": port=3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventRecordConversion, ParameterWithoutItsZeroIsCutAtTheRecordsField) {
  std::array<uint8_t, 112> raw = driverEvent(0x0005, "", "");
  // 98 bytes of 'p' fill the parameter area from 14 to 111 with no zero, so the 98-byte field
  // keeps 97 of them and its terminator.
  std::memset(raw.data() + 14, 'p', 98);
  const EventRecord r = convert(raw);
  EXPECT_EQ(r.parameterLength, 97);
  EXPECT_EQ(std::string(r.parameter), std::string(97, 'p'));
  // The message built from that parameter still ends inside its field, and its length matches.
  EXPECT_LT(std::strlen(r.message), sizeof r.message);
  EXPECT_EQ(r.messageLength, std::strlen(r.message));
}

PostedEventRecord posted(uint8_t kind, const std::string& first, const std::string& second) {
  PostedEventRecord e;
  std::memset(&e, 0, sizeof e);
  e.code = 0x0033;
  e.severity = 2;
  e.kind = kind;
  e.value = 0x12345;
  // The copy stops at the field's size while firstLength keeps the full length, which the
  // long-text test relies on.
  std::memcpy(e.firstText, first.data(), std::min<std::size_t>(first.size(), sizeof e.firstText));
  e.firstLength = static_cast<uint8_t>(first.size());
  std::memcpy(e.secondText, second.data(), second.size());
  e.secondLength = static_cast<uint8_t>(second.size());
  return e;
}

std::array<uint8_t, 128> block(const PostedEventRecord& e) {
  std::array<uint8_t, 128> b;
  // 0xEE marks every byte that buildPostedEventBlock does not write.
  b.fill(0xEE);
  kv::buildPostedEventBlock(e, b.data());
  return b;
}

TEST(PostedEventBlock, FixedFieldsValueCodeSeverityAndMarkers) {
  const auto b = block(posted(0, "a", "b"));
  EXPECT_EQ(b[18], 0x45);  // low 16 bits of the value
  EXPECT_EQ(b[19], 0x23);
  EXPECT_EQ(b[20], 0);
  EXPECT_EQ(b[22], 0x33);
  EXPECT_EQ(b[23], 0x00);
  // Byte 24 is 0x30 for kind 0; the kind tests below show 0x31 for kind 1 and 0x40 for kind 128.
  EXPECT_EQ(b[24], 0x30);
  EXPECT_EQ(b[25], 2);
  EXPECT_EQ(b[124], 0x80);
  EXPECT_EQ(b[127], 0x12);
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 0);
}

TEST(PostedEventBlock, LongFirstTextKeeps96CharactersAndLosesTheSecond) {
  const auto b = block(posted(0, std::string(100, 'f'), "second"));
  // The text area starts at byte 26: 96 'f' fill 26 to 121, bytes 122 and 123 stay zero, and no
  // character of the second text appears.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 26), 96), std::string(96, 'f'));
  EXPECT_EQ(b[26 + 96], 0);
  EXPECT_EQ(b[26 + 97], 0);
}

TEST(PostedEventBlock, SecondTextIsCutSoThatByte97StaysZero) {
  const auto b = block(posted(0, std::string(50, 'a'), std::string(60, 'b')));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 26), 50), std::string(50, 'a'));
  EXPECT_EQ(b[26 + 50], 0);
  // The first text's zero sits at 76, so the second starts at 77 and keeps 97 - 51 = 46
  // characters, ending at 122 before the zero at 123.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 26 + 51), 46), std::string(46, 'b'));
  EXPECT_EQ(b[26 + 97], 0);
}

TEST(PostedEventBlock, KindsBelow4CarryKeyCodeAndQualifierInFixedSense) {
  PostedEventRecord e = posted(1, "x", "");
  e.sense[2] = 5;
  e.sense[12] = 0x24;
  e.sense[13] = 0;
  e.sense[5] = 0x77;  // not sent for these kinds
  const auto b = block(e);
  // Fixed sense: 0xF1 at 0, key 5 at 2, 0x75 at 7, code 0x24 at 12 and qualifier 0 at 13; the 0x77
  // in the caller's byte 5 is dropped.
  const uint8_t sense[18] = {0xF1, 0, 5, 0, 0, 0, 0, 0x75, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data(), sense, 18), 0);
  // 0x30 plus kind 1.
  EXPECT_EQ(b[24], 0x31);
}

TEST(PostedEventBlock, Kind128SendsTheCallersSenseUnchanged) {
  PostedEventRecord e = posted(128, "x", "");
  for (int i = 0; i < 18; ++i) e.sense[i] = static_cast<uint8_t>(0xA0 + i);
  const auto b = block(e);
  // All 18 caller sense bytes are copied as given, and byte 24 is 0x40.
  EXPECT_EQ(std::memcmp(b.data(), e.sense, 18), 0);
  EXPECT_EQ(b[24], 0x40);
}

}  // namespace
