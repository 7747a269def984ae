// A storage enclosure behind a newer-family controller, reached through the
// enclosure services (SES or SAF-TE), with the objects of its slots, fans,
// temperature sensors and power supplies.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>

#include "kvapi/kvapi.h"
#include "frontend/object.h"

class Alarm;
class Controller;
class ControllerMgr;
class Door;
class Fan;
class PowerSupply;
class Slot;
class TempSensor;

// The enclosure's status and element counts.
struct EnclosureStatus {
  std::string status;
  int slotCount = 0;
  int driveCount = 0;
  int fanCount = 0;
  int tempSensorCount = 0;
  int powerSupplyCount = 0;
};

class Enclosure : public Object {
public:
  // Reads the protocol and discovers the fans, slots, power supplies and
  // temperature sensors (doors and alarms are not discovered).
  Enclosure(const std::string& name, int number, ObjectId id);
  ~Enclosure() override;

  // help and show of the enclosure's path.
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  void showAttribute(const std::string& word);
  void showAll();

  void printStatusTable();
  void showSlots();
  void showFans();
  void showTempSensors();
  void showPowerSupplies();
  void showDiagHelpText();
  // One row of the enclosure summary, after the header when asked.
  void printSummaryRow(bool withHeader);
  void printPathSummaryRow(bool withHeader);

  bool discoverSlots();
  bool discoverFans();
  bool discoverTempSensors();
  bool discoverPowerSupplies();
  bool discoverDoors();
  bool discoverAlarms();

  // Elements by key; a missing key throws 113, 114, 127, 129, 111 and 111.
  Slot* findSlot(const std::string& key) const;
  Fan* findFan(const std::string& key) const;
  TempSensor* findTempSensor(const std::string& key) const;
  PowerSupply* findPowerSupply(const std::string& key) const;
  Alarm* findAlarm(const std::string& key) const;
  Door* findDoor(const std::string& key) const;
  // Removal by key; a key the map does not hold is left alone.
  void removeSlot(const std::string& key);
  void removeFan(const std::string& key);
  void removeTempSensor(const std::string& key);
  void removePowerSupply(const std::string& key);
  void removeAlarm(const std::string& key);
  void removeDoor(const std::string& key);

  // "SAF-TE", "SES", "Unknown", or "-" when it cannot be read.
  std::string getProtocolText() const;
  std::string getControllerText() const;
  std::string getVendor() const;
  std::string getProductId() const;
  std::string getProductRevision() const;
  void getStatus(EnclosureStatus& record);
  std::string getStatusRecord();
  int countOccupiedSlots() const;
  std::string showAlarms() const;
  std::string showDoors() const;

  std::string getPath() const { return path; }
  std::string getName() const { return name; }
  std::string getProtocol() const { return protocol; }
  int getControllerNumber() const { return controllerNumber; }
  int getNumber() const { return number; }
  bool hasDiscoveryFailed() const { return discoveryFailed != 0; }
  const std::map<std::string, std::unique_ptr<Slot>>& getSlots() const { return slots; }
  const std::map<std::string, std::unique_ptr<Fan>>& getFans() const { return fans; }
  const std::map<std::string, std::unique_ptr<TempSensor>>& getTempSensors() const { return tempSensors; }
  const std::map<std::string, std::unique_ptr<PowerSupply>>& getPowerSupplies() const { return powerSupplies; }

protected:
  std::string protocol;
  int controllerNumber = 0;
  int discoveryFailed = 0;
  std::string path;
  std::string name;
  int number;
  ObjectId objectId;
  int family = -1;
  std::map<std::string, std::unique_ptr<Fan>> fans;
  std::map<std::string, std::unique_ptr<Slot>> slots;
  std::map<std::string, std::unique_ptr<Door>> doors;
  std::map<std::string, std::unique_ptr<Alarm>> alarms;
  std::map<std::string, std::unique_ptr<TempSensor>> tempSensors;
  std::map<std::string, std::unique_ptr<PowerSupply>> powerSupplies;
};

// An enclosure of a family-6 controller, kept by the controller manager as
// "e" + number.
class EnclosureWirren : public Enclosure {
public:
  // Takes the family of the controller "c" + controllerNumber (code 3 when
  // the manager has no such controller).
  EnclosureWirren(const ControllerMgr* mgr, const std::string& name, int number, int controllerNumber, ObjectId id);
  ~EnclosureWirren() override = default;
};

// An enclosure of a family-8 controller, kept by that controller as "e" +
// number.
class EnclosureYelva : public Enclosure {
public:
  EnclosureYelva(const Controller* controller, const std::string& name, int number, ObjectId id);
  ~EnclosureYelva() override = default;
};
