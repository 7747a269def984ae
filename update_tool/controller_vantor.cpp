/*
 * Builds a Vantor controller through the shared newer-family construction, then sets its family.
 */
#include "controller_vantor.h"

ControllerVantor::ControllerVantor(const std::string& name, int number, ObjectId id) : ControllerAmbrel(name, number, id) {
  family = KV_FAMILY_VANTOR;
}
