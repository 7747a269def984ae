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
#include "frontend/object.h"

class BBU;
class EnclosureYelva;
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
  // The old output style's detailed listing of one port.
  void showPortDetails(const std::string& portName);
  // The I/O statistics table (family 6 and later).
  void printIoStatHeader();
  void showIoStat();
  // The old output style's information, unit and port listings.
  void printInfo(ObjectId id);
  void printUnitInfo(ObjectId id);
  void printPortInfo(ObjectId id);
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
  // The controller's enclosure (family 8) under "e" + number; code 112
  // when missing.
  EnclosureYelva* findEnclosure(const std::string& enclosureName) const;
  const std::map<std::string, std::unique_ptr<EnclosureYelva>>& getEnclosures() const { return enclosures; }
  const std::map<std::string, std::unique_ptr<LogicalDisk>>& getUnits() const { return units; }
  const std::map<std::string, std::unique_ptr<Phy>>& getPhys() const { return phys; }

  // ---- Events and background-task schedules (family classes) ----
  // Event rows under the alarm header: oldest first, and newest first.
  virtual void showAlarms() = 0;
  virtual void showAlarmsReverse() = 0;
  // The old-syntax schedule command of one task (the words after the
  // controller name).
  virtual int scheduleRebuild(std::istream& words) = 0;
  virtual int scheduleVerify(std::istream& words) = 0;
  virtual int scheduleSelftest(std::istream& words) = 0;
  virtual int showRebuildSchedule() = 0;
  virtual int showVerifySchedule() = 0;
  virtual int showSelftestSchedule() = 0;
  // value: the text after "rebuild=", "verify=" or "selftest="; task: one
  // of those three words; style 1 shows the day's name, 0 its number.
  virtual int addScheduleSlot(const std::string& value, const std::string& task, int style) = 0;
  virtual int deleteScheduleSlot(int slot, const std::string& task) = 0;
  virtual int setRebuild(std::istream& words, const std::string& value) = 0;
  virtual int setVerify(std::istream& words, const std::string& value) = 0;
  virtual int setSelftest(std::istream& words, const std::string& value) = 0;

  // ---- Policies (family classes) ----
  virtual int setIgnoreFuaWrite(std::istream& words, const std::string& value) = 0;
  virtual std::string getIgnoreFuaWrite() = 0;
  virtual int setForceDriveCacheOn(std::istream& words, const std::string& value) = 0;
  virtual std::string getForceDriveCacheOn() = 0;
  virtual int setOnDegrade(const std::string& word) = 0;
  virtual std::string getAvMode() = 0;
  virtual int setAvMode(const std::string& word) = 0;
  virtual std::string getLbaReorder() = 0;
  virtual int setLbaReorder(const std::string& value) = 0;
  // Code 24 unless the family offers them.
  virtual int setAutoRebuild(const std::string& word);
  virtual std::string getAutoRebuild(const std::string& mode);
  virtual int getControllerBus();
  virtual std::string getCarveSize(const std::string& mode);
  virtual int setCarveSize(const std::string& word);
  virtual int getMaxConnections();
  virtual int getMaxActiveDrives();
  virtual int getMaxUnits();
  virtual int getMaxDrives();
  virtual int getMaxActiveUnits();
  virtual int getMaxDrivesPerUnit();
  virtual int getNumPhys();
  virtual int getNumActiveDrives();
  virtual std::string getSasEnclosureLinkLimit();
  virtual std::string getSataEnclosureLinkLimit();
  virtual int getNumActiveUnits();

  // ---- Units made by the family's factory ----
  // The old-syntax create words (r<type> and parameters).
  virtual int createUnitOldStyle(std::istream& words) = 0;
  // type: the unit-type keyword; syntax: "old" or "new".
  virtual int createUnit(std::istream& parameters, const std::string& type, const std::string& syntax) = 0;
  // What the families' creation shares: the old words gathered into a type
  // and parameters, and the factory over a family's type keywords.
  int createUnitFromOldWords(std::istream& words);
  int createUnitOfKeyword(std::istream& parameters, const std::string& type, const std::string& syntax,
                          const char* const* keywords, std::size_t count);
  // The diagnostics report (and, on the newer family, the controller log).
  virtual void showDiag() = 0;
  void diagHeader();
  void diagnostics();
  int showPhys();
  int setAutoCarve(const std::string& word);
  void setMultiLun();
  void clearMultiLun();

  // ---- Commands (the words after /cN) ----
  int setCommand(std::istream& words);
  int addCommand(std::istream& words);
  int delCommand(std::istream& words);
  int startCommand(std::istream& words);
  int stopCommand(std::istream& words);
  int rescanCommand(std::istream& words);

  // ---- Maintenance ----
  // "u<N> [noscan]" or "p<N>": removes a unit or a drive without asking.
  int removeCommand(std::istream& words);
  // "<unit> [noscan]": deletes the unit without asking.
  int deleteUnitCommand(std::istream& words);
  // The maint form: exactly "start" or "stop".
  int mediascanCommand(std::istream& words);
  // The older series' media scan: "start" or "stop".
  int mediascan(const std::string& word);
  // Unless quiet, asks first; a no changes nothing.
  int removeUnit(const std::string& unitName, bool scan, bool quiet);
  int deleteUnit(const std::string& unitName, bool scan, bool quiet);
  int forgetUnit(const std::string& unitName);
  // The rate (1 to 5) read from the stream; code 14 for anything else.
  int setRebuildRate(std::istream& words);
  int setVerifyRate(std::istream& words);
  int setExportJbod(const std::string& word);
  int setSpinup(const std::string& word);
  int setStagger(const std::string& word);
  // "autodetect=on|off disk=<list>|all ...".
  int setAutoDetect(std::istream& words, const std::string& value);
  // Adds the numbers of "p<list>" to the auto-detect list; code 141 (or 8
  // for a repeated number) for a bad list.
  int parsePortRange(const std::string& word);
  // The port ids of the auto-detect list (drives and empty ports).
  ObjectIdList128 autoDetectIdList();
  // The old-syntax drive addition "p<N> [jbod|spare]".
  int addDrive(std::istream& words);
  // Hands a unit's migration to the migrator: the keyword ("raid0",
  // "raid1", "raid10", "raid5", "raid50", "single", "raid6") picks the
  // target's class (else code 46); the unit map holds the same unit objects
  // afterwards, also after a failure.
  int migrateUnit(const std::string& unitName, const std::string& keyword, std::istream& parameters);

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
  // The family-8 enclosures under "e" + number.
  std::map<std::string, std::unique_ptr<EnclosureYelva>> enclosures;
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
