// The text builder, the byte buffer, dates, the response page object and the
// small pages of the frameset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "byte_buffer.h"
#include "messages/api_messages.h"
#include "pages/date_formatter.h"
#include "pages/html_page.h"
#include "pages/logo_image.h"
#include "pages/string_builder.h"
#include "pages/scripts/js_generator.h"
#include "snapshots/controller_snapshot.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

TEST(StringBuilder, StartsEmptyAndAppendsInChains) {
  StringBuilder b;
  EXPECT_STREQ(b.c_str(), "");
  EXPECT_EQ(b.length(), 0);
  b.append(nullptr).append("");
  EXPECT_EQ(b.length(), 0);
  b.append("a").appendInt(-12).append("b");
  EXPECT_STREQ(b.c_str(), "a-12b");
  EXPECT_EQ(b.length(), 5);
  b.appendInt(0).appendInt(2147483647).appendInt(-2147483647 - 1);
  EXPECT_STREQ(b.c_str(), "a-12b02147483647-2147483648");
  b.clear();
  EXPECT_STREQ(b.c_str(), "");
  EXPECT_EQ(b.length(), 0);
}

TEST(ByteBuffer, AppendsAndRefusesNothing) {
  ByteBuffer b;
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.append("xy", 0), 1);
  EXPECT_EQ(b.append("xy", -3), 1);
  EXPECT_EQ(b.append("xy", 2), 0);
  EXPECT_EQ(b.append("z", 1), 0);
  ASSERT_EQ(b.size(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 3), "xyz");
  EXPECT_EQ(b.clear(), 0);
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.data(), nullptr);
}

class Dates : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    savedTz = old != nullptr ? old : "";
    hadTz = old != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz)
      ::setenv("TZ", savedTz.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // 14:05:09 on Monday 3 March 2008, UTC.
  static constexpr time_t kMoment = 1204553109;
  std::string savedTz;
  bool hadTz = false;
  kv::ApiMessages catalogue;
};

TEST_F(Dates, EnglishAndGermanForms) {
  const struct {
    int language;
    const char* now;
    const char* time;
  } cases[] = {
      {0, "Mon, Mar 03, 2008 02:05:09PM", "Mar 03, 2008 02:05.09PM"},
      {1, "Monday, 03.Mar 2008, 14:05:09 Uhr", "03.Mar 2008, 14:05.09Uhr"},
      {5, "Mon, Mar 03, 2008 02:05:09PM", "Mar 03, 2008 02:05.09PM"},
  };
  for (const auto& c : cases) {
    Settings settings("/nonexistent/zorim2.conf");
    settings.setLanguage(c.language);
    DateFormatter dates(&settings, &catalogue);
    dates.setNow(kMoment);
    EXPECT_STREQ(dates.formatStored(), c.now) << c.language;
    char out[DateFormatter::kBufferSize];
    EXPECT_STREQ(dates.formatTime(kMoment, out, true), c.time) << c.language;
  }
}

TEST_F(Dates, NamesStayThoseOfTheLanguageAtConstruction) {
  Settings settings("/nonexistent/zorim2.conf");
  settings.setLanguage(1);
  DateFormatter dates(&settings, &catalogue);
  settings.setLanguage(0);
  dates.setNow(kMoment);
  EXPECT_STREQ(dates.formatStored(), "Monday, 03.Mar 2008, 14:05:09 Uhr");
}

std::string body(const HtmlPage& page) {
  const auto* p = static_cast<const char*>(page.getBody());
  return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(page.getBodyLength()));
}

class Pages : public ::testing::Test {
protected:
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
};

TEST_F(Pages, BuiltInLogoIsAGifOfItsSize) {
  HtmlPage page(&settings, &catalogue);
  ASSERT_EQ(page.sendImage("/logo.gif"), 0);
  EXPECT_EQ(page.getContentType(), kContentGif);
  ASSERT_EQ(page.getBodyLength(), 2645);
  const std::string gif = body(page);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(static_cast<unsigned char>(gif[6]) | (static_cast<unsigned char>(gif[7]) << 8), 155);
  EXPECT_EQ(static_cast<unsigned char>(gif[8]) | (static_cast<unsigned char>(gif[9]) << 8), 22);
  HtmlPage other(&settings, &catalogue);
  EXPECT_EQ(other.sendImage("/logo.gif?x"), 1);
  HtmlPage icon(&settings, &catalogue);
  EXPECT_EQ(icon.sendFavicon(), 1) << "there is no built-in icon";
}

