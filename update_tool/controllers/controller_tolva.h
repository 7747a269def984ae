// A controller of the older series (family 3): its event queue, unit
// creation for the older unit types and the diagnostics; the newer family's
// schedules, rates and policies are refused.
#pragma once

#include "controllers/controller.h"

class ControllerTolva : public Controller {
public:
  ControllerTolva(const std::string& name, int number, ObjectId id);
  ~ControllerTolva() override = default;

  // The older series takes no firmware image through this tool: code 24.
  int updateFirmware(const std::string& imagePath, bool force, bool firstController) override;
  // The older series has no verify rate.
  std::string getVerifyRate() override;

  // Event rows: showAlarms the last event read first, showAlarmsReverse in
  // the order read (at most 1000). Reading takes the events off the queue.
  void showAlarms() override;
  void showAlarmsReverse() override;
  int scheduleRebuild(std::istream& words) override;
  int scheduleVerify(std::istream& words) override;
  int scheduleSelftest(std::istream& words) override;
  int showRebuildSchedule() override;
  int showVerifySchedule() override;
  int showSelftestSchedule() override;
  int addScheduleSlot(const std::string& value, const std::string& task, int style) override;
  int deleteScheduleSlot(int slot, const std::string& task) override;
  int setRebuild(std::istream& words, const std::string& value) override;
  int setVerify(std::istream& words, const std::string& value) override;
  int setSelftest(std::istream& words, const std::string& value) override;
  int setIgnoreFuaWrite(std::istream& words, const std::string& value) override;
  std::string getIgnoreFuaWrite() override;
  int setForceDriveCacheOn(std::istream& words, const std::string& value) override;
  std::string getForceDriveCacheOn() override;
  int setOnDegrade(const std::string& word) override;
  std::string getAvMode() override;
  int setAvMode(const std::string& word) override;
  int createUnitOldStyle(std::istream& words) override;
  int createUnit(std::istream& parameters, const std::string& type, const std::string& syntax) override;
  void showDiag() override;
  std::string getLbaReorder() override;
  int setLbaReorder(const std::string& value) override;

  static std::string severityText(uint8_t severity);

private:
  // One event row; false when the queue is empty.
  bool readEvent(EventRecord& event);
  void printEvent(const EventRecord& event);
};
