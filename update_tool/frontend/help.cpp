/*
 * Prints the command-line help. dispatch reads the words after help and sends each one to a topic
 * printer, which calls fixed-text leaf printers that write usage lines to standard output. Most
 * topic printers take "all" for their full set or one sub-topic word, and throw KV_Exception(13)
 * on any other word; printMaint throws with a message text instead. The style is fixed per Help
 * object at construction from the KV_CLI_STYLE environment variable. Only the old style prints the
 * purpose lines and the explanatory notes; the new style prints just the usage lines.
 */
#include "frontend/help.h"

#include <strings.h>

#include <cstdlib>
#include <iostream>

#include "frontend/kv_exception.h"
#include "frontend/message_catalog.h"

namespace {

// Shown in the banner of printGeneral.
constexpr const char* kFrameworkVersion = "2.00.07.009";

// True only when KV_CLI_STYLE is set and equals "OLD" in any letter case; an unset variable or any
// other value gives the new style.
bool oldStyleSelected() {
  const char* style = std::getenv("KV_CLI_STYLE");
  return style != nullptr && ::strcasecmp(style, "OLD") == 0;
}

}  // namespace

// The environment is read once here, so changing KV_CLI_STYLE later does not affect an existing
// Help object.
Help::Help() : newStyle(!oldStyleSelected()) {}

// Every help line goes through this or emptyLine, so all help text lands on standard output with a
// newline.
void Help::line(const char* text) { std::cout << text << '\n'; }

void Help::emptyLine() { std::cout << '\n'; }

// In the new style this prints nothing at all. In the old style the purpose sentence is framed by
// blank lines, so old-style output begins with one more blank line than new-style output.
void Help::purpose(const char* text) const {
  if (newStyle) return;
  emptyLine();
  line(text);
  emptyLine();
}

// With no words at all the general help is printed for the given context. Plain command words are
// handled one after another, so "help info set" prints two sections. The first word that starts
// with '/' takes over all the words that remain and ends the call. For example, "help info /cx
// show" prints the info help and then only the controller show help. An unknown plain word throws
// code 13, even after earlier sections have already been printed.
void Help::dispatch(std::istream& words, const std::string& context) {
  std::string word;
  if (!(words >> word)) {
    printGeneral(context);
    return;
  }
  do {
    if (!word.empty() && word[0] == '/') {
      // An object topic takes every remaining word as its sub-topics.
      void (Help::*printer)(const std::string&) = nullptr;
      // Topics are matched literally, including the "x" placeholders, so "/c0" is unknown and
      // throws code 13. Both phy paths share one printer.
      if (word == "/cx") printer = &Help::printController;
      else if (word == "/cx/ex") printer = &Help::printControllerEnclosure;
      else if (word == "/ex") printer = &Help::printEnclosure;
      else if (word == "/cx/bbu") printer = &Help::printBbu;
      else if (word == "/cx/ux") printer = &Help::printUnit;
      else if (word == "/cx/px") printer = &Help::printPort;
      else if (word == "/cx/phyx" || word == "/ex/phyx") printer = &Help::printPhy;
      else if (word == "/cx/ex/slotx") printer = &Help::printControllerEnclosureSlot;
      else if (word == "/ex/slotx") printer = &Help::printEnclosureSlot;
      else if (word == "/cx/ex/fanx") printer = &Help::printControllerEnclosureFan;
      else if (word == "/ex/fanx") printer = &Help::printEnclosureFan;
      else if (word == "/cx/ex/tempx") printer = &Help::printControllerEnclosureTemp;
      else if (word == "/ex/tempx") printer = &Help::printEnclosureTemp;
      else if (word == "/cx/ex/pwrsx") printer = &Help::printControllerEnclosurePowerSupply;
      else throw KV_Exception(13);
      std::string sub;
      bool any = false;
      // Each remaining word is passed to the chosen printer, which throws on a word it does not
      // know. Sections already printed for earlier words stay on the screen.
      while (words >> sub) {
        any = true;
        // A unit's task word takes the next word as its own sub-topic, so
        // "stop rebuild" asks for the stop help of a rebuild.
        std::string task;
        // When the task word is the last word, the read of its sub-topic fails, and the task word
        // goes to printUnit as a plain word. So "/cx/ux stop" reaches printUnit("stop") and then
        // printUnitStop("all"). The failed read also ends the loop.
        if (printer == &Help::printUnit && (sub == "start" || sub == "pause" || sub == "resume" || sub == "stop") &&
            (words >> task)) {
          if (sub == "start") printUnitStart(task);
          else if (sub == "pause") printUnitPause(task);
          else if (sub == "resume") printUnitResume(task);
          else printUnitStop(task);
          continue;
        }
        (this->*printer)(sub);
      }
      // A topic with no sub-topic words prints its full set through "all".
      if (!any) (this->*printer)("all");
      return;
    }
    // "maint" is passed on as "maint", which prints every maintenance section. The six shell
    // command words go through printShellCommand, one word each.
    if (word == "info") printInfo();
    else if (word == "alarms") printAlarms();
    else if (word == "set") printSet();
    else if (word == "maint") printMaint("maint");
    else if (word == "sched") printSched();
    else if (word == "quit" || word == "q" || word == "exit") printQuit();
    else if (word == "error") printErrorList();
    else if (word == "show" || word == "flush" || word == "update" || word == "rescan" || word == "commit" ||
             word == "focus")
      printShellCommand(word);
    else throw KV_Exception(13);
  } while (words >> word);
}

