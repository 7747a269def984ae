/*
 * Maps a drive's interface code to a protocol text and an attachment text. Controllers of family 6
 * and below get their fixed answer before the code is examined, and codes not listed give "--".
 */
#include "pages/link_texts.h"

#include "snapshots/controller_snapshot.h"

const char* link_protocol_name(uint8_t interface, const ControllerSnapshot& controller) {
  if (controller.family <= 6) return "SATA";
  switch (interface) {
    case 1:
    case 5: return "SATA";
    case 3:
    case 7: return "SAS";
    default: return "--";
  }
}

const char* link_type_name(uint8_t interface, const ControllerSnapshot& controller) {
  if (controller.family <= 6) return "--";
  switch (interface) {
    case 0: return "No Device";
    case 1:
    case 3: return "Direct Attached";
    case 5:
    case 7: return "Expander Attached";
    default: return "--";
  }
}
