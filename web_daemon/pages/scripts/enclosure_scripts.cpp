// The script functions of the enclosure pages: opening an enclosure's
// details, its element actions, the identify switches and the diagnostic
// log download. All but the download take the controller from the frameset.
#include "pages/scripts/js_generator.h"
#include "pages/string_builder.h"

namespace {

// function name(signature) { var url = ...; <load>(url); }
void writeLoader(StringBuilder& out, const char* name, const char* signature, const char* url, bool replace) {
  // Writes one complete script function, using name and signature as given for its header and
  // parameter list, so signature must be a valid script parameter list.
  out.append("function ").append(name).append("(").append(signature).append(") {\n");
  // The url argument goes in verbatim as script source, not as a string, so callers pass an
  // expression whose values each go through encodeURIComponent.
  out.append("  var url = ").append(url).append(";\n");
  // With replace true, document.location.replace loads the action URL without a new history entry,
  // so Back skips it; false assigns href, which keeps an entry.
  out.append(replace ? "  document.location.replace(url);\n" : "  document.location.href = url;\n");
  out.append("}\n");
}

}  // namespace

// The only loader here written with replace false, so the enclosure page it opens stays in the
// history: goto_enclosure(2, 5) with parent.cur_controller 0 loads /page3_3.html?e=2&c=0&slot=5.
int JsGenerator::goto_enclosure(StringBuilder& out) {
  writeLoader(out, "goto_enclosure", "e_index, slot",
              "\"/page3_3.html\" + \"?e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller) + \"&slot=\" + encodeURIComponent(slot)",
              false);
  return 0;
}

// Parameters land in the query out of signature order: set_fanspeed(1, 0, 3) with controller 2
// loads /page3_3.html?SetFanSpeed=3&f=0&e=1&c=2.
int JsGenerator::set_fanspeed(StringBuilder& out) {
  writeLoader(out, "set_fanspeed", "e_index, fan_index, speed",
              "\"/page3_3.html?SetFanSpeed=\" + encodeURIComponent(speed) + \"&f=\" + encodeURIComponent(fan_index) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}

int JsGenerator::set_powerstate(StringBuilder& out) {
  writeLoader(out, "set_powerstate", "e_index, ps_index, on",
              "\"/page3_3.html?SetPowerState=\" + encodeURIComponent(on) + \"&ps=\" + encodeURIComponent(ps_index) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}

int JsGenerator::set_fanstate(StringBuilder& out) {
  writeLoader(out, "set_fanstate", "e_index, fan_index, on",
              "\"/page3_3.html?SetFanState=\" + encodeURIComponent(on) + \"&f=\" + encodeURIComponent(fan_index) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}

// The slot index and the on value travel as BlinkSlot and On: blink_slot(0, 4, 1) with controller
// 0 loads /page3_3.html?BlinkSlot=4&On=1&e=0&c=0; the three blink loaders below differ only in
// key.
int JsGenerator::blink_slot(StringBuilder& out) {
  writeLoader(out, "blink_slot", "e_index, s_index, on",
              "\"/page3_3.html?BlinkSlot=\" + encodeURIComponent(s_index) + \"&On=\" + encodeURIComponent(on) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}

// The only loader that ignores parent.cur_controller: the controller is the second parameter but
// comes first in the file name, so download_encl_diag_text(3, 1) loads /encl_diaglog_c1e3.dat.
int JsGenerator::download_encl_diag_text(StringBuilder& out) {
  writeLoader(out, "download_encl_diag_text", "enclosure, c_index",
              "\"/\" + \"encl_diaglog_\" + \"c\" + encodeURIComponent(c_index) + \"e\" + encodeURIComponent(enclosure) "
              "+ \".\" + \"dat\"",
              true);
  return 0;
}

int JsGenerator::blink_fan_slot(StringBuilder& out) {
  writeLoader(out, "blink_fan_slot", "e_index, index, on",
              "\"/page3_3.html?BlinkFanSlot=\" + encodeURIComponent(index) + \"&On=\" + encodeURIComponent(on) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}

int JsGenerator::blink_ts_slot(StringBuilder& out) {
  writeLoader(out, "blink_ts_slot", "e_index, index, on",
              "\"/page3_3.html?BlinkTSSlot=\" + encodeURIComponent(index) + \"&On=\" + encodeURIComponent(on) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}

int JsGenerator::blink_ps_slot(StringBuilder& out) {
  writeLoader(out, "blink_ps_slot", "e_index, index, on",
              "\"/page3_3.html?BlinkPSSlot=\" + encodeURIComponent(index) + \"&On=\" + encodeURIComponent(on) + "
              "\"&e=\" + encodeURIComponent(e_index) + \"&c=\" + "
              "encodeURIComponent(parent.cur_controller)",
              true);
  return 0;
}