// Prints usage for the separate update program; dispatch does not route any word here.
void Help::printUpdateUsage() {
  std::cout << '\n';
  std::cout << "  kv_update fw=absolute_filename  [force]                    (Nessa series)\n";
  std::cout << "  kv_update help or ?                                                  \n";
  std::cout << "  kv_update version                                                    \n";
  std::cout << '\n';
}

// The focus line appears only when the caller passes "focus" as context. Every other line is
// printed whatever the context is.
void Help::printGeneral(const std::string& context) {
  std::cout << "\n\n" << "Vorq/Kavex CLI (version " << kFrameworkVersion << ")\n\n" << '\n';
  line("Commands  Description");
  // The pointer from c_str refers to a temporary string that lives until the end of this
  // statement, which covers the whole call to line.
  line(std::string(67, '-').c_str());
  if (context == "focus") line("focus     Changes from one object to another.  For Interactive Mode Only!");
  line("show      Displays information about controller(s), unit(s) and port(s).");
  line("flush     Flush write cache data to units in the system.");
  line("rescan    Rescan all empty ports for new unit(s) and disk(s).");
  line("update    Update controller firmware from an image file.");
  line("commit    Commit dirty DCB to storage on controller(s).     (Windows only)");
  line("/cx       Controller specific commands.");
  line("/cx/ux    Unit specific commands.");
  line("/cx/px    Port specific commands.");
  line("/cx/bbu   BBU specific commands.                               (Nessa only)");
  line("/cx/ex    Enclosure specific commands.                       (Xelda only)");
  line("/ex       Enclosure specific commands.                      (Vantor/Wirren only)");
  emptyLine();
  std::cout << "Certain commands are qualified with constraints of controller type/model\n";
  std::cout << "support.  Please consult the kv_cli documentation for explanation of the\n";
  std::cout << "controller-qualifiers.\n\n";
  line("Type help <command> to get more details about a particular command.");
  line("For more detail information see kv_cli's documentation. ");
  emptyLine();
}

// The error list comes from the message catalog instance, which prints all of its entries itself.
void Help::printErrorList() { messageCatalogInstance()->printAll(); }

// ---- Old-style commands ----

void Help::printInfo() {
  // In the new style the output is just a blank line, the usage lines and a closing blank line.
  // The purpose line and the "Where" notes appear only in the old style.
  purpose("info: shows information about the controllers, their units and ports.");
  emptyLine();
  line("  info ");
  line("  info c<c> [driver|model|firmware|bios|monitor|serial|pcb|pchip|achip");
  line("             numports|numunits|numdrives|unitstatus|drivestatus|allunitstatus");
  line("             ondegrade|spinup|stagger]");
  line("  info c<c> u<u> [status|rebuildstatus|verifystatus|initializestatus]");
  line("  info c<c> p<p> [status|model|serial|capacity|smart|firmware]");
  line("  info c<c> diag");
  if (!newStyle) {
    emptyLine();
    line("  Where c<c> is the controller id, u<u> the unit id and p<p> the port id.");
    line("  With a unit: status, rebuildstatus, verifystatus, initializestatus.");
    line("  With a port: status, model, serial, capacity, smart.");
    line("  With neither: the controller items driver to drivestatus.");
  }
  emptyLine();
}

void Help::printAlarms() {
  purpose("alarms: shows the alarms of each controller.");
  emptyLine();
  line("  alarms");
  line("  alarms c<c> [c<c> ...]");
  emptyLine();
}

// Same layout as printInfo: the notes block below is printed only in the old style.
void Help::printSet() {
  purpose("set: adjusts and displays controller settings.");
  emptyLine();
  line("  set rebuild c<c> <1..5> ");
  line("  set cache c<c> u<u> on|off");
  line("  set verify  c<c> <1..5>                (Note: Nessa series)");
  line("  set autoverify c<c> u<u> on|off        (Note: Nessa series)");
  line("  set overwriteECC c<c> u<u> on|off      (Note: Nessa series)");
  if (!newStyle) {
    emptyLine();
    line("  Where c<c> is the controller id and u<u> the unit id.");
    line("  set with only a controller displays all settings of that controller.");
    line("  rebuild and verify, autoverify and overwriteECC apply to Nessa controllers only.");
  }
  emptyLine();
}

