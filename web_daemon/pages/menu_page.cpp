// "/menu.html": the top frame with the logo and host, the login display, the
// menu bar with its drop-down menus, the controller selector, the title of the
// content page and the message area, and the script the content pages call.
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Builds the top frame of the web interface from two fixed tables, one for the menu bar and one
// for its drop-downs. The same tables feed both the script's lookup tables and the HTML cells, so
// a cell id, its status text and its drop-down stay matched. buildMenu writes the style, a script
// block that fills statusTexts and showMenus, the fixed kMenuScript, then init and update_login,
// and finally the body. The script runs inside a frameset: it reads and writes parent globals such
// as cur_controller, who and lastmessage, and sets the content frame's location.
struct MenuItem {
  const char* cell;
  uint32_t label;
  const char* showMenu;  // the drop-down this cell opens, or null
  const char* click;     // the script of a click, or null
};

// Bar cells in left-to-right order. A non-null showMenu must equal a DropDown name, because
// ShowMenu looks up an element with that id. The click scripts pass ids such as '0' or '4', which
// go_page turns into page0.html and page4.html.
const MenuItem kBar[] = {
    {"itemCell0", 138, nullptr, "go_page('0')"},
    {"itemCell1", 139, "info", nullptr},
    {"itemCell2", 143, "manage", nullptr},
    {"itemCell3", 147, "monitor", nullptr},
    {"itemCell4", 151, nullptr, "go_page('4')"},
    {"itemCell5", 152, nullptr, "goto_help_page('5')"},
};

// The items array has a fixed size of three, so every drop-down must list exactly three entries.
struct DropDown {
  const char* name;
  MenuItem items[3];
};

// Entry ids follow the pattern itemCell<bar>_<n>, and the go_page argument repeats the suffix. For
// example, itemCell2_1 calls go_page('2_1'), which loads page2_1.html.
const DropDown kDropDowns[] = {
    {"info",
     {{"itemCell1_0", 140, nullptr, "go_page('1_0')"},
      {"itemCell1_1", 141, nullptr, "go_page('1_1')"},
      {"itemCell1_2", 142, nullptr, "go_page('1_2')"}}},
    {"manage",
     {{"itemCell2_0", 144, nullptr, "go_page('2_0')"},
      {"itemCell2_1", 145, nullptr, "go_page('2_1')"},
      {"itemCell2_2", 146, nullptr, "go_page('2_2')"}}},
    {"monitor",
     {{"itemCell3_0", 148, nullptr, "go_page('3_0')"},
      {"itemCell3_1", 149, nullptr, "go_page('3_1')"},
      {"itemCell3_2", 150, nullptr, "go_page('3_2')"}}},
};

