/*
 * Keeps a per-host request log in a file of fixed layout. An 8192-byte header, mapped shared into
 * memory, holds the magic, format, record size, counters and one 24-byte entry per SCSI host
 * 0-255; after it come rings of 128 records of 2240 bytes. A host gets the next ring number the
 * first time append sees it. Each record goes to the slot at count modulo the ring length, so an
 * append costs one pwrite plus updates to the mapped header. The constructors pick the state-side
 * file or an anonymous memfd, and map() checks the header or writes a fresh one.
 */
#include "request_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "scenario_error.h"
#include "wire.h"

namespace kvsim {
namespace {

// Header: magic, format, record size, state writes, last request number,
// rings in use, then one entry per SCSI host.
constexpr char kMagic[8] = {'K', 'V', 'S', 'I', 'M', 'L', 'O', 'G'};
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kFormatAt = 8;
constexpr std::size_t kRecordSizeAt = 12;
constexpr std::size_t kStateWritesAt = 16;
constexpr std::size_t kLastSeqAt = 24;
constexpr std::size_t kRingsAt = 32;
constexpr std::size_t kEntriesAt = 64;
constexpr int kHosts = 256;
// Host entry: ring number (from 1; 0: none yet), request count, count when the log was last cleared.
constexpr std::size_t kEntrySize = 24;
constexpr std::size_t kEntryRingAt = 0;
constexpr std::size_t kEntryCountAt = 8;
constexpr std::size_t kEntryKeptFromAt = 16;
constexpr std::size_t kHeaderSize = 8192;
// 256 entries of 24 bytes start at 64 and end at 6208, inside the 8192-byte header.
static_assert(kEntriesAt + kHosts * kEntrySize <= kHeaderSize);

// Record: seq, pid, request, data length, the lengths of the parts kept, then the parts.
constexpr std::size_t kSeqAt = 0;
constexpr std::size_t kPidAt = 8;
constexpr std::size_t kRequestAt = 12;
constexpr std::size_t kDataLengthAt = 16;
constexpr std::size_t kHeaderLengthAt = 20;
constexpr std::size_t kPacketLengthAt = 22;
constexpr std::size_t kDataKeptAt = 24;
constexpr std::size_t kOutcomeLengthAt = 26;
constexpr std::size_t kHeaderBytesAt = 28;
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kPacketAt = kHeaderBytesAt + kHeaderBytes;
constexpr std::size_t kPacketBytes = 1024;
constexpr std::size_t kDataAt = kPacketAt + kPacketBytes;
// The parts follow each other: header bytes at 28, packet at 52, data at 1076, outcome at 2100.
// The outcome ends at 2228, below the 2240-byte record.
constexpr std::size_t kOutcomeAt = kDataAt + kLoggedDataLimit;
constexpr std::size_t kOutcomeBytes = 128;
constexpr std::size_t kRecordSize = 2240;
static_assert(kOutcomeAt + kOutcomeBytes <= kRecordSize);

// The low 32-bit half sits at the given offset and the high half 4 bytes after it, matching
// putU64.
std::uint64_t getU64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(getU32(b, at)) | (static_cast<std::uint64_t>(getU32(b, at + 4)) << 32);
}

void putU64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
  putU32(b, at, static_cast<std::uint32_t>(v));
  putU32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// errno is read while the message is built, so a caller wanting a specific reason sets errno
// first, as map does with EINVAL.
[[noreturn]] void fail(const std::string& path, const char* what) {
  throw ScenarioError("request log " + (path.empty() ? std::string("in memory") : path) + ": " + what + " (" +
                      std::strerror(errno) + ")");
}

}  // namespace

std::uint8_t LoggedRequest::opcode() const {
  // The packet size tells the series: a 1024-byte packet carries the opcode at byte 128, a
  // 512-byte one at byte 0, and any other size gives 0.
  if (packet.size() == 1024) return packet[128];
  if (packet.size() == 512) return packet[0];
  return 0;
}

