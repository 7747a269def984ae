// Query lookups in raw URLs and form bodies, the decoder and the typed getters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "messages/api_messages.h"
#include "settings.h"

namespace {

// One lookup: the text searched, the key with its leading separator, the buffer size handed to
// get_query_value, and the expected value.
struct ValueCase {
  const char* text;
  const char* key;
  std::size_t size;
  const char* value;  // null: not found
};

// A value ends at '&', a line end or the end of the text, and is cut to size minus one characters,
// so with size 8 the value "12345678901" comes back as "1234567". A key with nothing after it
// gives an empty string, not null.
TEST(QueryValue, FindsAndCutsValues) {
  const ValueCase cases[] = {
      {"/p.html?c=2&u=0", "&u=", 8, "0"},
      {"/p.html?c=2&u=0", "?c=", 8, "2"},
      {"/p.html?c=2&u=0", "&d=", 8, nullptr},
      {"/p.html?c=12345678901", "?c=", 8, "1234567"},
      {"/p.html?c=1234567", "?c=", 8, "1234567"},
      {"thepwd=abc\r\n", "thepwd=", 64, "abc"},
      {"thepwd=abc\nrest", "thepwd=", 64, "abc"},
      {"thepwd=&whopwd=u", "thepwd=", 64, ""},
      {"/p.html?c=0&cc=3", "&c=", 8, nullptr},
      {"/p.html?xc=4&c=1", "&c=", 8, "1"},
  };
  for (const ValueCase& c : cases) {
    char buffer[64];
    // Filling with 'Q' shows whether the lookup wrote anything. It also makes a missing terminator
    // fail the string comparison.
    std::memset(buffer, 'Q', sizeof buffer);
    const char* r = get_query_value(nullptr, c.text, c.key, buffer, c.size);
    if (c.value == nullptr) {
      EXPECT_EQ(r, nullptr) << c.text << " " << c.key;
      EXPECT_EQ(buffer[0], 'Q') << "an absent key leaves the buffer";
    } else {
      // ASSERT, so the buffer is never compared as a string when the lookup did not return it.
      ASSERT_EQ(r, buffer) << c.text << " " << c.key;
      EXPECT_STREQ(buffer, c.value) << c.text << " " << c.key;
    }
  }
}

// '+' becomes a space before escapes are decoded, so "%2B+%20" gives "+  " and the escaped plus
// survives. A short or non-hex escape stays as written, and an escape of zero is dropped.
TEST(UrlDecode, DecodesPlusSignsThenEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%41b+c", "aAb c"},
      {"a%2Bb", "a+b"},
      {"a%00b", "ab"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"", ""},
      {"%41%42", "AB"},
      {"db%231%26x%3D2%25", "db#1&x=2%"},
      {"%2B+%20", "+  "},
  };
  for (const auto& [in, out] : cases) {
    char buffer[32];
    // url_decode is given a writable copy rather than the literal itself.
    std::snprintf(buffer, sizeof buffer, "%s", in);
    EXPECT_STREQ(url_decode(nullptr, buffer), out) << in;
  }
}

class TypedGetters : public ::testing::Test {
protected:
  Settings settings{"/nonexistent/zorim2.conf"};
  kv::ApiMessages catalogue;
  PageController controller{&settings, &catalogue};
};

// Each getter has its own default for a missing key: 0 for c, -2 for u, -1 for d, y and slot, and
// 1 for AvailListSort, which also gives 1 for a negative value. A lone first "d=" or "y=" reads as
// missing, while a first "e=" or "f=" is found. Text that is not a number reads as 0.
TEST_F(TypedGetters, ReadTheirKeysWithTheirDefaults) {
  EXPECT_EQ(controller.getControllerParam("/page1_1.html?c=2&u=0"), 2);
  EXPECT_EQ(controller.getUnitParam("/page1_1.html?c=2&u=0"), 0);
  EXPECT_EQ(controller.getControllerParam("/page1_1.html?u=0"), 0);
  EXPECT_EQ(controller.getUnitParam("/page1_1.html?c=1"), -2);
  EXPECT_EQ(controller.getDriveParam("/page1_2.html?c=0&d=5"), 5);
  EXPECT_EQ(controller.getDriveParam("/page1_2.html?d=5"), -1);
  EXPECT_EQ(controller.getPhyParam("/p?c=0&y=3"), 3);
  EXPECT_EQ(controller.getPhyParam("/p?y=3"), -1);
  EXPECT_EQ(controller.getEnclosureParam("/p?e=4"), 4);
  EXPECT_EQ(controller.getSlotParam("/p?c=0&slot=12"), 12);
  EXPECT_EQ(controller.getSlotParam("/p?c=0"), -1);
  EXPECT_EQ(controller.getFanParam("/p?f=2"), 2);
  EXPECT_EQ(controller.getPowerSupplyParam("/p?c=1&ps=1"), 1);
  EXPECT_EQ(controller.getAvailListSortParam("/p?c=0"), 1);
  EXPECT_EQ(controller.getAvailListSortParam("/p?c=0&AvailListSort=-4"), 1);
  EXPECT_EQ(controller.getAvailListSortParam("/p?c=0&AvailListSort=3"), 3);
  EXPECT_EQ(controller.getControllerParam("/p?c=abc"), 0);
  EXPECT_EQ(controller.getControllerParam("/p?c=12345678901"), 1234567);
}

}  // namespace
