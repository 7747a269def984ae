// The response of one request: content type, text or binary body, cookie and
// the login level; every page generator is a method of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "byte_buffer.h"
#include "kvapi/kvapi.h"
#include "pages/date_formatter.h"
#include "pages/scripts/js_generator.h"
#include "pages/string_builder.h"

namespace kv {
class ApiMessages;
}
class Settings;
struct ControllerSnapshot;
struct UnitSnapshot;
struct EnclosureSnapshot;

enum ContentType : int32_t {
  kContentHtml = 0,
  kContentPlain = 1,
  kContentGif = 2,
  kContentJpeg = 3,
  kContentBinary = 4,
  kContentJavascript = 5,
  kContentXml = 6,
  kContentCss = 7,
  kContentJar = 8,
  kContentIcon = 9,
  kContentPng = 10,
};

// The Content-Type text of a code ("text/plain" for an unknown one).
const char* content_type_text(int32_t type);

class HtmlPage {
public:
  static constexpr std::size_t kCookieSize = 256;
  static constexpr const char* kDaemonVersion = "2.08.00.008";

  HtmlPage(const Settings* settings, kv::ApiMessages* catalogue);
  ~HtmlPage() = default;
  HtmlPage(const HtmlPage&) = delete;
  HtmlPage& operator=(const HtmlPage&) = delete;

  int32_t getContentType() const { return contentType_; }
  const void* getBody() const;
  int32_t getBodyLength() const;
  const char* getCookie() const { return cookie_; }
  // Copies the cookie value; a value that does not fit is refused (1) and
  // the field is left empty.
  int setCookie(const char* text);
  int setLevel(int32_t level) {
    level_ = level;
    return 0;
  }
  int32_t getLevel() const { return level_; }
  int setLanguage(int32_t) { return 0; }

  // Static files and images.
  int sendImage(const char* url);
  int sendFavicon();
  int sendBinaryFile(const char* path, int32_t type);
  int sendTextFile(const char* path, int32_t type);

  // The common frame and the small pages of the frameset.
  int writeStyle();
  int writeFooter(bool showRefreshNotice);
  int buildBlank();
  int buildIndex(const char* hostName, int32_t level);
  int buildMessage(const char* target, const char* message, int32_t code);
  int buildGoHome(const char* url);
  int buildNoRemoteAccess(int32_t controllerIndex, int32_t unitIndex);
  int buildLogin(int32_t controllerIndex, int32_t unitIndex);
  int buildMenu(const char* hostName, const char* osText, const ObjectIdList16* list,
                const ControllerSnapshot* snapshots, int32_t level);

  // The summary of all controllers: an index of -888 and no snapshots when
  // there are none.
  int buildPage0(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                 const ControllerSnapshot* snapshots);

  // The details of the selected controller.
  int buildPage1_0(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots);
  // The table of one controller with its units and drives attached.
  int writeControllerDetails(const ControllerSnapshot& controller);

  // "%u GB", "%u MB" or "%u kB" of a size in bytes; 1 without an output.
  static int formatMemorySize(uint32_t bytes, char* text, std::size_t size);
  // The protocol, width and speed texts of the bus flags; 1 (nothing
  // written) for flags 0 or a missing output.
  static int formatBusInfo(uint32_t flags, char* protocol, char* width, char* speed, std::size_t size);

  // The units of the selected controller, or the selected unit (a unit
  // number of 0 or more) with its subunit tree.
  int buildPage1_1(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots);
  int writeUnitTable(const ControllerSnapshot& controller);
  int writeUnitDetails(const ControllerSnapshot& controller);
  int writeSubunitTree(int32_t position, const UnitSnapshot& unit, const ControllerSnapshot& controller);

  // Help and about ("/page5.html").
  int buildPage5(int32_t controllerIndex);
  // The SMART window of the drive at port position in the controller's drive
  // array; smart is its 512 bytes, or null when they could not be read.
  int buildSmart(const char* hostName, int32_t port, const ControllerSnapshot& controller, const uint8_t* smart);
  // Downloads: the bytes as they are, sent as "application/binary".
  int sendSmartDat(const void* bytes, int32_t count);
  int sendEnclDiaglog(const void* bytes, int32_t count);
  int sendErrorlog(const void* bytes, int32_t count);

  // The maintenance page ("/page2_2.html") of the selected controller: its
  // units with their drives, the available drives and the rebuild, create and
  // migrate layers; an index of -888 and no snapshots when there is none.
  int buildPage2_2(int32_t controllerIndex, int32_t sortColumn, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots);
  int writeMaintenanceUnits(const ControllerSnapshot& controller);
  int writeAvailableDrives(const ControllerSnapshot& controller, int32_t sortColumn);
  int writeMaintenanceLayers(const ControllerSnapshot& controller);

  // The drives of the selected controller ("/page1_2.html"), the row at
  // drivePosition (-1 none) highlighted; an index of -888 and no snapshots
  // when there is no controller.
  int buildPage1_2(int32_t controllerIndex, int32_t drivePosition, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots);
  int writeDriveTable(const ControllerSnapshot& controller, int32_t highlight);
  // The SAS phys of the selected controller ("/page1_0_1.html").
  int buildPage1_0_1(int32_t controllerIndex, int32_t phyPosition, const ObjectIdList16* list,
                     const ControllerSnapshot* snapshots);
  int writePhyTable(const ControllerSnapshot& controller, int32_t highlight);
  // The phy cell of a drive port and the enclosure slot cell of a drive's
  // slot: a link where the drive's attachment allows one, else "--".
  int writePhyLink(uint8_t interface, const ControllerSnapshot& controller, ObjectId port);
  int writeEnclosureLink(uint8_t interface, const ControllerSnapshot& controller, ObjectId slot);