// Only opcodes 0x52 and 0x53 with at least 4 data bytes carry a table number. For newer requests
// bit 15 is masked off, so 0x8402 reads as 0x0402.
int LoggedRequest::table() const {
  if (isNewer()) {
    if ((opcode() != 0x52 && opcode() != 0x53) || data.size() < 4) return -1;
    return getU16(data, 0) & 0x7FFF;
  }
  if ((opcode() != 0x52 && opcode() != 0x53) || data.size() < 4) return -1;
  return getU16(data, 0);
}

int LoggedRequest::param() const {
  if ((opcode() != 0x52 && opcode() != 0x53) || data.size() < 4) return -1;
  // Newer requests hold a 16-bit parameter number at data offset 2; older ones hold a single byte
  // there.
  return isNewer() ? getU16(data, 2) : data[2];
}

std::string RequestLog::pathFor(const std::string& statePath) { return statePath + ".requests"; }

RequestLog::RequestLog() : record_(kRecordSize) {
  // An anonymous memory file lets the in-memory log use the same pread, pwrite and mmap path as a
  // real file. map(true) then writes a fresh header into it.
  fd_ = ::memfd_create("kvsim-requests", MFD_CLOEXEC);
  if (fd_ < 0) fail(path_, "cannot be created");
  map(true);
}

RequestLog::RequestLog(const std::string& statePath, bool readOnly)
    : path_(pathFor(statePath)), record_(kRecordSize) {
  if (readOnly) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    // O_EXCL shows whether this call created the file, and only then are the owner and mode copied
    // from the state file. When the file already exists (EEXIST), it is opened again without
    // creating it.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat state {};
    if (fd_ >= 0 && ::stat(statePath.c_str(), &state) == 0) {
      // Whoever may change the state may log requests: the log gets the
      // state file's owner and permissions.
      [[maybe_unused]] const int owned = ::fchown(fd_, state.st_uid, state.st_gid);
      // Both results are ignored, and the log is used either way.
      [[maybe_unused]] const int permitted = ::fchmod(fd_, state.st_mode & 0666);
    } else if (fd_ < 0 && errno == EEXIST) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
  }
  // Only a read-only open that found no file reaches here. readOnly turns false so that map writes
  // a fresh header into the memfd, and the cleared path makes any error read "in memory".
  if (fd_ < 0 && readOnly && errno == ENOENT) {
    // Nothing was logged yet: an empty log.
    path_.clear();
    fd_ = ::memfd_create("kvsim-requests", MFD_CLOEXEC);
    readOnly = false;
  }
  if (fd_ < 0) fail(path_, "cannot be opened");
  map(!readOnly);
}

RequestLog::~RequestLog() {
  if (header_ != nullptr) ::munmap(header_, kHeaderSize);
  if (fd_ >= 0) ::close(fd_);
}

void RequestLog::map(bool writable) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(path_, "cannot be examined");
  std::uint8_t first[kHeaderSize] = {};
  // A file shorter than the header, or one with another magic, format or record size, is not used
  // as it stands. A writable log is truncated and rebuilt, losing every record and counter; a
  // read-only one fails with EINVAL.
  bool usable = static_cast<std::size_t>(info.st_size) >= kHeaderSize;
  if (usable) {
    readAt(first, 0);
    usable = std::memcmp(first, kMagic, sizeof kMagic) == 0 && getU32(first, kFormatAt) == kFormat &&
             getU32(first, kRecordSizeAt) == kRecordSize;
  }
  if (!usable) {
    if (!writable) {
      errno = EINVAL;
      fail(path_, "is not a request log of this kvsim");
    }
    // A new log, or one this kvsim cannot read: it starts again.
    std::uint8_t fresh[kHeaderSize] = {};
    std::memcpy(fresh, kMagic, sizeof kMagic);
    putU32(fresh, kFormatAt, kFormat);
    putU32(fresh, kRecordSizeAt, kRecordSize);
    // Truncating to 0 first discards old records. Extending to kHeaderSize then gives zero-filled
    // counters and host entries before the fresh prefix is written.
    if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, kHeaderSize) != 0) fail(path_, "cannot be written");
    writeAt(fresh, 0);
  }
  // MAP_SHARED makes header writes visible to every process that maps the same file, which is how
  // counters made in one process reach the others.
  void* at = ::mmap(nullptr, kHeaderSize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
  if (at == MAP_FAILED) fail(path_, "cannot be mapped");
  header_ = static_cast<std::uint8_t*>(at);
}

