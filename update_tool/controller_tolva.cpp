/*
 * Builds the older-series controller: it sets its family, gives it a battery object and a fixed
 * auto-carve text, refuses firmware updates with code 24 and always shows "-" as its verify rate.
 */
#include "controller_tolva.h"

#include "bbu.h"
#include "kv_exception.h"

ControllerTolva::ControllerTolva(const std::string& name, int number, ObjectId id) : Controller(name, number, id) {
  family = KV_FAMILY_TOLVA;
  // An older-series battery object reads nothing from the controller.
  bbu = std::make_unique<BBU>(this);
  autoCarveText = "notsupported";
}

int ControllerTolva::updateFirmware(const std::string&, bool, bool) { throw KV_Exception(24); }

std::string ControllerTolva::getVerifyRate() { return "-"; }
