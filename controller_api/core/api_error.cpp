/*
 * Keeps one process-wide last-error record and builds its readable text from message catalogues.
 * set stores the API, OS, driver and controller codes picked by its flag bits and appends one
 * catalogue line per part, in that order, at language 0. failApi and failOs clear the record
 * first, while a bare set adds to what is there. render rebuilds the text from the stored non-zero
 * codes in a chosen directory and language, keeps it in the shared record and copies the record
 * out. copyOut renders only for a non-zero language.
 */
#include "core/api_error.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/api_messages.h"

namespace kv {

namespace {

::ApiError theRecord{};

// Fallback line for a missing catalogue text: source 0x0B and code 122 give "(0x0B:0x007A): API
// message not found".
std::string formatLine(uint32_t source, int32_t code, const char* text) {
  char buf[1100];
  std::snprintf(buf, sizeof buf, "(0x%02X:0x%04X): %s", source, static_cast<unsigned>(code), text);
  return buf;
}

void appendLine(::ApiError& r, const std::string& line) {
  // Adds a newline before every line but the first, and cuts the line to the room left before the
  // field's last byte. The text therefore stays terminated, and over-long input is dropped instead
  // of overflowing. Example: "abc" plus "xyz" gives "abc\nxyz" with length 7.
  std::size_t len = r.textLength < sizeof r.text ? r.textLength : sizeof r.text - 1;
  std::size_t room = sizeof r.text - 1 - len;
  std::string piece = len == 0 ? line : "\n" + line;
  std::size_t n = piece.size() < room ? piece.size() : room;
  std::memcpy(r.text + len, piece.data(), n);
  r.text[len + n] = '\0';
  r.textLength = static_cast<uint32_t>(std::strlen(r.text));
}

// A catalogue text counts when it is not empty and shorter than the text field.
std::string lookup(uint32_t type, int32_t id, const char* directory, uint8_t language) {
  const char* t = ApiMessages::instance().getText(type, static_cast<uint32_t>(id), directory, language);
  if (t == nullptr) return {};
  std::size_t n = std::strlen(t);
  if (n == 0 || n >= 1024) return {};
  return std::string(t, n);
}

std::string apiLine(int32_t code, const char* dir, uint8_t lang) {
  // The catalogue type passed matches the source printed in this part's fallback line: 11 here,
  // 0x0B there.
  std::string t = lookup(11, code, dir, lang);
  return t.empty() ? formatLine(kSourceApi, code, "API message not found") : t;
}

std::string osLine(int32_t code, const char* dir, uint8_t lang) {
  std::string t = lookup(9, code, dir, lang);
  return t.empty() ? formatLine(kSourceOs, code, "OS message not found") : t;
}

std::string tolvaDriverLine(int32_t code, const char* dir, uint8_t lang) {
  std::string t = lookup(17, code, dir, lang);
  return t.empty() ? formatLine(kSourceTolvaDriver, code, "Tolva driver message not found") : t;
}

std::string tolvaControllerLine(int32_t code, const char* dir, uint8_t lang) {
  std::string t = lookup(14, code, dir, lang);
  return t.empty() ? formatLine(kSourceTolvaController, code, "Tolva controller message not found") : t;
}

// A found text gets a space and the controller's text appended; a missing one puts that text after
// "not found".
std::string nessaControllerCatalogueLine(int32_t code, const char* controllerText, const char* dir, uint8_t lang) {
  std::string t = lookup(3, code, dir, lang);
  if (t.empty()) {
    char buf[1300];
    std::snprintf(buf, sizeof buf, "(0x%02X:0x%04X): nxxx controller message not found %s", kSourceNessaController,
                  static_cast<unsigned>(code), controllerText);
    return buf;
  }
  return t + " " + controllerText;
}

// Copies a C text into a fixed field, cut to fit and always terminated.
template <std::size_t N>
void copyBounded(char (&field)[N], const char* text) {
  std::size_t n = strnlen(text, N - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

::ApiError& ApiError::record() { return theRecord; }

void ApiError::clear() { std::memset(&theRecord, 0, sizeof theRecord); }

// Nothing is reset: flags are ORed in, lines are appended, and a part whose bit is clear keeps its
// old code. With KV_ERR_TOLVA the older-series catalogues answer; otherwise a caller message
// replaces the catalogue for the controller line.
void ApiError::set(uint32_t flags, int32_t apiCode, int32_t osErrno, int32_t driverCode, int32_t controllerCode,
                   const char* controllerText, const char* message) {
  ::ApiError& r = theRecord;
  r.flags |= flags;
  const bool tolva = (flags & KV_ERR_TOLVA) != 0;
  if (flags & KV_ERR_API) {
    r.apiCode = apiCode;
    appendLine(r, apiLine(apiCode, "", 0));
  }
  if (flags & KV_ERR_OS) {
    r.osErrno = osErrno;
    appendLine(r, osLine(osErrno, "", 0));
  }
  if (flags & KV_ERR_DRIVER) {
    r.driverCode = driverCode;
    if (tolva) {
      appendLine(r, tolvaDriverLine(driverCode, "", 0));
    } else {
      std::string t = lookup(6, driverCode, "", 0);
      appendLine(r, t.empty() ? formatLine(kSourceNessaDriver, driverCode, "nxxx driver message not found") : t);
    }
  }
  if (flags & KV_ERR_CONTROLLER) {
    r.controllerCode = controllerCode;
    if (tolva) {
      appendLine(r, tolvaControllerLine(controllerCode, "", 0));
    } else {
      const char* ctext = controllerText ? controllerText : "";
      if (message != nullptr) {
        appendLine(r, std::string(message) + " " + ctext);
      } else {
        appendLine(r, nessaControllerCatalogueLine(controllerCode, ctext, "", 0));
      }
    }
  }
  // The controller's text is cut to its field; a longer text never overflows it.
  if (controllerText != nullptr) copyBounded(r.controllerText, controllerText);
}

// Parts are picked by non-zero codes rather than by flags, and here the newer-series driver line
// also carries the stored controller text. The rebuilt text replaces the record's own, so later
// copies see it.
void ApiError::render(::ApiError* destination, const char* directory, uint8_t language) {
  ::ApiError& r = theRecord;
  const char* dir = directory ? directory : "";
  r.text[0] = '\0';
  r.textLength = 0;
  // The stored controller text is always terminated; make sure of it anyway.
  r.controllerText[sizeof r.controllerText - 1] = '\0';
  const bool tolva = (r.flags & KV_ERR_TOLVA) != 0;
  if (r.apiCode != 0) appendLine(r, apiLine(r.apiCode, dir, language));
  if (r.osErrno != 0) appendLine(r, osLine(r.osErrno, dir, language));
  if (r.driverCode != 0) {
    if (tolva) {
      appendLine(r, tolvaDriverLine(r.driverCode, dir, language));
    } else {
      std::string t = lookup(6, r.driverCode, dir, language);
      if (t.empty()) {
        char buf[1300];
        std::snprintf(buf, sizeof buf, "(0x%02X:0x%04X): nxxx driver message not found %s", kSourceNessaDriver,
                      static_cast<unsigned>(r.driverCode), r.controllerText);
        appendLine(r, buf);
      } else {
        appendLine(r, t + " " + r.controllerText);
      }
    }
  }
  if (r.controllerCode != 0) {
    if (tolva) {
      appendLine(r, tolvaControllerLine(r.controllerCode, dir, language));
    } else {
      appendLine(r, nessaControllerCatalogueLine(r.controllerCode, r.controllerText, dir, language));
    }
  }
  if (destination != nullptr) std::memcpy(destination, &r, sizeof r);
}

void ApiError::copyOut(::ApiError* destination, const char* directory, uint8_t language) {
  // Language 0 is the one set builds with, so the stored text is copied as it is.
  if (language != 0) {
    render(destination, directory, language);
    return;
  }
  if (destination != nullptr) std::memcpy(destination, &theRecord, sizeof theRecord);
}

// Returns -1 so an entry point can pass it straight back as its failure result.
int ApiError::failApi(int32_t apiCode) {
  clear();
  set(KV_ERR_API, apiCode, 0, 0, 0, nullptr, nullptr);
  return -1;
}

int ApiError::failOs(int32_t osErrno) {
  clear();
  set(KV_ERR_OS, 0, osErrno, 0, 0, nullptr, nullptr);
  return -1;
}

}  // namespace kv
