// A newer-family controller of the Vantor generation (family 6).
#pragma once

#include "controller_ambrel.h"

class ControllerVantor : public ControllerAmbrel {
public:
  ControllerVantor(const std::string& name, int number, ObjectId id);
  ~ControllerVantor() override = default;
};
