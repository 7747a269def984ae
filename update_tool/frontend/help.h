// Every help text of the command line, written to standard output: the
// update tool's usage, the command overview, and one printer per topic.
#pragma once

#include <istream>
#include <string>

// Help holds only one piece of object state, the newStyle flag; every other member is a printer or
// an output helper. The printers that take a word pick a sub-topic, and the others take no
// argument.
class Help {
public:
  Help();
  // The virtual destructor lets an object of a derived class be deleted through a Help pointer.
  // Being defaulted, it adds no cleanup of its own.
  virtual ~Help() = default;

  // The "help" command: each topic word of the stream in turn; none gives
  // the overview. Unknown topics throw code 13.
  void dispatch(std::istream& words, const std::string& context);
  // Unlike printGeneral, the usage printer takes no context string, so nothing the caller supplies
  // can vary its output.
  void printUpdateUsage();
  // This takes the same kind of context string that dispatch receives.
  void printGeneral(const std::string& context);
  void printErrorList();

  // Topic printers: "all" or one sub-topic word; anything else code 13.
  void printMaint(const std::string& word);
  // Each of these word-taking printers follows the rule stated above for topic printers: "all" or
  // one sub-topic word, with anything else giving code 13. Nested names such as Controller,
  // ControllerShow and ControllerEnclosureSlot each have their own word-taking printer, one for
  // each level of a multi-word topic.
  void printController(const std::string& word);
  void printControllerShow(const std::string& word);
  void printBbu(const std::string& word);
  void printUnit(const std::string& word);
  void printUnitStart(const std::string& word);
  void printUnitPause(const std::string& word);
  void printUnitResume(const std::string& word);
  void printUnitStop(const std::string& word);
  void printPort(const std::string& word);
  void printPortShow(const std::string& word);
  void printPortSet(const std::string& word);
  void printPhy(const std::string& word);
  void printShellCommand(const std::string& word);
  void printEnclosure(const std::string& word);
  void printControllerEnclosure(const std::string& word);
  void printEnclosureSlot(const std::string& word);
  void printControllerEnclosureSlot(const std::string& word);
  void printEnclosureFan(const std::string& word);
  void printControllerEnclosureFan(const std::string& word);
  void printEnclosureTemp(const std::string& word);
  void printControllerEnclosureTemp(const std::string& word);
  void printControllerEnclosurePowerSupply(const std::string& word);
  void printHostEnclosureAlarm(const std::string& word);
  void printHostEnclosureDoor(const std::string& word);

  // The old-style commands.
  void printInfo();
  // These old-style printers take no word, so they offer no sub-topic selection and no path to the
  // code 13 failure.
  void printAlarms();
  void printSet();
  void printSched();
  void printQuit();

  // Pieces of the maint help.
  void printMaintIntro();
  // None of the maint pieces takes an argument, so nothing the caller supplies can vary what each
  // one prints.
  void printMaintNotes();
  void printMaintRescan();
  void printMaintRemove();
  void printMaintDeleteUnit();
  void printMaintCreateUnit();
  void printMaintRebuild();
  void printMaintCommit();
  void printMaintMediascan();
  void printMaintVerify();
  void printMaintFlush();

  // Leaf printers.
  void printControllerUpdate();
  void printControllerDel();
  void printControllerAdd();
  void printControllerRescan();
  void printControllerStart();
  void printControllerStop();
  void printControllerCommit();
  void printControllerFlush();
  void printControllerRemove();
  void printControllerDeleteUnit();
  void printControllerCreateUnit();
  void printControllerSet();
  void printControllerShowAlarms();
  void printControllerShowPhy();
  void printControllerShowDiag();
  void printControllerShowRebuild();
  void printControllerShowVerify();
  void printControllerShowSelftest();
  void printBbuShow();
  void printBbuInstallBat();
  void printBbuTest();
  void printBbuEnable();
  void printBbuDisable();
  void printUnitShow();
  void printUnitStartRebuild();
  void printUnitPauseRebuild();
  void printUnitResumeRebuild();
  void printUnitStartVerify();
  void printUnitStopVerify();
  void printUnitFlush();
  void printUnitDel();
  void printUnitSet();
  void printUnitRemove();
  void printUnitMigrate();
  void printPortRemove();
  void printPhyShow();
  void printPhySet();
  void printShellShow();
  void printShellFlush();
  void printShellCommit();
  void printShellUpdate();
  void printShellRescan();
  void printShellFocus();
  void printEnclosureShow();
  void printControllerEnclosureShow();
  void printEnclosureSlotShow();
  void printControllerEnclosureSlotShow();
  void printEnclosureSlotSet();
  void printControllerEnclosureSlotSet();
  void printControllerEnclosureFanSet();
  void printControllerEnclosureFanShow();
  void printEnclosureFanShow();
  void printControllerEnclosureTempShow();
  void printControllerEnclosureTempSet();
  void printEnclosureTempShow();
  void printControllerEnclosurePowerSupplyShow();
  void printControllerEnclosurePowerSupplySet();
  void printHostEnclosureAlarmShow();
  void printHostEnclosureAlarmSet();
  void printHostEnclosureDoorShow();
  void printHostEnclosureDoorLock();
  void printHostEnclosureDoorUnlock();

  // This is a const read-only accessor, so callers can check which style is active without being
  // able to change it.
  bool isNewStyle() const { return newStyle; }

private:
  // One output line: the text and a line end.
  static void line(const char* text);
  // Like line, emptyLine is static, so it can be used without reading any object state.
  static void emptyLine();
  // The old style's one-line statement of a command's purpose.
  void purpose(const char* text) const;

  // This flag is the class's only data member. The constructor takes no arguments, so nothing a
  // caller passes at construction can set it. Among the private helpers, only purpose is a
  // non-static member, so it alone of them can read this flag.
  bool newStyle;
};
