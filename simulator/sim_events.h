// The event log of a newer-family controller as its firmware keeps it: each
// event has a rising sequence number, a time in seconds of the simulated
// clock, a code of the controller's event table, a severity and a parameter
// text naming what it is about ("unit=5", "port=10").
#pragma once

#include <cstdint>
#include <string>

#include "json.h"

namespace kvsim {

// Event codes the simulated firmware posts on its own.
namespace event {
inline constexpr std::uint16_t kControllerReset = 0x0001;
inline constexpr std::uint16_t kDegradedUnit = 0x0002;
inline constexpr std::uint16_t kRebuildCompleted = 0x0005;
inline constexpr std::uint16_t kInitializeCompleted = 0x0007;
inline constexpr std::uint16_t kRebuildStarted = 0x000B;
inline constexpr std::uint16_t kInitializeStarted = 0x000C;
inline constexpr std::uint16_t kUnitDeleted = 0x000D;
inline constexpr std::uint16_t kDriveRemoved = 0x0019;
inline constexpr std::uint16_t kDriveInserted = 0x001A;
inline constexpr std::uint16_t kUnitInoperable = 0x001E;
inline constexpr std::uint16_t kUnitOperational = 0x001F;
inline constexpr std::uint16_t kVerifyStarted = 0x0029;
inline constexpr std::uint16_t kVerifyCompleted = 0x002B;
inline constexpr std::uint16_t kMigrationStarted = 0x0033;
inline constexpr std::uint16_t kMigrationCompleted = 0x0035;
inline constexpr std::uint16_t kVerifyPaused = 0x003D;
inline constexpr std::uint16_t kBatteryTestStarted = 0x004E;
inline constexpr std::uint16_t kBatteryTestCompleted = 0x0050;
}  // namespace event

// Severities of the event table.
inline constexpr std::uint8_t kSeverityError = 1;
inline constexpr std::uint8_t kSeverityWarning = 2;
inline constexpr std::uint8_t kSeverityInformation = 3;

// The firmware keeps this many events; the oldest go first.
inline constexpr std::size_t kEventLogLimit = 256;

// Appends an event as the newest of the controller's "events", at timeMs of
// the simulated clock; returns it so that a caller can add fields.
Json& postEvent(Json& controller, std::int64_t timeMs, std::uint16_t code, std::uint8_t severity,
                const std::string& parameter);

// Gives the events that a scenario dates relative to its clock
// ("secondsAgo": N) their time, N seconds before nowMs.
void dateEvents(Json& scenario, std::int64_t nowMs);

}  // namespace kvsim
