/*
 * Implements the session object that main builds. The constructor reads three environment switches
 * and picks the log path. It creates the help object and the process-wide action log, then derives
 * the focus and prompt from the short host name. executeLine is the entry for a given command
 * line: it builds a ControllerMgr, then runs a "fw=" update, prints help or prints the version.
 * The remaining static helpers normalise and lower-case command lines, pad table columns, ask for
 * a yes/no confirmation, name unit types and states, and format capacities.
 */
#include "frontend/shell.h"

#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "controllers/controller_mgr.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"

// Null until main stores the session here; main sets it back to null before the session is
// destroyed.
Shell* theShell = nullptr;
kv::ActionLog* theActionLog = nullptr;

namespace {

// The action log lives as long as the process; the session only creates it.
std::unique_ptr<kv::ActionLog>& actionLogHolder() {
  // A function-local static, so the log outlives the Shell that created it. A second Shell would
  // replace and destroy the first log.
  static std::unique_ptr<kv::ActionLog> log;
  return log;
}

// The comparison ignores case, and an unset variable never matches. KV_CLI_LOG=off therefore turns
// logging off, while leaving it unset keeps logging on.
bool environmentIs(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && ::strcasecmp(text, value) == 0;
}

constexpr std::size_t kAnswerSize = 255;  // at most 254 characters and the end

}  // namespace

// initHostName must run before the focus is built, because the focus uses the short host name. For
// example, a host named "alpha.lab" gives focus "//alpha" and prompt "//alpha> ".
Shell::Shell() {
  newOutputStyle = !environmentIs("KV_CLI_STYLE", "OLD");
  newInputStyle = !environmentIs("KV_CLI_INPUT_STYLE", "OLD");
  loggingOn = !environmentIs("KV_CLI_LOG", "OFF");
  logPath = getLogFilePath();
  help = std::make_unique<Help>();
  // The log's third argument is 1 with logging on and 0 with it off; the log takes the path's C
  // string at this point.
  actionLogHolder() = std::make_unique<kv::ActionLog>("CLI", logPath.c_str(), loggingOn ? 1 : 0);
  theActionLog = actionLogHolder().get();
  initHostName();
  focus = "//" + getHostName(true);
  prompt = getFocus() + "> ";
}

Shell::~Shell() = default;

void Shell::checkRoot() const {
  // getuid is the real user id, so only a process actually run by root passes.
  if (::getuid() != 0) throw KV_Exception(1);
}

std::string Shell::getLogFilePath() { return std::string("/var/log/") + "kv_mgmt.log"; }

std::string Shell::getOsName() {
  struct utsname names {};
  if (::uname(&names) != 0) return "Linux ";
  return std::string("Linux ") + names.release;
}

void Shell::initHostName() {
  char buffer[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminator even when the name is cut. A
  // failure throws the system's error text.
  if (::gethostname(buffer, sizeof buffer - 1) == -1) throw KV_Exception(std::strerror(errno));
  hostName = buffer;
  if (hostName.empty()) {
    hostName = "localhost";
    return;
  }
  const std::string first = hostName.substr(0, hostName.find('.'));
  // Only the part before the first '.' is tested. An empty name, or a first label holding a blank
  // or tab, becomes "localhost".
  if (first.find_first_of(" \t") != std::string::npos) hostName = "localhost";
}

std::string Shell::getHostName(bool shortForm) const {
  if (!shortForm) return hostName;
  // With no '.' in the name, find gives npos and the whole name is returned.
  return hostName.substr(0, hostName.find('.'));
}

// ---- Command lines ----

void Shell::normalizeLine(std::string& line) {
  // Worked example: "a=b  c" is spaced to "a = b  c". The words become " a", then "=b ", then "c"
  // with no second blank. Trimming gives "a=b c". Likewise "fw = x.img" becomes "fw=x.img".
  if (line.empty()) return;
  std::string spaced;
  spaced.reserve(line.size() * 2);
  for (char c : line) {
    if (c == '=')
      spaced += " = ";
    else
      spaced += c;
  }
  std::istringstream in(spaced);
  std::string out, word;
  while (in >> word) {
    if (word == "=") {
      // A trailing "=" with no word after it leaves next empty, so the output gets "=" and a
      // blank.
      std::string next;
      in >> next;
      out += "=" + next + " ";
    } else {
      // A word after "=value" is already preceded by a blank.
      if (out.empty() || out.back() != ' ') out += ' ';
      out += word;
    }
  }
  // Trims the leading blank added before the first word and the blank left after a final "=value";
  // a line of blanks alone ends up empty.
  const std::size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) {
    line.clear();
    return;
  }
  const std::size_t last = out.find_last_not_of(" \t");
  line = out.substr(first, last - first + 1);
}

