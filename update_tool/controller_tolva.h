// A controller of the older series (family 3).
#pragma once

#include "controller.h"

class ControllerTolva : public Controller {
public:
  ControllerTolva(const std::string& name, int number, ObjectId id);
  ~ControllerTolva() override = default;

  // The older series takes no firmware image through this tool: code 24.
  int updateFirmware(const std::string& imagePath, bool force, bool firstController) override;
  // The older series has no verify rate.
  std::string getVerifyRate() override;
};
