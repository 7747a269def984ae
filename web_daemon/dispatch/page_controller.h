// The daemon's one request handler: derives the login level from the session
// cookie, routes the URL through the fixed table, lets the page's handler or
// generator fill the response page and renews the session cookie.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/login_throttle.h"
#include "host_info.h"
#include "kvapi/kvapi.h"

namespace kv {
class ActionLog;
class ApiMessages;
}  // namespace kv
class ByteBuffer;
class HtmlPage;
class Settings;
struct ControllerSnapshot;
struct UnitSnapshot;
struct DriveSnapshot;
struct BbuSnapshot;
struct UnitCacheState;
struct PhySnapshot;

class PageController : public HostInfo {
public:
  PageController(Settings* settings, kv::ApiMessages* catalogue);
  ~PageController() override;
  PageController(const PageController&) = delete;
  PageController& operator=(const PageController&) = delete;

  // The page result: 0 served, 1-99 not found, 100 served and the listener
  // is to be re-created on the new port.
  int dispatch(HtmlPage& page, const char* url, const char* host, const char* clientAddress, const char* cookieLine,
               const char* formBody, const ByteBuffer& multipartBody);
  // One file of the help tree: 0, or 1-4 not found.
  int handleHelp(HtmlPage& page, const char* url);

  // Login sessions.
  int checkSession(const char* cookieLine) const;
  // The client address decides whose failed logins slow whose next attempts.
  int handleLogin(HtmlPage& page, const char* url, const char* formBody, int32_t level,
                  const char* clientAddress = "");
  int handleLogout(HtmlPage& page, const char* url, int32_t level);
  // The session tokens of the two roles ("" when one cannot be computed).
  std::string userToken() const;
  std::string adminToken() const;

  // Typed query getters.
  int getControllerParam(const char* url) const;
  int getUnitParam(const char* url) const;
  int getDriveParam(const char* url) const;
  int getPhyParam(const char* url) const;
  int getEnclosureParam(const char* url) const;
  int getSlotParam(const char* url) const;
  int getFanParam(const char* url) const;
  int getPowerSupplyParam(const char* url) const;
  int getAvailListSortParam(const char* url) const;

  // The controller list as the library gives it, unused entries 0xFF.
  static ObjectIdList16 readControllerList();
  // Reads the controller list of a page request and returns the controller
  // its "c=" value selects (0 when missing or outside the list), or -1 when
  // the list is unusable: its count then holds the no-controllers mark (-888)
  // the pages show.
  int32_t selectController(const char* url, ObjectIdList16& list);

  // Snapshot collection of the controllers of a list.
  int collectControllers(const ObjectIdList16& list, ControllerSnapshot* snapshots);
  int collectController(int32_t position, ObjectId id, ControllerSnapshot& snapshot);
  // Units: with the subunit flag 1 the whole tree below each unit is read,
  // with 0 only the subunits of migrating units.
  int collectUnits(const ObjectIdList128& list, UnitSnapshot* units, const ControllerSnapshot& controller,
                   int32_t subunits);
  int collectUnit(ObjectId id, UnitSnapshot& unit, int32_t subunits, const ControllerSnapshot& controller);
  // 1 while the unit still has redundancy.
  int unitHasRedundancy(const UnitSnapshot& unit);
  // Drives: with the slot flag 1 also the slot and identify state.
  int collectDrives(const ObjectIdList128& list, DriveSnapshot* drives, const ControllerSnapshot& controller,
                    int32_t slots);
  int collectDrive(ObjectId id, DriveSnapshot& drive, const ControllerSnapshot& controller, int32_t slots);
  // The drive list of each unit, into the element of the same position.
  int collectUnitRecords(const ObjectIdList128& list, ObjectIdList128* driveLists);
  // activeDriveCount: the drives of all units that are not spares.
  int countUnitDrives(ControllerSnapshot& controller);
  // activeUnits: the units that are not spares.
  int countActiveUnits(ControllerSnapshot& controller);
  // The battery backup unit of a controller; stops at the first state that
  // says there is nothing further to read.
  int collectBbu(ObjectId controller, BbuSnapshot& bbu);
  // The read and write cache state of each unit, into the element of the same position.
  int collectUnitCacheStates(const ObjectIdList128& list, UnitCacheState* states);
  // Phys: with a selection of 0 or more only that element, else every one.
  int collectPhys(const ObjectIdList128& list, PhySnapshot* phys, int32_t selection);
  int collectPhy(ObjectId id, PhySnapshot& phy);

