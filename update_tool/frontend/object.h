// The common base of the update tool's object classes: every object that a
// command can be addressed to handles the command's remaining words.
#pragma once

#include <istream>

class Object {
public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Handles a command's remaining words; 0 when the command was handled.
  virtual int processCommand(std::istream& words) = 0;
};
