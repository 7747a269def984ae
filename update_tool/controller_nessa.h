// A newer-family controller of the Nessa generation (family 4).
#pragma once

#include "controller_ambrel.h"

class ControllerNessa : public ControllerAmbrel {
public:
  ControllerNessa(const std::string& name, int number, ObjectId id);
  ~ControllerNessa() override = default;
};
