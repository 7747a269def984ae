/*
 * Puts the older-series controller on top of the shared Controller. Events come off the library's
 * queue one call at a time, and readEvent and printEvent turn each one into a row. Unit creation
 * passes a fixed keyword list to the base helper. Old-style creation and diagnostics forward to
 * base methods. Every newer-family schedule, policy and firmware call throws a fixed code, and the
 * matching getters return fixed texts.
 */
#include "controllers/controller_tolva.h"

#include <cstring>
#include <iostream>
#include <vector>

#include "devices/bbu.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

// The family is assigned before the BBU is built, because the BBU constructor checks its owner's
// family through getFamily to decide whether to read anything.
ControllerTolva::ControllerTolva(const std::string& name, int number, ObjectId id) : Controller(name, number, id) {
  family = KV_FAMILY_TOLVA;
  // An older-series battery object reads nothing from the controller.
  bbu = std::make_unique<BBU>(this);
  autoCarveText = "notsupported";
}

// This throws the same code, 24, as the other refused setters below, so callers cannot tell a
// firmware refusal apart from a refused policy change.
int ControllerTolva::updateFirmware(const std::string&, bool, bool) { throw KV_Exception(24); }

std::string ControllerTolva::getVerifyRate() { return "-"; }

// Only values 1 to 4 have names; for example 0 or 5 gives "UNKNOWN".
std::string ControllerTolva::severityText(uint8_t severity) {
  switch (severity) {
    case 1: return "ERROR";
    case 2: return "WARNING";
    case 3: return "INFO";
    case 4: return "DEBUG";
    default: return "UNKNOWN";
  }
}

bool ControllerTolva::readEvent(EventRecord& event) {
  // The record is cleared first so that no bytes from an earlier event survive in fields this call
  // does not fill.
  std::memset(&event, 0, sizeof event);
  // Each call hands out the next event of the controller's queue.
  if (kv_get_first_event(objectId, &event) != 0) throwLastError();
  // A zero code marks the end of the queue, so a zero-code event stops the caller's loop.
  return event.code != 0;
}

// The message field need not be null-terminated, so strnlen limits the text to the array size. The
// columns are 5, 28 and 10 wide.
void ControllerTolva::printEvent(const EventRecord& event) {
  // The older series' events carry no time.
  std::cout << Shell::formatColumn(name, 5) << Shell::formatColumn("-", 28)
            << Shell::formatColumn(severityText(event.severity), 10)
            << std::string(event.message, strnlen(event.message, sizeof event.message)) << '\n';
}

// The queue is drained completely before anything is printed, so that the rows can be walked
// backwards. There is no row limit here, unlike showAlarmsReverse.
void ControllerTolva::showAlarms() {
  std::vector<EventRecord> events;
  EventRecord event;
  while (readEvent(event)) events.push_back(event);
  for (auto it = events.rbegin(); it != events.rend(); ++it) printEvent(*it);
}

void ControllerTolva::showAlarmsReverse() {
  EventRecord event;
  // The 1000 limit is checked before readEvent, so at most 1000 events are taken off the queue.
  // Any events beyond that stay queued for a later call.
  for (int shown = 0; shown < 1000 && readEvent(event); ++shown) printEvent(event);
}

int ControllerTolva::scheduleRebuild(std::istream&) { throw KV_Exception(24); }
int ControllerTolva::scheduleVerify(std::istream&) { throw KV_Exception(24); }
int ControllerTolva::scheduleSelftest(std::istream&) { throw KV_Exception(24); }
int ControllerTolva::showRebuildSchedule() { throw KV_Exception(24); }
int ControllerTolva::showVerifySchedule() { throw KV_Exception(24); }
int ControllerTolva::showSelftestSchedule() { throw KV_Exception(24); }
// Schedule slots use code 57, not the 24 used by the other refusals.
int ControllerTolva::addScheduleSlot(const std::string&, const std::string&, int) { throw KV_Exception(57); }
int ControllerTolva::deleteScheduleSlot(int, const std::string&) { throw KV_Exception(57); }
int ControllerTolva::setRebuild(std::istream&, const std::string&) { throw KV_Exception(24); }
int ControllerTolva::setVerify(std::istream&, const std::string&) { throw KV_Exception(24); }
int ControllerTolva::setSelftest(std::istream&, const std::string&) { throw KV_Exception(24); }
int ControllerTolva::setIgnoreFuaWrite(std::istream&, const std::string&) { throw KV_Exception(24); }
std::string ControllerTolva::getIgnoreFuaWrite() { return "Not Supported"; }
int ControllerTolva::setForceDriveCacheOn(std::istream&, const std::string&) { throw KV_Exception(24); }
std::string ControllerTolva::getForceDriveCacheOn() { return "Not Supported"; }
int ControllerTolva::setOnDegrade(const std::string&) { throw KV_Exception(24); }
std::string ControllerTolva::getAvMode() { return "Not Supported"; }
int ControllerTolva::setAvMode(const std::string&) { throw KV_Exception(24); }
std::string ControllerTolva::getLbaReorder() { return "Not Supported"; }
int ControllerTolva::setLbaReorder(const std::string&) { throw KV_Exception(24); }

int ControllerTolva::createUnitOldStyle(std::istream& words) { return createUnitFromOldWords(words); }

int ControllerTolva::createUnit(std::istream& parameters, const std::string& type, const std::string& syntax) {
  // RAID-50, RAID-6 and single disks are newer-family unit types.
  static const char* const kKeywords[] = {"raid0", "raid1", "raid10", "raid5", "jbod", "spare"};
  // The count is the length of the array, here 6, so adding a keyword to the list needs no other
  // change.
  return createUnitOfKeyword(parameters, type, syntax, kKeywords, sizeof kKeywords / sizeof *kKeywords);
}

void ControllerTolva::showDiag() { diagnostics(); }