// The day, hour, duration and slot ranges are spelled out only in the old-style notes. New-style
// output shows the syntax lines alone.
void Help::printSched() {
  purpose("sched: sets the background task schedules.");
  emptyLine();
  line("  sched rebuild c<c> ");
  line("  sched rebuild c<c> add d<d> h<h> t<t> ");
  line("  sched rebuild c<c> remove <n> ");
  line("  sched rebuild c<c> enable|disable");
  line("  sched verify c<c> ");
  line("  sched verify c<c> add d<d> h<h> t<t> ");
  line("  sched verify c<c> remove <n> ");
  line("  sched verify c<c> enable|disable");
  line("  sched selftest c<c>");
  line("  sched selftest c<c> add d<d> h<h> ");
  line("  sched selftest c<c> remove <n> ");
  line("  sched selftest c<c> enable|disable [s<s>]");
  if (!newStyle) {
    emptyLine();
    line("  d<d>: day, 0 (Sunday) to 6 (Saturday); h<h>: hour, 0 to 23; t<t>: duration, 1 to 24.");
    line("  <n>: the schedule slot to remove, 1 to 7.");
    line("  s<s>: self-test task, 0 upgrade UDMA mode, 1 check the SMART thresholds.");
    line("  With nothing after the controller the schedule is displayed.");
  }
  emptyLine();
}

void Help::printQuit() {
  purpose("quit: leaves the command line.");
  emptyLine();
  line("  quit");
  line("    Synonyms: q exit");
  emptyLine();
}

// ---- maint ----

void Help::printMaint(const std::string& word) {
  // "maint" prints every section in a fixed order, with the intro first and the notes last. The
  // notes are reachable only this way. "export" is an alias for remove and "shutdown" an alias for
  // commit. An unknown word throws an exception built from message text, not from a numeric code.
  if (word == "maint") {
    printMaintIntro();
    printMaintRescan();
    printMaintRemove();
    printMaintDeleteUnit();
    printMaintCreateUnit();
    printMaintRebuild();
    printMaintFlush();
    printMaintVerify();
    printMaintMediascan();
    printMaintCommit();
    printMaintNotes();
  } else if (word == "rescan") printMaintRescan();
  else if (word == "remove" || word == "export") printMaintRemove();
  else if (word == "deleteunit") printMaintDeleteUnit();
  else if (word == "createunit") printMaintCreateUnit();
  else if (word == "rebuild") printMaintRebuild();
  else if (word == "commit" || word == "shutdown") printMaintCommit();
  else if (word == "mediascan") printMaintMediascan();
  else if (word == "verify") printMaintVerify();
  else if (word == "flush") printMaintFlush();
  else throw KV_Exception("Invalid argument.");
}

// Only the old style shows the purpose line; both styles then print the bare "maint" heading
// before the section lines.
void Help::printMaintIntro() {
  purpose("maint: maintenance functions.");
  emptyLine();
  line("maint             ");
}

// Only the old style prints the notes. The closing blank line is printed in both styles and ends
// the full maint listing.
void Help::printMaintNotes() {
  if (!newStyle) {
    emptyLine();
    line("  Where c<c> is the controller id, u<u> the unit id and p<p> the port id;");
    line("  a port range is written with '-', as in 1:4-7.");
    line("  createunit: RAID 50 and single disk are not valid on Tolva/Ebrin models.");
    line("  k<stripe> applies to raid0, raid10, raid5 and raid50: 64, 128, 256, 512 or 1024 KB");
    line("  (RAID 5 on Tolva/Ebrin only 64; Nessa only 16, 64 and 256; default k64).");
    line("  g<n> is the number of disks per group of RAID 50.");
    line("  flush without a unit flushes all units.");
    line("  remove with p<p> removes a drive, with u<u> a unit and its drives.");
    line("  noscan keeps the operating system from being told of the unit change;");
    line("  it cannot be used when removing a port.");
  }
  emptyLine();
}

// The usage text is split across two literals that the compiler joins into a single line.
void Help::printMaintCreateUnit() {
  line("  createunit c<c> r<RaidType> p<p:-p..> [k<stripe>] [noscan] [nocache] "
       "[g<3|4|5|6|7|8|9|10|11|12>] [autoverify] [ignoreECC]");
  line("        RaidType = { raid0, raid1, raid5, raid10, raid50, single, spare } ");
}

// ---- Topic printers ----

void Help::printController(const std::string& word) {
  // "all" prints the show, add, del, set, update, flush, commit, start, stop and rescan sections
  // in that order. remove, deleteunit and createunit appear only when asked for by name. "export"
  // is an alias for remove and "shutdown" an alias for commit.
  if (word == "all") {
    printControllerShow("all");
    printControllerAdd();
    printControllerDel();
    printControllerSet();
    printControllerUpdate();
    printControllerFlush();
    printControllerCommit();
    printControllerStart();
    printControllerStop();
    printControllerRescan();
  } else if (word == "set") printControllerSet();
  else if (word == "show") printControllerShow("all");
  else if (word == "remove" || word == "export") printControllerRemove();
  else if (word == "deleteunit") printControllerDeleteUnit();
  else if (word == "createunit") printControllerCreateUnit();
  else if (word == "flush") printControllerFlush();
  else if (word == "commit" || word == "shutdown") printControllerCommit();
  else if (word == "start") printControllerStart();
  else if (word == "stop") printControllerStop();
  else if (word == "rescan") printControllerRescan();
  else if (word == "add") printControllerAdd();
  else if (word == "del") printControllerDel();
  else if (word == "update") printControllerUpdate();
  else throw KV_Exception(13);
}