  // The summary of all controllers ("/page0.html").
  int handlePage0(HtmlPage& page, const char* url);
  // The details of the selected controller ("/page1_0.html").
  int handlePage1_0(HtmlPage& page, const char* url);
  // The units of the selected controller, or one unit ("/page1_1.html").
  int handlePage1_1(HtmlPage& page, const char* url);
  // One drive ("/page1_2.html") and the phys of a controller ("/page1_0_1.html").
  int handlePage1_2(HtmlPage& page, const char* url);
  int handlePage1_0_1(HtmlPage& page, const char* url);
  // Controller settings ("/page2_0.html"), scheduling ("/page2_1.html") and
  // maintenance ("/page2_2.html"); actions that change anything need level 2.
  int handlePage2_0(HtmlPage& page, const char* url, int32_t level);
  int handlePage2_1(HtmlPage& page, const char* url, int32_t level);
  int handlePage2_2(HtmlPage& page, const char* url, int32_t level);
  // Alarms ("/page3_0.html"), battery ("/page3_1.html") and the alarm data
  // frame ("/alarmsdata.html").
  int handlePage3_0(HtmlPage& page, const char* url, int32_t level);
  int handlePage3_1(HtmlPage& page, const char* url, int32_t level);
  int handleAlarmsdata(HtmlPage& page, const char* url);
  // Enclosures ("/page3_2.html"), one enclosure ("/page3_3.html") and the
  // enclosure diagnostic log download ("encl_diaglog_").
  int handlePage3_2(HtmlPage& page, const char* url, int32_t level);
  int handlePage3_3(HtmlPage& page, const char* url, int32_t level);
  int handleEnclDiaglog(HtmlPage& page, const char* url);
  // Firmware upload and update.
  int handleFwupdate(HtmlPage& page, const char* url, int32_t level, const char* clientAddress);
  int handleFwupdateCanceled(HtmlPage& page, const char* url, int32_t level, const char* clientAddress);
  int handleFwcheck(HtmlPage& page, const char* url, int32_t level, const char* clientAddress,
                    const ByteBuffer& multipartBody);
  // The stored image of an upload: one file per controller index and client
  // address in the image directory. firmwareImagePath writes its name into
  // a buffer of kFirmwarePathSize bytes; 1 (name left empty) when the name
  // does not fit or the address is not an IP address text, else 0.
  static constexpr std::size_t kFirmwarePathSize = 100;
  int firmwareImagePath(int32_t controllerIndex, const char* clientAddress, char* path) const;
  // 1 when the upload was stored whole, else 0 (nothing left behind).
  int saveFirmwareImage(int32_t controllerIndex, const char* clientAddress, const ByteBuffer& content);
  // Overwrites the stored image with zeros and deletes it; always 1.
  int removeFirmwareImage(int32_t controllerIndex, const char* clientAddress);
  // The daemon's settings ("/page4.html").
  int handlePage4(HtmlPage& page, const char* url, const char* host, const char* formBody, int32_t level);
  // About ("/page5.html"), SMART data ("/smart.html", "/smart.dat") and the
  // controller log download ("errorlog_").
  int handlePage5(HtmlPage& page, const char* url);
  int handleSmart(HtmlPage& page, const char* url);
  int handleSmartDat(HtmlPage& page, const char* url);
  int handleErrorlog(HtmlPage& page, const char* url);

  // How long the answer of the last dispatched request is to be held back
  // (a failed login); the connection waits, never the dispatch.
  std::chrono::milliseconds answerDelay() const { return answerDelay_; }
  LoginThrottle& loginThrottle() { return loginThrottle_; }

  // Makes the listener of a new port ready before the port is stored: 0 it
  // is listening and takes over after the answer; 1 its TLS context cannot
  // be built; 2 the port cannot be opened. Without one, a new port is stored
  // and taken up by whoever restarts the listener on result 100.
  using ListenerPreparer = std::function<int(int32_t port)>;
  void setListenerPreparer(ListenerPreparer preparer) { listenerPreparer_ = std::move(preparer); }

  kv::ApiMessages* catalogue() const { return catalogue_; }
  Settings* settings() const { return settings_; }
  kv::ActionLog* actionLog() const { return actionLog_.get(); }

private:
  // The menu row: the controller list (no-controllers convention) and its snapshots.
  int serveMenu(HtmlPage& page, int32_t level);
  // Sets the renewed session cookie when automatic logout is on.
  void renewCookie(HtmlPage& page, const char* url, int32_t level) const;
  const char* text(uint32_t type, uint32_t id) const;
  void logLine(const char* line) const;

  Settings* settings_;
  std::unique_ptr<kv::ActionLog> actionLog_;
  kv::ApiMessages* catalogue_;
  std::chrono::milliseconds answerDelay_{0};
  LoginThrottle loginThrottle_;
  ListenerPreparer listenerPreparer_;
};
