// The elements of an enclosure: drive slots, fans, temperature sensors and
// power supplies, and the door lock and audible alarm. Each answers show,
// set (or its own words) and help below the enclosure's path.
#pragma once

#include <functional>
#include <istream>
#include <string>

#include "kvapi/kvapi.h"
#include "frontend/object.h"

class Enclosure;
class Help;

// What every element holds: its enclosure, key ("slot3"), path
// ("/e0/slot3"), number and id; and the command words all elements share.
class EnclosureElement : public Object {
public:
  EnclosureElement(Enclosure* enclosure, const std::string& key, int number, ObjectId id);
  ~EnclosureElement() override = default;

  std::string getKey() const { return key; }
  std::string getPath() const { return path; }
  int getNumber() const { return number; }
  ObjectId getObjectId() const { return objectId; }

  // The help for "help" or "?", or the element's command word; without a
  // word the refusal code, for an unknown word the code above it.
  int processCommand(std::istream& words) override;
  virtual int showCommand(std::istream& words) = 0;
  // An element without settings refuses "set" as an unknown word.
  virtual int setCommand(std::istream& words);
  virtual void printTable(bool withHeader) = 0;

protected:
  // The element's help: topic "all", "show", "set" or its own word.
  virtual void printHelp(const std::string& topic) = 0;
  // The code for words the element does not take.
  virtual int refusalCode() const = 0;
  // The command word after the element's path ("show", "set").
  virtual int runWord(const std::string& word, std::istream& words);

  // "show" without words prints the table; each word after it is the show
  // help (ending the command where helpEnds), or "identify" where the
  // element shows its identify status (identify given); any other word is
  // refused with the code given.
  int showWords(std::istream& words, int refusal, bool helpEnds, const std::function<std::string()>& identify);
  // Each word after "set" is the set help or a setting handed to apply,
  // which answers false for a word it does not take (refused with the code
  // given). False when the help ended the command.
  bool setWords(std::istream& words, int refusal, bool helpEnds,
                const std::function<bool(const std::string&)>& apply);
  // The set of a plain enclosure's element: refused with the code given,
  // after the plain help's answer to "set help".
  [[noreturn]] void refusePlainSet(std::istream& words, int refusal);
  // Prints the help of topic from the SES or the plain enclosure's help.
  void printSesOrPlainHelp(const std::string& topic, void (Help::*ses)(const std::string&),
                           void (Help::*plain)(const std::string&));
  // "On" or "Off" as read, "N/A" where identify is not supported; a failed
  // read answers what onFailure gives.
  std::string identifyText(int (*read)(ObjectId, uint8_t*), const std::function<std::string()>& onFailure) const;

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
  int showCommand(std::istream& words) override;
  int setCommand(std::istream& words) override;
  void printTable(bool withHeader) override;
  // NO-DEVICE, OK, EMPTY, OCCUPIED or Unknown; throws when unreadable.
  std::string getStatusText() const;
  std::string getIdentifyText() const;
  // "/cN/pM" of the slot's drive; throws when unreadable.
  std::string getPortText() const;
  void setIdentify(const std::string& value);

protected:
  void printHelp(const std::string& topic) override;
  int refusalCode() const override { return 120; }
};

class Fan : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int showCommand(std::istream& words) override;
  int setCommand(std::istream& words) override;
  void printTable(bool withHeader) override;
  std::string getStatusText() const;
  std::string getIdentifyText() const;
  // "0" to "7", or "N/A"; throws when unreadable.
  std::string getStepText() const;
  // -1 when unreadable.
  int getRpm() const;
  void setIdentify(const std::string& value);
  void setSpeed(int step);

protected:
  void printHelp(const std::string& topic) override;
  int refusalCode() const override { return 122; }
};

class TempSensor : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int showCommand(std::istream& words) override;
  int setCommand(std::istream& words) override;
  void printTable(bool withHeader) override;
  std::string getStatusText() const;
  std::string getIdentifyText() const;
  // Degrees Celsius, 0 when unreadable.
  int getTemperature() const;
  void setIdentify(const std::string& value);

protected:
  void printHelp(const std::string& topic) override;
  int refusalCode() const override { return 126; }
};

class PowerSupply : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int showCommand(std::istream& words) override;
  int setCommand(std::istream& words) override;
  void printTable(bool withHeader) override;
  // The status and the on/off state; throws when unreadable.
  void getStatusText(std::string& status, std::string& state) const;
  std::string getIdentifyText() const;
  void getVoltageCurrentText(std::string& voltage, std::string& current) const;
  void setIdentify(const std::string& value);

protected:
  void printHelp(const std::string& topic) override;
  int refusalCode() const override { return 128; }
  // Only an SES enclosure's power supply takes "show" and "set".
  int runWord(const std::string& word, std::istream& words) override;
};

class Door : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int showCommand(std::istream& words) override;
  int unlockCommand(std::istream& words);
  int lockCommand(std::istream& words);
  void printTable(bool withHeader) override;
  // "Unlocked" or "Locked"; throws when unreadable.
  std::string getLockText() const;
  void setLock(const std::string& word);

protected:
  void printHelp(const std::string& topic) override;
  int refusalCode() const override { return 118; }
  int runWord(const std::string& word, std::istream& words) override;
  // The words after "lock" or "unlock" (the action).
  int lockWords(std::istream& words, const std::string& action);
};

class Alarm : public EnclosureElement {
public:
  using EnclosureElement::EnclosureElement;
  int showCommand(std::istream& words) override;
  int setCommand(std::istream& words) override;
  void printTable(bool withHeader) override;
  // OK, ON, NOT-INSTALLED, MUTED or Unknown; throws when unreadable.
  std::string getStatusText() const;
  // Mutes (duration 0) or lets the alarm sound (duration -1, volume high,
  // level neither urgent nor severe); anything else code 125.
  void sound(int duration, const std::string& level, const std::string& volume);

protected:
  void printHelp(const std::string& topic) override;
  int refusalCode() const override { return 124; }
};
