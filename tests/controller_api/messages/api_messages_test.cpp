// Built-in lookups, the ring of texts, the guard and kv_lookup_message.
#include "messages/api_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kvapi/kvapi.h"

namespace {

using kv::ApiMessages;

// One lookup case: a message type and id, and the exact text getText must return for them with an
// empty directory and language 0.
struct Lookup {
  uint32_t type;
  uint32_t id;
  std::string expected;
};

// The expected texts show the prefix layout "(0x%02X:0x%04X): " with type and id in upper-case
// hex, so type 11 id 131 reads "(0x0B:0x0083): ". Type 9 has no table; its id goes through
// strerror, so id 2 gives the system text for errno 2.
TEST(ApiMessagesBuiltIn, LookupsGiveExactPrefixedTexts) {
  const std::vector<Lookup> cases = {
      {11, 0, "(0x0B:0x0000): No error"},
      {11, 2, "(0x0B:0x0002): Feature not supported"},
      {11, 7, "(0x0B:0x0007): Memory allocation failed"},
      {11, 131, "(0x0B:0x0083): AEN source not known or not supported"},
      {3, 0x0100, "(0x03:0x0100): SGL entry contains zero data"},
      {14, 0x00C4, "(0x0E:0x00C4): Invalid port map"},
      {6, 0x1002, "(0x06:0x1002): Already locked"},
      {2, 3, "(0x02:0x0003): INFO"},
      {1, 12, "(0x01:0x000C): Derezozed"},
      {4, 0x0031, "(0x04:0x0031): Synchronize host/controller time"},
      {4, 0x8046, "(0x04:0x8046): Enclosure power supply current status unknown"},
      {12, 0, "(0x0C:0x0000): NO ERROR"},
      // Type 15: the severity digit moves in front of the prefix.
      {15, 0, "3(0x0F:0x0000): AEN queue empty"},
      {15, 2, "1(0x0F:0x0002): Unit degraded: Unit #"},
      {15, 9, "2(0x0F:0x0009): ATA port timeout: Port #"},
      // Type 13 texts carry their own prefix, so it appears twice.
      {13, 1, "(0x0D:0x0001): (0x0D:0x0001): Only root/administrator can run this program."},
      {13, 20, "(0x0D:0x0014): (0x0D:0x0014): No controller detected.\nMake sure respective device drivers are loaded."},
      // Type 19: no prefix; trailing blanks and literal backslash sequences kept.
      {19, 10, "OK"},
      {19, 5, "This page will automatically refresh every "},
      {19, 6, " minute(s)"},
      {19, 310, "Sunday"},
      {19, 316, "Saturday"},
      {19, 350, "Jan"},
      {19, 361, "Dec"},
      {19, 419, "---spare one---"},
      {19, 429, "---spare one--- "},
      {19, 442,
       "Warning: Updating the firmware can render the device driver and/or management tools incompatible. "
       "Before you update the firmware, it is recommended that you:\\n 1) Back up your data.\\n 2) Make sure "
       "you have a copy of the current firmware image so that you can roll back, if necessary.  \\n 3) Close "
       "all applications."},
      {9, 2, std::string("(0x09:0x0002): ") + std::strerror(2)},
      // No text: unknown ids, stored empty texts, types without a table.
      {11, 4, ""},
      {11, 14, ""},
      {11, 15, ""},
      {11, 132, ""},
      {3, 0x0117, ""},
      {4, 0x0066, ""},
      {12, 30, ""},
      {15, 14, ""},
      {15, 32, ""},
      {17, 0, ""},
      {2, 0, ""},
      {2, 5, ""},
      {1, 19, ""},
      {19, 364, ""},
      {19, 478, ""},
      {5, 1, ""},
      {18, 1, ""},
      {0, 1, ""},
      {20, 0, ""},
      {0xFFFFFFFFu, 0, ""},
  };
  // With language 0 every lookup here comes from the built-in tables and no file is read.
  ApiMessages messages;
  for (const Lookup& c : cases) {
    // The type and id are streamed on failure because the expected strings alone do not say which
    // row broke.
    EXPECT_EQ(messages.getText(c.type, c.id, "", 0), c.expected) << "type " << c.type << " id " << c.id;
  }
}

TEST(ApiMessagesBuiltIn, TypeOutsideOneToNineteenLeavesTheObjectUntouched) {
  ApiMessages messages;
  // One found text moves the ring position from 0 to 1, so an unchanged 1 below proves that
  // out-of-range types neither advance nor reset it.
  messages.getText(11, 1, "", 0);
  ASSERT_EQ(messages.ringPosition(), 1);
  for (uint32_t type : {0u, 20u, 255u}) {
    EXPECT_STREQ(messages.getText(type, 1, "", 0), "");
    EXPECT_EQ(messages.ringPosition(), 1);
    // isBusy stays false, so the early return for these types never leaves the guard held.
    EXPECT_FALSE(messages.isBusy());
  }
}

TEST(ApiMessagesBuiltIn, LanguageAboveSevenGivesTheEnglishText) {
  // languageCode covers 0 to 7 only. For 8 and up there is no code and no file name, so getText
  // returns the English built-in text even with a directory given.
  EXPECT_EQ(ApiMessages::languageCode(7), std::string("it"));
  EXPECT_EQ(ApiMessages::languageCode(8), nullptr);
  EXPECT_EQ(ApiMessages::languageCode(255), nullptr);
  ApiMessages messages;
  for (uint8_t language : {8, 9, 100, 255}) {
    EXPECT_STREQ(messages.getText(11, 1, "/tmp", language), "(0x0B:0x0001): No controller");
  }
}

// A text stays valid until nine further lookups have found a text; the next
// lookup after those frees it, whether it finds a text or not.
TEST(ApiMessagesRing, TextLivesForNineFurtherLookupsAndTheEleventhReusesItsSlot) {
  // Id 4 is left out because type 11 stores an empty text for it, and a lookup without a text
  // would not advance the position.
  ApiMessages messages;
  const std::vector<uint32_t> ids = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
  std::vector<const char*> texts;
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < 10; ++i) {
    texts.push_back(messages.getText(11, ids[i], "", 0));
    copies.emplace_back(texts.back());
  }
  // Ten found texts fill all ten slots: the position runs 0, 1, ..., 9 and wraps to 10 % 10 = 0.
  EXPECT_EQ(messages.ringPosition(), 0);
  // EXPECT_EQ between a const char* and a std::string compares contents, so this checks that the
  // returned pointers still hold their texts.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(texts[i], copies[i]) << i;