  // Alarms ("/page3_0.html") and its alarm list frame ("/alarmsdata.html");
  // sortBySeverity 1 lists errors, then warnings, then information.
  int buildPage3_0(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots, uint8_t sortBySeverity);
  int buildAlarmsdata(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                      const ControllerSnapshot* snapshots, uint8_t sortBySeverity);
  // One row per record of the event record file at path with the given
  // severity (0: every severity but debug); returns the number of rows.
  int writeAlarmRows(const char* path, const ControllerSnapshot& controller, int32_t severity);
  // The battery backup unit of the selected controller ("/page3_1.html").
  int buildPage3_1(int32_t controllerIndex, const ObjectIdList16* list, const ControllerSnapshot* snapshots);
  // The daemon's own settings ("/page4.html").
  int buildPage4(int32_t controllerIndex, int32_t unitIndex);

  // Controller settings ("/page2_0.html"): checkResult is 0 when no firmware
  // image was examined, else the compatibility check's result 1-7, shown in
  // the pop-up with the image's file name (or null) in the upload form.
  int buildPage2_0(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots, int32_t checkResult, const char* fileName);
  // Scheduling ("/page2_1.html"): schedule 0 rebuild, 1 verify, 2 self-test.
  int buildPage2_1(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                   const ControllerSnapshot* snapshots, int32_t schedule);
  int writeRebuildSchedule(const ControllerSnapshot& controller);
  int writeVerifySchedule(const ControllerSnapshot& controller);
  int writeBasicVerifySchedule(const ControllerSnapshot& controller);
  int writeSelftestSchedule(const ControllerSnapshot& controller);

  // The enclosures of the selected controller: a negative enclosure count
  // (-888) shows that there are none; snapshots holds one record per
  // enclosure, or is null.
  int buildPage3_2(int32_t controllerIndex, const ObjectIdList16* list, const ControllerSnapshot* snapshots,
                   const ObjectIdList16* enclosures, const EnclosureSnapshot* const* enclosureSnapshots);
  // One enclosure with its elements; slot is the slot row to highlight (-1 none).
  int buildPage3_3(int32_t controllerIndex, const ObjectIdList16* list, const ControllerSnapshot* snapshots,
                   const EnclosureSnapshot& enclosure, int32_t slot);
  int writeEnclosureElements(const EnclosureSnapshot& enclosure, const ControllerSnapshot& controller, int32_t slot);
  // Status texts: 0, or 1 (nothing written) without an output buffer.
  // Texts are cut to fit their buffer (64 bytes for units).
  int unitTypeName(int32_t type, char* text);
  int unitStatusText(int32_t status, char* text, char* colour);
  // One entry per state of the unit (at most six); count receives their number.
  int formatUnitStatus(const UnitSnapshot& unit, int32_t family, char texts[][64], char colours[][32], int32_t* count);
  // Drive (text of 64 bytes), battery and enclosure element states (32 bytes).
  int driveStatusText(int32_t status, char* text, char* colour);
  int bbuStatusText(int32_t status, char* text, char* colour);
  int bbuLevelText(int32_t level, char* text, char* colour);
  // These two clear the whole text (64) and colour (32) buffers first.
  void enclosureStatusText(int32_t status, char* text, char* colour);
  void slotStatusText(uint32_t flags, char* text, char* colour);
  int fanStatusText(int32_t status, char* text, char* colour);
  int tempSensorStatusText(int32_t status, uint32_t alarmFlags, char* text, char* colour);
  int powerSupplyVoltageText(int32_t state, char* text, char* colour);
  int powerSupplyCurrentText(int32_t state, char* text, char* colour);

  StringBuilder& text() { return text_; }
  const ByteBuffer& binary() const { return binary_; }

private:
  // "<html>", "<head>" and the meta lines (the content-language line only when asked).
  void writeHead(bool contentLanguage, bool characterSet = true);
  // A page about the selected controller: head, style and the script section
  // with init() (its title the interface text titleId) and what addScripts
  // adds, then the body with a red notice where no controller can be selected
  // or the selected one could not be read, else what writeBody writes for it,
  // and the footer.
  // The red notice of a selected controller whose family could not be read:
  // its number and the library's error text.
  void writeUnreadableController(const ControllerSnapshot& controller);
  int buildControllerPage(uint32_t titleId, const char* pageName, int32_t controllerIndex, const ObjectIdList16* list,
                          const ControllerSnapshot* snapshots, const std::function<void()>& addScripts,
                          const std::function<void(const ControllerSnapshot&)>& writeBody);
  // The catalogue text (type, id) in the configured language.
  const char* ui(uint32_t type, uint32_t id);
  int readFileInto(const char* path, bool binary);

  char cookie_[kCookieSize] = {};
  int32_t contentType_ = kContentHtml;
  StringBuilder text_;
  ByteBuffer binary_;
  int32_t level_ = 0;
  std::unique_ptr<DateFormatter> dates_;
  std::unique_ptr<JsGenerator> scripts_;
  const Settings* settings_;
  kv::ApiMessages* catalogue_;
};
