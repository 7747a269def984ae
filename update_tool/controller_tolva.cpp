#include "controller_tolva.h"

#include "kv_exception.h"

ControllerTolva::ControllerTolva(const std::string& name, int number, ObjectId id) : Controller(name, number, id) {
  family = KV_FAMILY_TOLVA;
  // The battery object of an older-series controller reads nothing from
  // the controller; it joins with the battery model.
  autoCarveText = "notsupported";
}

int ControllerTolva::updateFirmware(const std::string&, bool, bool) { throw KV_Exception(24); }
