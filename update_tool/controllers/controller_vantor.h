// A newer-family controller of the Vantor generation (family 6).
#pragma once

#include "controllers/controller_ambrel.h"

class ControllerVantor : public ControllerAmbrel {
public:
  ControllerVantor(const std::string& name, int number, ObjectId id);
  ~ControllerVantor() override = default;

  // Not offered by this generation: code 24, "Not Supported".
  int setIgnoreFuaWrite(std::istream& words, const std::string& value) override;
  std::string getIgnoreFuaWrite() override;
  int setOnDegrade(const std::string& word) override;
};
