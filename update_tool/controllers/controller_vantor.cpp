/*
 * The family-6 controller keeps the inherited Ambrel behaviour except for the FUA-write and
 * on-degrade settings: it refuses both setters with code 24 and reports the FUA setting as "Not
 * Supported".
 */
#include "controllers/controller_vantor.h"

#include "frontend/kv_exception.h"

ControllerVantor::ControllerVantor(const std::string& name, int number, ObjectId id) : ControllerAmbrel(name, number, id) {
  family = KV_FAMILY_VANTOR;
}

int ControllerVantor::setIgnoreFuaWrite(std::istream&, const std::string&) { throw KV_Exception(24); }
std::string ControllerVantor::getIgnoreFuaWrite() { return "Not Supported"; }
int ControllerVantor::setOnDegrade(const std::string&) { throw KV_Exception(24); }