  // The eleventh text goes to slot 0 and frees the first one, so only texts 1 to 9 are checked
  // afterwards. The position moves on to 1.
  const char* eleventh = messages.getText(11, ids[10], "", 0);
  EXPECT_STREQ(eleventh, "(0x0B:0x000B): Invalid port ID");
  EXPECT_EQ(messages.ringPosition(), 1);
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(texts[i], copies[i]) << i;
}

TEST(ApiMessagesRing, LookupWithoutTextFreesTheSlotButKeepsThePosition) {
  ApiMessages messages;
  std::vector<const char*> texts;
  // Type 19 ids 0 to 9 all have texts, so this fills the ring and leaves the position at 0.
  for (uint32_t id = 0; id < 10; ++id) texts.push_back(messages.getText(19, id, "", 0));
  // Type 11 id 4 finds only a stored empty text. It frees slot 0, but the position stays at 0 and
  // the other nine slots keep their texts.
  EXPECT_STREQ(messages.getText(11, 4, "", 0), "");  // stored empty text
  EXPECT_EQ(messages.ringPosition(), 0);
  EXPECT_STREQ(texts[1], "NO CONTROLLERS") << "the other slots stay";
  // The next found text takes slot 0 again and moves the position to 1.
  EXPECT_STREQ(messages.getText(19, 10, "", 0), "OK");
  EXPECT_EQ(messages.ringPosition(), 1);
}

// Two threads on one object: every lookup takes the guard, so no slot is
// freed twice and the position advances once per found text.
TEST(ApiMessagesRing, ConcurrentLookupsAdvanceThePositionOncePerText) {
  ApiMessages messages;
  auto work = [&messages](uint32_t type, int count) {
    for (int i = 0; i < count; ++i) messages.getText(type, 2, "", 0);
  };
  // Type 11 id 2 and type 19 id 2 both find texts, so 1003 + 1000 = 2003 found texts give position
  // 2003 % 10 = 3. Thread b only frees slots.
  std::thread a(work, 11, 1003);
  std::thread b(work, 3, 1000);  // 0x0002 has no type-3 text: frees, never advances
  std::thread c(work, 19, 1000);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(messages.ringPosition(), (1003 + 1000) % 10);
  EXPECT_FALSE(messages.isBusy());
}

