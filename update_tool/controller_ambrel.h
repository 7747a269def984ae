// The newer family's common controller class: what the Nessa, Vantor and
// Yelva generations share, among it the firmware update.
#pragma once

#include "controller.h"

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

protected:
  ControllerAmbrel(const std::string& name, int number, ObjectId id);
};
