// Texts from controllers and requests shown in pages: markup characters become
// entities, and a text ends at its NUL or its field size.
#include <gtest/gtest.h>

#include "pages/html_text.h"

TEST(HtmlText, MarkupBecomesEntitiesAndTheTextEndsAtItsNulOrSize) {
  EXPECT_EQ(html_text("<a href=\"x\">Tom's & Co</a>"), "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Co&lt;/a&gt;");
  EXPECT_EQ(html_text(nullptr), "");
  const char field[4] = {'a', '<', 'b', 'c'};  // a full field without a NUL
  EXPECT_EQ(html_text(field, sizeof field), "a&lt;bc");
  EXPECT_EQ(html_text("ab\0cd", 5), "ab");
  EXPECT_EQ(html_text(std::string("1 > 0")), "1 &gt; 0");
}