// "all" prints the attribute list followed by the diag, alarms, rebuild, verify, selftest and phy
// lines, framed by blank lines. A single sub-topic prints just its one line, with no blank lines
// around it.
void Help::printControllerShow(const std::string& word) {
  if (word == "all") {
    emptyLine();
    line("  /cx show ");
    line("  /cx show [pause [lines=n]]");
    line("  /cx show Attribute [Attribute ...]           where Attribute is:");
    line("           achip|allunitstatus|autocarve(Vantor/Wirren/Xelda)|bios|driver|firmware");
    line("           autorebuild(Vantor/Wirren only)|carvesize(Vantor/Wirren/Xelda)");
    line("           drivestatus[pause[lines=n]]|ctlbus(Vantor/Wirren/Xelda)");
    line("           memory|model|monitor|numdrives|numports|numunits|unitstatus");
    line("           ondegrade(NessaS only)|pcb|pchip|serial|spinup|stagger");
    line("  /cx show all          where all means Attributes and configurations.");
    printControllerShowDiag();
    printControllerShowAlarms();
    printControllerShowRebuild();
    printControllerShowVerify();
    printControllerShowSelftest();
    printControllerShowPhy();
    emptyLine();
  } else if (word == "alarms") printControllerShowAlarms();
  else if (word == "diag") printControllerShowDiag();
  else if (word == "rebuild") printControllerShowRebuild();
  else if (word == "verify") printControllerShowVerify();
  else if (word == "selftest") printControllerShowSelftest();
  else if (word == "phy") printControllerShowPhy();
  else throw KV_Exception(13);
}

// "all" covers show, test, enable and disable; installbat is printed only when asked for by name.
// The closing blank line follows any accepted word, but not a rejected one, because the throw
// comes first.
void Help::printBbu(const std::string& word) {
  if (word == "all") {
    printBbuShow();
    printBbuTest();
    printBbuEnable();
    printBbuDisable();
  } else if (word == "show") printBbuShow();
  else if (word == "installbat") printBbuInstallBat();
  else if (word == "test") printBbuTest();
  else if (word == "enable") printBbuEnable();
  else if (word == "disable") printBbuDisable();
  else throw KV_Exception(13);
  emptyLine();
}

// "all" also prints the flush help, which has no sub-topic word of its own here. start, pause,
// resume and stop each print their full set through "all".
void Help::printUnit(const std::string& word) {
  if (word == "all") {
    printUnitShow();
    printUnitStart("all");
    printUnitPause("all");
    printUnitResume("all");
    printUnitStop("all");
    printUnitFlush();
    printUnitDel();
    printUnitSet();
    printUnitRemove();
    printUnitMigrate();
  } else if (word == "show") printUnitShow();
  else if (word == "migrate") printUnitMigrate();
  else if (word == "start") printUnitStart("all");
  else if (word == "pause") printUnitPause("all");
  else if (word == "resume") printUnitResume("all");
  else if (word == "stop") printUnitStop("all");
  else if (word == "del") printUnitDel();
  else if (word == "set") printUnitSet();
  else if (word == "remove") printUnitRemove();
  else throw KV_Exception(13);
}

// "all" prints both the rebuild and verify start lines. A blank line follows in every case that
// does not throw.
void Help::printUnitStart(const std::string& word) {
  if (word == "all") {
    printUnitStartRebuild();
    printUnitStartVerify();
  } else if (word == "rebuild") printUnitStartRebuild();
  else if (word == "verify") printUnitStartVerify();
  else throw KV_Exception(13);
  emptyLine();
}

// "all" and "rebuild" print the same single line, because rebuild is the only pause task.
void Help::printUnitPause(const std::string& word) {
  if (word != "all" && word != "rebuild") throw KV_Exception(13);
  printUnitPauseRebuild();
}

void Help::printUnitResume(const std::string& word) {
  if (word != "all" && word != "rebuild") throw KV_Exception(13);
  printUnitResumeRebuild();
}

// "all" and "verify" print the stop verify line. "rebuild" is accepted but prints only the closing
// blank line. Any other word throws before that blank line.
void Help::printUnitStop(const std::string& word) {
  if (word == "all" || word == "verify") printUnitStopVerify();
  else if (word != "rebuild") throw KV_Exception(13);
  emptyLine();
}

// "all" prints the show, remove and set sections. The blank line at the end follows every accepted
// word.
void Help::printPort(const std::string& word) {
  if (word == "all") {
    printPortShow("all");
    printPortRemove();
    printPortSet("all");
  } else if (word == "show") printPortShow("all");
  else if (word == "remove") printPortRemove();
  else if (word == "set") printPortSet("all");
  else throw KV_Exception(13);
  emptyLine();
}

// "all" prints the attribute list and "pmstat" prints the statistics line. Any other word prints
// nothing and does not throw, unlike most topic printers.
void Help::printPortShow(const std::string& word) {
  if (word == "all") {
    emptyLine();
    line("  /cx/px show                                                      ");
    line("  /cx/px show Attribute [Attribute ...]       where Attribute is:  ");
    line("              capacity|firmware|identify(Vantor/Wirren/Xelda)   ");
    line("              model|ncq(Vantor/Wirren/Xelda)|serial|smart|status");
    line("              lspeed(Vantor/Wirren/Xelda)");
    line("              identify(Vantor/Wirren/Xelda)");
    line("              driveinfo(Xelda only)");
    line("  /cx/px show all                                                  ");
  } else if (word == "pmstat") {
    emptyLine();
    line("  /cx/px show pmstat [type=<inst|ra|lct|histdata>]   (Wirren and higher) ");
  }
}