// The menu timing works through timers. OutItem starts a 400 ms timer whenever a menu is open.
// OverItem cancels that timer when the pointer enters a drop-down entry (level 1) or comes back to
// the same bar cell, so moving from a bar cell down into its menu keeps the menu open. ShowMenu
// places the menu 2px left of the cell's page offset and 22px below it. The script also expects
// statusTexts, showMenus and logoutQuestion to be defined before it runs.
const char* const kMenuScript = R"SCRIPT(var IE = document.all ? true : false;
var onmenu = null;
var timeon = null;
var overitem = null;
function element(id)
{
  return IE ? document.all[id] : document.getElementById(id);
}
function getImagePageLeft(cell)
{
  var left = 0;
  for (var e = cell; e != null; e = e.offsetParent) left += e.offsetLeft;
  if (navigator.vendor == 'KDE') left += 5;
  return left;
}
function getImagePageTop(cell)
{
  var top = 0;
  for (var e = cell; e != null; e = e.offsetParent) top += e.offsetTop;
  return top;
}
function ShowMenu(menuname, menucell)
{
  if (onmenu != null) onmenu.style.visibility = 'hidden';
  var menu = element(menuname);
  var cell = element(menucell);
  menu.style.left = (getImagePageLeft(cell) - 2) + 'px';
  menu.style.top = (getImagePageTop(cell) + 22) + 'px';
  menu.style.visibility = 'visible';
  onmenu = menu;
}
function HideMenu()
{
  if (onmenu != null) {
    onmenu.style.visibility = 'hidden';
    if (timeon != null) clearTimeout(timeon);
    timeon = null;
    onmenu = null;
  }
}
function timerHideMenu()
{
  timeon = setTimeout(function() { HideMenu(); }, 400);
}
function OverItem(item, level)
{
  if ((level > 0 || overitem == item) && timeon != null) {
    clearTimeout(timeon);
    timeon = null;
  }
  overitem = item;
  element(item).style.background = '#E0A000';
  if (statusTexts[item]) window.status = statusTexts[item];
  if (showMenus[item]) ShowMenu(showMenus[item], item);
}
function OutItem(item, level)
{
  if (onmenu != null) timerHideMenu();
  element(item).style.background = '#004080';
}
function update_selctlr()
{
  var sel = document.menuform.selctlr;
  for (var i = 0; i < sel.options.length; i++)
    if (sel.options[i].value == parent.cur_controller) sel.selectedIndex = i;
}
function change_controller()
{
  var sel = document.menuform.selctlr;
  parent.cur_controller = sel.options[sel.selectedIndex].value;
  var address = '' + parent.content.document.location;
  var q = address.indexOf('?');
  if (q >= 0) address = address.substring(0, q);
  parent.content.document.location.replace(address + '?c=' + encodeURIComponent(parent.cur_controller) + '&u=-2');
}
function updateclist(num, the_list, sel)
{
  var list = document.menuform.selctlr;
  list.options.length = 0;
  for (var i = 0; i < num; i++) list.options[i] = new Option(the_list[i], i);
  if (sel >= 0 && sel < num) list.selectedIndex = sel;
}
function refresh_content()
{
  parent.content.document.location.reload(true);
}
function logout()
{
  if (parent.who == 1) return false;
  if (confirm(logoutQuestion)) parent.content.document.location.replace('/logout.html');
  return false;
}
function restore_item(i)
{
  if (i.length > 1) {
    var cell = element('itemCell' + i);
    if (cell) cell.style.background = '#004080';
  }
}
function holds_selection(address, key)
{
  var at = address.indexOf(key);
  if (at < 0) return false;
  return address.substring(at, at + 4) != key + '-2';
}
function goto_help_page(i)
{
  restore_item(i);
  var address = '' + parent.content.document.location;
  var page = '';
  var start = address.indexOf('page');
  var end = address.indexOf('.html');
  if (start >= 0 && end > start) page = address.substring(start, end);
  var help = '/help/OLH_Zorim_2_First.html';
  if (page == 'page1_0') help = '/help/Controller_Details.html';
  else if (page == 'page1_0_1') help = '/help/Controller_Phy_Summary.html';
  else if (page == 'page1_1') help = holds_selection(address, 'u=') ? '/help/Unit_Details.html' : '/help/Unit_Information.html';
  else if (page == 'page1_2') help = holds_selection(address, 'p=') ? '/help/Drive_Details.html' : '/help/Drive_Information.html';
  else if (page == 'page2_0') help = '/help/Controller_Settings.html';
  else if (page == 'page2_1') help = '/help/Scheduling.html';
  else if (page == 'page2_2') help = '/help/Maintenance.html';
  else if (page == 'page3_0') help = '/help/Alarms.html';
  else if (page == 'page3_1') help = '/help/Battery_Backup.html';
  else if (page == 'page3_2') help = holds_selection(address, 'e=') ? '/help/Enclosure_Details.html' : '/help/Enclosure_Information.html';
  else if (page == 'page3_3') help = '/help/Enclosure_Details.html';
  else if (page == 'page4') help = '/help/Zorim2_Settings.html';
  var w = window.open(help, '_online_help');
  if (w) w.focus();
}
function go_page(i)
{
  HideMenu();
  restore_item(i);
  var address = 'page' + encodeURIComponent(i) + '.html?c=' + encodeURIComponent(parent.cur_controller);
  if (i == '1_1') address += '&u=-2';
  if (i == '2_2') address += '&AvailListSort=1';
  parent.content.document.location.replace(address);
}
function hide_message()
{
  element('messagetable').style.visibility = 'hidden';
  element('lastmessage').innerHTML = '';
}
function show_message()
{
  element('lastmessage').innerHTML = parent.lastmessage;
  element('messagetable').style.visibility = 'visible';
}
function change_title(title)
{
  element('menutitle').innerHTML = title;
}
function toggle_select_controller(on)
{
  element('selA').style.visibility = on;
  element('selB').style.visibility = on;
}
)SCRIPT";

}  // namespace

