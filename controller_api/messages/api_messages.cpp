#include "messages/api_messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace kv {

namespace {

constexpr std::array<const char*, ApiMessages::kLanguageCount> kLanguageCodes = {
    "en", "de", "ja", "tzh", "szh", "fr", "es", "it"};

constexpr const char* kSeverityNames[] = {"ERROR", "WARNING", "INFO", "DEBUG"};

// Room a ring text needs beyond the text itself: the prefix, with a severity
// digit in front and ids of up to eight hex digits, and the NUL.
constexpr std::size_t kPrefixRoom = 32;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line (at most size-1 characters) into the buffer; false at the
// end of the file or on a read error.
bool readLine(std::FILE* f, std::span<char, ApiMessages::kLineBufferSize> buffer) {
  buffer[0] = '\0';
  return std::fgets(buffer.data(), static_cast<int>(buffer.size()), f) != nullptr;
}

// A section header "#0x<type>:<count>": the type as one or two hex digits,
// the count in decimal. False when the line is not one.
bool readHeader(const char* line, unsigned& type, long& count) {
  if (std::strncmp(line, "#0x", 3) != 0) return false;
  int used = 0;
  if (std::sscanf(line + 3, "%2X%n", &type, &used) != 1) return false;
  const char* p = line + 3 + used;
  if (*p != ':') return false;
  ++p;
  char* end = nullptr;
  long n = std::strtol(p, &end, 10);
  if (end == p) return false;
  count = n;  // an out-of-range count is clamped, and skipping stops at the end anyway
  return true;
}

// An entry line "0x<id>:"...: false when no id number can be read.
bool readEntryId(const char* line, unsigned& id) {
  return std::sscanf(line, "0x%4X:\"", &id) >= 1;
}

}  // namespace

// Holds the object's busy flag for the lifetime of the hold; the test and the
// set are one atomic step, and the wait spins.
class ApiMessages::Hold {
public:
  explicit Hold(std::atomic<uint8_t>& flag) : flag_(flag) {
    while (flag_.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  ~Hold() { flag_.store(0, std::memory_order_release); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

private:
  std::atomic<uint8_t>& flag_;
};

ApiMessages::ApiMessages() = default;
ApiMessages::~ApiMessages() = default;

ApiMessages& ApiMessages::instance() {
  static ApiMessages messages;
  return messages;
}

const char* ApiMessages::languageCode(uint8_t language) {
  return language < kLanguageCodes.size() ? kLanguageCodes[language] : nullptr;
}

const char* ApiMessages::filePrefix(uint32_t type) {
  switch (type) {
    case 3: case 4: case 5: case 6: case 7: case 11:
    case 14: case 15: case 16: case 17: case 18:
      return "kv_msg_";
    case 12: case 19:
      return "zrm_msg_";
    default:
      return nullptr;
  }
}

const MessageEntry* ApiMessages::builtInTable(uint32_t type) {
  switch (type) {
    case 1: return kMessagesSource;
    case 3: return kMessagesNessaController;
    case 4: return kMessagesNessaEvent;
    case 6: return kMessagesNessaDriver;
    case 11: return kMessagesApi;
    case 12: return kMessagesDaemon;
    case 13: return kMessagesCommandLine;
    case 14: return kMessagesTolvaController;
    case 15: return kMessagesTolvaEvent;
    case 17: return kMessagesTolvaDriver;
    case 19: return kMessagesInterface;
    default: return nullptr;
  }
}

const char* ApiMessages::findBuiltIn(uint32_t type, uint32_t id) {
  if (type == 2) return id >= 1 && id <= 4 ? kSeverityNames[id - 1] : "";
  if (type == 9) return std::strerror(static_cast<int>(id));
  const MessageEntry* e = builtInTable(type);
  if (e == nullptr) return "";
  for (; e->id != -1; ++e) {
    if (static_cast<uint32_t>(e->id) == id) break;
  }
  return e->text;
}

char* ApiMessages::findInFile(std::span<char, kLineBufferSize> buffer, uint32_t type, uint32_t id,
                              const char* directory, uint8_t language) {
  buffer[0] = '\0';
  // English is always the built-in text; numbers past the table have no file.
  const char* code = language == 0 ? nullptr : languageCode(language);
  const char* prefix = filePrefix(type);
  if (code == nullptr || prefix == nullptr || directory == nullptr) return buffer.data();

  std::array<char, kPathBufferSize> path{};
  int n = std::snprintf(path.data(), path.size(), "%s/%s%s", directory, prefix, code);
  if (n < 0 || static_cast<std::size_t>(n) >= path.size()) return buffer.data();

  File file(std::fopen(path.data(), "r"));
  if (!file) return buffer.data();

  bool found = false;
  for (;;) {
    unsigned sectionType = 0;
    long count = 0;
    if (!readLine(file.get(), buffer) || !readHeader(buffer.data(), sectionType, count)) break;
    if (sectionType != type) {
      bool ended = false;
      for (long i = 0; i < count; ++i) {
        if (!readLine(file.get(), buffer)) {
          ended = true;
          break;
        }
      }
      if (ended) break;
      continue;
    }
    // The section of the asked type: its entries up to the first line that is
    // not one. Later sections of the same type are never searched.
    while (readLine(file.get(), buffer)) {
      unsigned entryId = 0;
      if (!readEntryId(buffer.data(), entryId)) break;
      if (entryId != id) continue;
      // The text runs from the ninth character up to the last double quote.
      char* text = buffer.data() + 8;
      const char* lastQuote = std::strrchr(buffer.data(), '"');
      if (lastQuote == nullptr || lastQuote < text) {
        buffer[0] = '\0';
      } else {
        std::size_t len = static_cast<std::size_t>(lastQuote - text);
        std::memmove(buffer.data(), text, len);
        buffer[len] = '\0';
      }
      found = true;
      break;
    }
    break;
  }
  if (!found) buffer[0] = '\0';
  return buffer.data();
}

const char* ApiMessages::getText(uint32_t type, uint32_t id, const char* directory, uint8_t language) {
  if (type == 0 || type > kHighestType) return "";

  Hold hold(busy_);
  std::unique_ptr<char[]>& slot = ring_[ringPosition_];
  slot.reset();

  std::array<char, kLineBufferSize> line;
  const char* text = "";
  if (language != 0) text = findInFile(line, type, id, directory, language);
  if (text[0] == '\0') text = findBuiltIn(type, id);
  if (text == nullptr || text[0] == '\0') return "";

  std::size_t size = std::strlen(text) + kPrefixRoom;
  try {
    slot = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
    return "";
  }
  if (type == kHighestType) {
    std::snprintf(slot.get(), size, "%s", text);
  } else if (type == 15 && text[0] >= '0' && text[0] <= '9') {
    std::snprintf(slot.get(), size, "%c(0x%02X:0x%04X): %s", text[0], type, id, text + 1);
  } else {
    std::snprintf(slot.get(), size, "(0x%02X:0x%04X): %s", type, id, text);
  }
  const char* result = slot.get();
  ringPosition_ = static_cast<uint8_t>((ringPosition_ + 1) % kRingSize);
  return result;
}

}  // namespace kv
