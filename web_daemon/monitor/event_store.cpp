/*
 * Keeps each controller's event history in two newest-first files and sends the alert mail of an
 * event: a binary file of fixed 145-byte records and a text file of one line per event. Both
 * append methods read the old file under the shared files lock. They give up with 1 on a duplicate
 * or on an event older than the newest entry. Otherwise they build the whole new content (the new
 * entry, the entries of the same second, then at most kKeptEntries older ones) and hand it to
 * replaceFile, which writes a sibling file and renames it over the old one. Page code that reads
 * the files takes the same lock.
 */
#include "monitor/event_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "mailer.h"
#include "pages/event_files.h"
#include "pages/date_formatter.h"
#include "settings.h"

namespace {

// Deleter for unique_ptr, so that each early return inside the append methods still closes the
// file it opened.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Every 32-bit record field is packed little-endian, so the file layout does not depend on the
// host's byte order; getLe32 reverses it, e.g. bytes 1A 00 00 00 read back as 26.
void putLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getLe32(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

// The claimed length is clamped first to the parameter buffer and then to 127, so a bad length
// from the controller cannot make the copy read past the buffer.
std::size_t parameterLengthOf(const EventRecord& e) {
  std::size_t n = e.parameterLength;
  if (n > sizeof e.parameter) n = sizeof e.parameter;
  return n > 127 ? 127 : n;
}

// The message is clamped to its buffer and to the room the parameter leaves. With a 10-byte
// parameter the text is held to 116 bytes, so the parameter, its NUL and the text take 127 of the
// 128 bytes from byte 17, and the record's last byte stays 0.
std::size_t storedTextLength(const EventRecord& e) {
  const std::size_t p = parameterLengthOf(e);
  std::size_t n = e.messageLength;
  if (n > sizeof e.message) n = sizeof e.message;
  return n > 126 - p ? 126 - p : n;
}

// The fixed fields before this offset are controller (bytes 0-3), time (4-7), severity (8), type
// (9-12) and code (13-16).
constexpr std::size_t kTextArea = 17;

}  // namespace

EventStore::EventStore(const Settings* settings, std::string directory)
    : settings_(settings), directory_(std::move(directory)) {}

// The settings are read on every call, so when no directory was given, a changed event directory
// applies to later writes.
std::string EventStore::directory() const { return directory_.empty() ? settings_->getEventDir() : directory_; }

// A function-local static, so every EventStore and the page readers share one mutex, created on
// first use.
std::mutex& EventStore::filesLock() {
  static std::mutex lock;
  return lock;
}

std::string EventStore::binaryPath(const char* serial) const {
  return directory() + "/zrm_aen_" + (serial != nullptr ? serial : "") + ".bin";
}

std::string EventStore::textPath(const char* serial) const {
  return directory() + "/zrm_aen_" + (serial != nullptr ? serial : "") + ".txt";
}

const char* EventStore::severityWord(uint8_t severity) {
  switch (severity) {
    case 1: return "ERROR";
    case 2: return "WARNING";
    case 3: return "INFORMATION";
    default: return "UNKNOWN";
  }
}

// The type field is 4 for families above 3 and 15 otherwise; the alarm page looks up catalogue
// text by this type and the code. The record starts zeroed, so the bytes after the message stay 0.
EventFileRecord EventStore::makeRecord(int32_t controller, const EventRecord& event, int32_t family) {
  EventFileRecord r{};
  putLe32(&r[0], static_cast<uint32_t>(controller));
  putLe32(&r[4], event.time);
  r[8] = event.severity;
  putLe32(&r[9], family > 3 ? 4u : 15u);
  putLe32(&r[13], event.code);
  const std::size_t p = parameterLengthOf(event);
  std::memcpy(&r[kTextArea], event.parameter, p);
  // The NUL between the parameter and the message is where the alarm page splits the text area.
  r[kTextArea + p] = 0;
  std::memcpy(&r[kTextArea + p + 1], event.message, storedTextLength(event));
  return r;
}

int EventStore::replaceFile(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  // A file or link left at the temporary name (by an interrupted write, or
  // planted there) is removed, and the new file is created exclusively
  // without following a link: the write can land nowhere but in a new file
  // of our own beside the event file.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 2;
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    // An interrupted write is retried; any other failure, or a write of zero bytes, ends the loop
    // and is caught by the size check below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The result of close is part of the check, because some write errors are reported only by
  // close.
  const bool whole = ::close(fd) == 0 && written == content.size();
  // A short write (a full disk) keeps the old file: it is not replaced by a
  // cut copy.
  if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return 2;
  }
  return 0;
}

