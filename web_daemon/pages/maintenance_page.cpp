// The maintenance page ("/page2_2.html"): the units of the selected
// controller with their drives, the drives available for new units, and the
// hidden rebuild, create and migrate layers that the page's scripts fill.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/link_texts.h"
#include "pages/scripts/js_generator.h"
#include "pages/status_texts.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Unit type codes the page tests: stand-alone drive units, spare units and migrating units, which
// are shown as a source and a destination type.
constexpr int32_t kDiskType = 12;
constexpr int32_t kSpareType = 13;
constexpr int32_t kMigratingType = 32;
// The byte value meaning no unit, no subunit level or no port in drive ids and addresses.
constexpr uint8_t kNone = 0xFF;
// Status values treated as degraded and as rebuilding. Both decide which drive rows offer a remove
// link.
constexpr int32_t kDegraded = 239;
constexpr int32_t kRebuilding = 223;

// Counts above 128 are treated as 0, so no loop runs on an oversized count: 128 stays 128 and 129
// becomes 0.
uint32_t bounded(uint32_t count) { return count <= 128 ? count : 0; }

// Zero when there is no unit array or when the controller reported kUnusableUnitCount.
uint32_t unitCount(const ControllerSnapshot& c) {
  return c.units != nullptr && c.unitList.count != kUnusableUnitCount ? bounded(c.unitList.count) : 0;
}

// The bounded port count, or zero without a drive array. Ports index c.drives directly.
uint32_t driveCount(const ControllerSnapshot& c) { return c.drives != nullptr ? bounded(c.portList.count) : 0; }

// The unit record of a top-level unit number, or null.
const UnitSnapshot* unitByNumber(const ControllerSnapshot& c, uint8_t number) {
  // Linear search in list order; if unit numbers repeat, the first match wins.
  for (uint32_t i = 0; i < unitCount(c); ++i)
    if (c.units[i].number == number) return &c.units[i];
  return nullptr;
}

// The innermost unit or subunit that the subunit path of a drive's unit id
// leads to, starting at its top-level unit.
const UnitSnapshot& innermost(const UnitSnapshot& unit, const ObjectId& driveUnit) {
  const UnitSnapshot* node = &unit;
  // Bytes 5 to 7 of the drive's unit id pick one subunit per level. The walk stops at the first
  // kNone byte, a missing subunit array or an index past the bounded count, and returns the
  // deepest node reached. Example: bytes 1, 0, FF lead to unit.subunits[1].subunits[0].
  for (int b = 5; b <= 7; ++b) {
    const uint8_t index = driveUnit.bytes[b];
    if (index == kNone || node->subunits == nullptr || index >= bounded(node->subunitList.count)) break;
    node = &node->subunits[index];
  }
  return *node;
}

// A drive the page offers: its port index into c.drives, and whether it belongs to a spare unit.
struct AvailableDrive {
  uint32_t port;
  bool spare;
};

}  // namespace

// The drives a new unit can be made of: present drives of no unit (unless
// the controller marks them unusable), drives of stand-alone drive units,
// and spares (offered for rebuilds only).
static std::vector<AvailableDrive> availableDrives(const ControllerSnapshot& c) {
  std::vector<AvailableDrive> out;
  for (uint32_t p = 0; p < driveCount(c); ++p) {
    const DriveSnapshot& d = c.drives[p];
    // Byte 4 of the drive's unit id is its top-level unit number; kNone means the drive is in no
    // unit.
    const uint8_t unit = d.unitId.bytes[4];
    if (unit == kNone) {
      // A drive in no unit is offered only when bit 0x80 of its status is set.
      if ((d.status & 0x80) == 0) continue;
      // Above family 4 the drive flags are queried: bit 0x01 set hides the drive, and a failed
      // query leaves it offered.
      if (c.family > 4) {
        uint8_t flags = 0;
        if (kv_get_drive_flags(c.portList.ids[p], &flags) == 0 && (flags & 0x01) != 0) continue;
      }
      out.push_back({p, false});
      continue;
    }
    // Drives of units missing from the unit list are skipped. So are drives of any unit type other
    // than stand-alone and spare.
    const UnitSnapshot* u = unitByNumber(c, unit);
    if (u == nullptr) continue;
    if (u->type == kDiskType) out.push_back({p, false});
    if (u->type == kSpareType) out.push_back({p, true});
  }
  return out;
}

