// The help and about page ("/page5.html"): the online help, the maker's web
// site and the acknowledgement of the TLS library's licence.
#include "pages/html_page.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"

namespace {

constexpr const char* kOnlineHelp = "/help/Zorim_2_OLH-1-01.html";
constexpr const char* kMakerSite = "https://www.kavex.example/";

}  // namespace

// Builds the page in this order: head and style, then the script block, then a table of help
// links, then the licence notice. No controller list is given to init, so it gets nullptr for the
// list and the snapshots and 0 as its refresh value.
int HtmlPage::buildPage5(int32_t controllerIndex) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 152), "Help", nullptr, nullptr, 0, controllerIndex, level_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  text_.append("<table border=\"0\">\n");
  text_.append("<tr><td colspan=\"2\" class=\"tabletitle12\">").append(ui(19, 278)).append("</td></tr>\n");
  text_.append("<tr><td width=\"225\" class=\"tabledata\"><b>").append(ui(19, 279)).append("</b></td>");
  text_.append("<td width=\"175\" class=\"tabledata\"><a href=\"").append(kOnlineHelp)
      .append("\" target=\"_online_help\">").append(ui(19, 281)).append("</a></td></tr>\n");
  // With no settings the OEM value counts as 0, so the maker's link row is shown. Any other OEM
  // value leaves that row out.
  const int32_t oem = settings_ != nullptr ? settings_->getOEM() : 0;
  if (oem == 0) {
    text_.append("<tr><td width=\"225\" class=\"tabledata\"><b>").append(ui(19, 280)).append("</b></td>");
    text_.append("<td width=\"175\" class=\"tabledata\"><a href=\"").append(kMakerSite)
        .append("\" target=\"_blank\">").append(ui(19, 281)).append("</a></td></tr>\n");
  }
  text_.append("</table>\n<br>\n");
  text_.append("<font style=\"font-size: 8pt;\">This product includes software developed by the OpenSSL Project "
               "for use in the OpenSSL Toolkit (http://www.openssl.org/).</font><br>\n");
  writeFooter(false);
  text_.append("</body>\n</html>\n");
  return 0;
}
