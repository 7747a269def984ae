// A newer-family controller of the Nessa generation (family 4): the only one
// with the ignore-FUA-on-write and cache-on-degrade policies.
#pragma once

#include "controllers/controller_ambrel.h"

class ControllerNessa : public ControllerAmbrel {
public:
  ControllerNessa(const std::string& name, int number, ObjectId id);
  ~ControllerNessa() override = default;

  int setIgnoreFuaWrite(std::istream& words, const std::string& value) override;
  std::string getIgnoreFuaWrite() override;
  // "ondegrade=cacheoff" or "ondegrade=follow".
  int setOnDegrade(const std::string& word) override;
};