void RequestLog::readAt(std::span<std::uint8_t> bytes, std::uint64_t at) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(path_, "cannot be read");
    // A zero-byte read means end of file. The loop stops and the rest of the buffer is zero-filled
    // below.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Beyond the end of the file: nothing was written there.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end(), 0);
}

void RequestLog::writeAt(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(path_, "cannot be written");
    done += static_cast<std::size_t>(n);
  }
}

// Host numbers outside 0-255 have no entry. Callers treat null as nothing logged, or as a count of
// 0.
std::uint8_t* RequestLog::entry(int host) const {
  if (host < 0 || host >= kHosts) return nullptr;
  return header_ + kEntriesAt + static_cast<std::size_t>(host) * kEntrySize;
}

std::uint64_t RequestLog::stateWrites() const { return getU64({header_, kHeaderSize}, kStateWritesAt); }

void RequestLog::countStateWrite() { putU64({header_, kHeaderSize}, kStateWritesAt, stateWrites() + 1); }

void RequestLog::append(int host, LoggedRequest& r) {
  std::uint8_t* e = entry(host);
  if (e == nullptr) return;
  std::span<std::uint8_t> head(header_, kHeaderSize), hostEntry(e, kEntrySize);
  std::uint32_t ring = getU32(hostEntry, kEntryRingAt);
  // Ring numbers start at 1, so 0 can mean "no ring". Rings are handed out in the order hosts
  // first log, whatever their host numbers, so the file grows only for hosts that get requests.
  if (ring == 0) {
    ring = getU32(head, kRingsAt) + 1;
    putU32(head, kRingsAt, ring);
    putU32(hostEntry, kEntryRingAt, ring);
  }
  // seq comes from the header's single counter, so requests to all controllers, from any process,
  // share one sequence.
  r.seq = getU64(head, kLastSeqAt) + 1;
  const std::uint64_t count = getU64(hostEntry, kEntryCountAt);

  std::span<std::uint8_t> b(record_);
  std::fill(b.begin(), b.end(), 0);
  // Each part is cut to its slot and the stored length is the cut length, while dataLength still
  // records the request's full data length.
  const std::size_t headerLength = std::min(r.header.size(), kHeaderBytes);
  const std::size_t packetLength = std::min(r.packet.size(), kPacketBytes);
  const std::size_t dataKept = std::min(r.data.size(), kLoggedDataLimit);
  const std::size_t outcomeLength = std::min(r.outcome.size(), kOutcomeBytes);
  putU64(b, kSeqAt, r.seq);
  putU32(b, kPidAt, static_cast<std::uint32_t>(r.pid));
  putU32(b, kRequestAt, r.request);
  putU32(b, kDataLengthAt, r.dataLength);
  putU16(b, kHeaderLengthAt, static_cast<std::uint16_t>(headerLength));
  putU16(b, kPacketLengthAt, static_cast<std::uint16_t>(packetLength));
  putU16(b, kDataKeptAt, static_cast<std::uint16_t>(dataKept));
  putU16(b, kOutcomeLengthAt, static_cast<std::uint16_t>(outcomeLength));
  std::copy_n(r.header.begin(), headerLength, b.begin() + kHeaderBytesAt);
  std::copy_n(r.packet.begin(), packetLength, b.begin() + kPacketAt);
  std::copy_n(r.data.begin(), dataKept, b.begin() + kDataAt);
  std::copy_n(r.outcome.begin(), outcomeLength, b.begin() + kOutcomeAt);
  // Example: ring 2 with count 130 gives slot 128 + 130 % 128 = 130, at byte 8192 + 130 * 2240.
  // The 131st request therefore overwrites the 3rd one (count 2).
  const std::uint64_t slot = (ring - 1) * kLoggedEntriesLimit + count % kLoggedEntriesLimit;
  writeAt(b, kHeaderSize + slot * kRecordSize);

  // The counters change only after the record is written, so a failed write, which throws, leaves
  // the count and the last seq as they were.
  putU64(head, kLastSeqAt, r.seq);
  putU64(hostEntry, kEntryCountAt, count + 1);
}

