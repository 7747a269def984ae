// The newer family's common controller class: what the Nessa, Vantor and
// Yelva generations share, among it the firmware update.
#pragma once

#include "controllers/controller.h"

class ControllerAmbrel : public Controller {
public:
  ~ControllerAmbrel() override = default;

  // The compatibility check, report and question (unless forced), then the
  // download through the action log.
  int updateFirmware(const std::string& imagePath, bool force, bool firstController) override;
  std::string getVerifyRate() override;
  // 0 when the image may be loaded, -1 when it is skipped.
  int checkFirmwareImage(const std::string& imagePath, FirmwareCompatibility& record);
  // 0 when the user is to be asked, -1 when the image is skipped.
  int showFirmwareCompatibility(const std::string& imagePath);

  // Events and background-task schedules.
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
  // The severity byte as an 8-character text ("ERROR   ").
  static std::string severityText(uint8_t severity);

  // Policies, the unit factory and the diagnostics.
  int setForceDriveCacheOn(std::istream& words, const std::string& value) override;
  std::string getForceDriveCacheOn() override;
  std::string getAvMode() override;
  int setAvMode(const std::string& word) override;
  int createUnitOldStyle(std::istream& words) override;
  int createUnit(std::istream& parameters, const std::string& type, const std::string& syntax) override;
  void showDiag() override;
  std::string getLbaReorder() override;
  int setLbaReorder(const std::string& value) override;
  int setAutoRebuild(const std::string& word) override;
  std::string getAutoRebuild(const std::string& mode) override;
  int getControllerBus() override;
  std::string getCarveSize(const std::string& mode) override;
  int setCarveSize(const std::string& word) override;
  // The bus type, width and speed texts of the bus flags.
  static void busText(uint32_t flags, std::string& type, std::string& width, std::string& speed);
  void controllerLog();

protected:
  ControllerAmbrel(const std::string& name, int number, ObjectId id);

private:
  // task: "rebuild", "verify" or "selftest".
  int addTask(const std::string& task, int day, int hour, int hours, int style);
  int removeTask(const std::string& task, int slot);
  static int dayIndex(std::string day);
  int switchSchedule(const std::string& task, bool enable, std::istream& words);
  int switchSelftests(bool enable, std::istream& words, uint16_t mask);
  int showSchedule(const std::string& task);
  int scheduleCommand(const std::string& task, std::istream& words);
  void listEvents(bool newestFirst);
};