void Shell::lowerCaseWord(std::string& word) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // Any word starting with "fw" in any case keeps everything after its first two characters.
  // "FW=/Images/A.IMG" becomes "fw=/Images/A.IMG", so a case-sensitive file path survives.
  if (word.size() >= 2 && (word[0] == 'f' || word[0] == 'F') && (word[1] == 'w' || word[1] == 'W')) {
    word[0] = 'f';
    word[1] = 'w';
    return;
  }
  for (char& c : word) c = lower(c);
}

void Shell::lowerCaseCString(char* text) {
  if (text == nullptr) return;
  std::string word(text);
  lowerCaseWord(word);
  // Lower-casing never changes the length, so copying word.size() bytes back leaves the original
  // terminator in place.
  std::memcpy(text, word.data(), word.size());
}

std::string Shell::prepareLine(const std::string& line) {
  std::string normal = line;
  normalizeLine(normal);
  std::istringstream in(normal);
  std::string out, word;
  while (in >> word) {
    const std::string original = word;
    lowerCaseWord(word);
    // The test runs on the lowered word, so "Name=", "NAME=" and "xname=" all match. The value is
    // whatever follows the first '=' in the word as typed.
    if (word.find("name=") != std::string::npos) {
      // A name keeps the case it was typed in.
      const std::size_t eq = original.find('=');
      out += "name=" + original.substr(eq + 1);
    } else {
      out += word;
    }
    out += ' ';
  }
  // The first pass joins '=' to its neighbours before the words are split. This second pass
  // removes the trailing blank each word was given. "Update FW=/x/Img.BIN Force" ends as "update
  // fw=/x/Img.BIN force".
  normalizeLine(out);
  return out;
}

std::string Shell::prepareArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  // Arguments split around '=' are rejoined by the preparation: "fw=" and "/a.img" give "fw=
  // /a.img ", which is prepared to "fw=/a.img".
  for (const std::string& a : arguments) joined += a + " ";
  return prepareLine(joined);
}

// A manager is built for every line before the first word is examined, so discovery and any
// exception it throws come even before help or version. Each manager stays in managers for the
// session's life.
int Shell::executeLine(std::istream& words) {
  std::string first;
  words >> first;
  // The whole model is discovered before the command word is looked at.
  managers.push_back(std::make_unique<ControllerMgr>());
  controllerMgr = managers.back().get();

  // Any first word containing "fw=" is rebuilt as "update <word>" or "update <word> force". Only
  // one more word is accepted, and it must be "force", otherwise code 11 is thrown. The verb is
  // read off first, so update() receives a stream positioned at the "fw=" word.
  if (first.find("fw=") != std::string::npos) {
    std::string command = "update " + first;
    words >> std::ws;
    if (!words.eof()) {
      std::string next;
      words >> next;
      if (next != "force") throw KV_Exception(11);
      command += " force";
    }
    std::stringstream update(command);
    std::string verb;
    update >> verb;
    controllerMgr->update(update);
    // Every handled case returns 1; the prompt loop and the file runner go on while the result is
    // not 0.
    return 1;
  }
  if (first == "help" || first == "?" || first == "-h") {
    help->printUpdateUsage();
    return 1;
  }
  if (first == "-v" || first == "version") {
    std::cout << '\n' << "kv_update Version : " << kVersion << "\n\n";
    return 1;
  }
  // Any other first word, including an empty one, is code 11.
  throw KV_Exception(11);
}

// ---- Text helpers ----

std::string Shell::formatColumn(const std::string& text, int width) {
  // Examples: ("abcdef", 4) gives "abc " and ("ab", 4) gives "ab  ". A width of 0 or less gives
  // one blank for a non-empty text and an empty string for an empty one.
  const std::size_t length = text.size();
  if (width <= 0) return text.empty() ? std::string() : std::string(" ");
  const auto w = static_cast<std::size_t>(width);
  if (length > w) return text.substr(0, w - 1) + " ";
  return text + std::string(w - length, ' ');
}

std::string Shell::formatColumnText(const char* text, int width) {
  // A null text is treated as empty.
  return formatColumn(text != nullptr ? std::string(text) : std::string(), width);
}