// The fresh record goes first, then old records are copied. Because the file is newest first, the
// first record whose time differs from the event decides: a newer one rejects the event with 1,
// and an older one starts a tail of at most kKeptEntries records. For example, a file with 1500
// older records becomes the new record plus 1000 of them.
int EventStore::appendBinary(int32_t controller, const char* serial, const EventRecord& event, int32_t family) {
  const EventFileRecord fresh = makeRecord(controller, event, family);
  const std::size_t messageAt = kTextArea + parameterLengthOf(event) + 1;
  const std::size_t messageLength = storedTextLength(event);
  std::string out(reinterpret_cast<const char*>(fresh.data()), fresh.size());
  // The serial comes from the controller: one that could name a file outside
  // the event directory names none.
  if (!usable_event_serial(serial)) return 2;
  const std::string path = binaryPath(serial);

  // The lock covers both the read and the rewrite, so another writer or reader cannot come between
  // them.
  std::lock_guard lock(filesLock());
  // A missing file leaves out holding only the new record, and replaceFile then creates the file.
  if (std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb")); file) {
    EventFileRecord r{};
    bool have = std::fread(r.data(), 1, r.size(), file.get()) == r.size();
    while (have && getLe32(&r[4]) == event.time) {
      if (std::memcmp(&r[messageAt], &fresh[messageAt], messageLength) == 0) return 1;
      out.append(reinterpret_cast<const char*>(r.data()), r.size());
      have = std::fread(r.data(), 1, r.size(), file.get()) == r.size();
    }
    if (have) {
      if (getLe32(&r[4]) > event.time) return 1;
      int kept = 0;
      do {
        out.append(reinterpret_cast<const char*>(r.data()), r.size());
        ++kept;
      } while (kept < kKeptEntries && std::fread(r.data(), 1, r.size(), file.get()) == r.size());
    }
  }
  return replaceFile(path, out);
}

// Works like appendBinary, but on text lines. Each line starts with a 14-digit timestamp, so
// comparing the stamps as strings orders them by time.
int EventStore::appendText(int32_t /*controller*/, const char* serial, const EventRecord& event, int32_t family) {
  if (!usable_event_serial(serial)) return 2;
  const time_t when = static_cast<time_t>(event.time);
  struct tm broken {};
  // Families above 3 get UTC stamps and the others local time; this is the same family split that
  // sets the record's type field.
  if (family > 3)
    gmtime_r(&when, &broken);
  else
    localtime_r(&when, &broken);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &broken);
  // The text ends at the first NUL, at the claimed length or at 127 characters, whichever comes
  // first.
  std::size_t textLength = strnlen(event.message, sizeof event.message);
  if (textLength > event.messageLength) textLength = event.messageLength;
  if (textLength > 127) textLength = 127;
  const std::string comparison =
      std::string(stamp) + " " + severityWord(event.severity) + " " + std::string(event.message, textLength);
  std::string out = comparison + "\n";
  const std::string path = textPath(serial);

  std::lock_guard lock(filesLock());
  if (std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "r")); file) {
    char piece[128];
    auto stampOf = [](const char* p) {
      const char* end = p;
      while (*end != '\0' && *end != ' ' && *end != '\n') ++end;
      return std::string(p, end);
    };
    bool have = std::fgets(piece, sizeof piece, file.get()) != nullptr;
    // If the first line is shorter than 10 characters it is not read as an entry, and then none of
    // the old lines are carried into the rewrite.
    if (have && std::strlen(piece) >= 10) {
      std::string pieceStamp = stampOf(piece);
      while (have && pieceStamp == stamp) {
        // Only comparison.size() characters are compared, so the newline that fgets keeps on the
        // line does not prevent a match.
        if (std::strncmp(piece, comparison.c_str(), comparison.size()) == 0) return 1;
        out += piece;
        have = std::fgets(piece, sizeof piece, file.get()) != nullptr;
        if (have) pieceStamp = stampOf(piece);
      }
      if (have) {
        // pieceStamp belongs to the first line whose stamp differs. If that line is newer, the
        // event is older than the newest entry and is dropped.
        if (pieceStamp > stamp) return 1;
        int kept = 0;
        do {
          out += piece;
          ++kept;
        } while (kept < kKeptEntries && std::fgets(piece, sizeof piece, file.get()) != nullptr);
      }
    }
  }
  return replaceFile(path, out);
}

// Returns before anything is formatted when EmailSeverity filters the event. Filter 1 passes only
// severity 1 and unrecognised severities, filter 2 holds back only severity 3, and any other value
// sends everything.
int EventStore::mailAlert(int32_t controller, const char* /*serial*/, const EventRecord& event, int32_t family) {
  const int32_t filter = settings_->getEmailSeverity();
  if ((event.severity == 2 && filter == 1) || (event.severity == 3 && (filter == 1 || filter == 2))) return 1;
  DateFormatter dates(settings_, settings_->getCatalogue());
  char date[DateFormatter::kBufferSize];
  dates.formatTime(static_cast<time_t>(event.time), date, family > 3);
  std::size_t textLength = strnlen(event.message, sizeof event.message);
  if (textLength > event.messageLength) textLength = event.messageLength;
  // The body puts CRLF between its two lines. The message ends at its NUL or at its claimed
  // length, without the 127-character cap of the text file.
  std::string body = std::string(date) + " - Controller " + std::to_string(controller) + "\r\n" +
                     severityWord(event.severity) + " - " + std::string(event.message, textLength);
  Mailer mailer(settings_);
  mailer.sendMail(body.c_str());
  return 0;
}
