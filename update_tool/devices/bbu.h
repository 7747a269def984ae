// The battery backup unit of one controller, always built by the family
// classes; a controller without one shows it through the present flag.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "frontend/object.h"

class Controller;

class BBU : public Object {
public:
  // On a newer-family controller, reads the online state and, when it is
  // "On", whether the unit is present (a failed read leaves it absent).
  explicit BBU(Controller* owner);
  ~BBU() override = default;

  // The commands of the path /cN/bbu.
  int processCommand(std::istream& words) override;

  // "On", "Off", or "-" when the state cannot be read; never throws.
  std::string getOnlineStateText() const;
  // false: asks the controller and keeps the answer; true: the kept answer.
  bool isPresent(bool cachedOnly);
  bool isBatteryPresent(bool cachedOnly);
  // The controller summary's BBU column.
  std::string getSummaryText();
  // The battery status text; "-" on an older-series controller.
  std::string getStatusText() const;
  std::string getReadyText() const;
  std::string getVoltageText() const;
  std::string getTemperatureText() const;
  std::string getBackupHoursText() const;
  std::string getInstallDateText() const;
  std::string getLastCapacityTestText() const;
  std::string getSerialNumber() const;
  std::string getFirmwareVersion() const;
  std::string getBootloaderVersion() const;
  std::string getPcbRevision() const;
  // The battery table of the controller show.
  void showSummary();
  int showCommand(std::istream& words);
  void showAttribute(const std::string& word);
  // The battery capacity test, disable and enable commands; test and
  // disable ask first unless quiet.
  int testCommand(std::istream& words);
  int disableCommand(std::istream& words);
  int enableCommand(std::istream& words);
  static void lowerCase(std::string& text);

private:
  // The battery's own question: the warning lines and "Y|N" until the
  // answer is yes or no; a no prints the refusal line.
  static bool askToContinue(const std::vector<std::string>& warning, const std::string& refusal);

  Controller* owner;
  std::string onlineState;
  bool present = false;
  bool batteryPresent = false;
};
