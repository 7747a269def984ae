// The drive information page ("/page1_2.html"): the drive ports of the
// selected controller with their drives, units, phys, enclosure slots and an
// identify control.
#include <cstring>
#include <string>

#include "pages/enclosure_index.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/link_texts.h"
#include "pages/scripts/js_generator.h"
#include "pages/status_texts.h"
#include "snapshots/controller_snapshot.h"

namespace {

// A unit of this type gets no goto_unit link in the drive table.
constexpr int32_t kDiskType = 12;

// A count above 128 is treated as unreadable and yields 0, so the loops over drives and units draw
// nothing instead of walking past 128 entries.
uint32_t boundedCount(uint32_t count) { return count <= 128 ? count : 0; }

std::string blueLink(const std::string& call, const std::string& shown) {
  return "<a href=\"javascript:" + call + "\"><font color=\"#0000FF\"><u><b>" + shown + "</b></u></font></a>";
}

}  // namespace

// The ids are prefilled with 0xFF and the count with 0, so a call that leaves the list untouched
// gives -1. Only the enclosure number is compared, controllerNumber is read but ignored, and the
// first match wins.
int find_enclosure_index(ObjectId controller, uint8_t enclosure) {
  ObjectIdList16 list{};
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  kv_get_enclosure_list(controller, &list);
  if (list.count < 1 || list.count > 16) return -1;
  for (uint32_t i = 0; i < list.count; ++i) {
    uint8_t controllerNumber = 0xFF, number = 0xFF;
    if (kv_get_enclosure_address(list.ids[i], &controllerNumber, &number) == 0 && number == enclosure)
      return static_cast<int>(i);
  }
  return -2;
}

