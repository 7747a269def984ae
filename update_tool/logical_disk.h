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
#include "object.h"

class Controller;

class LogicalDisk : public Object {
public:
  ~LogicalDisk() override = default;

  // The commands of the path /cN/uM.
  int processCommand(std::istream& words) override;
  // Flushes the unit's write cache through the action log; 1.
  virtual int flushWriteCache();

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

protected:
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