// Like printPortShow, an unknown word is silently ignored. The pmstat form is the one the port's
// set pmstat command prints for its help word.
void Help::printPortSet(const std::string& word) {
  if (word == "all") {
    emptyLine();
    line("  /cx/px set identify=on|off                   (Vantor/Wirren/Xelda)");
  } else if (word == "pmstat") {
    emptyLine();
    line("  /cx/px set pmstat=clear [type=<ra|lct>]    (Wirren and higher)");
  }
}

// The show and set lines each start with their own blank line, and the closing blank line follows
// either or both.
void Help::printPhy(const std::string& word) {
  if (word == "all") {
    printPhyShow();
    printPhySet();
  } else if (word == "show") printPhyShow();
  else if (word == "set") printPhySet();
  else throw KV_Exception(13);
  emptyLine();
}

// dispatch passes one of the six command words here. "all" prints every shell section except
// focus, which is printed only by name.
void Help::printShellCommand(const std::string& word) {
  if (word == "all") {
    printShellShow();
    printShellFlush();
    printShellRescan();
    printShellUpdate();
    printShellCommit();
  } else if (word == "flush") printShellFlush();
  else if (word == "focus") printShellFocus();
  else if (word == "rescan") printShellRescan();
  else if (word == "show") printShellShow();
  else if (word == "commit") printShellCommit();
  else if (word == "update") printShellUpdate();
  else throw KV_Exception(13);
}

// "all" and "show" print the same section, because show is the only enclosure command described.
void Help::printEnclosure(const std::string& word) {
  if (word != "all" && word != "show") throw KV_Exception(13);
  printEnclosureShow();
}

void Help::printControllerEnclosure(const std::string& word) {
  if (word != "all" && word != "show") throw KV_Exception(13);
  printControllerEnclosureShow();
}

// The same all/show/set pattern as the other element printers: "all" prints show before set.
void Help::printEnclosureSlot(const std::string& word) {
  if (word == "all") {
    printEnclosureSlotShow();
    printEnclosureSlotSet();
  } else if (word == "show") printEnclosureSlotShow();
  else if (word == "set") printEnclosureSlotSet();
  else throw KV_Exception(13);
}

void Help::printControllerEnclosureSlot(const std::string& word) {
  if (word == "all") {
    printControllerEnclosureSlotShow();
    printControllerEnclosureSlotSet();
  } else if (word == "show") printControllerEnclosureSlotShow();
  else if (word == "set") printControllerEnclosureSlotSet();
  else throw KV_Exception(13);
}

void Help::printControllerEnclosureFan(const std::string& word) {
  if (word == "all") {
    printControllerEnclosureFanShow();
    printControllerEnclosureFanSet();
  } else if (word == "show") printControllerEnclosureFanShow();
  else if (word == "set") printControllerEnclosureFanSet();
  else throw KV_Exception(13);
}

void Help::printEnclosureFan(const std::string& word) {
  if (word != "all" && word != "show") throw KV_Exception(13);
  printEnclosureFanShow();
}

// Unlike the other element printers, "all" prints only the show section; the set section needs the
// word "set".
void Help::printControllerEnclosureTemp(const std::string& word) {
  if (word == "all" || word == "show") printControllerEnclosureTempShow();
  else if (word == "set") printControllerEnclosureTempSet();
  else throw KV_Exception(13);
}

void Help::printEnclosureTemp(const std::string& word) {
  if (word != "all" && word != "show") throw KV_Exception(13);
  printEnclosureTempShow();
}

void Help::printControllerEnclosurePowerSupply(const std::string& word) {
  if (word == "all") {
    printControllerEnclosurePowerSupplyShow();
    printControllerEnclosurePowerSupplySet();
  } else if (word == "show") printControllerEnclosurePowerSupplyShow();
  else if (word == "set") printControllerEnclosurePowerSupplySet();
  else throw KV_Exception(13);
}

// "all" prints show before set, and any other word than the three throws code 13.
void Help::printHostEnclosureAlarm(const std::string& word) {
  if (word == "all") {
    printHostEnclosureAlarmShow();
    printHostEnclosureAlarmSet();
  } else if (word == "show") printHostEnclosureAlarmShow();
  else if (word == "set") printHostEnclosureAlarmSet();
  else throw KV_Exception(13);
}

// "all" prints show, lock and unlock in that order.
void Help::printHostEnclosureDoor(const std::string& word) {
  if (word == "all") {
    printHostEnclosureDoorShow();
    printHostEnclosureDoorLock();
    printHostEnclosureDoorUnlock();
  } else if (word == "show") printHostEnclosureDoorShow();
  else if (word == "lock") printHostEnclosureDoorLock();
  else if (word == "unlock") printHostEnclosureDoorUnlock();
  else throw KV_Exception(13);
}