int JsGenerator::smart_data(StringBuilder& out) {
  out.append("function smart_data(controller, port) {\n");
  // The window name smartwin makes repeated clicks reuse one window, and focus brings that window
  // to the front.
  out.append(
      "  var smartwin = window.open(\"/smart.html?c=\" + encodeURIComponent(controller) + \"&p=\" + "
      "encodeURIComponent(port), \"smartwin\", "
      "\"toolbar=0,location=0,directories=0,status=0,menubar=0,width=500,height=650,scrollbars=1\");\n");
  out.append("  smartwin.focus();\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::blink_drive(StringBuilder& out) {
  out.append("function blink_drive(port, on) {\n");
  // on is the state to switch to; writeDriveTable passes the opposite of the drive's current
  // identify flag.
  out.append(
      "  document.location.replace(\"/page1_2.html?BlinkDrive=\" + encodeURIComponent(port) + \"&On=\" + "
      "encodeURIComponent(on) + "
      "\"&c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage1_2(int32_t controllerIndex, int32_t drivePosition, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots) {
  // Title id 142. The first lambda writes this page's script functions and the second draws one
  // controller's drive table, with drivePosition as the highlighted row.
  return buildControllerPage(
      142, "Drive Information", controllerIndex, list, snapshots,
      [&] {
        scripts_->goto_unit(text_);
        scripts_->smart_data(text_);
        scripts_->blink_drive(text_);
        scripts_->goto_physummary(text_);
        scripts_->goto_enclosure(text_);
      },
      [&](const ControllerSnapshot& c) { writeDriveTable(c, drivePosition); });
}

int HtmlPage::writeDriveTable(const ControllerSnapshot& c, int32_t highlight) {
  // Family thresholds choose the layout. Above 3, the identify column is added and the title spans
  // 9 columns. At 6 and above, the linked columns are used. Above 6, portWord switches the port
  // header to id 476.
  const bool identify = c.family > 3;
  const bool linked = c.family >= 6;  // Type, Phy and Slot instead of Serial and Firmware
  const int32_t titleColumns = c.family > 3 ? 9 : 7;
  const uint32_t portWord = c.family <= 6 ? 16 : 476;

  text_.append("<table border=\"0\">\n");
  text_.append("<tr><td colspan=\"").appendInt(titleColumns).append("\" class=\"tabletitle14\">").append(ui(19, 142))
      .append(" (").append(ui(19, 3)).append(" ").appendInt(c.number).append(")</td></tr>\n");
  text_.append("<tr><td width=\"50\" class=\"tableheadercenter\">").append(ui(19, portWord)).append("</td>");
  text_.append("<td width=\"175\" class=\"tableheader\">").append(ui(19, 157)).append("</td>");
  text_.append("<td width=\"75\" class=\"tableheader\">").append(ui(19, 15)).append("</td>");
  if (!linked) {
    text_.append("<td width=\"130\" class=\"tableheader\">").append(ui(19, 158)).append("</td>");
    text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 159)).append("</td>");
  } else {
    text_.append("<td width=\"50\" class=\"tableheader\">").append(ui(19, 14)).append("</td>");
    text_.append("<td width=\"40\" class=\"tableheadercenter\">").append(ui(19, 504)).append("</td>");
    text_.append("<td width=\"150\" class=\"tableheader\">").append(ui(19, 430)).append("</td>");
  }
  text_.append("<td width=\"50\" class=\"tableheadercenter\">").append(ui(19, 13)).append("</td>");
  text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 161)).append("</td>");
  if (identify) text_.append("<td width=\"50\" class=\"tableheadercenter\">").append(ui(19, 411)).append("</td>");
  text_.append("</tr>\n");

  // Drives are read only when the array exists and the count is within 1 to 128. The red row
  // covers a bad count, while a null drives array with a good count leaves only the header row.
  const uint32_t count = c.drives != nullptr ? boundedCount(c.portList.count) : 0;
  if (c.portList.count < 1 || c.portList.count > 128) {
    text_.append("<tr><td colspan=\"").appendInt(titleColumns).append("\"><b><font color=\"#FF0000\">")
        .append(ui(19, 17)).append("</font></b></td></tr>\n");
  }
  for (uint32_t p = 0; p < count; ++p) {
    const DriveSnapshot& d = c.drives[p];
    // Bit 0x80 of the status marks a drive as present. For family 7 and above an absent port gets
    // no row at all; below that it gets a row of dashes.
    const bool present = (d.status & 0x80) != 0;
    if (!present && c.family >= 7) continue;
    // highlight is a position in the port list. The matching row gets a yellow background on each
    // of its cells, including the phy and slot cells written by hand below.
    const std::string mark =
        static_cast<int32_t>(p) == highlight ? " style=\"background-color: #FFFF00\"" : std::string();
    auto cell = [&](const char* width, const char* cls, const std::string& content) {
      text_.append("<td width=\"").append(width).append("\" class=\"").append(cls).append("\"")
          .append(mark.c_str()).append(">").append(content.c_str()).append("</td>");
    };
    char status[64] = {}, colour[32] = {};
    driveStatusText(d.status, status, colour);
    char capacity[32] = {};
    format_capacity(d.capacity, capacity, sizeof capacity);

    // The identify box: usable only for a drive whose slot is known.
    uint8_t slotIndex = 0xFF, slotNumber = 0xFF;
    // An unreadable slot or slot number 255 disables the box. on is the new state: a drive with
    // identify set sends 0, one without sends 1.
    const bool slotKnown = kv_get_slot_index(d.slotId, &slotIndex, &slotNumber) == 0 && slotNumber != 255;
    const int on = d.identify != 0 ? 0 : 1;
    const std::string box = std::string("<input type=\"checkbox\" name=\"identify") + std::to_string(d.port) + "\"" +
                            (d.identify != 0 ? " checked" : "") + (slotKnown ? "" : " disabled") +
                            " onClick=\"blink_drive(" + std::to_string(d.port) + ", " + std::to_string(on) + ")\">";

    text_.append("<tr>");
    if (present) {
      // The link text is the drive's port number, but smart_data receives the controller's list
      // index and the position p in the port list.
      cell("50", "tabledatacenter",
           blueLink("smart_data(" + std::to_string(c.listIndex) + ", " + std::to_string(p) + ")", std::to_string(d.port)));
      cell("175", "tabledata", html_field(d.model));
      cell("75", "tabledata", capacity);
      if (!linked) {
        cell("130", "tabledata", html_field(d.serial));
        cell("100", "tabledata", html_field(d.firmwareVersion));
      } else {
        cell("50", "tabledata", link_protocol_name(d.interface, c));
        text_.append("<td width=\"40\" class=\"tabledatacenter\"").append(mark.c_str()).append(">");
        writePhyLink(d.interface, c, c.portList.ids[p]);
        text_.append("</td>");
        text_.append("<td width=\"150\" class=\"tabledata\"").append(mark.c_str()).append(">");
        writeEnclosureLink(d.interface, c, d.slotId);
        text_.append("</td>");
      }
      uint8_t controllerNumber = 0xFF, subunit3 = 0xFF, unit = 0xFF, subunit1 = 0xFF, subunit2 = 0xFF;
      // A failed address lookup is treated the same as unit 255, meaning no unit.
      if (kv_get_unit_address(d.unitId, &controllerNumber, &subunit3, &unit, &subunit1, &subunit2) != 0) unit = 255;
      std::string unitCell = "--";
      if (unit == 255) {
        uint8_t flags = 0;
        // Only families above 4 check the drive flags. Bit 0x01 set replaces the dashes with the
        // "&#63&#63" marker.
        if (c.family > 4 && kv_get_drive_flags(c.portList.ids[p], &flags) == 0 && (flags & 0x01) != 0)
          unitCell = "&#63&#63";
      } else {
        // A unit number found in the unit list with type 12 keeps the dashes. Any other unit
        // number, whether listed or not, becomes a goto_unit link.
        bool disk = false;
        const uint32_t units = c.units != nullptr ? boundedCount(c.unitList.count) : 0;
        for (uint32_t i = 0; i < units; ++i)
          if (c.units[i].type == kDiskType && c.units[i].number == unit) disk = true;
        if (!disk) unitCell = blueLink("goto_unit(" + std::to_string(unit) + ")", std::to_string(unit));
      }
      cell("50", "tabledatacenter", unitCell);
      cell("100", "tabledata", std::string("<b><font color=\"") + colour + "\">" + status + "</font></b>");
    } else {
      cell("70", "tabledatacenter", std::to_string(d.port));
      cell("175", "tabledata", std::string("<font color=\"") + colour + "\">" + status + "</font>");
      cell("75", "tabledata", "--");
      if (!linked) {
        cell("130", "tabledata", "--");
        cell("100", "tabledata", "--");
      } else {
        cell("50", "tabledata", "--");
        cell("40", "tabledatacenter", "--");
        cell("150", "tabledata", "--");
      }
      cell("50", "tabledatacenter", "--");
      cell("100", "tabledata", "--");
    }
    if (identify) cell("50", "tabledatacenter", box);
    text_.append("</tr>\n");
  }
  text_.append("</table>\n");
  return 0;
}

