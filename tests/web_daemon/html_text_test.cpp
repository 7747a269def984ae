// The escapers for outside text: HTML text and attributes, script strings and
// URL components, each ending a text at its NUL or its field size.
#include <gtest/gtest.h>

#include "pages/html_text.h"

namespace {

// The probes an attacker or an unlucky name brings, and what each escaper
// makes of them.
struct Probe {
  const char* text;
  const char* html;
  const char* script;
  const char* url;
};

const Probe kProbes[] = {
    {"<svg/onload=alert(1)>", "&lt;svg/onload=alert(1)&gt;", "\\x3Csvg/onload=alert(1)\\x3E",
     "%3Csvg%2Fonload%3Dalert%281%29%3E"},
    {"\"><script>", "&quot;&gt;&lt;script&gt;", "\\x22\\x3E\\x3Cscript\\x3E", "%22%3E%3Cscript%3E"},
    {"');alert(1);//", "&#39;);alert(1);//", "\\x27);alert(1);//", "%27%29%3Balert%281%29%3B%2F%2F"},
    {"</script>", "&lt;/script&gt;", "\\x3C/script\\x3E", "%3C%2Fscript%3E"},
    {"db#1&x=2%", "db#1&amp;x=2%", "db#1\\x26x=2%", "db%231%26x%3D2%25"},
    {"a\r\nb\tc\\d", "a\r\nb\tc\\d", "a\\r\\nb\\x09c\\\\d", "a%0D%0Ab%09c%5Cd"},
    {"line\xE2\x80\xA8sep\xE2\x80\xA9par", "line\xE2\x80\xA8sep\xE2\x80\xA9par", "line\\u2028sep\\u2029par",
     "line%E2%80%A8sep%E2%80%A9par"},
    {"Plain-text_1.0~", "Plain-text_1.0~", "Plain-text_1.0~", "Plain-text_1.0~"},
    {"a b+c", "a b+c", "a b+c", "a%20b%2Bc"},
};

TEST(OutsideText, EachProbeIsInertWhereItLands) {
  for (const Probe& p : kProbes) {
    EXPECT_EQ(html_text(p.text), p.html) << p.text;
    EXPECT_EQ(script_string(p.text), p.script) << p.text;
    EXPECT_EQ(url_component(p.text), p.url) << p.text;
  }
}

TEST(OutsideText, ATextEndsAtItsNulOrItsFieldSize) {
  EXPECT_EQ(html_text(nullptr), "");
  EXPECT_EQ(script_string(nullptr), "");
  EXPECT_EQ(url_component(nullptr), "");
  const char field[4] = {'a', '<', 'b', 'c'};  // a full field without a NUL
  EXPECT_EQ(html_field(field), "a&lt;bc");
  EXPECT_EQ(html_text(field, sizeof field), "a&lt;bc");
  EXPECT_EQ(html_text("ab\0cd", 5), "ab");
  EXPECT_EQ(script_string("a<b", 2), "a\\x3C");
  EXPECT_EQ(url_component("a b", 2), "a%20");
  EXPECT_EQ(script_string("\xE2\x80", 2), "\xE2\x80");  // a cut separator stays as it is
  EXPECT_EQ(html_text(std::string("1 > 0")), "1 &gt; 0");
}

}  // namespace