// ---- Leaf printers ----

void Help::printMaintRescan() {
  // Leaf printers like this one write only their usage lines. Blank lines come from the maint
  // intro and notes that frame them.
  line("  rescan [c<c> ...] [noscan] NOTE: Does not import non-JBOD on Tolva/Ebrin models.");
}

void Help::printMaintRemove() {
  line("  remove c<c> u<u> [noscan] ");
  line("  remove c<c> p<p>  ");
}

void Help::printMaintDeleteUnit() {
  line("  deleteunit c<c> u<u> [noscan] ");
}

void Help::printMaintRebuild() {
  line("  rebuild c<c> u<u> p<p:-p...> [ignoreECC] ");
  line("  rebuild c<c> u<u> pause  (Tolva/Ebrin only)");
  line("  rebuild c<c> u<u> resume  (Tolva/Ebrin only)");
}

void Help::printMaintCommit() {
  line("  commit c<c>             (Windows only) (Also known as shutdown)");
}

void Help::printMaintMediascan() {
  line("  mediascan c<c> start|stop (Tolva/Ebrin only)");
}

void Help::printMaintVerify() {
  line("  verify c<c> u<u> [stop]");
}

void Help::printMaintFlush() {
  line("  flush c<c> [u<u>] ");
}

void Help::printControllerUpdate() {
  line("  /cx update fw=filename_with_path [force]                  (Nessa series)");
}

// The trailing blank line separates the del group from the set section that follows it under "/cx
// all".
void Help::printControllerDel() {
  line("  /cx del rebuild=slot_id                                   (Nessa series)");
  line("  /cx del verify=slot_id                                    (Nessa series)");
  line("  /cx del selftest=slot_id                                  (Nessa series)");
  emptyLine();
}

void Help::printControllerAdd() {
  line("  /cx add type=<RaidType> disk=<p:-p..> [stripe=<Stripe>] [noscan] [nocache]   ");
  line("       [group=<3|4|5|6|7|8|9|10|11|12|13|14|15|16>] (group=13-16 Xelda only)");
  line("       [name=string (Nessa series)] [v0=n] (n=size of first volume in GB)");
  line("       [autoverify] [noqpolicy] [ignoreECC]");
  line("       [pellow=<protect|balance|perform>] (Vantor/Wirren/Xelda)");
  line("       RaidType = { raid0, raid1, raid5, raid10, raid50, single,");
  line("                                          spare, raid6 (Wirren and Xelda) }");
  line("  /cx add rebuild=ddd:hh:duration                           (Nessa series)");
  line("  /cx add verify=ddd:hh:duration                            (Nessa series)");
  line("  /cx add selftest=ddd:hh                                   (Nessa series)");
  emptyLine();
}

void Help::printControllerRescan() {
  // Ends with its own blank line, so it closes the "/cx all" listing.
  line("  /cx rescan [noscan] NOTE: Does not import non-JBOD on Tolva/Ebrin models.");
  emptyLine();
}

void Help::printControllerStart() {
  line("  /cx start mediascan                                  (Tolva/Ebrin only)");
}

void Help::printControllerStop() {
  line("  /cx stop mediascan                                   (Tolva/Ebrin only)");
}

void Help::printControllerCommit() {
  line("  /cx commit                    (Windows only) (Also known as shutdown)");
}

void Help::printControllerFlush() {
  line("  /cx flush ");
}

void Help::printControllerRemove() {
  line("  /cx remove u<u> [noscan] ");
  line("  /cx remove p<p>  ");
}

void Help::printControllerDeleteUnit() {
  line("  /cx deleteunit u<u> [noscan] ");
}

void Help::printControllerCreateUnit() {
  line("  /cx createunit r<RaidType> p<p:-p..> [k<stripe>] [noscan] [nocache] ");
  line("                             [g<3|4|5|6|7|8>] [autoverify] [ignoreECC]");
  line("       RaidType = { raid0, raid1, raid5, raid10, raid50, single, spare } ");
  emptyLine();
}

void Help::printControllerSet() {
  line("  /cx set ondegrade=cacheoff|follow                         (NessaS only)");
  line("  /cx set spinup=nn                                         (Nessa series)");
  line("  /cx set stagger=nn                                        (Nessa series)");
  line("  /cx set autocarve=on|off                                  (Vantor/Wirren/Xelda)");
  line("  /cx set carvesize=[1024..2048]                            (Vantor/Wirren/Xelda)");
  // A number sets the rate from 1 to 5; the enable and disable forms are marked for the Nessa
  // series only.
  line("  /cx set rebuild=enable|disable|<1..5>  (enable|disable for Nessa series)");
  line("  /cx set verify=enable|disable|<1..5>   (enable|disable for Nessa series)");
  line("  /cx set selftest=enable|disable [task=UDMA|SMART]         (Nessa series)");
  line("  /cx set autorebuild=on|off                                (Vantor/Wirren/Xelda)");
  line("  /cx set autodetect=on|off disk=<p:-p>|all                 (Nessa series)");
  emptyLine();
}

