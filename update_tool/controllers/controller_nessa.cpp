/*
 * Sets and reads the two policies that only this controller family implements: ignore FUA on
 * write, and cache on degrade. Each setter checks its word before anything is printed or sent. It
 * then prints a progress line, calls the library, and ends the line with "Done.". On failure it
 * prints "Failed." and turns the library's last error into an exception.
 */
#include "controllers/controller_nessa.h"

#include <iostream>

#include "frontend/kv_exception.h"
#include "frontend/library_error.h"

ControllerNessa::ControllerNessa(const std::string& name, int number, ObjectId id) : ControllerAmbrel(name, number, id) {
  // The family is overwritten after the base constructor runs, so family checks elsewhere, such as
  // getOnDegrade, treat this controller as Nessa.
  family = KV_FAMILY_NESSA;
}

int ControllerNessa::setIgnoreFuaWrite(std::istream& words, const std::string& value) {
  words >> std::ws;
  // Any word left after the value is a syntax error (code 62), raised before the policy is
  // touched.
  if (!words.eof()) throw KV_Exception(62);
  int result = 0;
  if (value == "on") {
    // The flush puts the progress text on screen before the library call, so "Done." or "Failed."
    // completes the same line.
    std::cout << "Enabling controller /c" << number << " ignore FUA write policy ... " << std::flush;
    result = kv_enable_ignore_fua(objectId);
  } else if (value == "off") {
    std::cout << "Disabling controller /c" << number << " ignore FUA write policy ... " << std::flush;
    result = kv_disable_ignore_fua(objectId);
  } else {
    throw KV_Exception(62);
  }
  if (result != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}

std::string ControllerNessa::getIgnoreFuaWrite() {
  uint8_t value = 0;
  if (kv_get_ignore_fua_policy(objectId, &value) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  // Only a byte of 1 reads as "ON"; any other value reads as "OFF".
  return value == 1 ? "ON" : "OFF";
}

int ControllerNessa::setOnDegrade(const std::string& word) {
  int result = 0;
  // The whole word, key included, must match exactly; "ondegrade=" with any other value is code 33
  // and nothing is sent.
  if (word == "ondegrade=cacheoff") {
    std::cout << "Disabling Cache On Degrade Policy on /" << name << "... " << std::flush;
    result = kv_set_disable_cache_on_degrade(objectId);
  } else if (word == "ondegrade=follow") {
    std::cout << "Unsetting Disable Cache On Degrade Policy on /" << name << "... " << std::flush;
    result = kv_clear_disable_cache_on_degrade(objectId);
  } else {
    throw KV_Exception(33);
  }
  if (result != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}