// Appends the whole menu page to text_ and always returns 0. level selects the login display, list
// and snapshots fill the controller selector, and hostName and osText go into the header line.
int HtmlPage::buildMenu(const char* hostName, const char* osText, const ObjectIdList16* list,
                        const ControllerSnapshot* snapshots, int32_t level) {
  contentType_ = kContentHtml;
  writeHead(true);
  text_.append("<style type=\"text/css\">\n");
  text_.append("body {\nfont-family: sans-serif;\nfont-size: 12pt;\nmargin-top: 1px;\nmargin-left: 5px;\n}\n");
  text_.append("td.itemcell {\nbackground: #336699;\nwidth: 125px;\nheight: 20px;\nvertical-align: middle;\n}\n");
  text_.append("font.machineinfo {\ncolor: #E0A000;\nfont-family: sans-serif;\nfont-size: 8pt;\nfont-weight: bold;\n}\n");
  text_.append("</style>\n");

  text_.append("<script language=\"Javascript\">\n");
  text_.append("var logoutQuestion = \"");
  append_script_string(text_, ui(19, 0));
  // These globals must be declared before kMenuScript is appended, because OverItem reads them on
  // every hover.
  text_.append("\";\nvar statusTexts = new Object();\nvar showMenus = new Object();\n");
  // Records a cell's status text under its cell id. It also records the drop-down name for cells
  // that open one, which is what makes OverItem call ShowMenu.
  auto status = [&](const MenuItem& item, uint32_t statusId) {
    text_.append("statusTexts['").append(item.cell).append("'] = \"");
    append_script_string(text_, ui(19, statusId));
    text_.append("\";\n");
    if (item.showMenu != nullptr)
      text_.append("showMenus['").append(item.cell).append("'] = '").append(item.showMenu).append("';\n");
  };
  for (const MenuItem& item : kBar) status(item, item.label);
  for (const DropDown& d : kDropDowns)
    for (const MenuItem& item : d.items) status(item, item.label);
  status(MenuItem{"itemCellRefresh", 153, nullptr, nullptr}, 155);
  text_.append(kMenuScript);
  // init: outside the frameset the window goes back to it; inside, the login
  // display follows the level of this request.
  text_.append("function init()\n{\n  if (parent.menu == null) {\n    alert(\"");
  // Outside the frameset, parent.menu is null. The page then shows an alert and replaces itself
  // with /index.html.
  append_script_string(text_, ui(12, 21));
  text_.append("\");\n    window.location.replace(\"/index.html\");\n    return;\n  }\n");
  // Maps the request level to parent.who: 1 gives 2, 2 gives 3, and any other value gives 1. When
  // who is 1, logout() returns at once and the button is disabled.
  text_.append("  parent.who = ").appendInt(level == 1 ? 2 : level == 2 ? 3 : 1).append(";\n  update_login();\n}\n");
  text_.append("function update_login()\n{\n  var text;\n  var button = document.logoutform.logoutbutton;\n");
  // Emits one branch of an if/else chain. The test strings must be written in order (if, else if,
  // else) for the generated script to parse.
  const auto loginCase = [&](const char* test, const char* colour, uint32_t who, bool enabled) {
    text_.append(test).append(" {\n    text = '<b><font color=\"").append(colour).append("\">");
    text_.append(ui(19, who)).append("</font></b> ").append(ui(19, 324)).append("';\n");
    text_.append("    button.disabled = ").append(enabled ? "false" : "true").append(";\n  }");
  };
  loginCase("  if (parent.who == 2)", "#0000FF", 275, true);
  loginCase(" else if (parent.who == 3)", "#FF0000", 276, true);
  // The fallback branch greys out the text and disables logout for any who other than 2 or 3.
  loginCase(" else", "#AAAAAA", 304, false);
  text_.append("\n  element('whos_loggedin').innerHTML = "
               "'<font style=\"font-size: 8pt; font-family: sans-serif;\">' + text + '</font>';\n}\n");
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init();\">\n");

  text_.append("<table border=\"0\" cellspacing=\"0\" cellpadding=\"3\">\n<tr>\n");
  text_.append("<td colspan=\"4\" width=\"518\"><div style=\"width: 510px; overflow: hidden; white-space: nowrap;\">");
  text_.append("<img id=\"logo\" src=\"/logo.gif\"> <font class=\"machineinfo\">")
      .append(html_text(hostName).c_str())
      .append(" (")
      .append(html_text(osText).c_str())
      .append(")</font></div></td>\n");
  text_.append("<form name=\"logoutform\" id=\"logoutform\">\n<td colspan=\"4\" align=\"right\">"
               "<span id=\"whos_loggedin\"></span> ");
  text_.append("<input type=\"button\" name=\"logoutbutton\" id=\"logoutbutton\" value=\"").append(ui(19, 192))
      .append("\" onClick=\"return logout();\"></td>\n</form>\n</tr>\n<tr>\n");
  // Writes one menu cell. level2 is 0 for bar cells and 1 for drop-down entries. OverItem receives
  // it and cancels a pending hide only for level 1 or a re-entered cell.
  auto cell = [&](const MenuItem& item, int level2) {
    text_.append("<td class=\"itemcell\" id=\"").append(item.cell).append("\" style=\"cursor: pointer;\"");
    text_.append(" onMouseOver=\"OverItem('").append(item.cell).append("', ").appendInt(level2).append(")\"");
    text_.append(" onMouseOut=\"OutItem('").append(item.cell).append("', ").appendInt(level2)
        .append("); window.status='';\"");
    // Cells with a null click, such as the ones that open a drop-down, act only on hover.
    if (item.click != nullptr) text_.append(" onClick=\"").append(item.click).append("\"");
    text_.append("><font color=\"#FFFFFF\" style=\"font-size: 80%;\"><b>").append(ui(19, item.label))
        .append("</b></font></td>\n");
  };
  for (const MenuItem& item : kBar) cell(item, 0);
  text_.append("</tr>\n");

  text_.append("<form name=\"menuform\" id=\"menuform\">\n<tr>\n");
  cell(MenuItem{"itemCellRefresh", 153, nullptr, "refresh_content()"}, 0);
  text_.append("<td colspan=\"2\"><span id=\"menutitle\" style=\"background: #E0A000; color: #FFFFFF; "
               "font-weight: 900;\"></span></td>\n");
  // Both selector spans start hidden. The content pages show them through
  // toggle_select_controller.
  text_.append("<td><span id=\"selA\" style=\"visibility: hidden; color: #336699;\">").append(ui(19, 154))
      .append("</span></td>\n");
  text_.append("<td colspan=\"2\"><span id=\"selB\" style=\"visibility: hidden;\">"
               "<select name=\"selctlr\" id=\"selctlr\" onChange=\"change_controller()\">\n");
  // A null list gets -888, so it falls into the same branch as an empty or oversized list. That
  // branch writes one placeholder option with value 0.
  const int32_t count = list != nullptr ? static_cast<int32_t>(list->count) : -888;
  if (count < 1 || count > 16) {
    text_.append("<option value=\"0\">-- ").append(ui(19, 1)).append(" --</option>\n");
  } else {
    for (int32_t i = 0; i < count; ++i) {
      // Option values are the indices 0..count-1. change_controller sends that index as c=, and
      // update_selctlr matches parent.cur_controller against it.
      text_.append("<option value=\"").appendInt(i).append("\">").append(ui(19, 3)).append(" ");
      // With snapshots, the option shows the controller number and model. A family of -1 shows the
      // text ui(19, 2) instead of the model.
      if (snapshots != nullptr) {
        text_.appendInt(snapshots[i].number)
            .append(" (")
            .append(snapshots[i].family == -1 ? ui(19, 2) : html_field(snapshots[i].model).c_str());
      } else {
        // Without snapshots, the option shows byte 1 of the id followed by empty parentheses.
        text_.appendInt(list->ids[i].bytes[1]).append(" (");
      }
      text_.append(")</option>\n");
    }
  }
  text_.append("</select></span></td>\n</tr>\n</form>\n</table>\n");

  // Stays hidden until show_message copies parent.lastmessage into lastmessage. hide_message hides
  // it again and clears the text.
  text_.append("<div id=\"messagetable\" style=\"position: relative; visibility: hidden;\">\n");
  text_.append("<table width=\"786\" cellspacing=\"0\" cellpadding=\"2\" style=\"border: 2px solid #336699;\">"
               "<tr><td style=\"background: #FFFFEA;\"><span id=\"lastmessage\"></span></td></tr></table>\n</div>\n");
  text_.append("<hr width=\"100%\" align=\"left\">\n");
  // These divs start hidden and absolutely positioned. Their ids are the drop-down names stored in
  // showMenus, which ShowMenu finds through element() and moves under the hovered bar cell.
  for (const DropDown& d : kDropDowns) {
    text_.append("<div id=\"").append(d.name).append("\" style=\"position: absolute; visibility: hidden;\">\n");
    text_.append("<table cellspacing=\"0\" cellpadding=\"2\">\n");
    for (const MenuItem& item : d.items) {
      text_.append("<tr>");
      cell(item, 1);
      text_.append("</tr>\n");
    }
    text_.append("</table>\n</div>\n");
  }
  text_.append("</body>\n</html>\n");
  return 0;
}