std::uint64_t RequestLog::requestCount(int host) const {
  const std::uint8_t* e = entry(host);
  return e == nullptr ? 0 : getU64({e, kEntrySize}, kEntryCountAt);
}

std::vector<LoggedRequest> RequestLog::requests(int host) const {
  std::vector<LoggedRequest> out;
  const std::uint8_t* e = entry(host);
  if (e == nullptr) return out;
  std::span<const std::uint8_t> hostEntry(e, kEntrySize);
  const std::uint32_t ring = getU32(hostEntry, kEntryRingAt);
  const std::uint64_t count = getU64(hostEntry, kEntryCountAt);
  if (ring == 0) return out;
  // The ring holds only the last 128 records, and clear() raises the kept-from mark to the count.
  // Example: count 300 with mark 0 reads indexes 172 to 299; after clear() it reads nothing until
  // new appends.
  const std::uint64_t first =
      std::max(getU64(hostEntry, kEntryKeptFromAt), count > kLoggedEntriesLimit ? count - kLoggedEntriesLimit : 0);
  std::vector<std::uint8_t> bytes(kRecordSize);
  std::span<const std::uint8_t> b(bytes);
  for (std::uint64_t i = first; i < count; ++i) {
    const std::uint64_t slot = (ring - 1) * kLoggedEntriesLimit + i % kLoggedEntriesLimit;
    readAt(bytes, kHeaderSize + slot * kRecordSize);
    LoggedRequest r;
    r.seq = getU64(b, kSeqAt);
    r.pid = static_cast<int>(getU32(b, kPidAt));
    r.request = getU32(b, kRequestAt);
    r.dataLength = getU32(b, kDataLengthAt);
    const auto part = [&](std::size_t lengthAt, std::size_t at, std::size_t limit) {
      // Each stored length is capped again at its slot size, so a length field larger than its
      // slot cannot reach past it.
      const std::size_t length = std::min<std::size_t>(getU16(b, lengthAt), limit);
      return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                       b.begin() + static_cast<std::ptrdiff_t>(at + length));
    };
    r.header = part(kHeaderLengthAt, kHeaderBytesAt, kHeaderBytes);
    r.packet = part(kPacketLengthAt, kPacketAt, kPacketBytes);
    r.data = part(kDataKeptAt, kDataAt, kLoggedDataLimit);
    const std::vector<std::uint8_t> outcome = part(kOutcomeLengthAt, kOutcomeAt, kOutcomeBytes);
    // The outcome bytes become the text exactly as stored.
    r.outcome.assign(outcome.begin(), outcome.end());
    out.push_back(std::move(r));
  }
  return out;
}

void RequestLog::clear() {
  for (int host = 0; host < kHosts; ++host) {
    std::span<std::uint8_t> hostEntry(entry(host), kEntrySize);
    // Only the kept-from mark moves to the current count. Records stay in the file until
    // overwritten, and every host entry 0-255 is touched.
    putU64(hostEntry, kEntryKeptFromAt, getU64(hostEntry, kEntryCountAt));
  }
}

}  // namespace kvsim
