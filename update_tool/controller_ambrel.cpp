/*
 * Implements the newer family's firmware update. The library first reads the image's compatibility
 * record against this controller. Unless forced, a version table and a recommendation are printed
 * and the user is asked to confirm. The image is then sent through the action log.
 * checkFirmwareImage is the step both paths share, and showFirmwareCompatibility builds the report
 * on top of it. Library failures become exceptions through throwLastError, while a skipped or
 * declined update still returns 0.
 */
#include "controller_ambrel.h"

#include <cstring>
#include <iostream>
#include <sstream>

#include "bbu.h"
#include "core/action_log.h"
#include "kv_exception.h"
#include "library_error.h"
#include "shell.h"

namespace {

// The download takes the image path in a text of 256 bytes.
constexpr std::size_t kMaxImagePath = 255;

// The record's text fields are fixed-size arrays; strnlen stops at the array size, so a field that
// fills its array without a terminating zero still gives a bounded text.
std::string fieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// The generation classes construct through this, so the battery object and the auto-carve text are
// set up once for every newer-family controller.
ControllerAmbrel::ControllerAmbrel(const std::string& name, int number, ObjectId id)
    : Controller(name, number, id) {
  // The battery object is made while the family reads 4, so it asks the
  // controller for its state; the generation classes set their own code.
  family = KV_FAMILY_NESSA;
  bbu = std::make_unique<BBU>(this);
  // Read with "nomessage" so that building the object prints nothing.
  autoCarveText = getAutoCarve("nomessage");
}

// Every path that does not throw returns 0, including an incompatible image and a declined
// question, so the caller cannot tell a skipped update from a finished one.
int ControllerAmbrel::updateFirmware(const std::string& imagePath, bool force, bool firstController) {
  // A path the download cannot carry whole is refused before anything is
  // checked, asked or sent.
  if (imagePath.size() > kMaxImagePath) throw KV_Exception(5);
  if (!force) {
    // The warning is printed once per command, for the first controller named, while the
    // compatibility check runs for every controller.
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
    // A -1 here means the image was skipped or the check failed; the reason has already been
    // printed, so the controller is left untouched.
    if (showFirmwareCompatibility(imagePath) != 0) return 0;
    std::ostringstream question;
    question << "Given the above recommendation...";
    if (!theShell->confirm(question)) return 0;
  } else {
    // A forced update skips the report and the question but still refuses an image the record
    // marks as incompatible.
    FirmwareCompatibility record;
    if (checkFirmwareImage(imagePath, record) != 0) return 0;
  }
  std::cout << "Downloading the firmware from file " << imagePath << " ... " << std::flush;
  // A failed download prints "Failed." before throwing, so the progress line ends cleanly.
  if (theActionLog->downloadFirmware(objectId, imagePath.c_str()) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done. \nThe new image will take effect after reboot." << std::endl;
  return 0;
}

int ControllerAmbrel::checkFirmwareImage(const std::string& imagePath, FirmwareCompatibility& record) {
  // Zeroing the record means any field the library leaves unset reads as zero, which here means
  // incompatible.
  std::memset(&record, 0, sizeof record);
  std::cout << '\n' << "Examining compatibility data from firmware image and /" << name << " ... " << std::flush;
  // A failing library call throws, so -1 is returned only for an image that was read and found
  // incompatible.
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

int ControllerAmbrel::showFirmwareCompatibility(const std::string& imagePath) {
  FirmwareCompatibility record;
  if (checkFirmwareImage(imagePath, record) != 0) return -1;
  std::cout << '\n' << "New-Firmware        Current-Firmware    Current-Driver    Current-API " << '\n'
            << std::string(70, '-') << '\n';
  std::cout << Shell::formatColumn(fieldText(record.imageFirmwareVersion, sizeof record.imageFirmwareVersion), 20)
            << Shell::formatColumn(fieldText(record.currentFirmwareVersion, sizeof record.currentFirmwareVersion), 20)
            << Shell::formatColumn(fieldText(record.driverVersion, sizeof record.driverVersion), 18)
            << Shell::formatColumn(fieldText(record.apiVersion, sizeof record.apiVersion), 18) << "\n\n";
  // Only api 0 or 1 and driver 0, 1 or 2 get a recommendation. For example, api 1 with driver 2
  // advises proceeding, and api 0 with driver 0 advises updating both. Any other pair, such as api
  // 2, prints the codes and returns -1, so the user is never asked.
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
  // The rate is returned as decimal text; a failed read throws instead of giving an empty text.
  if (kv_get_verify_rate(objectId, &rate) != 0) throwLastError();
  return std::to_string(rate);
}
