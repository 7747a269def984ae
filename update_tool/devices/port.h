// One drive port of a controller (on a family-8 controller a virtual port).
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "kvapi/kvapi.h"
#include "frontend/object.h"

class Controller;

class Port : public Object {
public:
  Port(Controller* owner, const std::string& name, int number, ObjectId driveId);

  // The commands of the path /cN/pN.
  int processCommand(std::istream& words) override;

  // The show command: the table row, "all", or attribute words.
  int showCommand(std::istream& words);
  void showAttribute(const std::string& word);
  // The port's drive table row, after the table header when asked.
  void printTableRow(bool withHeader);
  // True when the drive status is 0 or cannot be read.
  bool isEmpty() const;
  // The unit text ("u" and number, or "-") and the unit's status text;
  // never throws.
  void getUnitId(std::string& unitText, std::string& unitStatus) const;
  std::string getUnitText() const;
  // The drive type text (false) or the interface text (true).
  std::string getDriveInterfaceText(bool interface) const;
  int getPhyNumber() const;
  // True when the drive sits in an enclosure slot; never throws.
  bool getEnclosureSlotId() const;
  // "/cN/eN/sltN" of the drive's enclosure slot, "-" when it has none.
  void getEnclosureSlotText(std::string& text) const;

  void showStatus();
  void showModel();
  void showSerial();
  void showFirmware();
  void showCapacity();
  void showUnit();
  void showDriveInterface();
  void showLinkSpeed();
  void showNcq();
  void showDrivePorts();
  void showConnections();
  void showReallocatedSectors();
  void showPowerOnHours();
  void showTemperature();
  void showSpindleSpeed();
  void showWwn();
  void showIdentify();
  void showSmartData();
  void showIostat();
  // The port's row of the I/O statistics table with its count.
  void printIostatRow(uint16_t count);

  // set: identify=on|off and pmstat=clear.
  int setCommand(std::istream& words);
  void setIdentify(const std::string& value);
  // export/remove: takes the drive offline after asking, unless quiet.
  int removeCommand(std::istream& words);
  void removeDrive(bool quiet);

  // ---- Performance statistics of the port ----
  // The words after "show pmstat" and after "set pmstat=clear".
  int showPmstatCommand(std::istream& words);
  int clearPmstatCommand(std::istream& words);
  // One table by its type word: inst, ra, raondisk, lct, lctondisk,
  // histdata, histdataondisk (anything else inst).
  void showPmstatType(const std::string& type, bool withHeader);
  void showPmstatInstant(bool withHeader);
  void showPmstatAverage(bool withHeader, int32_t location);
  void showPmstatHistogram(bool withHeader, int32_t location);
  void showPmstatLongCommands(bool withHeader, int32_t location);
  // Name, status and unit cells of a statistics row; true when the drive
  // belongs to a unit.
  bool printPmstatRowStart();
  // Clears the running averages ("ra") or the long-command list ("lct").
  void clearPerformanceStats(const std::string& type);
  static void printPmstatHeader();
  static void printLctHeader();
  static void printLctListHeader();
  static void printHistogramHeader();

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
