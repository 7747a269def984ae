// The log of the requests that reached each controller, kept apart from the
// scenario state in a file beside it ("<state>.requests"), so that tests (and
// kvsim show) see the requests of every process in order while logging a
// request costs one small write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvsim {

// Data beyond this many bytes is counted in dataLength but not kept.
constexpr std::size_t kLoggedDataLimit = 1024;
// Entries kept per controller; older ones are dropped (the request count keeps counting).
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

// The file beside a state: a header with the number of times the state was
// written (by which every process sees that another one changed it), the
// last request number and, per SCSI host, the request count; then a ring of
// kLoggedEntriesLimit fixed-size records for each host that got a request.
// Every access is made under the state file's lock; the header is mapped
// into memory, so that reading the counters costs no system call.
class RequestLog {
public:
  // The log beside the state file at statePath, created when it is missing
  // (or unusable) unless readOnly; a read-only log that does not exist is
  // empty. Throws ScenarioError.
  RequestLog(const std::string& statePath, bool readOnly);
  // A log in memory, for a state that is never written.
  RequestLog();
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // The path of the log beside a state file.
  static std::string pathFor(const std::string& statePath);

  std::uint64_t stateWrites() const;
  void countStateWrite();

  // Numbers the request (its seq) and keeps it as the newest of its host's.
  void append(int host, LoggedRequest& request);
  // Every request the host's controller got, also those no longer kept.
  std::uint64_t requestCount(int host) const;
  // The kept requests of a host, oldest first (seq, pid, request, bytes and outcome).
  std::vector<LoggedRequest> requests(int host) const;
  // Forgets the kept requests; the counts and the numbering go on.
  void clear();

private:
  void map(bool writable);
  std::uint8_t* entry(int host) const;
  void readAt(std::span<std::uint8_t> bytes, std::uint64_t at) const;
  void writeAt(std::span<const std::uint8_t> bytes, std::uint64_t at);

  std::string path_;  // empty: in memory
  int fd_ = -1;
  std::uint8_t* header_ = nullptr;
  std::vector<std::uint8_t> record_;  // the record being written or read
};

}  // namespace kvsim
