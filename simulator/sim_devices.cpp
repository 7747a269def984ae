/*
 * Works out, for newer-series controllers held as JSON, the parameter bytes that follow from a
 * device's identity or from the controller's layout, and builds SMART pages, controller log text
 * and the lines for `kvsim show`. derivedParamBytes picks a helper by table number, and that
 * helper answers for one drive, phy, the battery or the log settings. A device's serial is hashed
 * into a seed, and wear, temperature, addresses and dates are taken from different bits of it, so
 * one serial always yields the same values. When one value depends on another parameter, the code
 * reads that parameter back through a temporary SimController's paramBytes, so it sees the same
 * answer a client would. describeDevices and smartReadData read their values through that same
 * path.
 */
#include "sim_devices.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>

#include "param_value.h"
#include "scenario.h"
#include "wire.h"

namespace kvsim {
namespace {

// Drive tables are 0x200 | port and phy tables are 0x80 + phy, each for numbers below 128, so the
// two ranges never overlap.
constexpr std::uint16_t kDriveTables = 0x200;
constexpr std::uint16_t kPhyTables = 0x080;
constexpr std::uint16_t kBatteryTable = 0x006;
constexpr std::uint16_t kSettingsTable = 0x403;
// Marks "no value" for parameters such as 30 (enclosure position) and 32 (phy). It is also the
// fallback for a missing "port", which then fails every port < 128 check.
constexpr std::uint64_t kNone = 255;
// The log size reported in settings parameter 15.
constexpr std::size_t kLogSize = 32768;

// Returns the fallback when the key is absent, and otherwise whatever readNumber leaves in the
// value.
std::uint64_t number(const Json& object, const char* key, std::uint64_t fallback) {
  std::uint64_t value = fallback;
  auto it = object.find(key);
  if (it != object.end()) readNumber(*it, value);
  return value;
}

// A parameter as the firmware answers it, read as a little-endian number.
std::uint64_t param(const Json& controller, const SimContext& context, std::uint16_t table, std::uint16_t p,
                    std::uint64_t fallback) {
  // A fresh model over the same JSON on each call, so no read is cached between calls.
  SimController model(const_cast<Json&>(controller), context);
  std::vector<std::uint8_t> bytes;
  if (!model.paramBytes(table, p, bytes)) return fallback;
  std::uint64_t value = 0;
  // Takes at most the first 8 bytes, lowest byte first. For example, bytes 0x2C 0x01 give 300.
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

// Truncates or zero-pads to size. For example, le(300, 4) gives 2C 01 00 00.
std::vector<std::uint8_t> le(std::uint64_t value, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  for (std::size_t i = 0; i < size && i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return b;
}

// Cuts the text at size bytes and pads it with zeros. No terminator is added when the text fills
// the field.
std::vector<std::uint8_t> text(const std::string& t, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  std::copy_n(t.begin(), std::min(t.size(), size), b.begin());
  return b;
}

// Without a serial, the text "SD" plus the port is hashed instead, so the seed still differs from
// port to port.
std::uint32_t driveSeed(const Json& drive, unsigned port) {
  return identityHash(drive.value("serial", "SD" + std::to_string(port)));
}

std::uint32_t controllerSeed(const Json& controller) {
  return identityHash(controller.value("serial", controller.value("name", std::string())));
}

// A drive's own wear and climate: most drives have no reallocated sector,
// the drives of one controller ran about as long as each other, and a drive
// in an enclosure runs a few degrees warmer than one in the case.
unsigned reallocatedOf(std::uint32_t seed) { return seed % 7 == 0 ? 1 + (seed >> 8) % 4 : 0; }
// The controller's seed gives a shared base of 6000–14999 hours, and the drive adds 0–239 hours,
// so all drives of one controller land within 240 hours of each other.
unsigned powerOnHoursOf(std::uint32_t controller, std::uint32_t seed) {
  return 6000 + controller % 9000 + (seed >> 4) % 240;
}
// Ranges from 30 to 36 C, or 34 to 40 C inside an enclosure.
int temperatureOf(std::uint32_t seed, bool inEnclosure) {
  return 30 + static_cast<int>((seed >> 12) % 7) + (inEnclosure ? 4 : 0);
}

bool inEnclosure(const Json& controller, const SimContext& context, unsigned port) {
  // A drive counts as enclosed when its parameter 30 (enclosure position) answers anything other
  // than 255.
  return param(controller, context, static_cast<std::uint16_t>(kDriveTables | port), 30, kNone) != kNone;
}

// The enclosure at a position, or null.
const Json* enclosureAt(const Json& controller, std::uint64_t position) {
  // Returns the first enclosure whose "position" matches, so duplicate positions resolve to the
  // earlier entry.
  for (const Json& e : listOf(controller, "enclosures"))
    if (e.is_object() && number(e, "position", kNone) == position) return &e;
  return nullptr;
}

// What a phy leads to: an enclosure, one directly cabled drive, or nothing when both fields keep
// their defaults.
struct PhyAttachment {
  bool enclosure = false;
  const Json* drive = nullptr;  // a drive cabled to the phy directly
  unsigned port = 0;
};

// An enclosure on the phy takes precedence over any drive. Otherwise the first drive with no
// enclosure whose parameter 32 equals the phy wins.
PhyAttachment attachedTo(const Json& controller, const SimContext& context, unsigned phy) {
  PhyAttachment a;
  for (const Json& e : listOf(controller, "enclosures"))
    if (e.is_object() && number(e, "phy", kNone) == phy) a.enclosure = true;
  if (a.enclosure) return a;
  for (const Json& d : listOf(controller, "drives")) {
    const std::uint64_t port = number(d, "port", kNone);
    // Drives without a port (fallback 255) and drives inside enclosures are skipped, because their
    // parameter 32 names the enclosure's phy rather than their own.
    if (port >= 128 || inEnclosure(controller, context, static_cast<unsigned>(port))) continue;
    if (param(controller, context, static_cast<std::uint16_t>(kDriveTables | port), 32, kNone) == phy) {
      a.drive = &d;
      a.port = static_cast<unsigned>(port);
      return a;
    }
  }
  return a;
}

// Always 19 characters for four-digit years. controllerLog's line width of 21 depends on this.
std::string stamp(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[24];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

constexpr std::int64_t kDay = 86400;
// 1 March 2025, the earliest install date of the lab's batteries.
constexpr std::int64_t kFirstInstall = 1740787200;

// Spreads install dates over 400 days starting from kFirstInstall.
std::int64_t installTime(std::uint32_t seed) { return kFirstInstall + static_cast<std::int64_t>(seed % 400) * kDay; }

// The last capacity test: some months after the install, and in the past.
std::int64_t capacityTestTime(std::uint32_t seed, std::int64_t nowSeconds) {
  // Falls 90 to 209 days after the install. The cap keeps it at least three days before now, even
  // when the install is recent.
  const std::int64_t test = installTime(seed) + (90 + static_cast<std::int64_t>((seed >> 9) % 120)) * kDay;
  return std::min(test, nowSeconds - 3 * kDay);
}

bool derivedDrive(const Json& controller, const SimContext& context, unsigned port, std::uint16_t p, std::size_t size,
                  std::vector<std::uint8_t>& out) {
  // A port with no drive has no derived values, so every parameter of it returns false.
  const Json* d = presentDrive(controller, port);
  if (d == nullptr) return false;
  const std::uint32_t seed = driveSeed(*d, port);
  const std::uint16_t table = static_cast<std::uint16_t>(kDriveTables | port);
  switch (p) {
    case 19: out = le(reallocatedOf(seed), size); return true;
    case 20: out = le(powerOnHoursOf(controllerSeed(controller), seed), size); return true;
    // Reads the drive's own parameter 30, so moving a drive into an enclosure raises its
    // temperature by 4 C.
    case 22: out = le(static_cast<std::uint64_t>(temperatureOf(seed, inEnclosure(controller, context, port))), size); return true;
    case 27:  // NAA 5 with the drive maker's company id, then the drive's own number
      out = {0x50, 0x00, 0xC5, 0x00, static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
             static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed)};
      out.resize(size, 0);
      return true;
    case 31: {  // a drive outside an enclosure: its phy
      // Enclosed drives get no value here, so parameter 31 answers from elsewhere, such as their
      // slot.
      if (inEnclosure(controller, context, port)) return false;
      const std::uint64_t phy = param(controller, context, table, 32, kNone);
      if (phy == kNone) return false;
      out = le(phy, size);
      return true;
    }
    case 32: {  // a drive in an enclosure: the phy the enclosure is cabled to
      // A drive outside an enclosure reads 255 here. That position is looked up like any other and
      // normally finds nothing, so the method returns false.
      const Json* e = enclosureAt(controller, param(controller, context, table, 30, kNone));
      if (e == nullptr || !e->contains("phy")) return false;
      out = le(number(*e, "phy", kNone), size);
      return true;
    }
  }
  return false;
}

bool derivedPhy(const Json& controller, const SimContext& context, unsigned phy, std::uint16_t p, std::size_t size,
                std::vector<std::uint8_t>& out) {
  switch (p) {
    case 3: {
      const PhyAttachment a = attachedTo(controller, context, phy);
      // Uses the numbering of describeDevices: 0 none, 1 for 1.5 Gbps, 2 for 3.0 Gbps.
      std::uint64_t speed = 0;  // no link
      if (a.enclosure || a.drive) {
        // A drive reports its own parameter 18, defaulting to 2. An enclosure always starts at 2.
        speed = a.drive ? param(controller, context, static_cast<std::uint16_t>(kDriveTables | a.port), 18, 2) : 2;
        const std::uint64_t limit = param(controller, context, static_cast<std::uint16_t>(kPhyTables + phy), 4, 0);
        // Only a limit of 1 or 2 caps the speed. For example, drive speed 2 with limit 1 gives 1,
        // while limit 0 leaves 2.
        if (limit == 1 || limit == 2) speed = std::min(speed, limit);
      }
      out = le(speed, size);
      return true;
    }
    case 5: {
      const PhyAttachment a = attachedTo(controller, context, phy);
      std::uint64_t type = 0;
      if (a.enclosure) {
        type = 3;
      } else if (a.drive) {
        const std::uint64_t interface =
            param(controller, context, static_cast<std::uint16_t>(kDriveTables | a.port), 24, 1);
        // Interface 3 or 7 is reported as 2, shown as SAS. Any other interface, including a
        // missing one (default 1), is reported as 1, SATA.
        type = interface == 3 || interface == 7 ? 2 : 1;
      }
      out = le(type, size);
      return true;
    }
    case 6: {  // the controller's company id, its own number, the phy
      const std::uint32_t seed = controllerSeed(controller);
      // Only the low 24 bits of the seed and the low byte of the phy go in, so phy 3 and phy 259
      // would share an address. describeDevices stops at 128 phys.
      out = {0x50, 0x06, 0x05, 0xB0, static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 8),
             static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(phy)};
      out.resize(size, 0);
      return true;
    }
  }
  return false;
}

bool derivedBattery(const Json& controller, const SimContext& context, std::uint16_t p, std::size_t size,
                    std::vector<std::uint8_t>& out) {
  const std::uint32_t seed = controllerSeed(controller);
  switch (p) {
    case 3: {
      const std::string serial = controller.value("serial", std::string());
      // Keeps the last seven characters, or the whole serial if it is shorter. For example,
      // "AB12345678" gives "BBU-2345678".
      const std::string tail = serial.size() > 7 ? serial.substr(serial.size() - 7) : serial;
      out = text("BBU-" + tail, size);
      return true;
    }
    case 8: out = text(dayText(installTime(seed)), size); return true;
    // nowMs is in milliseconds, so it is divided by 1000 to match the seconds used by the install
    // time.
    case 9: out = text(dayText(capacityTestTime(seed, context.nowMs / 1000)), size); return true;
    // Ranges from 48 to 72 hours.
    case 10: out = le(48 + seed % 25, size); return true;
  }
  return false;
}

// The events of a controller as log lines: (time, text).
using LogLine = std::pair<std::int64_t, std::string>;

// Any severity other than 1 or 2, including the default of 3 used by controllerLog, reads as INFO.
const char* severityText(std::uint64_t severity) {
  switch (severity) {
    case 1: return "ERROR";
    case 2: return "WARNING";
    default: return "INFO";
  }
}

// A parameter's bytes as the firmware answers them, in upper-case hex.
std::string paramHex(const Json& controller, const SimContext& context, std::uint16_t table, std::uint16_t p) {
  SimController model(const_cast<Json&>(controller), context);
  std::vector<std::uint8_t> bytes;
  model.paramBytes(table, p, bytes);
  std::string hex = toHex(bytes);
  // Uses the C toupper on each character of the hex text; the hex digits are plain ASCII.
  std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
  return hex;
}

// A text parameter as the firmware answers it, up to its first zero byte.
std::string paramText(const Json& controller, const SimContext& context, std::uint16_t table, std::uint16_t p) {
  SimController model(const_cast<Json&>(controller), context);
  std::vector<std::uint8_t> bytes;
  model.paramBytes(table, p, bytes);
  // Stops at the first zero byte, so the zero padding added by text() is dropped.
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

std::string driveText(const Json& controller, const SimContext& context, const Json& drive) {
  const unsigned port = static_cast<unsigned>(number(drive, "port", 0));
  const std::uint32_t seed = driveSeed(drive, port);
  const bool newer = controllerSeries(controller) == Series::Newer;
  const std::uint16_t table = static_cast<std::uint16_t>(kDriveTables | port);
  // Parameter 22 is read as a signed 16-bit value so that temperatures below zero keep their sign.
  const int temperature = newer ? static_cast<int>(static_cast<std::int16_t>(param(controller, context, table, 22, 0)))
                                : temperatureOf(seed, false);
  const std::uint64_t hours =
      newer ? param(controller, context, table, 20, 0) : powerOnHoursOf(controllerSeed(controller), seed);
  const std::uint64_t reallocated = newer ? param(controller, context, table, 19, 0) : reallocatedOf(seed);
  char line[160];
  std::snprintf(line, sizeof line, "port %u: %s %s, %d C, %llu hours, %llu reallocated sectors", port,
                drive.value("model", std::string("SIM-DISK")).c_str(), drive.value("serial", std::string()).c_str(),
                temperature, static_cast<unsigned long long>(hours), static_cast<unsigned long long>(reallocated));
  return line;
}

}  // namespace

std::string dayText(std::int64_t seconds) {
  // Names the months itself rather than using %b, so the text does not change with the locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[16];
  // Gives 11 characters, such as "05-Mar-2025", which fits the 16-byte buffer.
  std::snprintf(out, sizeof out, "%02d-%s-%04d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
  return out;
}

std::uint32_t identityHash(std::string_view text) {
  std::uint32_t h = 2166136261u;
  // FNV-1a over the bytes: each byte is XORed into the hash, which is then multiplied by the FNV
  // prime.
  for (char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  // Mixes the bits, so that serials that differ in their last character
  // differ in every part of the hash.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

const Json& listOf(const Json& object, const char* key) {
  // Static, so the returned reference stays valid after the call.
  static const Json kEmpty = Json::array();
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

const Json* presentDrive(const Json& controller, unsigned port) {
  auto drives = controller.find("drives");
  if (drives == controller.end() || !drives->is_array()) return nullptr;
  for (const Json& d : *drives)
    if (d.is_object() && number(d, "port", kNone + 1) == port) return &d;
  return nullptr;
}

bool derivedParamBytes(const Json& controller, const SimContext& context, std::uint16_t table, std::uint16_t p,
                       std::size_t size, std::vector<std::uint8_t>& out) {
  // Only newer-series controllers have derived values; for any other controller every parameter
  // returns false.
  if (controllerSeries(controller) != Series::Newer) return false;
  if (table >= kDriveTables && table < kDriveTables + 128)
    return derivedDrive(controller, context, table - kDriveTables, p, size, out);
  if (table >= kPhyTables && table < kPhyTables + 128) return derivedPhy(controller, context, table - kPhyTables, p, size, out);
  if (table == kBatteryTable) return derivedBattery(controller, context, p, size, out);
  if (table == kSettingsTable && p == 15) {
    // Encodes 32768 into size bytes; a size of 2 or more is needed to hold it.
    out = le(kLogSize, size);
    return true;
  }
  if (table == kSettingsTable && (p == 13 || p == 14)) {
    // The log text is built to fit within size bytes, then padded with zeros up to the wire size.
    const std::string log = controllerLog(controller, context, p == 13 ? 0 : 1, size);
    out.assign(log.begin(), log.end());
    out.resize(size, 0);
    return true;
  }
  return false;
}

void setSmartChecksum(std::span<std::uint8_t> page) {
  std::uint8_t sum = 0;
  // Adds bytes 0 to 510 modulo 256. For example, a sum of 0x37 stores 0xC9, since 0x37 + 0xC9 =
  // 0x100. A sum of 0 stores 0 after truncation.
  for (std::size_t i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + page[i]);
  page[511] = static_cast<std::uint8_t>(0x100 - sum);
}

namespace {

std::array<std::uint8_t, 512> smartPage(std::uint32_t seed, unsigned reallocated, unsigned powerOnHours,
                                        int temperature) {
  std::array<std::uint8_t, 512> page{};
  std::span<std::uint8_t> p(page);
  putU16(p, 0, 0x0010);  // data structure revision
  struct Attribute {
    std::uint8_t id;
    std::uint16_t flags;
    std::uint8_t value, worst;
    std::uint64_t raw;
  };
  // Drawn from 20 to 79 and used for both the start/stop count and the power-cycle count, so the
  // two always agree.
  const unsigned cycles = 20 + (seed >> 3) % 60;
  // Loses one point for every 876 hours and stops at 40. For example, 8760 hours gives 100 − 10 =
  // 90.
  const std::uint8_t hoursValue = static_cast<std::uint8_t>(100 - std::min(powerOnHours / 876, 60u));
  const std::uint8_t celsius = static_cast<std::uint8_t>(temperature);
  // Temperature raw bytes: current, lowest and highest seen.
  const std::uint64_t temperatureRaw = std::uint64_t{celsius} | (std::uint64_t{18} << 16) |
                                       (std::uint64_t(celsius + 9) << 32);
  const Attribute attributes[] = {
      {1, 0x000F, 117, 99, 100000 + (seed >> 5) % 90000},  // raw read error rate
      {3, 0x0003, 97, 96, 0},                              // spin-up time
      {4, 0x0032, 100, 100, cycles},                       // start/stop count
      {5, 0x0033, 100, 100, reallocated},                  // reallocated sectors
      {7, 0x000F, 78, 60, 60000000 + (seed >> 7) % 9000000},  // seek error rate
      {9, 0x0032, hoursValue, hoursValue, powerOnHours},   // power-on hours
      {10, 0x0013, 100, 100, 0},                           // spin retry count
      {12, 0x0032, 100, 100, cycles},                      // power cycle count
      {187, 0x0032, 100, 100, 0},                          // reported uncorrectable
      {188, 0x0032, 100, 100, 0},                          // command time-out
      {190, 0x0022, static_cast<std::uint8_t>(100 - celsius), 55, temperatureRaw},  // airflow temperature
      {194, 0x0022, celsius, 45, temperatureRaw},          // temperature
      {195, 0x001A, 48, 44, 100000 + (seed >> 11) % 90000},  // hardware ECC recovered
      {197, 0x0012, 100, 100, 0},                          // pending sectors
      {198, 0x0010, 100, 100, 0},                          // offline uncorrectable
      {199, 0x003E, 200, 200, 0},                          // interface CRC errors
  };
  // The table begins after the 2-byte revision, one 12-byte entry per attribute: id, flags, value,
  // worst, 6 raw bytes, and a zero byte. The 16 entries end at byte 194.
  std::size_t at = 2;
  for (const Attribute& a : attributes) {
    page[at] = a.id;
    putU16(p, at + 1, a.flags);
    page[at + 3] = a.value;
    page[at + 4] = a.worst;
    for (std::size_t i = 0; i < 6; ++i) page[at + 5 + i] = static_cast<std::uint8_t>(a.raw >> (8 * i));
    at += 12;
  }
  page[362] = 0x82;  // off-line data collection completed, automatic off-line on
  page[363] = 0x00;  // the last self-test completed without error
  putU16(p, 364, 600);  // seconds for an off-line data collection
  page[367] = 0x7B;  // off-line capabilities
  putU16(p, 368, 0x0003);  // saves SMART data over power cycles, supports the timer
  page[370] = 0x01;  // error logging supported
  page[372] = 2;     // short self-test: minutes
  page[373] = 180;   // extended self-test: minutes
  page[374] = 5;     // conveyance self-test: minutes
  setSmartChecksum(p);
  return page;
}

}  // namespace

std::array<std::uint8_t, 512> ownSmartPage(const Json& controller, const Json& drive) {
  // Takes the port from the JSON, or 0 without one, so the seed matches what driveText derives for
  // the same drive.
  const std::uint32_t seed = driveSeed(drive, static_cast<unsigned>(number(drive, "port", 0)));
  return smartPage(seed, reallocatedOf(seed), powerOnHoursOf(controllerSeed(controller), seed), temperatureOf(seed, false));
}

std::array<std::uint8_t, 512> smartReadData(const Json& controller, const SimContext& context, unsigned port) {
  const Json* d = presentDrive(controller, port);
  // An empty port hashes nothing and uses seed 0. Its parameters then fall back to 0, giving a
  // page of zero wear.
  const std::uint32_t seed = d ? driveSeed(*d, port) : 0;
  const std::uint16_t table = static_cast<std::uint16_t>(kDriveTables | port);
  return smartPage(seed, static_cast<unsigned>(param(controller, context, table, 19, 0)),
                   static_cast<unsigned>(param(controller, context, table, 20, 0)),
                   static_cast<int>(static_cast<std::int16_t>(param(controller, context, table, 22, 0))));
}

std::string controllerLog(const Json& controller, const SimContext& context, int which, std::size_t size) {
  // nowMs is in milliseconds, so it is divided by 1000 to get seconds.
  const std::int64_t now = context.nowMs / 1000;
  const Json& events = listOf(controller, "events");
  // The controller has run for a month at least: long enough for its
  // periodic lines to fill the log.
  std::int64_t boot = now - 30 * kDay;
  for (const Json& e : events)
    if (e.is_object() && e.contains("time")) boot = std::min(boot, static_cast<std::int64_t>(number(e, "time", 0)) - 120);
  // The lines kept whatever the log's size: the start of the firmware, what
  // it found, and (print log) the controller's events.
  std::vector<LogLine> fixed;
  const std::string firmware = controller.value("firmware", Json::object()).value("running", std::string());
  const std::string model = controller.value("model", std::string());
  fixed.push_back({boot, "Firmware " + firmware + " started on " + model + " " + controller.value("serial", std::string())});
  const Json& drives = listOf(controller, "drives");
  const Json& units = listOf(controller, "units");
  fixed.push_back({boot + 1, "Found " + std::to_string(drives.size()) + " drives and " + std::to_string(units.size()) +
                                 " units"});
  // The print log (which 0) lists drives, enclosures and events. The print buffer keeps only the
  // two start lines as fixed lines.
  if (which == 0) {
    for (const Json& d : drives)
      if (d.is_object()) fixed.push_back({boot + 2, "Drive found on " + driveText(controller, context, d)});
    for (const Json& e : listOf(controller, "enclosures"))
      if (e.is_object())
        fixed.push_back({boot + 3, "Enclosure found at position " + std::to_string(number(e, "position", 0))});
    for (const Json& e : events) {
      if (!e.is_object()) continue;
      char line[200];
      // A message, when present, is joined with a single blank; an empty message leaves no
      // trailing blank.
      std::snprintf(line, sizeof line, "AEN 0x%04llX %s %s%s%s", static_cast<unsigned long long>(number(e, "code", 0)),
                    severityText(number(e, "severity", 3)), e.value("parameter", std::string()).c_str(),
                    e.value("message", std::string()).empty() ? "" : " ", e.value("message", std::string()).c_str());
      fixed.push_back({static_cast<std::int64_t>(number(e, "time", 0)), line});
    }
  }
  // Stable, so lines sharing a time keep the order they were added, such as all the boot + 2 drive
  // lines.
  std::stable_sort(fixed.begin(), fixed.end(), [](const LogLine& a, const LogLine& b) { return a.first < b.first; });
  // The stamp is 19 characters, plus one blank and one newline, giving 21. For example, a
  // 60-character text takes 81 bytes.
  auto width = [](const LogLine& l) { return l.second.size() + 21; };  // stamp, blank, text, line end
  std::size_t used = 0;
  std::deque<LogLine> kept;
  // Walks back from the newest line and stops at the first line that does not fit. Older lines are
  // then dropped even if they are shorter.
  for (auto it = fixed.rbegin(); it != fixed.rend() && used + width(*it) <= size; ++it) {
    used += width(*it);
    kept.push_front(*it);
  }
  // The newest periodic lines fill the rest: the print log notes the
  // background scan every hour, the print buffer one drive's health every
  // ten minutes, drive after drive.
  std::vector<std::string> rounds;
  if (which == 0) {
    rounds.push_back("Background media scan pass completed on " + std::to_string(drives.size()) + " drives");
  } else {
    for (const Json& d : drives)
      if (d.is_object()) rounds.push_back("Health check " + driveText(controller, context, d));
    if (rounds.empty()) rounds.push_back("Health check: no drives");
  }
  const std::int64_t every = which == 0 ? 3600 : 600;
  std::vector<LogLine> periodic;
  // Starts at the last multiple of `every` at or before now and steps back until boot or the size
  // limit. n is the slot count since 1970, so each slot picks the same round on every call. For
  // example, t = 1200 with 600-second steps gives n = 2, which is the third drive when there are
  // three.
  for (std::int64_t t = now - now % every, n = t / every; t > boot; t -= every, --n) {
    LogLine line{t, rounds[static_cast<std::size_t>(n) % rounds.size()]};
    if (used + width(line) > size) break;
    used += width(line);
    periodic.push_back(line);
  }
  // Periodic lines were gathered newest first, so they are reversed. The stable sort then places
  // fixed lines before periodic lines that share a time.
  std::vector<LogLine> all(kept.begin(), kept.end());
  all.insert(all.end(), periodic.rbegin(), periodic.rend());
  std::stable_sort(all.begin(), all.end(), [](const LogLine& a, const LogLine& b) { return a.first < b.first; });
  std::string out;
  out.reserve(used);
  // Every line is exactly width() bytes, so the text is `used` bytes long and never exceeds size.
  for (const LogLine& l : all) out += stamp(l.first) + " " + l.second + "\n";
  return out;
}

void describeDevices(const Json& controller, const SimContext& context, std::vector<std::string>& lines) {
  if (controllerSeries(controller) != Series::Newer) return;
  const int family = controllerFamily(controller);
  char line[256];
  for (const Json& d : listOf(controller, "drives")) {
    const unsigned port = static_cast<unsigned>(number(d, "port", 0));
    if (port >= 128) continue;
    const std::uint16_t table = static_cast<std::uint16_t>(kDriveTables | port);
    std::string extra;
    // Family 8 also shows the drive's world wide name and phy.
    if (family == 8)
      extra = ", wwn " + paramHex(controller, context, table, 27) + ", phy " +
              std::to_string(param(controller, context, table, 32, kNone));
    const std::uint64_t enclosure = param(controller, context, table, 30, kNone);
    // 255 in parameter 30 means the drive is not in an enclosure, so no slot is shown.
    if (enclosure != kNone)
      extra += ", enclosure " + std::to_string(enclosure) + " slot " + std::to_string(param(controller, context, table, 31, 0));
    std::snprintf(line, sizeof line, "drive %u: serial %s, %d C, %llu hours, %llu reallocated%s", port,
                  d.value("serial", std::string()).c_str(),
                  static_cast<int>(static_cast<std::int16_t>(param(controller, context, table, 22, 0))),
                  static_cast<unsigned long long>(param(controller, context, table, 20, 0)),
                  static_cast<unsigned long long>(param(controller, context, table, 19, 0)), extra.c_str());
    lines.push_back(line);
  }
  if (family == 8 || family == 9) {
    // The phy count comes from table 0x001 parameter 2 and is capped at 128, the end of the phy
    // table range.
    const std::uint64_t phys = param(controller, context, 0x001, 2, 0);
    static const char* const kTypes[] = {"none", "SATA", "SAS", "enclosure", "enclosure error"};
    for (unsigned phy = 0; phy < phys && phy < 128; ++phy) {
      const std::uint16_t table = static_cast<std::uint16_t>(kPhyTables + phy);
      const std::uint64_t type = param(controller, context, table, 5, 0);
      const std::uint64_t speed = param(controller, context, table, 3, 0);
      const std::string hex = paramHex(controller, context, table, 6);
      const PhyAttachment a = attachedTo(controller, context, phy);
      std::snprintf(line, sizeof line, "phy %u: address %s, %s%s, link %s", phy, hex.c_str(),
                    type < 5 ? kTypes[type] : "unknown",
                    a.drive ? (", port " + std::to_string(a.port)).c_str() : "",
                    speed == 1 ? "1.5 Gbps" : speed == 2 ? "3.0 Gbps" : "none");
      lines.push_back(line);
    }
  }
  const std::uint64_t word = param(controller, context, kBatteryTable, 2, 0);
  // The battery line appears only when bit 31 of battery parameter 2 is set.
  if ((word >> 31) & 1) {
    std::snprintf(line, sizeof line, "battery: serial %s, status %llu, installed %s, last capacity test %s, %llu hours",
                  paramText(controller, context, kBatteryTable, 3).c_str(),
                  static_cast<unsigned long long>(param(controller, context, kBatteryTable, 65, 0)),
                  paramText(controller, context, kBatteryTable, 8).c_str(),
                  paramText(controller, context, kBatteryTable, 9).c_str(),
                  static_cast<unsigned long long>(param(controller, context, kBatteryTable, 10, 0)));
    lines.push_back(line);
  }
}

}  // namespace kvsim