TEST(ApiMessagesProcessWide, InstanceIsOneObject) {
  // instance returns the same process-wide object on every call, and it serves built-in texts like
  // a fresh object.
  EXPECT_EQ(&ApiMessages::instance(), &ApiMessages::instance());
  EXPECT_STREQ(ApiMessages::instance().getText(6, 0x1001, "", 0), "(0x06:0x1001): Not locked");
}

TEST(LookupMessage, CopiesTheTextIntoTheCallersBufferBounded) {
  struct Case {
    // The source packs the type into the upper 32 bits and the id into the lower 32.
    uint64_t source;
    uint32_t size;
    std::string expected;
  };
  // At most size - 1 characters are copied, then a NUL. The text is 36 characters long, so size 37
  // holds all of it, size 36 drops the last character, size 10 keeps "(0x0B:0x0" and size 1 leaves
  // only the NUL.
  const std::vector<Case> cases = {
      {(uint64_t{11} << 32) | 2, 64, "(0x0B:0x0002): Feature not supported"},
      {(uint64_t{11} << 32) | 2, 37, "(0x0B:0x0002): Feature not supported"},
      {(uint64_t{11} << 32) | 2, 36, "(0x0B:0x0002): Feature not supporte"},
      {(uint64_t{11} << 32) | 2, 10, "(0x0B:0x0"},
      {(uint64_t{11} << 32) | 2, 1, ""},
      {(uint64_t{19} << 32) | 10, 64, "OK"},
      {(uint64_t{11} << 32) | 4, 64, ""},
      {(uint64_t{20} << 32) | 1, 64, ""},
      {0, 64, ""},
  };
  for (const Case& c : cases) {
    // The eight spare 'x' bytes beyond the size reveal any write at or past the size.
    std::vector<char> buffer(c.size + 8, 'x');
    kv_lookup_message(c.source, buffer.data(), c.size);
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the size";
  }
  char untouched = 'x';
  // Size 0 must write nothing, not even a NUL, and a null buffer must be ignored without a crash.
  kv_lookup_message((uint64_t{11} << 32) | 2, &untouched, 0);
  EXPECT_EQ(untouched, 'x');
  kv_lookup_message((uint64_t{11} << 32) | 2, nullptr, 64);
}

// Assertions on the built-in data: sizes, unique ids and the end entry.
TEST(BuiltInTables, HoldTheirEntries) {
  struct Size {
    uint32_t type;
    std::size_t count;
  };
  // Type 17 has a table that holds only the end entry, so every type-17 lookup finds nothing.
  for (const Size& s : std::vector<Size>{{1, 22}, {3, 266}, {4, 147}, {6, 4}, {11, 132}, {12, 30},
                                         {13, 36}, {14, 77}, {15, 31}, {17, 0}, {19, 536}}) {
    // Each built-in table ends in an entry with id -1 and an empty text. The counts exclude that
    // entry, and ids must be unique and non-negative.
    const kv::MessageEntry* e = ApiMessages::builtInTable(s.type);
    ASSERT_NE(e, nullptr) << s.type;
    std::set<int32_t> ids;
    std::size_t n = 0;
    for (; e->id != -1; ++e, ++n) {
      EXPECT_GE(e->id, 0);
      EXPECT_TRUE(ids.insert(e->id).second) << "type " << s.type << " repeats id " << e->id;
      ASSERT_NE(e->text, nullptr);
    }
    EXPECT_STREQ(e->text, "");
    EXPECT_EQ(n, s.count) << "type " << s.type;
  }
  // Types without a table give nullptr. For type 9 the texts come from strerror instead.
  for (uint32_t type : {0u, 2u, 5u, 7u, 8u, 9u, 10u, 16u, 18u, 20u}) {
    EXPECT_EQ(ApiMessages::builtInTable(type), nullptr) << type;
  }
}

TEST(BuiltInTables, ApiErrorIdsRunWithoutGapAndEventTextsStartWithSeverity) {
  int32_t expected = 0;
  // Type 11 ids run from 0 upward with no gap, one per entry, so its 132 entries cover ids 0 to
  // 131.
  for (const kv::MessageEntry* e = ApiMessages::builtInTable(11); e->id != -1; ++e) EXPECT_EQ(e->id, expected++);
  for (const kv::MessageEntry* e = ApiMessages::builtInTable(15); e->id != -1; ++e) {
    // Every type-15 text begins with a severity digit from 1 to 3, and getText moves that digit in
    // front of the prefix.
    EXPECT_TRUE(e->text[0] >= '1' && e->text[0] <= '3') << e->id;
  }
}

}  // namespace