int HtmlPage::buildPage2_2(int32_t controllerIndex, int32_t sortColumn, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots) {
  // Output order: head and style, then one script section with the generator functions and state
  // variables, then the body. The body's onLoad uses availTableCells and the sorttablecolumn
  // functions, which writeAvailableDrives defines in a later script section; they exist by the
  // time the page has loaded.
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  // No controller when the index is negative or not below the list count, when either pointer is
  // null, or when the count is outside 1 to 16. The -888 index used for an empty list falls here
  // too.
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr ||
                    static_cast<int32_t>(list->count) < 1 || list->count > 16 ||
                    controllerIndex >= static_cast<int32_t>(list->count);
  const ControllerSnapshot* c = none ? nullptr : &snapshots[controllerIndex];
  // -1 stands both for no controller and for a controller whose family could not be read; the
  // second case is told apart below because c is set.
  const int32_t family = c != nullptr ? c->family : -1;
  // An unknown sort column falls back to the first: 0 or 9 become 1.
  if (sortColumn < 1 || sortColumn > 7) sortColumn = 1;
  // Minutes from the settings, converted to milliseconds for init: 5 gives 300000.
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;

  text_.append("<script language=\"Javascript\">\n");
  // The generator functions are written even when no controller is selected, several with c null.
  // Only update_stripe_options is held back.
  scripts_->init(text_, ui(19, 146), "Maintenance", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->goto_unit(text_);
  scripts_->stop_verify(text_);
  scripts_->remove_drive(text_);
  scripts_->remove_drives(text_);
  scripts_->remove_unit(text_);
  scripts_->delete_unit(text_);
  scripts_->rescan_controller(text_);
  scripts_->verify_unit(text_);
  scripts_->show_createpopup(text_);
  scripts_->show_rebuildpopup(text_, c);
  scripts_->update_create_drives(text_, c);
  scripts_->rebuild_unit(text_);
  scripts_->update_options(text_);
  if (!none) scripts_->update_stripe_options(text_, c);
  scripts_->modify_unit(text_);
  scripts_->selectalldrives(text_);
  scripts_->deselectalldrives(text_);
  scripts_->goto_enclosure(text_);
  scripts_->goto_physummary(text_);
  scripts_->update_available_drives(text_);
  scripts_->update_page_sort_column(text_);
  scripts_->create_unit(text_, c);
  scripts_->validate_name(text_);
  scripts_->update_raidtype(text_, c);
  // Families above 3 also get the migrate (modify) functions, matching the migrate button and
  // layer written only for them.
  if (family > 3) {
    scripts_->show_modifypopup(text_);
    scripts_->update_modify_drives(text_, c);
    scripts_->set_fennix_create(text_);
    scripts_->update_modraidtype(text_, c);
  }

  // Without a controller the script section closes here, before the state variables, and the page
  // shows only the red notice and the footer.
  if (none) {
    text_.append("</script>\n</head>\n<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
    text_.append("<b><font color=\"#FF0000\">").append(ui(19, 1)).append("</font></b>\n");
    writeFooter(true);
    text_.append("</body>\n</html>\n");
    return 0;
  }

  const int32_t drives = static_cast<int32_t>(driveCount(*c));
  // Shared state of the popup and checkbox scripts. The drive lists are sized by the port count so
  // they can be indexed by port.
  text_.append("var rebuildpopupopen = 0;\nvar createpopupopen = 0;\nvar unittorebuild = -1;\n");
  text_.append("var modifypopupopen = 0;\nvar numcreatechecked = 0;\nvar numremovechecked = 0;\n");
  text_.append("var numcreateSASchecked = 0;\nvar numcreateSATAchecked = 0;\n");
  text_.append("var maxcreateallowed = ").appendInt(c->maxUnitCount).append(";\n");
  text_.append("var activedrivesused = ").appendInt(c->activeDriveCount).append(";\n");
  // The per-unit drive limit is written only above family 5; lower families' scripts never see
  // this variable.
  if (family > 5) text_.append("var maxdrivesperactiveunit = ").appendInt(c->maxDrivesPerUnit).append(";\n");
  text_.append("var nummodchecked = 0;\n");
  text_.append("var createdrivelist = new Array(").appendInt(drives).append(");\n");
  text_.append("var removedrivelist = new Array(").appendInt(drives).append(");\n");
  text_.append("var whichunitchecked;\n");
  text_.append("</script>\n</head>\n");

  // A controller whose family could not be read gets the head and the variables, but only the
  // unreadable notice in place of the tables.
  if (family == -1) {
    text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
    writeUnreadableController(*c);
    writeFooter(true);
    text_.append("</body>\n</html>\n");
    return 0;
  }

  // On load the available-drive cells are sorted by the requested column before
  // update_available_drives fills the table, so a reload keeps the chosen order.
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);availTableCells.sort(sorttablecolumn").appendInt(sortColumn)
      .append(");update_available_drives()\">\n");
  text_.append("<form name=\"rescan\" id=\"rescan\">\n<input type=\"button\" value=\"").append(ui(19, 214))
      .append("\" onClick=\"rescan_controller()\">\n");
  text_.append("<font style=\"font-size: 10pt; font-weight: bold;\">(").append(ui(19, 215)).append(")</font>\n</form>\n");
  // The writers run in this order: units, then available drives (which also emit their script
  // data), then the hidden layers that the scripts fill from that data.
  writeMaintenanceUnits(*c);
  writeAvailableDrives(*c, sortColumn);
  writeMaintenanceLayers(*c);
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}

// For each listed unit, one header row and one row per drive, then the unit action buttons.
int HtmlPage::writeMaintenanceUnits(const ControllerSnapshot& c) {
  const int32_t family = c.family;
  const uint32_t ports = driveCount(c);
  text_.append("<form name=\"unitmaint\" id=\"unitmaint\">\n<table border=\"0\" width=\"785\">\n");
  text_.append("<tr><td colspan=\"7\" class=\"tabletitle14\">").append(ui(19, 216)).append(" (").append(ui(19, 3))
      .append(" ").appendInt(c.number).append(")</td></tr>\n");
  int32_t listed = 0;
  // c.unitDriveLists runs parallel to c.units, so unit i's drive list is taken at the same index.
  for (uint32_t i = 0; i < unitCount(c); ++i) {
    const UnitSnapshot& u = c.units[i];
    // Stand-alone drive units are not listed here; their drives appear among the available drives.
    if (u.type == kDiskType) continue;
    ++listed;
    const int32_t n = u.number;
    const ObjectIdList128* driveList = c.unitDriveLists != nullptr ? &c.unitDriveLists[i] : nullptr;
    const uint32_t unitDrives = driveList != nullptr ? bounded(driveList->count) : 0;

    text_.append("<tr><td class=\"tableheader\"><a href=\"javascript:goto_unit(").appendInt(n)
        .append(")\"><font color=\"#0000FF\"><u><b>").append(ui(19, 13)).append(" ").appendInt(n)
        .append("</b></u></font></a>&nbsp;&nbsp;&nbsp;<input type=\"checkbox\" name=\"unit\" value=\"").appendInt(n)
        .append("\"></td>");
    text_.append("<td class=\"tableheader\"><span id=\"unumdrives").appendInt(n).append("\">")
        .appendInt(static_cast<int32_t>(unitDrives)).append(" ").append(ui(19, unitDrives == 1 ? 217 : 218))
        .append("</span></td>");
    // Room for two 64-byte type texts joined by " > ", which is 131 bytes at most.
    char type[136] = {};
    // A migrating unit with at least two subunits shows the first subunit's type as source and the
    // second's as destination.
    if (u.type == kMigratingType && u.subunits != nullptr && bounded(u.subunitList.count) >= 2) {
      char source[64] = {}, destination[64] = {};
      unitTypeName(u.subunits[0].type, source);
      unitTypeName(u.subunits[1].type, destination);
      std::snprintf(type, sizeof type, "%s > %s", source, destination);
    } else {
      unitTypeName(u.type, type);
    }
    text_.append("<td class=\"tableheader\"><span id=\"utype").appendInt(n).append("\">").append(type)
        .append("</span><span id=\"uDperS").appendInt(n).append("\" style=\"visibility:hidden\">");
    const uint32_t subunits = bounded(u.subunitList.count);
    // For unit types 6 and 8 the hidden span holds drives per subunit by integer division: 8
    // drives in 2 subunits give 4. Other units write 0.
    if ((u.type == 6 || u.type == 8) && subunits > 0) {
      text_.append("<font style=\"font-size: 8pt;\">").appendInt(static_cast<int32_t>(unitDrives / subunits))
          .append(" ").append(ui(19, 233)).append("</font>");
    } else {
      text_.append("0");
    }
    text_.append("</span>");
    // html_field reads the fixed name field up to its full size, since the field need not end in a
    // NUL, and escapes it.
    if (family > 3) text_.append("<br>").append(html_field(u.name).c_str()).append("&nbsp;");
    text_.append("</td>");
    text_.append("<td class=\"tableheader\"></td>");
    char capacity[32] = {};
    format_capacity(u.capacity, capacity, sizeof capacity);
    text_.append("<td class=\"tableheader\"><span id=\"usize").appendInt(n).append("\">").append(capacity)
        .append("</span></td>");
    char texts[6][64] = {};
    char colours[6][32] = {};
    int32_t entries = 0;
    // Up to six status lines, each in its own colour, joined by line breaks.
    formatUnitStatus(u, family, texts, colours, &entries);
    text_.append("<td class=\"tableheader\"><span id=\"ustatus").appendInt(n).append("\">");
    for (int32_t k = 0; k < entries; ++k) {
      if (k > 0) text_.append("<br>");
      text_.append("<b><font color=\"").append(colours[k]).append("\">").append(texts[k]).append("</font></b>");
    }
    text_.append("</span></td>");
    // The stop link appears only while the unit reports a verify in progress.
    if (u.hasVerifying != 0)
      text_.append("<td class=\"tableheader\"><a href=\"javascript:stop_verify(").appendInt(n)
          .append(")\"><font color=\"#0000FF\"><u>[").append(ui(19, 227)).append("]</u></font></a></td>");
    else
      text_.append("<td class=\"tableheader\"></td>");
    text_.append("</tr>\n");

    // Whether the unit as a whole is degraded or rebuilding; this limits which of its drives may
    // be removed.
    const bool unitBusy = u.status == kDegraded || u.status == kRebuilding;
    for (uint32_t k = 0; k < unitDrives; ++k) {
      uint8_t port = kNone;
      // port starts at kNone, so an address the lookup does not fill in counts as missing. A
      // missing or out-of-range port gets a row of dashes with a red notice and no remove link,
      // and never indexes c.drives.
      kv_get_drive_address(driveList->ids[k], nullptr, &port);
      if (port == kNone || port >= ports) {
        text_.append("<tr><td class=\"tabledata\">--</td><td class=\"tabledata\">--</td><td class=\"tabledata\">--"
                     "</td><td class=\"tabledata\">--</td><td class=\"tabledata\">--</td><td class=\"tabledata\">"
                     "<font color=\"#FF0000\">")
            .append(ui(19, 249)).append("</font></td><td class=\"tabledata\"></td></tr>\n");
        continue;
      }
      const DriveSnapshot& d = c.drives[port];
      // The state shown is the status of the innermost unit or subunit the drive's id leads to,
      // not the drive's own status.
      const UnitSnapshot& holder = innermost(u, d.unitId);
      const int32_t driveState = holder.status;
      text_.append("<tr><td class=\"tabledata\">");
      // Only units of types 6 and 8 name the drive's first-level subunit in the first cell.
      if (u.type == 6 || u.type == 8)
        text_.append("<font style=\"font-size: 8pt;\">").append(ui(19, 170)).append(" ").appendInt(d.unitId.bytes[5])
            .append("</font>");
      // Families above 6 use a different label for the port.
      text_.append("</td><td class=\"tabledata\"><b>").append(ui(19, family > 6 ? 476 : 16)).append(" ")
          .appendInt(port).append("</b></td>");
      char driveCapacity[32] = {};
      format_capacity(d.capacity, driveCapacity, sizeof driveCapacity);
      text_.append("<td class=\"tabledata\">")
          .append(html_field(d.model).c_str())
          .append("</td><td class=\"tabledata\">")
          .append(link_protocol_name(d.interface, c))
          .append("</td><td class=\"tabledata\">")
          .append(driveCapacity)
          .append("</td>");
      text_.append("<td class=\"tabledata\">");
      // Above family 3, a holder state of 255 while the drive's own status is not 255 shows the
      // yellow text in place of a unit status.
      if (driveState == 255 && d.status != 255 && family > 3) {
        text_.append("<b><font color=\"#D8D800\">").append(ui(19, 11)).append("</font></b>");
      } else {
        char status[64] = {};
        char colour[32] = {};
        unitStatusText(driveState, status, colour);
        // A rebuilding holder adds its percent complete: a status text with 42 gives the text
        // followed by " 42%".
        if (driveState == kRebuilding) {
          char withPercent[80] = {};
          std::snprintf(withPercent, sizeof withPercent, "%s %d%%", status, holder.percentComplete);
          text_.append("<b><font color=\"").append(colour).append("\">").append(withPercent).append("</font></b>");
        } else {
          text_.append("<b><font color=\"").append(colour).append("\">").append(status).append("</font></b>");
        }
      }
      text_.append("</td>");

      const bool driveBusy = driveState == kDegraded || driveState == kRebuilding;
      bool removable = false;
      // For types 1, 2 and 5, a busy unit allows removing only its busy drives; otherwise any
      // drive may go when the unit status is nonzero. For type 7: none while any drive is
      // inoperable; all when nothing is degraded or rebuilding; else only busy drives, or every
      // drive of a redundant unit.
      switch (u.type) {
        case 1:
        case 2:
        case 5:
          removable = unitBusy ? driveBusy : u.status != 0;
          break;
        case 7:
          if (u.hasInoperable != 0)
            removable = false;
          else if (u.hasDegraded == 0 && u.hasRebuilding == 0)
            removable = true;
          else
            removable = driveBusy || u.redundant != 0;
          break;
        case 6:
        // For types 6 and 8 the drive's first-level subunit decides: if it is degraded or
        // rebuilding only busy drives may go, else any drive. An index past the subunit count
        // counts as not busy.
        case 8: {
          const uint8_t first = d.unitId.bytes[5];
          const bool subunitBusy = u.subunits != nullptr && first < subunits &&
                                   (u.subunits[first].status == kDegraded || u.subunits[first].status == kRebuilding);
          removable = subunitBusy ? driveBusy : true;
          break;
        }
        default:
          removable = false;
      }
      if (removable)
        text_.append("<td class=\"tabledata\"><a href=\"javascript:remove_drive(").appendInt(port)
            .append(")\"><font color=\"#0000FF\"><u>[").append(ui(19, 228)).append("]</u></font></a></td>");
      else
        text_.append("<td class=\"tabledata\"></td>");
      text_.append("</tr>\n");
    }
  }
  // The red notice appears when there were no units, or when every unit was a stand-alone drive
  // unit.
  if (listed == 0)
    text_.append("<tr><td colspan=\"7\"><b><font color=\"#FF0000\">").append(ui(19, 9)).append("</font></b></td></tr>\n");
  text_.append("<tr><td colspan=\"7\"><hr>\n");
  text_.append("<input type=\"button\" value=\"").append(ui(19, 219)).append("\" onClick=\"verify_unit()\">\n");
  text_.append("<input type=\"button\" value=\"").append(ui(19, 220)).append("\" onClick=\"show_rebuildpopup(1);\">\n");
  // The migrate button appears only above family 3, where its layer and scripts exist.
  if (family > 3)
    text_.append("<input type=\"button\" value=\"").append(ui(19, 221)).append("\" onClick=\"show_modifypopup(1)\">\n");
  text_.append("<input type=\"button\" value=\"").append(ui(19, 222)).append("\" onClick=\"remove_unit()\">\n");
  text_.append("<input type=\"button\" value=\"").append(ui(19, 223)).append("\" onClick=\"delete_unit()\">\n");
  text_.append("<br><font style=\"font-size: 8pt; font-weight: bold;\">").append(ui(19, 224)).append("</font>\n");
  text_.append("</td></tr>\n</table>\n</form>\n");
  return 0;
}

int HtmlPage::writeAvailableDrives(const ControllerSnapshot& c, int32_t sortColumn) {
  // writeMaintenanceLayers computes the same list again, so both see the drives in the same order.
  const std::vector<AvailableDrive> available = availableDrives(c);
  const bool wide = c.family > 6;
  // The markup a cell writer appends, taken back out of the page so it can
  // go into a script string.
  auto cellText = [this](const auto& write) {
    // The cell writer appends to text_; the new tail is copied out and text_ is cut back to its
    // old length, leaving the page unchanged. The copy must be taken before the truncate.
    const int32_t start = text_.length();
    write();
    std::string cell = text_.c_str() + start;
    text_.truncate(start);
    return cell;
  };
  const int32_t drives = static_cast<int32_t>(driveCount(c));
  // Spares take part in the script arrays, marked in isaspare, but get no row in this table, which
  // lists only non-spares.
  std::vector<uint32_t> nonSparePorts;
  for (const AvailableDrive& a : available)
    if (!a.spare) nonSparePorts.push_back(a.port);
  const int32_t nonSpares = static_cast<int32_t>(nonSparePorts.size());

  // The data behind the table, in the order the drives were found.
  text_.append("<script language=\"Javascript\">\n");
  text_.append("var numavaildrives = ").appendInt(static_cast<int32_t>(available.size())).append(";\n");
  text_.append("var availSortColumn = ").appendInt(sortColumn).append(";\n");
  text_.append("var selectallavaildrives = 0;\n");
  // Each array is sized by the port count and indexed by port, except availdrivelist, which maps
  // the n-th drive found to its port.
  for (const char* name : {"availdrivelist", "availdrivemodel", "availdrivecapacity", "availdrivestatus", "isaspare",
                           "availdrivetype", "availdriveslot", "availdrivephy"})
    text_.append("var ").append(name).append(" = new Array(").appendInt(drives).append(");\n");
  // isaspare starts at 0 for every port, so the row loop below skips exactly the ports marked 1.
  text_.append("for (var i = 0; i < ").appendInt(drives).append("; i++) isaspare[i] = 0;\n");
  for (std::size_t i = 0; i < available.size(); ++i) {
    const uint32_t p = available[i].port;
    const DriveSnapshot& d = c.drives[p];
    const int32_t port = static_cast<int32_t>(p);
    text_.append("availdrivelist[").appendInt(static_cast<int32_t>(i)).append("] = ").appendInt(port).append(";\n");
    text_.append("availdrivetype[").appendInt(port).append("] = \"");
    append_script_string(text_, link_protocol_name(d.interface, c));
    text_.append("\";\n");
    text_.append("availdriveslot[").appendInt(port).append("] = \"");
    // The slot and phy cells are links the scripts later place into the table, so their markup is
    // captured and written as script strings.
    append_script_string(text_, cellText([&] { writeEnclosureLink(d.interface, c, d.slotId); }).c_str());
    text_.append("\";\n");
    text_.append("availdrivephy[").appendInt(port).append("] = \"");
    append_script_string(text_, cellText([&] { writePhyLink(d.interface, c, c.portList.ids[p]); }).c_str());
    text_.append("\";\n");
    text_.append("availdrivemodel[").appendInt(port).append("] = \"");
    // The cell is shown as markup (innerHTML): the model is made markup first.
    append_script_string(text_, html_field(d.model).c_str());
    text_.append("\";\n");
    char capacity[32] = {};
    format_capacity(d.capacity, capacity, sizeof capacity);
    text_.append("availdrivecapacity[").appendInt(port).append("] = \"").append(capacity).append("\";\n");
    char status[64] = {};
    char colour[32] = {};
    driveStatusText(d.status, status, colour);
    // The status is sent as finished markup, with its colour and bold tags, and then escaped for
    // the script string.
    std::string shown = std::string("<font color=\"") + colour + "\"><b>" + status + "</b></font>";
    text_.append("availdrivestatus[").appendInt(port).append("] = \"");
    append_script_string(text_, shown.c_str());
    text_.append("\";\n");
    if (available[i].spare) text_.append("isaspare[").appendInt(port).append("] = 1;\n");
  }
  text_.append("var availTableCells  = new Array(").appendInt(nonSpares).append(");\n");
  // Each row of availTableCells is (port, port, model, capacity, type, phy, slot, status), so sort
  // column k compares element k: 1 sorts by port, 2 by model, and so on. Spares are left out, so q
  // counts only non-spares.
  text_.append("for (var i = 0, q = 0; i < numavaildrives; i++) {\n");
  text_.append("  var p = availdrivelist[i];\n  if (isaspare[p] == 1) continue;\n");
  text_.append("  availTableCells[q++] = new Array(p, p, availdrivemodel[p], availdrivecapacity[p], availdrivetype[p], "
               "availdrivephy[p], availdriveslot[p], availdrivestatus[p]);\n}\n");
  // Seven comparators, one per column. Each records its column in availSortColumn so the page
  // knows the current order.
  for (int k = 1; k <= 7; ++k) {
    text_.append("function sorttablecolumn").appendInt(k).append("(a,b)\n{\n  availSortColumn = ").appendInt(k)
        .append(";\n");
    // The slot cell is markup, so column 6 finds "goto_enclosure(" within a 30-character window.
    // It compares the enclosure number before the comma, then the slot after it, so
    // goto_enclosure(2,11) sorts after goto_enclosure(2,3). Cells without that link sort first.
    if (k == 6) {
      text_.append("  var ea = a[6].indexOf(\"goto_enclosure\");\n  var eb = b[6].indexOf(\"goto_enclosure\");\n");
      text_.append("  if (ea < 0 && eb < 0) return 0;\n  if (ea < 0) return -1;\n  if (eb < 0) return 1;\n");
      text_.append("  var sa = a[6].substr(ea, 30);\n  var sb = b[6].substr(eb, 30);\n");
      text_.append("  var na = parseInt(sa.substring(sa.indexOf(\"(\") + 1, sa.indexOf(\",\")), 10);\n");
      text_.append("  var nb = parseInt(sb.substring(sb.indexOf(\"(\") + 1, sb.indexOf(\",\")), 10);\n");
      text_.append("  if (na < nb) return -1;\n  if (na > nb) return 1;\n");
      text_.append("  var la = parseInt(sa.substring(sa.indexOf(\",\") + 1, sa.indexOf(\")\")), 10);\n");
      text_.append("  var lb = parseInt(sb.substring(sb.indexOf(\",\") + 1, sb.indexOf(\")\")), 10);\n");
      text_.append("  if (la < lb) return -1;\n  if (la > lb) return 1;\n  return 0;\n}\n");
    } else {
      // Other columns compare the stored values with < and >, so text cells order by character
      // codes.
      text_.append("  if (a[").appendInt(k).append("] < b[").appendInt(k).append("]) return -1;\n");
      text_.append("  if (a[").appendInt(k).append("] > b[").appendInt(k).append("]) return 1;\n  return 0;\n}\n");
    }
  }
  text_.append("function gettablecell(row,col)\n{\n  return availTableCells[row][col];\n}\n");
  text_.append("</script>\n");

  // The table; the scripts fill its rows in the current sort order.
  const int32_t columns = wide ? 8 : 5;
  // Families above 6 also show type, phy and slot: 7 data columns plus the checkbox make 8.
  // Otherwise 4 plus the checkbox make 5, which every colspan here uses.
  text_.append("<form name=\"createmaint\" id=\"createmaint\">\n<table border=\"0\" width=\"").appendInt(wide ? 785 : 550)
      .append("\">\n");
  text_.append("<tr><td colspan=\"").appendInt(columns).append("\" class=\"tabletitle14\">").append(ui(19, 225))
      .append(" (").append(ui(19, 3)).append(" ").appendInt(c.number).append(")</td></tr>\n");
  text_.append("<tr><td class=\"tableheader\"></td>");
  struct Column {
    int32_t k;
    uint32_t id;
    const char* span;
  };
  // Each column pairs its sort index k (an element of availTableCells), its header text id and the
  // span prefix the scripts fill. Status keeps index 7 even when 4 to 6 are absent.
  std::vector<Column> shown = {{1, wide ? 476u : 16u, "AvailDriveListID"}, {2, 157, "AvailDriveListModel"},
                               {3, 15, "AvailDriveListCap"}};
  if (wide) {
    shown.push_back({4, 14, "AvailDriveListType"});
    shown.push_back({5, 504, "AvailDriveListPhy"});
    shown.push_back({6, 430, "AvailDriveListSlot"});
  }
  shown.push_back({7, 161, "AvailDriveListStatus"});
  // Clicking a header clears the selection, re-sorts, refills the rows and reports the column
  // through update_page_sort_column.
  for (const Column& col : shown) {
    text_.append("<td class=\"tableheader\" title=\"").append(ui(19, 523)).append(" ").append(ui(19, col.id))
        .append("\" style=\"cursor: pointer; background: #E0A000;\" onMouseOver=\"this.style.background='#0000FF'\" "
                "onMouseOut=\"this.style.background='#E0A000'\" onClick=\"deselectalldrives();availTableCells.sort("
                "sorttablecolumn")
        .appendInt(col.k).append(");update_available_drives();update_page_sort_column(").appendInt(col.k)
        .append(")\">").append(ui(19, col.id)).append("</td>");
  }
  text_.append("</tr>\n");
  // One empty row per non-spare drive. Span ids are the column prefix plus the row number, and the
  // scripts fill them in the current sort order.
  for (int32_t q = 0; q < nonSpares; ++q) {
    text_.append("<tr><td class=\"tabledata\"><input type=\"checkbox\" name=\"drive\" value=\"");
    text_.appendInt(static_cast<int32_t>(nonSparePorts[static_cast<std::size_t>(q)]));
    text_.append("\" onClick=\"if (this.checked) numcreatechecked++; else numcreatechecked--;\"></td>");
    for (const Column& col : shown)
      text_.append("<td class=\"tabledata\"><span id=\"").append(col.span).appendInt(q).append("\"></span></td>");
    text_.append("</tr>\n");
  }
  if (nonSpares == 0)
    text_.append("<tr><td colspan=\"").appendInt(columns).append("\"><b><font color=\"#FF0000\">").append(ui(19, 17))
        .append("</font></b></td></tr>\n");
  text_.append("<tr><td colspan=\"").appendInt(columns).append("\"><hr>\n");
  // The link chooses select or deselect from selectallavaildrives at the moment of the click.
  text_.append("<a href=\"javascript:selectallavaildrives?deselectalldrives():selectalldrives();\"><font "
               "color=\"#0000FF\"><u><b>(De-)Select All Drives</b></u></font></a>\n");
  text_.append("<input type=\"button\" value=\"").append(ui(19, 226)).append("\" onClick=\"show_createpopup(1);\">\n");
  text_.append("<input type=\"button\" value=\"").append(ui(19, 228)).append("\" onClick=\"remove_drives();\">\n");
  text_.append("</td></tr>\n</table>\n</form>\n");
  return 0;
}

int HtmlPage::writeMaintenanceLayers(const ControllerSnapshot& c) {
  // Computed as in writeAvailableDrives, so row numbers here follow the same order as the script
  // arrays.
  const std::vector<AvailableDrive> available = availableDrives(c);
  const int32_t family = c.family;
  int32_t nonSpares = 0;
  for (const AvailableDrive& a : available)
    if (!a.spare) ++nonSpares;
  // Each layer is an absolutely placed, hidden div behind the page (z-index -1) holding one form
  // with a bordered table; the show_*popup scripts reveal it.
  auto openLayer = [this](const char* id, const char* form) {
    text_.append("<div id=\"").append(id).append("\" style=\"position:absolute; left:40; top:20; z-index:-1; "
                                                 "visibility:hidden;\">\n");
    text_.append("<form name=\"").append(form).append("\" id=\"").append(form).append("\">\n");
    text_.append("<table border=\"5\" bgcolor=\"#FFFFFF\" style=\"border-style: outset; border-width: thick; "
                 "border-color: #E0A000;\">\n");
  };
  auto closeLayer = [this]() { text_.append("</table>\n</form>\n</div>\n"); };
  auto button = [this](uint32_t label, const char* handler) {
    text_.append("<input type=\"button\" value=\"").append(ui(19, label)).append("\" onClick=\"").append(handler)
        .append("\">\n");
  };
  // Five data cells whose span ids are a name plus the row number, left empty for the scripts to
  // fill.
  auto spans = [this](const char* const* names, int32_t row) {
    for (int k = 0; k < 5; ++k)
      text_.append("<td class=\"tabledata\"><span id=\"").append(names[k]).appendInt(row).append("\"></span></td>");
  };

  // Rebuild: every available drive, spares included.
  openLayer("rebuildpopup", "rebuildmaint");
  text_.append("<tr><td colspan=\"6\" class=\"tabletitle12\">").append(ui(19, 229)).append("</td></tr>\n");
  static const char* const rebuildSpans[] = {"RebuildDrivePort", "RebuildDriveModel", "RebuildDriveType",
                                             "RebuildDriveCapacity", "RebuildDriveStatus"};
  // Rebuild rows list every available drive in the order found; spares carry the word spare before
  // their checkbox.
  for (std::size_t i = 0; i < available.size(); ++i) {
    text_.append("<tr><td class=\"tabledata\">");
    if (available[i].spare) text_.append("spare");
    text_.append("<input type=\"checkbox\" name=\"drive\" value=\"").appendInt(static_cast<int32_t>(available[i].port))
        .append("\"></td>");
    spans(rebuildSpans, static_cast<int32_t>(i));
    text_.append("</tr>\n");
  }
  if (available.empty())
    text_.append("<tr><td colspan=\"6\"><b><font color=\"#FF0000\">").append(ui(19, 230)).append("</font></b></td></tr>\n");
  text_.append("<tr><td colspan=\"6\" bgcolor=\"#FFFFFF\"><hr>\n");
  // Above family 3 ignoreECC is a hidden field; lower families get a visible checkbox for it here.
  if (family > 3)
    text_.append("<input type=\"hidden\" name=\"ignoreECC\">\n");
  else
    text_.append("<input type=\"checkbox\" name=\"ignoreECC\">").append(ui(19, 181)).append("<br>\n");
  // The confirm button appears only when there is a drive to rebuild with; the cancel button is
  // always there.
  if (!available.empty()) button(10, "rebuild_unit();");
  button(234, "show_rebuildpopup(0);");
  text_.append("</td></tr>\n");
  closeLayer();

  // Create: the checked available drives and the new unit's choices.
  openLayer("createpopup", "createform");
  text_.append("<tr><td colspan=\"5\" class=\"tabletitle12\">").append(ui(19, 232)).append("</td></tr>\n");
  static const char* const createSpans[] = {"CreateDrivePort", "CreateDriveModel", "CreateDriveType",
                                            "CreateDriveCapacity", "CreateDriveStatus"};
  // Create rows have no checkboxes: they show the drives checked in the available-drive table, one
  // row per non-spare.
  for (int32_t q = 0; q < nonSpares; ++q) {
    text_.append("<tr>");
    spans(createSpans, q);
    text_.append("</tr>\n");
  }
  text_.append("<tr><td colspan=\"5\" bgcolor=\"#FFFFFF\"><hr>\n");
  // The type select starts empty and is filled by the scripts; changing it updates the dependent
  // options.
  text_.append("<b>").append(ui(19, 14)).append("</b> <select name=\"raidtype\" onChange=\"update_options('create');\">"
                                                 "</select>\n");
  if (family > 3)
    text_.append("<b>").append(ui(19, 381)).append("</b> <input type=\"text\" name=\"unitname\" maxlength=\"20\">\n");
  text_.append("<span id=\"stripespan\" style=\"visibility:hidden\"><b>").append(ui(19, 18))
      .append("</b> <select name=\"stripesize\"></select></span>\n");
  text_.append("<span id=\"DperSspan\" style=\"visibility:hidden\"><b>").append(ui(19, 233))
      .append("</b> <select name=\"DperS\"></select></span>\n");
  text_.append("</td></tr>\n<tr><td colspan=\"5\" bgcolor=\"#FFFFFF\">\n");
  text_.append("<span id=\"writecachespan\" style=\"visibility:hidden\"><input type=\"checkbox\" name=\"cacheon\" "
               "checked>").append(ui(19, 179)).append("&nbsp;").append(ui(19, 531)).append("</span>\n");
  if (family > 3) {
    text_.append("<input type=\"checkbox\" name=\"autoverifyon\" checked>").append(ui(19, 180)).append("\n");
    text_.append("<span id=\"queuingspan\" style=\"visibility:hidden\"><input type=\"checkbox\" "
                 "name=\"queuingEnabled\" checked>").append(ui(19, 463)).append("</span>\n");
    text_.append("<span id=\"ignoreeccspan\" style=\"visibility:hidden\"><input type=\"checkbox\" "
                 "name=\"ignoreeccon\">").append(ui(19, 181)).append("</span>\n");
  }
  text_.append("</td></tr>\n");
  // Families above 4 get the extra select. The fennix select appears only when the controller
  // reports newFirmwareFeatures as 1.
  if (family > 4) {
    text_.append("<tr><td colspan=\"5\" bgcolor=\"#FFFFFF\">\n");
    text_.append("<span id=\"pellowspan\" style=\"visibility:hidden\"><b>").append(ui(19, 530))
        .append("</b> <select name=\"pellow\"><option value=\"0\" selected>").append(ui(19, 403))
        .append("</option><option value=\"1\">").append(ui(19, 404)).append("</option><option value=\"2\">")
        .append(ui(19, 405)).append("</option></select></span>\n");
    if (c.newFirmwareFeatures == 1)
      text_.append("<span id=\"fennixspan\" style=\"visibility:hidden\"><b>").append(ui(19, 532))
          .append("</b> <select name=\"fennix\" onChange=\"set_fennix_create(this.options[this.selectedIndex].value);"
                  "\"><option value=\"3\" selected>")
          .append(ui(19, 533)).append("</option><option value=\"1\">").append(ui(19, 534))
          .append("</option><option value=\"0\">").append(ui(19, 535)).append("</option></select></span>\n");
    text_.append("</td></tr>\n");
  }
  text_.append("<tr><td colspan=\"5\" bgcolor=\"#FFFFFF\">\n");
  button(10, "create_unit();");
  button(234, "show_createpopup(0);");
  text_.append("</td></tr>\n");
  closeLayer();

  // Families 3 and below have no migrate layer, matching the missing migrate button and scripts.
  if (family <= 3) return 0;
  // Migrate: the unit's own line, then the drives that can be added.
  openLayer("modifypopup", "modifyform");
  // The nested table shows the unit being migrated, filled through the ModifyUnit spans.
  text_.append("<tr><td colspan=\"6\" bgcolor=\"#FFFFFF\"><table bgcolor=\"#FFFFFF\" border=\"0\">\n");
  text_.append("<tr><td colspan=\"5\" class=\"tabletitle12\">").append(ui(19, 235)).append("</td></tr>\n<tr>");
  for (const char* id : {"ModifyUnitID", "ModifyUnitNumDrives", "ModifyUnitType", "ModifyUnitCapacity",
                         "ModifyUnitStatus"})
    text_.append("<td class=\"tableheader\"><span id=\"").append(id).append("\"></span></td>");
  text_.append("</tr>\n</table></td></tr>\n");
  text_.append("<tr><td colspan=\"6\" class=\"tabletitle12\">").append(ui(19, 236)).append("</td></tr>\n");
  static const char* const modifySpans[] = {"ModifyDrivePort", "ModifyDriveModel", "ModifyDriveType",
                                            "ModifyDriveCapacity", "ModifyDriveStatus"};
  int32_t q = 0;
  // Migrate rows list non-spares with checkboxes that update the checked count and the RAID type
  // choices; q numbers only these rows.
  for (const AvailableDrive& a : available) {
    if (a.spare) continue;
    text_.append("<tr><td class=\"tabledata\"><input type=\"checkbox\" name=\"drive\" value=\"")
        .appendInt(static_cast<int32_t>(a.port))
        .append("\" onClick=\"if (this.checked) nummodchecked++; else nummodchecked--; "
                "update_modraidtype();update_options('modify');\"></td>");
    spans(modifySpans, q++);
    text_.append("</tr>\n");
  }
  if (nonSpares == 0)
    text_.append("<tr><td colspan=\"6\"><b><font color=\"#FF0000\">NO DRIVES AVAILABLE TO USE FOR MIGRATE</font></b>"
                 "</td></tr>\n");
  text_.append("<tr><td colspan=\"6\" bgcolor=\"#FFFFFF\"><hr>\n");
  text_.append("<b>").append(ui(19, 14)).append("</b> <select name=\"modraidtype\" onChange=\"update_options('modify');\">"
                                                 "</select>\n");
  text_.append("<span id=\"modstripespan\" style=\"visibility:hidden\"><b>").append(ui(19, 18))
      .append("</b> <select name=\"modstripesize\"></select></span>\n");
  text_.append("<span id=\"modDperSspan\" style=\"visibility:hidden\"><b>").append(ui(19, 233))
      .append("</b> <select name=\"modDperS\"></select></span>\n");
  button(10, "modify_unit();");
  button(234, "show_modifypopup(0);");
  text_.append("</td></tr>\n");
  closeLayer();
  return 0;
}
