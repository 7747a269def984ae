// A newer-family controller of the Yelva generation (family 8).
#pragma once

#include "controller_ambrel.h"

class ControllerYelva : public ControllerAmbrel {
public:
  ControllerYelva(const std::string& name, int number, ObjectId id);
  ~ControllerYelva() override = default;
};