void Help::printControllerShowAlarms() {
  line("  /cx show alarms [reverse]  ");
}

void Help::printControllerShowPhy() {
  line("  /cx show phy                                              (Xelda only)");
}

void Help::printControllerShowDiag() {
  line("  /cx show diag              ");
}

void Help::printControllerShowRebuild() {
  line("  /cx show rebuild                                          (Nessa series)");
}

void Help::printControllerShowVerify() {
  line("  /cx show verify                                           (Nessa series)");
}

void Help::printControllerShowSelftest() {
  line("  /cx show selftest                                         (Nessa series)");
}

// Framed by blank lines because it opens the bbu listing under "all" as well as printing alone for
// "show".
void Help::printBbuShow() {
  emptyLine();
  line("  /cx/bbu show                                              (NessaS only)");
  line("  /cx/bbu show Attribute [Attribute ...]       where Attribute is:");
  line("          batinst|bootloader|cap|fw|lasttest|pcb|ready|serial|status");
  line("          temp|volt");
  line("  /cx/bbu show all                                          (NessaS only)");
  emptyLine();
}

void Help::printBbuInstallBat() {
  line("  /cx/bbu installBat                                        (NessaS only)");
}

void Help::printBbuTest() {
  line("  /cx/bbu test [quiet]                                      (NessaS only)");
}

void Help::printBbuEnable() {
  line("  /cx/bbu enable                                            (NessaS only)");
}

void Help::printBbuDisable() {
  line("  /cx/bbu disable [quiet]                                   (NessaS only)");
}

// Opens the "/cx/ux all" listing with a blank line and the attribute list that the unit show
// command accepts.
void Help::printUnitShow() {
  emptyLine();
  line("  /cx/ux show                                            ");
  line("  /cx/ux show Attribute [Attribute ...]       where Attribute is:");
  line("              initializestatus|cache|name(Nessa series)");
  line("              qpolicy(Vantor/Wirren/Xelda)|volumes(Nessa series)");
  line("              rebuildstatus|serial(Nessa series)|status");
  line("              pellow(Vantor/Wirren/Xelda)|verifystatus");
  line("              autoverify(Nessa series)|ignoreECC(Nessa series)");
  line("              identify(Vantor/Wirren/Xelda).");
  line("  /cx/ux show all                                           ");
  emptyLine();
}

void Help::printUnitStartRebuild() {
  line("  /cx/ux start rebuild disk=<p:-p...> [ignoreECC] ");
}

void Help::printUnitPauseRebuild() {
  line("  /cx/ux pause rebuild                                 (Tolva/Ebrin only)");
}

void Help::printUnitResumeRebuild() {
  line("  /cx/ux resume rebuild                                (Tolva/Ebrin only)");
}

void Help::printUnitStartVerify() {
  line("  /cx/ux start verify");
}

void Help::printUnitStopVerify() {
  line("  /cx/ux stop verify");
}

void Help::printUnitFlush() {
  line("  /cx/ux flush");
}

void Help::printUnitDel() {
  line("  /cx/ux del [noscan] [quiet]");
}

void Help::printUnitSet() {
  line("  /cx/ux set autoverify=on|off                (Nessa series)");
  line("  /cx/ux set cache=on|off [quiet]                  ");
  line("  /cx/ux set ignoreECC=on|off                 (Nessa series)");
  line("  /cx/ux set name=string                      (Nessa series)");
  line("  /cx/ux set qpolicy=on|off                    (Vantor/Wirren/Xelda)");
  line("  /cx/ux set pellow=protect|balance|perform [quiet]      ");
  line("                                               (Vantor/Wirren/Xelda)");
  line("  /cx/ux set identify=on|off                   (Vantor/Wirren/Xelda)");
  emptyLine();
}

void Help::printUnitRemove() {
  line("  /cx/ux remove [noscan] [quiet]");
}

// The only unit section framed by its own blank lines, because it closes the "all" listing.
void Help::printUnitMigrate() {
  emptyLine();
  line("  /cx/ux migrate type=<RaidType> [disk=<p:-p..>]          (Nessa series)");
  line("     [group=<3|4|5|6|7|8|9|10|11|12|13|14|15|16>] (group=13-16 Xelda only)");
  line("     [stripe=<stripe>] [noscan] [nocache] [autoverify]");
  line("     RaidType = { raid0, raid1, raid5, raid10, raid50, single,");
  line("                                               raid6 (Wirren and Xelda) }");
  emptyLine();
}

void Help::printPortRemove() {
  emptyLine();
  line("  /cx/px remove [quiet]");
}

void Help::printPhyShow() {
  emptyLine();
  line("  /cx/phyx show                        (Xelda only)  ");
}

void Help::printPhySet() {
  emptyLine();
  line("  /cx/phyx set link=[auto|1.5|3.0]     (Xelda only) ");
}

// The shell-level show also lists the Nessa-series schedule displays next to ver, alarms and diag.
void Help::printShellShow() {
  emptyLine();
  line("  show          ");
  line("  show ver      ");
  line("  show alarms   ");
  line("  show diag     ");
  line("  show rebuild                                              (Nessa series)");
  line("  show verify                                               (Nessa series)");
  line("  show selftest                                             (Nessa series)");
  emptyLine();
}

