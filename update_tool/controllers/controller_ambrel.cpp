/*
 * Carries out the firmware update, the policy settings, the bus and log reports and unit creation
 * for one controller of the newer family. Each step calls a kv_ function or the shared action log
 * with the controller's objectId and prints a one-line progress text. A firmware update runs
 * updateFirmware, then checkFirmwareImage (alone when forced, otherwise inside
 * showFirmwareCompatibility), then the download. Setters print their "... " prefix before the call
 * and leave the "Done."/"Failed." ending to the local finish helper, which throws the last library
 * error on failure. getAutoRebuild and getCarveSize turn failures into an empty text instead of
 * throwing.
 */
#include "controllers/controller_ambrel.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "devices/bbu.h"
#include "core/action_log.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

namespace {

// The download takes the image path in a text of 256 bytes.
constexpr std::size_t kMaxImagePath = 255;

// Takes a fixed-size character field up to its first zero byte or its full size, whichever comes
// first, so a field filled to its end without a terminator still gives a bounded text.
std::string fieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

ControllerAmbrel::ControllerAmbrel(const std::string& name, int number, ObjectId id)
    : Controller(name, number, id) {
  // The battery object is made while the family reads 4, so it asks the
  // controller for its state; the generation classes set their own code.
  family = KV_FAMILY_NESSA;
  bbu = std::make_unique<BBU>(this);
  autoCarveText = getAutoCarve("nomessage");
}

// Returns 0 both when the image is downloaded and when it is skipped or declined; errors come only
// as exceptions: an over-long path, a failed compatibility read or a failed download.
int ControllerAmbrel::updateFirmware(const std::string& imagePath, bool force, bool firstController) {
  // A path the download cannot carry whole is refused before anything is
  // checked, asked or sent.
  if (imagePath.size() > kMaxImagePath) throw KV_Exception(5);
  if (!force) {
    // The warning prints only for the first controller of a run, while the report and the question
    // come for each controller.
    if (firstController) {
      std::cout << "\n"
                << "Warning: Updating the firmware can render the device driver and/or\n"
                << "management tools incompatible. Before you update the firmware,\n"
                << "it is recommended that you:\n\n"
                << "1) Back up your data.\n\n"
                << "2) Make sure you have a copy of the current firmware image so that\n"
                << "you can roll back, if necessary.\n\n"
                << "3) Close all applications.\n";
    }
    // A nonzero result means the image was found incompatible or the report met an unknown case,
    // and both return 0 without downloading. The four known cases, even those that recommend
    // updating tools or driver first, go on to the question.
    if (showFirmwareCompatibility(imagePath) != 0) return 0;
    std::ostringstream question;
    question << "Given the above recommendation...";
    // Declining also returns 0, so the caller sees no error.
    if (!theShell->confirm(question)) return 0;
  } else {
    // A forced update still refuses an image whose compatibility flag is zero, but prints no
    // report and asks nothing.
    FirmwareCompatibility record;
    if (checkFirmwareImage(imagePath, record) != 0) return 0;
  }
  std::cout << "Downloading the firmware from file " << imagePath << " ... " << std::flush;
  // On failure "Failed." closes the progress line before the last library error is thrown.
  if (theActionLog->downloadFirmware(objectId, imagePath.c_str()) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done. \nThe new image will take effect after reboot." << std::endl;
  return 0;
}

// Fills record from the image file and the controller. A failed read throws, a firmwareCompatible
// of 0 gives -1 and any other value gives 0. The memset clears whatever the caller left in record
// before the call.
int ControllerAmbrel::checkFirmwareImage(const std::string& imagePath, FirmwareCompatibility& record) {
  std::memset(&record, 0, sizeof record);
  std::cout << '\n' << "Examining compatibility data from firmware image and /" << name << " ... " << std::flush;
  if (kv_get_firmware_compatibility_from_file(objectId, imagePath.c_str(), 0, &record) != 0) {
    std::cout << "Failed.\n";
    throwLastError();
  }
  if (record.firmwareCompatible == 0) {
    std::cout << "incompatible, skipping." << std::endl;
    return -1;
  }
  std::cout << "Done." << std::endl;
  return 0;
}

// Prints the four version columns and a recommendation chosen from apiCompatible (1 or 0) and
// driverCompatibility (1 or 2 count as compatible, 0 as not). Any other pair, such as api 1 with
// driver 3, prints both numbers and gives -1, which makes updateFirmware skip the image. The
// incompatible known pairs still return 0.
int ControllerAmbrel::showFirmwareCompatibility(const std::string& imagePath) {
  FirmwareCompatibility record;
  if (checkFirmwareImage(imagePath, record) != 0) return -1;
  std::cout << '\n' << "New-Firmware        Current-Firmware    Current-Driver    Current-API " << '\n'
            << std::string(70, '-') << '\n';
  // Widths 20, 20, 18 and 18 line the values up under the header above.
  std::cout << Shell::formatColumn(fieldText(record.imageFirmwareVersion, sizeof record.imageFirmwareVersion), 20)
            << Shell::formatColumn(fieldText(record.currentFirmwareVersion, sizeof record.currentFirmwareVersion), 20)
            << Shell::formatColumn(fieldText(record.driverVersion, sizeof record.driverVersion), 18)
            << Shell::formatColumn(fieldText(record.apiVersion, sizeof record.apiVersion), 18) << "\n\n";
  const unsigned api = record.apiCompatible;
  const unsigned driver = record.driverCompatibility;
  const bool driverOk = driver == 1 || driver == 2;
  if (api == 1 && driverOk) {
    std::cout << "Both API and Driver are compatible with the new firmware.\n"
              << "Recommendation: proceed to update." << '\n';
  } else if (api == 1 && driver == 0) {
    std::cout << "Current driver is not compatible with the new firmware.  " << '\n'
              << "Recommendation: Update driver and then update the firmware." << '\n';
  } else if (api == 0 && driverOk) {
    std::cout << "Current management tools are not compatible with the new firmware." << '\n'
              << "Recommendation: Update tools and then update the firmware." << '\n';
  } else if (api == 0 && driver == 0) {
    std::cout << "Neither management tools nor drive are compatible with the new firmware." << '\n'
              << "Recommendation: Update tools and driver and then update the firmware." << '\n';
  } else {
    std::cout << "Failed firmware image compatibility check [API: " << api << ", DRV: " << driver << "].\n";
    return -1;
  }
  std::cout << '\n';
  return 0;
}

std::string ControllerAmbrel::getVerifyRate() {
  int32_t rate = 0;
  if (kv_get_verify_rate(objectId, &rate) != 0) throwLastError();
  return std::to_string(rate);
}

// ---- Policies ----

namespace {

// Skips whitespace and reports whether nothing is left. The whitespace is consumed, so a later >>
// starts at the next word.
bool atEnd(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

// Gives the text after the first '=', e.g. "carvesize=1024" gives "1024". A word with no '=' is
// returned whole.
std::string valueOf(const std::string& word) {
  const std::size_t eq = word.find('=');
  return eq == std::string::npos ? word : word.substr(eq + 1);
}

// Ends the progress line a setter began: "Done." on 0, otherwise "Failed." followed by a throw of
// the last library error.
void finish(int result) {
  if (result != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
}

}  // namespace

int ControllerAmbrel::setForceDriveCacheOn(std::istream& words, const std::string& value) {
  // A value other than on or off and any word left after it both give the same error, and both are
  // caught before anything is printed or sent.
  if (value != "on" && value != "off") throw KV_Exception(62);
  if (!atEnd(words)) throw KV_Exception(62);
  const bool on = value == "on";
  std::cout << (on ? "Enabling controller /c" : "Disabling controller /c") << number
            << " force drive cache on policy ... " << std::flush;
  finish(on ? kv_enable_force_drive_cache_on(objectId) : kv_disable_force_drive_cache_on(objectId));
  return 0;
}

std::string ControllerAmbrel::getForceDriveCacheOn() {
  uint8_t value = 0;
  if (kv_get_force_drive_cache_on(objectId, &value) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  // Only 1 reads as ON; any other byte is OFF.
  return value == 1 ? "ON" : "OFF";
}

std::string ControllerAmbrel::getAvMode() {
  uint8_t value = 0;
  if (kv_get_av_mode(objectId, &value) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  // Unlike getForceDriveCacheOn, any nonzero byte reads as on.
  return value != 0 ? "on" : "off";
}

int ControllerAmbrel::setAvMode(const std::string& word) {
  int result = 0;
  // Only the whole words "avmode=on" and "avmode=off" match, so "avmode=ON" or extra text throws
  // 33.
  if (word == "avmode=on") {
    std::cout << "Enabling AV Mode Policy on /" << name << "... " << std::flush;
    result = kv_enable_av_mode(objectId);
  } else if (word == "avmode=off") {
    std::cout << "Disabling AV Mode Policy on /" << name << "... " << std::flush;
    result = kv_disable_av_mode(objectId);
  } else {
    throw KV_Exception(33);
  }
  finish(result);
  return 0;
}

std::string ControllerAmbrel::getLbaReorder() {
  uint8_t value = 0;
  if (kv_get_lba_reordering(objectId, &value) != 0) {
    std::cout << " ... Failed." << std::endl;
    throwLastError();
  }
  return value != 0 ? "on" : "off";
}

int ControllerAmbrel::setLbaReorder(const std::string& value) {
  // A failed call throws without printing "Failed."; " ... Done." is added to the same line only
  // on success.
  if (value != "on" && value != "off") throw KV_Exception(31);
  std::cout << "Setting LBA Reordering on /" << name << " to " << "[" << value << "]";
  const int result = value == "on" ? kv_enable_lba_reordering(objectId) : kv_disable_lba_reordering(objectId);
  if (result != 0) throwLastError();
  std::cout << " ... Done." << std::endl;
  return 0;
}

int ControllerAmbrel::setAutoRebuild(const std::string& word) {
  const std::string value = valueOf(word);
  std::cout << "Setting Auto-Rebuild Policy on /" << name << " to " << value << " ... " << std::flush;
  uint8_t flags = 0;
  if (value == "on") {
    // CBOD, JBOD and failed-disk rebuilds.
    flags = 7;
  } else if (value != "off") {
    // Any value but on and off prints "Failed." on the open line and throws, so nothing is sent.
    std::cout << "Failed." << std::endl;
    throw KV_Exception(33);
  }
  // off sends flags 0, which clears all three rebuild kinds at once.
  finish(theActionLog->setAutoRebuild(objectId, flags));
  return 0;
}

std::string ControllerAmbrel::getAutoRebuild(const std::string& mode) {
  // Families numbered 5 or lower get a text rather than an exception, so a listing can go on.
  if (family <= 5) return "Not Supported.";
  try {
    uint8_t value = 0;
    if (kv_get_auto_rebuild_policy(objectId, &value) != 0) throwLastError();
    return value != 0 ? "on" : "off";
  } catch (KV_Exception& e) {
    // Failures become an empty text; the message reaches stderr only in "showmessage" mode.
    if (mode == "showmessage") std::cerr << e.getMessage() << '\n';
    return "";
  }
}

std::string ControllerAmbrel::getCarveSize(const std::string& mode) {
  try {
    uint32_t words[2] = {0, 0};
    if (kv_get_lun_size(objectId, words) != 0) throwLastError();
    // The size arrives as two 32-bit words, low word first, joined into one 64-bit value.
    const uint64_t value = (uint64_t{words[1]} << 32) | words[0];
    // The stored value is one below size·2^21, so adding 1 and shifting right by 21 gives the size
    // back: 0x7FFFFFFF gives 1024 GB.
    return std::to_string((value + 1) >> 21) + " GB";
  } catch (KV_Exception& e) {
    if (mode == "showmessage") std::cerr << e.getMessage() << '\n';
    return "";
  }
}

int ControllerAmbrel::setCarveSize(const std::string& word) {
  const std::string value = valueOf(word);
  std::istringstream in(value);
  long size = 0;
  // The number must parse and lie in 1024..2048. Only the leading number is read, so "1500x" is
  // taken as 1500.
  if (!(in >> size) || size < 1024 || size > 2048) throw KV_Exception(134);
  std::cout << "Setting Auto-Carving Size on /" << name << " to " << value << " GB ... " << std::flush;
  // The inverse of getCarveSize: 1024 gives 2^31−1 and 2048 gives 2^32−1, so the high word is 0
  // across the whole allowed range.
  const uint64_t sectors = (static_cast<uint64_t>(size) << 21) - 1;
  finish(theActionLog->setLunSize(objectId, static_cast<uint32_t>(sectors), static_cast<uint32_t>(sectors >> 32)));
  return 0;
}

// Bits 8 or 9 mean PCIe, bits 3 or 4 PCI, and bits 5 to 7 PCIX. They are tested in that order, so
// a PCIe bit wins over the others. Within a group the lowest set bit picks the speed and the
// width, and bit 2 marks a 64-bit PCI or PCIX bus. Example: 0x1100 sets bits 8 and 12, giving
// PCIe, 2.5 Gbps/lane and 4 lanes.
void ControllerAmbrel::busText(uint32_t flags, std::string& type, std::string& width, std::string& speed) {
  auto bit = [flags](int n) { return (flags >> n) & 1u; };
  if (bit(8) || bit(9)) {
    type = "PCIe";
    speed = bit(8) ? "2.5 Gbps/lane" : "5.0 Gbps/lane";
    width = bit(11) ? "1 lane" : bit(12) ? "4 lanes" : bit(13) ? "8 lanes" : bit(14) ? "16 lanes" : "Unknown";
  } else if (bit(3) || bit(4)) {
    type = "PCI";
    speed = bit(3) ? "33 Mhz" : "66 Mhz";
    width = bit(2) ? "64 bits" : "32 bits";
  } else if (bit(5) || bit(6) || bit(7)) {
    type = "PCIX";
    speed = bit(5) ? "66 Mhz" : bit(6) ? "100 Mhz" : "133 Mhz";
    width = bit(2) ? "64 bits" : "32 bits";
  } else {
    type = width = speed = "Unknown";
  }
}

int ControllerAmbrel::getControllerBus() {
  uint8_t info[4] = {};
  // On failure all three lines still print with "Error", so the output keeps its shape before the
  // exception.
  if (kv_get_controller_bus_info(objectId, info) != 0) {
    std::cout << "/" << name << " Controller Bus Type = Error" << '\n'
              << "/" << name << " Controller Bus Width = Error" << '\n'
              << "/" << name << " Controller Bus Speed = Error" << std::endl;
    throwLastError();
  }
  // The four bytes are joined little-endian, so info[1] = 0x11 sets bits 8 and 12.
  const uint32_t flags = uint32_t{info[0]} | uint32_t{info[1]} << 8 | uint32_t{info[2]} << 16 |
                         uint32_t{info[3]} << 24;
  std::string type, width, speed;
  busText(flags, type, width, speed);
  std::cout << "/" << name << " Controller Bus Type = " << type << '\n'
            << "/" << name << " Controller Bus Width = " << width << '\n'
            << "/" << name << " Controller Bus Speed = " << speed << std::endl;
  return 0;
}

// ---- Diagnostics ----

void ControllerAmbrel::showDiag() {
  // The general diagnostics print before the controller log.
  diagnostics();
  controllerLog();
}

void ControllerAmbrel::controllerLog() {
  // The log is read into a fixed 32 KiB buffer. strnlen keeps the text inside the buffer even when
  // no zero byte comes.
  std::vector<uint8_t> buffer(32768, 0);
  if (theActionLog->getErrorLogControllerAlt(objectId, buffer.data()) != 0) throwLastError();
  // The log ends at its first zero byte; the rest of the buffer is zero.
  std::string log(reinterpret_cast<const char*>(buffer.data()), strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
  // Each CRLF becomes a bare LF by erasing its '\r'. The next search starts where that '\n' now
  // stands.
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at)) log.erase(at, 1);
  // Without a shell the host shows as "localhost".
  const std::string host = theShell != nullptr ? theShell->getHostName(true) : "localhost";
  std::cout << '\n'
            << std::string(74, '-') << '\n'
            << "//" << host << "/" << name << " Controller Log Information ..." << '\n'
            << std::string(74, '-') << '\n'
            << '\n'
            << log << std::endl;
}

// ---- Unit factory ----

int ControllerAmbrel::createUnitOldStyle(std::istream& words) { return createUnitFromOldWords(words); }

int ControllerAmbrel::createUnit(std::istream& parameters, const std::string& type, const std::string& syntax) {
  // Only these ten exact lowercase names reach LogicalDisk::makeNew. The count passed is worked
  // out from the array size.
  static const char* const kKeywords[] = {"raid0", "raid1", "raid10", "raid5", "raid50",
                                          "jbod",  "spare", "single", "singledisk", "raid6"};
  return createUnitOfKeyword(parameters, type, syntax, kKeywords, sizeof kKeywords / sizeof *kKeywords);
}