TEST_F(Pages, FilesAreServedWholeOrNotAtAll) {
  dir.write("a.bin", std::string("A\0B", 3));
  HtmlPage page(&settings, &catalogue);
  EXPECT_EQ(page.sendBinaryFile(dir.file("a.bin").c_str(), kContentBinary), 0);
  EXPECT_EQ(body(page), std::string("A\0B", 3));
  HtmlPage missing(&settings, &catalogue);
  EXPECT_EQ(missing.sendTextFile(nullptr, kContentHtml), 1);
  EXPECT_EQ(missing.sendTextFile("", kContentHtml), 2);
  EXPECT_EQ(missing.sendTextFile(dir.file("none").c_str(), kContentHtml), 3);
  HtmlPage nothing(&settings, &catalogue);
  nothing.buildBlank();
  EXPECT_EQ(nothing.getContentType(), kContentHtml);
  EXPECT_EQ(body(nothing), "<html>\n<body bgcolor=\"#FFFFFF\">\n</body>\n</html>\n");
}

TEST_F(Pages, CookieFieldHoldsAtMost255Characters) {
  HtmlPage page(&settings, &catalogue);
  EXPECT_EQ(page.setCookie(std::string(255, 'c').c_str()), 0);
  EXPECT_EQ(std::string(page.getCookie()).size(), 255u);
  EXPECT_EQ(page.setCookie(std::string(256, 'c').c_str()), 1);
  EXPECT_STREQ(page.getCookie(), "");
}

TEST_F(Pages, FramesetKnowsTheLoginState) {
  for (int level = 0; level <= 2; ++level) {
    HtmlPage page(&settings, &catalogue);
    page.buildIndex("host1", level);
    const std::string html = body(page);
    EXPECT_NE(html.find("var who = " + std::to_string(level + 1) + ";"), std::string::npos);
    EXPECT_NE(html.find("<title>Kavex Zorim2 - host1 - Summary</title>"), std::string::npos);
    EXPECT_NE(html.find("rows=\"138,*\""), std::string::npos);
  }
}

TEST_F(Pages, MessagePageRedirectsWithTheController) {
  HtmlPage page(&settings, &catalogue);
  page.buildMessage("/page0.html", "two\r\nlines \"quoted\"", 104);
  const std::string html = body(page);
  EXPECT_NE(html.find("var url = \"/page0.html?c=\" + encodeURIComponent(parent.cur_controller);"), std::string::npos)
      << html;
  // The message is text: its quotes become entities, its line ends blanks.
  EXPECT_NE(html.find("two  lines \\x26quot;quoted\\x26quot;"), std::string::npos) << html;
  EXPECT_NE(html.find("parent.who = 1;"), std::string::npos);
  EXPECT_EQ(html.find("content-type"), std::string::npos) << "no character-set meta line";
  HtmlPage query(&settings, &catalogue);
  query.buildMessage("/page2_0.html?x=1", nullptr, 0);
  EXPECT_NE(body(query).find("\"/page2_0.html?x=1&c=\""), std::string::npos);
  EXPECT_EQ(body(query).find("parent.lastmessage ="), std::string::npos);
}

TEST_F(Pages, FooterShowsTheRefreshNoticeOnlyWhenAsked) {
  settings.setRefresh(5);
  HtmlPage login(&settings, &catalogue);
  login.buildLogin(0, -2);
  EXPECT_EQ(body(login).find("This page will automatically refresh"), std::string::npos);
  HtmlPage content(&settings, &catalogue);
  content.writeFooter(true);
  EXPECT_NE(body(content).find("This page will automatically refresh every 5 minute(s)"), std::string::npos);
  EXPECT_NE(body(content).find("Zorim 2 version 2.08.00.008"), std::string::npos);
  settings.setRefresh(0);
  HtmlPage none(&settings, &catalogue);
  none.writeFooter(true);
  EXPECT_EQ(body(none).find("automatically refresh"), std::string::npos);
}