void Help::printShellFlush() {
  emptyLine();
  line("  flush      ");
  emptyLine();
}

void Help::printShellCommit() {
  emptyLine();
  line("  commit                        (Windows only) (Also known as shutdown)");
  emptyLine();
}

void Help::printShellUpdate() {
  emptyLine();
  line("  update fw=filename_with_path [force]                  (Nessa series)");
  emptyLine();
}

void Help::printShellRescan() {
  emptyLine();
  line("  rescan [noscan]");
  emptyLine();
}

// Printed only for the focus word, never as part of "all".
void Help::printShellFocus() {
  emptyLine();
  line("  focus URI    ");
  emptyLine();
}

void Help::printEnclosureShow() {
  emptyLine();
  line("  /ex show                                      (Vantor/Wirren only)    ");
  line("  /ex show Attribute [Attribute]               where Attribute is:");
  line("           controllers|protocol|fans|slots|temp");
  line("  /ex show all       where all means Attributes and configurations.");
  emptyLine();
}

// Closes with a note that points to the per-element topics for identify commands.
void Help::printControllerEnclosureShow() {
  emptyLine();
  line("  /cx/ex show                                      (Xelda only)  ");
  line("  /cx/ex show Attribute [Attribute]               where Attribute is:");
  line("              controllers|protocol|fans|slots|temp|pwrs");
  line("  /cx/ex show all       where all means Attributes and configurations.");
  emptyLine();
  line("  Note:");
  line("  Identify commands apply to enclosure elements, not enclosures.");
  line("  For help on enclosure element identify, use 'help /cx/ex/elementx',");
  line("  where element={fan, slot, temp, pwrs...}");
  emptyLine();
}

void Help::printEnclosureSlotShow() {
  emptyLine();
  line("  /ex/slotx show                                           ");
  line("  /ex/slotx show identify                         (Vantor/Wirren only)");
  emptyLine();
}

void Help::printControllerEnclosureSlotShow() {
  emptyLine();
  line("  /cx/ex/slotx show                                           ");
  line("  /cx/ex/slotx show identify                       (Xelda only)");
  emptyLine();
}

void Help::printEnclosureSlotSet() {
  emptyLine();
  line("  /ex/slotx set identify=on|off                (Vantor/Wirren/Vantor only)");
  emptyLine();
}

void Help::printControllerEnclosureSlotSet() {
  emptyLine();
  line("  /cx/ex/slotx set identify=on|off            (Vantor/Wirren/Vantor only)");
  emptyLine();
}

void Help::printControllerEnclosureFanSet() {
  emptyLine();
  line("  /cx/ex/fanx set identify=<on|off>");
  // Speeds are steps 0 to 7, where 0 is off and 7 the highest, as the note below states.
  line("  /cx/ex/fanx set speed=<0|1|2|3|4|5|6|7>");
  emptyLine();
  line("  Note: Fan speed 0 = off; Fan speed 7 = highest.");
  emptyLine();
}

void Help::printControllerEnclosureFanShow() {
  emptyLine();
  line("  /cx/ex/fanx show");
  line("  /cx/ex/fanx show identify");
  emptyLine();
}

void Help::printEnclosureFanShow() {
  emptyLine();
  line("  /ex/fanx show");
  emptyLine();
}

void Help::printControllerEnclosureTempShow() {
  emptyLine();
  line("  /cx/ex/tempx show");
  line("  /cx/ex/tempx show identify");
  emptyLine();
}

void Help::printControllerEnclosureTempSet() {
  emptyLine();
  line("  /cx/ex/tempx set identify");
  emptyLine();
}

void Help::printEnclosureTempShow() {
  emptyLine();
  line("  /ex/tempx show");
  emptyLine();
}

void Help::printControllerEnclosurePowerSupplyShow() {
  emptyLine();
  line("  /cx/ex/pwsx show");
  line("  /cx/ex/pwsx show identify");
  emptyLine();
}

void Help::printControllerEnclosurePowerSupplySet() {
  emptyLine();
  line("  /cx/ex/pwsx set identify=<on|off>");
  emptyLine();
}

void Help::printHostEnclosureAlarmShow() {
  emptyLine();
  // Paths under //host belong to host enclosure elements, the alarm and the door, not to a
  // controller.
  line("  //host/ex/almx show                                           ");
  emptyLine();
}

void Help::printHostEnclosureAlarmSet() {
  emptyLine();
  // Duration, level and volume are written as keyword=value pairs.
  line("  //host/ex/almx set duration=n level=[info] volume=[medium]    ");
  emptyLine();
}

void Help::printHostEnclosureDoorShow() {
  emptyLine();
  line("  //host/ex/edrx show                                           ");
  emptyLine();
}

void Help::printHostEnclosureDoorLock() {
  emptyLine();
  line("  //host/ex/edrx lock                                           ");
  emptyLine();
}

// Like every host door section, framed by blank lines whether printed alone or under "all".
void Help::printHostEnclosureDoorUnlock() {
  emptyLine();
  line("  //host/ex/edrx unlock                                         ");
  emptyLine();
}

