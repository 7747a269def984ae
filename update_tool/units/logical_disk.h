// One unit (logical disk) of a controller: its identity on the controller,
// its owner and the creation parameters. One class per unit type derives
// from it.
#pragma once

#include <cstdint>
#include <istream>
#include <list>
#include <memory>
#include <string>

#include "kvapi/kvapi.h"
#include "frontend/object.h"

class Controller;

class LogicalDisk : public Object {
public:
  ~LogicalDisk() override = default;

  // The commands of the path /cN/uM.
  int processCommand(std::istream& words) override;
  // Flushes the unit's write cache through the action log; 1.
  virtual int flushWriteCache();

  // ---- Creation and migration ----
  // Parses ("old": the old word syntax, else the keyword syntax), validates
  // and checks the parameters, creates the unit on the controller and applies
  // the settings the create call cannot carry; 0.
  virtual int createUnit(std::istream& parameters, const std::string& syntax);
  // The type rules of each unit class: 1, or a KV_Exception.
  virtual int parseOldCreateParams(std::istream& parameters) = 0;
  virtual int parseCreateParams(std::istream& parameters) = 0;
  virtual int validateCreateParams() = 0;
  virtual int parseMigrateParams(LogicalDisk* source, std::istream& parameters) = 0;
  virtual int validateMigrate(LogicalDisk* source) = 0;

  // ---- Background tasks ----
  // The old syntax: no word or "start" starts a verify, "stop" stops it.
  virtual int verifyCommand(std::istream& words);
  // The old syntax: "pause", "resume", or "p<ports>" [ignoreecc].
  virtual int rebuildCommand(std::istream& words);
  int startVerify();
  int stopVerify();
  // Rebuilds onto the drives of the port list.
  virtual int startRebuild(bool ignoreEccErrors);
  virtual int resumeRebuild();
  virtual int pauseRebuild();
  // The older series' capacity report of a unit over its drives.
  int warnCapacityLimit(ObjectId unit, const ObjectIdList128& drives, uint32_t& percent);

  // ---- Cached policies and creation parameters ----
  // cachedOnly: the stored value; otherwise read from the controller (and,
  // for the three policies, stored).
  virtual int getStripeCode(bool cachedOnly);
  virtual bool getIgnoreEcc(bool cachedOnly);
  virtual bool getWriteCache(bool cachedOnly);
  bool getAutoVerify(bool cachedOnly);
  virtual int getDrivesPerSubunit(bool fromParameters);
  virtual int getParityCount();
  // The port list (fromParameters) or the ports of the unit's drives.
  std::list<int32_t> getPorts(bool fromParameters);
  int getScan() const { return scanFlag; }
  int getUnitType() const { return typeCode; }
  std::string getControllerName() const;
  std::string getId() const { return idText; }
  std::string getPercentText() { return getPercentTextFor(unitId); }
  static void lowerCase(std::string& word);

  // ---- Word parsers of creation, rebuild and migration ----
  int parseStripe(const std::string& word);
  int parsePortList(const std::string& word);
  int parseNoScan(const std::string& word);
  int parseNoCache(const std::string& word);
  int parseGroupSize(const std::string& word);
  // 1 when every port of the port list may go into a unit; else throws.
  int checkDrives();
  // The working list without the excluded and the kept drives.
  std::list<int32_t> getMigrationPorts();
  int checkMigrationDrives(LogicalDisk* source);

  // ---- Command handlers ----
  int migrateCommand(std::istream& words);
  int showCommand(std::istream& words);
  int flushCommand(std::istream& words);
  int removeCommand(std::istream& words);
  int deleteCommand(std::istream& words);
  int resumeCommand(std::istream& words);
  int pauseCommand(std::istream& words);
  int setCommand(std::istream& words);
  int startCommand(std::istream& words);
  int stopCommand(std::istream& words);
  int startRebuildCommand(std::istream& words);
  int startVerifyCommand(std::istream& words);
  int stopVerifyCommand(std::istream& words);
  int pauseRebuildCommand(std::istream& words);
  int resumeRebuildCommand(std::istream& words);
  int setNameCommand(const std::string& value);
  int setIdentifyCommand(const std::string& value);
  int setQueuePolicyCommand(const std::string& value);
  int setIgnoreEccCommand(const std::string& value);
  int setAutoVerifyCommand(const std::string& value);
  int setPellowPolicyCommand(const std::string& value, const std::string& quietMode);
  int setCacheCommand(const std::string& value, const std::string& quietMode);

