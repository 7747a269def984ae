// One SAS phy of a family-8 controller.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "kvapi/kvapi.h"
#include "frontend/object.h"

class Controller;

class Phy : public Object {
public:
  Phy(Controller* owner, const std::string& name, int number, ObjectId phyId);
  ~Phy() override = default;

  // help, show and set of the path /cN/phyN; anything else code 136.
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int setCommand(std::istream& words);

  static void printTableHeader();
  // The phy's row; the header first when it has not been printed yet.
  void printTableRow(bool headerPrinted);
  void setLinkSpeed(const std::string& value);

  std::string getTypeText() const;
  uint8_t getDeviceId() const;
  std::string getSupportedSpeedText() const;
  std::string getEnabledSpeedText() const;
  std::string getControlSpeedText() const;

  std::string getName() const { return name; }
  int getNumber() const { return number; }
  std::string getPath() const { return path; }

private:
  Controller* owner;
  std::string name;
  int32_t number;
  ObjectId phyId;
  std::string path;
};
