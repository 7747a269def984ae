/*
 * Builds a Yelva controller through the shared newer-family construction, then sets its family.
 */
#include "controller_yelva.h"

ControllerYelva::ControllerYelva(const std::string& name, int number, ObjectId id) : ControllerAmbrel(name, number, id) {
  family = KV_FAMILY_YELVA;
}