  // ---- Displays ----
  std::string getStatusText();
  std::string getStatusTextFor(ObjectId id);
  std::string getStatusTextRaid6();
  std::string getPercentTextFor(ObjectId id);
  void getPercentPair(std::string& rebuild, std::string& other);
  void getTaskPercentText(std::string& rebuild, std::string& other);
  virtual std::string getStripeTextFor(ObjectId id);
  // The unit's own stripe text; "-" for the unit types without stripes.
  virtual std::string getStripeText();
  std::string getSizeText();
  std::string getSizeTextFor(ObjectId id);
  std::string getVolumeSizeText(ObjectId volume);
  virtual std::string getWriteCacheText();
  std::string getAutoVerifyText();
  virtual std::string getIgnoreEccText();
  static std::string padText(const std::string& text, int width);
  bool needsStatusMark();
  virtual void printSummaryLine();
  void printTableHeader();
  // The unit's table rows in the form of its type.
  virtual void printTableRow(bool withHeader);
  void printSingleRow(bool withHeader);
  void printSubunitRows(bool withHeader);
  void printNestedSubunitRows(bool withHeader);
  void printVolumeRows();
  // The unit's show command (the words after "show").
  virtual void show(std::istream& words);
  void showAttribute(const std::string& word);
  // The detailed listing of the old output style (the controller id is
  // not used).
  void showDetails(ObjectId controllerId, ObjectId unit);
  // The "pellow" attribute line; a spare refuses it.
  virtual void showPellowPolicy();

  // ---- Settings ----
  virtual int setWriteCache(uint8_t on, const std::string& quietMode);
  int setAutoVerify(uint8_t on);
  virtual int setIgnoreEcc(uint8_t on);
  static int checkNameLength(const std::string& name);
  int setName(const std::string& name);
  int setQueuePolicy(const std::string& word);
  virtual int setPellowPolicy(const std::string& word);
  std::string getPellowPolicyText();
  // "On", "Off", or "-" when the state cannot be read.
  std::string getIdentifyText();
  int setIdentify(const std::string& word);

  Controller* getController() const { return controller; }
  std::string getIdText() const { return idText; }
  int getUnitNumber() const { return unitNumber; }
  ObjectId getObjectId() const { return unitId; }
  int getTypeCode() const { return typeCode; }
  std::string getTypeName() const { return typeName; }
  bool isRedundant() const { return redundant; }

  // The existing-unit object of the class of a unit type code (0, 2, 5, 6,
  // 7, 8, 11, 13, 15, 32 or 64); null for any other code.
  static std::unique_ptr<LogicalDisk> makeExisting(int typeCode, Controller* controller, const std::string& idText,
                                                   int unitNumber, ObjectId unitId);
  // A new unit to be created or migrated to, of the class of a RAID keyword
  // ("raid0", "raid1", "raid10", "raid5", "raid50", "jbod", "spare", "single"
  // or "singledisk", "raid6"); null for any other keyword.
  static std::unique_ptr<LogicalDisk> makeNew(const std::string& keyword, Controller* controller);

protected:
  // Keywords a unit class accepts in its creation and migration words.
  enum Keyword : unsigned {
    kStripe = 1u << 0,
    kDisk = 1u << 1,
    kGroup = 1u << 2,
    kNoScan = 1u << 3,
    kNoCache = 1u << 4,
    kAutoVerify = 1u << 5,
    kIgnoreEcc = 1u << 6,
    kNoQPolicy = 1u << 7,
    kName = 1u << 8,
    kPellow = 1u << 9,
    kV0 = 1u << 10,
  };
  // The creation keywords a class accepts, tested in one fixed order.
  int parseKeywords(std::istream& parameters, unsigned accepted);
  // The old creation words (k<stripe>, p<ports>, g<group> and the options).
  int parseOldWords(std::istream& parameters, unsigned accepted);
  // The migration words against a source; takeIgnoreEcc copies the source's
  // ignore-ECC policy.
  int parseMigrateWords(LogicalDisk* source, std::istream& parameters, unsigned accepted, bool takeIgnoreEcc);
  // The RAID-50 group word; only the RAID-50 class accepts one.
  virtual int parseGroupWord(const std::string& word);
  // The older series' refusal of the auto-verify, queuing opt-out and
  // ignore-ECC options (code 29).
  void refuseOlderSeriesOptions(bool checkIgnoreEcc);
  // The port count of a creation or migration: the named and the kept drives.
  int driveCount() const { return static_cast<int>(portList.size() + keptDrives.size()); }
  // A drive list of the port list's drives.
  void buildDriveList(ObjectIdList128& drives, std::string* portText);

  explicit LogicalDisk(Controller* controller);
  // An existing unit found by discovery.
  LogicalDisk(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId, int typeCode,
              const std::string& typeName, bool redundant);

  bool redundant = false;
  Controller* controller;
  int32_t scanFlag = 1;
  int32_t typeCode = -1;
  std::string typeName;
  int32_t stripeCode = 0;
  int32_t drivesPerSubunit = 0;
  std::list<int32_t> portList;
  std::list<int32_t> excludedDrives;
  std::list<int32_t> keptDrives;
  std::list<int32_t> workingList;
  std::string idText;
  std::string name;
  int32_t unitNumber = -1;
  ObjectId unitId{};
  bool writeCache = true;
  bool autoVerify = false;
  bool ignoreEcc = false;
  bool noQueuing = false;
  std::string pellowPolicy;
  uint64_t firstVolumeSize = 0;
};