int HtmlPage::writePhyLink(uint8_t interface, const ControllerSnapshot& c, ObjectId port) {
  // A phy link needs a family above 6 and interface 1 or 3. Family 6 already has the Phy column in
  // writeDriveTable, but always shows dashes there.
  if (c.family > 6 && (interface == 1 || interface == 3)) {
    ObjectId phy = noObjectId();
    uint8_t controllerNumber = 0xFF, number = 0xFF;
    if (kv_get_drive_phy(port, &phy) == 0 && kv_get_phy_address(phy, &controllerNumber, &number) == 0) {
      text_.append(blueLink("goto_physummary(" + std::to_string(number) + ")", std::to_string(number)).c_str());
      return 0;
    }
  }
  text_.append("--");
  return 0;
}

int HtmlPage::writeEnclosureLink(uint8_t interface, const ControllerSnapshot& c, ObjectId slot) {
  uint8_t index = 0xFF, slotNumber = 0xFF;
  // Slot number 255 is a drive in no enclosure slot (as for the identify
  // box): it has no enclosure or slot to name.
  const bool inSlot = kv_get_slot_index(slot, &index, &slotNumber) == 0 && slotNumber != 255;
  // Family 6 and below names the slot index as plain text, without a link.
  if (c.family <= 6) {
    if (inSlot)
      text_.append("Enclosure ").appendInt(index).append(" Slot ").appendInt(slotNumber);
    else
      text_.append("--");
    return 0;
  }
  // Above family 6, a link needs interface 5 or 7, the slot's enclosure address, the controller
  // list and c.listIndex inside that list. Any failed step falls through to the dashes.
  if (inSlot && (interface == 5 || interface == 7)) {
    ObjectId enclosure = noObjectId();
    uint8_t controllerNumber = 0xFF, number = 0xFF;
    if (kv_get_element_enclosure_id(slot, &enclosure) == 0 &&
        kv_get_enclosure_address(enclosure, &controllerNumber, &number) == 0) {
      ObjectIdList16 list{};
      std::memset(list.ids, 0xFF, sizeof list.ids);
      list.count = 0;
      kv_get_controller_list(&list);
      if (list.count >= 1 && list.count <= 16 && c.listIndex >= 0 && c.listIndex < static_cast<int32_t>(list.count)) {
        // goto_enclosure receives the enclosure's position in the controller's enclosure list, not
        // its number. This is the same position the enclosure summary passes in its own links.
        const int position = find_enclosure_index(list.ids[c.listIndex], number);
        if (position >= 0) {
          text_.append(blueLink("goto_enclosure(" + std::to_string(position) + ", " + std::to_string(slotNumber) + ")",
                                "Enclosure " + std::to_string(number) + " Slot " + std::to_string(slotNumber))
                           .c_str());
          return 0;
        }
      }
    }
  }
  text_.append("--");
  return 0;
}