TEST_F(Pages, MenuListsControllersOrSaysThereAreNone) {
  HtmlPage empty(&settings, &catalogue);
  empty.buildMenu("h", "Linux 6", nullptr, nullptr, 0);
  EXPECT_NE(body(empty).find("<option value=\"0\">-- NO CONTROLLERS --</option>"), std::string::npos);
  EXPECT_NE(body(empty).find("parent.who = 1;"), std::string::npos);
  EXPECT_NE(body(empty).find("h (Linux 6)"), std::string::npos);
}

TEST_F(Pages, ContentLanguageFollowsTheLanguage) {
  const std::pair<int, const char*> cases[] = {{0, "en"}, {3, "zh"}, {4, "zh"}, {7, "it"}};
  for (const auto& [language, code] : cases) {
    settings.setLanguage(language);
    HtmlPage page(&settings, &catalogue);
    page.buildLogin(0, -2);
    EXPECT_NE(body(page).find(std::string("content=\"") + code + "\""), std::string::npos) << language;
  }
}

}  // namespace

namespace {

class Scripts : public ::testing::Test {
protected:
  Settings settings{"/nonexistent/zorim2.conf"};
  kv::ApiMessages catalogue;
  JsGenerator js{&settings, &catalogue};
  StringBuilder out;
};

TEST_F(Scripts, InitWithoutControllersWritesNoListAndSelectsTheFirst) {
  js.init(out, "Summary", "Summary", nullptr, nullptr, 300000, -888, 0);
  const std::string s = out.c_str();
  EXPECT_EQ(s.rfind("var refreshTimer;\nvar TimeOut = 300000;\n", 0), 0u);
  EXPECT_EQ(s.find("the_list"), std::string::npos);
  EXPECT_NE(s.find("else if (-888 < 0) parent.cur_controller = 0;"), std::string::npos);
  EXPECT_NE(s.find("toggle_select_controller('hidden')"), std::string::npos);
  EXPECT_NE(s.find("The page you have reached is part of a frameset."), std::string::npos);
  EXPECT_NE(s.find("\"&auto=1\""), std::string::npos);
}

TEST_F(Scripts, InitListsControllersByNumberAndModel) {
  ObjectIdList16 list{};
  list.count = 2;
  ControllerSnapshot snapshots[2];
  snapshots[0].number = 0;
  snapshots[0].family = 3;
  std::snprintf(snapshots[0].model, sizeof snapshots[0].model, "%s", "KX-3004");
  snapshots[1].number = 3;
  js.init(out, "Unit Information", "Unit Information", &list, snapshots, 0, 1, 2);
  const std::string s = out.c_str();
  EXPECT_NE(s.find("the_list[0] = \"Controller ID 0 (KX-3004)\";"), std::string::npos) << s;
  EXPECT_NE(s.find("the_list[1] = \"Controller ID 3 (NOT COMPATIBLE)\";"), std::string::npos);
  EXPECT_NE(s.find("parent.menu.updateclist(2, the_list, 1);"), std::string::npos);
  EXPECT_NE(s.find("toggle_select_controller('visible')"), std::string::npos);
}

TEST_F(Scripts, ValidateNameRefusesItsCharacterClass) {
  js.validate_name(out);
  EXPECT_NE(std::string(out.c_str()).find("/[@%&,;:\"'{}|\\\\~`*\\[\\]<>()\\s]/"), std::string::npos) << out.c_str();
}

TEST_F(Scripts, ScriptStringsCannotEndTheScript) {
  append_script_string(out, "a\"b\\c</script>\nd");
  EXPECT_STREQ(out.c_str(), "a\\x22b\\\\c\\x3C/script\\x3E\\nd");
}

}  // namespace
