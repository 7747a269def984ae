// The elements of an enclosure: drive slots, fans, temperature sensors and
// power supplies, and the door lock and audible alarm. Each answers show,
// set (or its own words) and help below the enclosure's path.
#pragma once

#include <istream>
#include <string>

#include "kvapi/kvapi.h"
#include "object.h"

class Enclosure;

// What every element holds: its enclosure, key ("slot3"), path
// ("/e0/slot3"), number and id.
class EnclosureElement : public Object {
public:
  EnclosureElement(Enclosure* enclosure, const std::string& key, int number, ObjectId id);
  ~EnclosureElement() override = default;

  std::string getKey() const { return key; }
  std::string getPath() const { return path; }
  int getNumber() const { return number; }
  ObjectId getObjectId() const { return objectId; }

protected:
  bool isSes() const;
  // "/c" + the enclosure's controller number + the element's path.
  std::string fullPath() const;
  // False only when the support request succeeds and reports 0.
  bool identifySupported() const;

  Enclosure* enclosure;
  std::string key;
  std::string path;
  int number;
  ObjectId objectId;
};

class Slot : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int setCommand(std::istream& words);
  void printTable(bool withHeader);
  // NO-DEVICE, OK, EMPTY, OCCUPIED or Unknown; throws when unreadable.
  std::string getStatusText() const;
  std::string getIdentifyText() const;
  // "/cN/pM" of the slot's drive; throws when unreadable.
  std::string getPortText() const;
  void setIdentify(const std::string& value);
};

class Fan : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int setCommand(std::istream& words);
  void printTable(bool withHeader);
  std::string getStatusText() const;
  std::string getIdentifyText() const;
  // "0" to "7", or "N/A"; throws when unreadable.
  std::string getStepText() const;
  // -1 when unreadable.
  int getRpm() const;
  void setIdentify(const std::string& value);
  void setSpeed(int step);
};

class TempSensor : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int setCommand(std::istream& words);
  void printTable(bool withHeader);
  std::string getStatusText() const;
  std::string getIdentifyText() const;
  // Degrees Celsius, 0 when unreadable.
  int getTemperature() const;
  void setIdentify(const std::string& value);
};

class PowerSupply : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int setCommand(std::istream& words);
  void printTable(bool withHeader);
  // The status and the on/off state; throws when unreadable.
  void getStatusText(std::string& status, std::string& state) const;
  std::string getIdentifyText() const;
  void getVoltageCurrentText(std::string& voltage, std::string& current) const;
  void setIdentify(const std::string& value);
};

class Door : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int unlockCommand(std::istream& words);
  int lockCommand(std::istream& words);
  void printTable(bool withHeader);
  // "Unlocked" or "Locked"; throws when unreadable.
  std::string getLockText() const;
  void setLock(const std::string& word);
};

class Alarm : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int processCommand(std::istream& words) override;
  int showCommand(std::istream& words);
  int setCommand(std::istream& words);
  void printTable(bool withHeader);
  // OK, ON, NOT-INSTALLED, MUTED or Unknown; throws when unreadable.
  std::string getStatusText() const;
  // Mutes (duration 0) or lets the alarm sound (duration -1, volume high,
  // level neither urgent nor severe); anything else code 125.
  void sound(int duration, const std::string& level, const std::string& volume);
};
