// One drive port of a controller (on a family-8 controller a virtual port).
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "kvapi/kvapi.h"
#include "object.h"

class Controller;

class Port : public Object {
public:
  Port(Controller* owner, const std::string& name, int number, ObjectId driveId);

  // The commands of the path /cN/pN.
  int processCommand(std::istream& words) override;

  Controller* getController() const { return owner; }
  std::string getName() const { return name; }
  int getNumber() const { return number; }
  ObjectId getObjectId() const { return driveId; }
  std::string getPath() const { return path; }

private:
  Controller* owner;
  std::string name;
  int32_t number;
  ObjectId driveId;
  std::string path;
};
