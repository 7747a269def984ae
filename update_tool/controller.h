// One RAID controller of the machine: its identity, cached property texts
// and the objects that stand for its units, ports, phys, battery and
// enclosures, discovered when the object is built.
#pragma once

#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "kvapi/kvapi.h"
#include "object.h"

class BBU;
class LogicalDisk;
class Phy;
class Port;

class Controller : public Object {
public:
  ~Controller() override;

  // The controller's command handler (the words after /cN).
  int processCommand(std::istream& words) override;

  // The update command of this controller: "fw=<path>" and optionally
  // "force"; "help" or "?" prints its help.
  int update(std::istream& words, bool firstController);
  virtual int updateFirmware(const std::string& imagePath, bool force, bool firstController) = 0;

  virtual int toLowerCase(std::string& text);
  // Rescans the controller for units and drives and lists what it found;
  // the object maps stay as discovery built them.
  virtual int rescan(bool makeOsAware);
  // Flushes the write cache of every unit but spares, or of the units named
  // ("u1:2 u3").
  void flush(std::istream& words);
  int parseUnitList(const std::string& word);
  void commit();

  // Cached property texts: read once; a failure is printed on standard
  // output and gives the empty text.
  virtual std::string getModel();
  virtual std::string getDriverVersion();
  virtual std::string getFirmwareVersion();
  virtual std::string getBiosVersion();
  virtual std::string getMonitorVersion();
  virtual std::string getSerialNumber();
  virtual std::string getPcbVersion();
  virtual std::string getPchipVersion();
  virtual std::string getAchipVersion();
  virtual int getNumPorts();
  virtual int getNumDrives();
  virtual int getRebuildRate();
  virtual std::string getVerifyRate() = 0;
  // One row of the controller summary table.
  virtual void printSummaryRow();

  uint32_t getMemorySize();
  std::string memorySizeText();
  void readAutoCarveFlag(uint8_t& flag);
  std::string getAutoCarve(const std::string& mode);

  // Texts of the codes the displays print.
  static std::string unitTypeText(int type);
  static std::string unitStatusText(uint8_t status);
  static std::string driveStatusText(uint8_t status);
  static std::string unitConfigStatusText(uint8_t flags);
  // "%d.%02d %s" in MB, GB or TB of a size in 512-byte sectors.
  static std::string sizeText(uint64_t sectors);
  // The type code of a RAID keyword after its first character ("rraid5"
  // gives 5); the word loses that character. Code 26 for an unknown word.
  static int raidTypeCode(std::string& word);

  std::string getName() const { return name; }
  int getNumber() const { return number; }
  int getFamily() const { return family; }
  ObjectId getObjectId() const { return objectId; }
  // The battery object (null only while the family class builds it).
  BBU* getBbu() const { return bbu.get(); }
  const std::map<std::string, std::unique_ptr<Port>>& getPorts() const { return ports; }

  // ---- Displays ----
  // The old-style "info" command on this controller (the words after it).
  virtual void info(std::istream& words);
  // Unit table, drive table and battery table.
  virtual void showSummary();
  virtual void showUnitTable();
  void showDriveTable();
  // The same with a drive table that pauses every `lines` rows (0 or less
  // never pauses); "q", "quit" or "exit" at a pause ends the table.
  virtual void showSummaryPaged(int lines);
  void showDriveTablePaged(int lines);
  // The show command: no word, "all", or attribute words.
  int showCommand(std::istream& words);
  // One attribute line (or table) that a show word names.
  void showAttribute(const std::string& word);
  // The view of one port for the info command.
  void showPort(const std::string& portName, std::istream& words);
  // Policy texts of the show command; "Not Supported" on the older series.
  std::string getExportJbod();
  std::string getSpinup();
  std::string getStagger();
  std::string getOnDegrade();
  // The optimal and not-optimal unit counts.
  void unitSummaryText();

  virtual int getNumUnits();
  virtual int getNumNotOptimalUnits();

  // ---- Performance monitor (newer families) ----
  // The monitor's information and one all-ports table: type "inst", "ra"
  // or "none".
  void pmstatCommand(const std::string& type);
  // State and information lines; -1 when either cannot be read.
  int showPmstatInfo();
  // The monitor's information record; -1 on the older series.
  int getPmstatInfo(PerfMonitorInfo& info);
  void printDriveStatHeader();
  void showInstantStats();
  void showAverageStats();
  // Switches the monitor "on" or "off"; a failed switch is only reported.
  void setPmstat(std::istream& words, const std::string& value);

  // Lookups by name; a missing name throws 6, 9 and 9.
  LogicalDisk* findUnit(const std::string& unitName) const;
  Port* findPort(const std::string& portName) const;
  Phy* findPhy(const std::string& phyName) const;
  const std::map<std::string, std::unique_ptr<LogicalDisk>>& getUnits() const { return units; }
  const std::map<std::string, std::unique_ptr<Phy>>& getPhys() const { return phys; }

protected:
  // Discovers the units, ports and, for a family-8 controller, the phys and
  // enclosures; any failure leaves the constructor.
  Controller(const std::string& name, int number, ObjectId id);

  std::string name;
  int32_t number;
  int32_t family = -1;
  ObjectId objectId;
  std::string model;
  int32_t numPorts = 0;
  uint32_t memorySizeKb = 0;
  std::string driverVersion, firmwareVersion, biosVersion, monitorVersion, serialNumber, pcbVersion, pchipVersion,
      achipVersion;
  std::string autoCarveText;
  std::unique_ptr<BBU> bbu;
  std::map<std::string, std::unique_ptr<LogicalDisk>> units;
  std::map<std::string, std::unique_ptr<Port>> ports;
  std::map<std::string, std::unique_ptr<Phy>> phys;
  // The family-8 enclosures ("e" + number) join the model with the
  // library's enclosure list.
  std::list<std::string> flushUnits;
  std::list<int32_t> autoDetectPorts;

private:
  void discoverUnits();
  void discoverPorts();
  void discoverPhys();
  void discoverEnclosures();
  // Reads one cached text through a library getter with a buffer of the
  // given size.
  std::string cachedText(std::string& field, int (*getter)(ObjectId, char*), std::size_t size);
};
