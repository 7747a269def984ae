/*
 * Sets the Nessa family code after the shared newer-family construction.
 */
#include "controller_nessa.h"

ControllerNessa::ControllerNessa(const std::string& name, int number, ObjectId id) : ControllerAmbrel(name, number, id) {
  family = KV_FAMILY_NESSA;
}