namespace {

std::string padNumber(std::string text, int width) {
  // A text already as long as the width or longer is returned as it is: 12345 at width 3 stays
  // "12345".
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string Shell::formatColumnInt(int32_t value, int width) { return padNumber(std::to_string(value), width); }

std::string Shell::formatColumnUnsigned(uint32_t value, int width) {
  return padNumber(std::to_string(value), width);
}

std::string Shell::formatColumnInt64(uint64_t value, int width) { return padNumber(std::to_string(value), width); }

// Any answer other than y, yes, n or no repeats the warning and the question. The answer is
// lower-cased first, so "YES" counts as yes.
bool Shell::promptYesNo(const std::string& warning) {
  std::string answer = "any";
  while (answer != "y" && answer != "yes" && answer != "n" && answer != "no") {
    std::cout << warning << '\n';
    std::cout << "Do you want to continue ? Y|N [N]: " << std::flush;
    char buffer[kAnswerSize] = {};
    std::cin.getline(buffer, sizeof buffer);
    answer = buffer;
    // An empty line, as left also when getline reads nothing, counts as the default answer, no.
    if (answer.empty()) answer = "n";
    lowerCaseWord(answer);
    if (answer == "n" || answer == "no") {
      std::cout << "The command is aborted." << std::endl;
      return false;
    }
  }
  return true;
}

bool Shell::confirm(const std::ostringstream& warning) { return promptYesNo(warning.str()); }

// Codes 1 and 2 both name "RAID 1", and any code not listed names "UNKNOWN". At most 64 bytes,
// terminator included, are written.
int Shell::getUnitTypeName(uint32_t type, char* out) {
  if (out == nullptr) return -1;
  const char* name = "UNKNOWN";
  switch (type) {
    case 0: name = "RAID 0"; break;
    case 1:
    case 2: name = "RAID 1"; break;
    case 5: name = "RAID 5"; break;
    case 6: name = "RAID 10"; break;
    case 7: name = "RAID 6"; break;
    case 8: name = "RAID 50"; break;
    case 11: name = "Single Disk"; break;
    case 12: name = "CBOD"; break;
    case 13: name = "SPARE"; break;
    case 14: name = "RAID SUBUNIT"; break;
    case 15: name = "JBOD"; break;
    default: break;
  }
  std::snprintf(out, 64, "%s", name);
  return 0;
}

int Shell::getUnitStatusName(uint32_t status, char* out) {
  if (out == nullptr) return -1;
  const char* name = "UNKNOWN MODE";
  // Only the low byte is decoded: 0x1FF gives "OK" and 0x10 gives "UNKNOWN MODE".
  switch (status & 0xFF) {
    case 0x00: name = "INOPERABLE"; break;
    case 0xAF: name = "MIGRATING"; break;
    case 0xDF: name = "REBUILDING"; break;
    case 0xEF: name = "DEGRADED"; break;
    case 0xF7: name = "INITIALIZING"; break;
    case 0xFB: name = "VERIFYING"; break;
    case 0xFF: name = "OK"; break;
    default: break;
  }
  std::snprintf(out, 32, "%s", name);
  return 0;
}

int Shell::formatCapacity(uint64_t sectors, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return -1;
  // Sizes beyond 2^55 sectors would lose their top bits in the byte count;
  // no device reports them, so the shift stays as it is.
  const uint64_t bytes = sectors << 9;
  constexpr uint64_t kTb = uint64_t{1} << 40, kGb = uint64_t{1} << 30, kMb = uint64_t{1} << 20;
  // Binary units: 2^40 bytes and up is TB, 2^30 and up is GB, and anything smaller, even under 1
  // MB, is MB.
  const uint64_t unit = bytes >= kTb ? kTb : bytes >= kGb ? kGb : kMb;
  const char* name = bytes >= kTb ? "TB" : bytes >= kGb ? "GB" : "MB";
  uint64_t whole = bytes / unit;
  uint64_t thousandths = (bytes % unit) * 1000 / unit;
  uint64_t hundredths = 0;
  // The value is rounded on the third decimal by adding 10 to the thousandths. For 0.437, 437
  // becomes 447, which shows as 44.
  if (thousandths % 10 >= 5) thousandths += 10;
  // For 0.995 the thousandths become 1005, so the whole part steps up and the decimals show as 00.
  // Example: 3,000,000 sectors are 1,536,000,000 bytes, which gives whole 1 and thousandths 430,
  // printed as "1.43 GB". 1000 sectors give 488, rounded to 498, printed as "0.49 MB".
  if (thousandths > 999) {
    whole += 1;
    hundredths = 0;
  } else {
    hundredths = thousandths / 10;
  }
  std::snprintf(out, outSize, "%llu.%02llu %s", static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(hundredths), name);
  return 0;
}

void Shell::replaceCharWithBlank(std::string& text, char c) {
  // Every occurrence of the character is replaced; the length never changes.
  for (char& ch : text)
    if (ch == c) ch = ' ';
}

int64_t Shell::versionToNumber(const char* version) {
  // A null text gives 0.
  if (version == nullptr) return 0;
  std::string digits;
  for (const char* p = version; *p != '\0'; ++p)
    if (*p != '.') digits += *p;
  // Read like atoi, but a text too long for an int cannot overflow.
  return static_cast<int64_t>(std::strtol(digits.c_str(), nullptr, 10));
}
