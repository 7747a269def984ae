// The firmware model of one controller: its parameter tables and the command
// packets of its family, answered strictly: a command the firmware would not
// understand gets a controller error, never a silent success.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "param_tables.h"

namespace kvsim {

struct ControllerError {
  std::uint16_t code = 0;
  std::string first;   // the firmware's first text (the error's own text)
  std::string second;  // the second text (what was being done)
  // The reply's status byte (packet byte 132): 1 for a firmware error, the
  // SCSI status (2, CHECK CONDITION) when a drive refused a pass-through.
  std::uint8_t status = 1;
};

struct SimContext {
  int pid = 0;
  std::int64_t nowMs = 0;
  std::string machine;  // uname machine: decides the scatter-gather entry size
};

// How long the battery capacity test runs, in milliseconds of the simulated clock.
inline constexpr std::int64_t kBatteryTestMs = 120000;

// Ends a battery capacity test whose time has passed (sim_battery.cpp):
// the battery is OK again and the completion is posted as an event.
void advanceBatteryTest(Json& controller, std::int64_t nowMs);

// Brings the work a newer-family controller does with the clock up to the
// context's present: background tasks that ended and a battery test that
// ended, with their events dated when they ended. Every request to the
// controller does this first, and kvsim show does it before printing, so
// both say what the controller would answer now. The older series keeps no
// such work.
void settleClockWork(Json& controller, const SimContext& context);

class SimController {
public:
  SimController(Json& controller, const SimContext& context);

  Series series() const { return series_; }
  int family() const { return family_; }

  // A newer-family command packet (1024 bytes) with the request's data.
  std::optional<ControllerError> runNewer(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  // An older-series command packet (512 bytes) under its command class.
  std::optional<ControllerError> runOlder(std::uint32_t commandClass, std::span<std::uint8_t> packet,
                                          std::span<std::uint8_t> data);
  // Ends a firmware download in progress (after a failed chunk).
  void abandonDownload();

  // Writes a command's outcome into the packet's reply fields.
  static void replyNewer(std::span<std::uint8_t> packet, const std::optional<ControllerError>& error);
  static void replyOlder(std::span<std::uint8_t> packet, const std::optional<ControllerError>& error);

  // True when the instance of the table exists on this controller (a drive
  // table needs a drive on its port, a phy table a phy of that number).
  static bool tableExists(Series series, unsigned familyMask, std::uint16_t table, const Json& controller);

  // The wire bytes of a parameter, as a read would return them; false when the firmware has no such parameter.
  bool paramBytes(std::uint16_t table, std::uint16_t param, std::vector<std::uint8_t>& out) const;

private:
  using Handler = std::optional<ControllerError> (SimController::*)(std::span<std::uint8_t>, std::span<std::uint8_t>);
  struct NewerOpcode {
    std::uint8_t opcode;
    Handler handler;
  };
  struct OlderOpcode {
    std::uint8_t opcode;
    std::uint32_t commandClass;
    Handler handler;
  };
  // The commands the firmware understands; a new command is a new row and its handler.
  static std::span<const NewerOpcode> newerOpcodes();
  static std::span<const OlderOpcode> olderOpcodes();

  std::optional<ControllerError> newerParam(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  std::optional<ControllerError> newerDownloadChunk(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  std::optional<ControllerError> newerPostEvent(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  // The battery test (0x1E) and item commands (0x1F), in sim_battery.cpp.
  std::optional<ControllerError> newerBatteryTest(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  std::optional<ControllerError> newerItemCommand(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  std::optional<ControllerError> olderEventFetch(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  std::optional<ControllerError> olderParam(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  // The older series' unit and drive model, in sim_older.cpp: its parameter
  // tables (others go on to olderParam) and its unit and drive commands.
  std::optional<ControllerError> olderModelParam(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);
  std::optional<ControllerError> olderModelCommand(std::span<std::uint8_t> packet, std::span<std::uint8_t> data);

  std::size_t paramSize(const ParamDecl& decl, std::uint16_t table) const;
  std::optional<Json> storedValue(const ParamDecl& decl, std::uint16_t table) const;
  Json* storedSlot(const ParamDecl& decl, std::uint16_t table);
  void storeValue(const ParamDecl& decl, std::uint16_t table, std::span<const std::uint8_t> bytes);
  unsigned sglEntryWords() const;

  Json& controller_;
  SimContext context_;
  Series series_;
  int family_;
  unsigned familyMask_;
};

}  // namespace kvsim
