// The log of the requests that reached each controller, kept in the state so
// that tests (and kvsim show) see the requests of every process in order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json.h"

namespace kvsim {

// Data beyond this many bytes is counted in dataLength but not kept.
constexpr std::size_t kLoggedDataLimit = 1024;
// Entries kept per controller; older ones are dropped (requestCount keeps counting).
constexpr std::size_t kLoggedEntriesLimit = 128;

struct LoggedRequest {
  std::uint64_t seq = 0;           // order over all controllers of the scenario
  int pid = 0;                     // process that sent it
  std::string controller;          // controller name
  int host = -1;
  std::string driver;
  std::uint32_t request = 0;       // ioctl request: control code (newer) or command class (older)
  std::vector<std::uint8_t> header;  // newer: the 24-byte driver header; older: the 4-byte data length word
  std::vector<std::uint8_t> packet;  // the command packet as sent (1024 or 512 bytes)
  std::vector<std::uint8_t> data;    // the data as sent, at most kLoggedDataLimit bytes
  std::uint32_t dataLength = 0;    // the request's data length
  std::string outcome;             // "ok", "driver status 0x1002", "controller error 0x010C", "errno EBUSY"

  bool isNewer() const { return packet.size() == 1024; }
  std::uint8_t opcode() const;     // packet byte 128 (newer) or 0 (older)
  // Parameter requests: table (without bit 15) and parameter number from the data; -1 when absent.
  int table() const;
  int param() const;
};

// Appends a request to a controller's log in the state (its outcome is filled in later).
void appendRequest(Json& scenario, Json& controller, const LoggedRequest& request);
std::vector<LoggedRequest> readRequestLog(const Json& controller);

}  // namespace kvsim
