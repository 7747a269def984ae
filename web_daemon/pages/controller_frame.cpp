// The frame the pages about one selected controller share: head, script
// section, the notice where no controller can be shown, and the footer.
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

// Writes the notice for a snapshot of family -1: the controller's number followed by its error
// text, passed through html_field.
void HtmlPage::writeUnreadableController(const ControllerSnapshot& c) {
  text_.append("<b><font color=\"#FF0000\">").append(ui(19, 3)).append(" ").appendInt(c.number).append("  ");
  text_.append(html_field(c.errorText).c_str()).append("</font></b>\n");
}

// The shared skeleton of the single-controller pages. addScripts runs between the script tags, so
// it must append only script text. writeBody gets the snapshot and runs only when the list has 1
// to 16 entries, the index is inside it and the family is not -1.
int HtmlPage::buildControllerPage(uint32_t titleId, const char* pageName, int32_t controllerIndex,
                                  const ObjectIdList16* list, const ControllerSnapshot* snapshots,
                                  const std::function<void()>& addScripts,
                                  const std::function<void(const ControllerSnapshot&)>& writeBody) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, titleId), pageName, list, snapshots, refresh * 60000, controllerIndex, level_);
  addScripts();
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 ||
                    list->count > 16 || controllerIndex >= static_cast<int32_t>(list->count);
  if (none) {
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
  } else {
    const ControllerSnapshot& c = snapshots[controllerIndex];
    if (c.family == -1) {
      writeUnreadableController(c);
    } else {
      writeBody(c);
    }
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}
