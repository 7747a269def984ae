// The update tool's session object: the state of the command line, the
// command line runner, and the text helpers every object class uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/object.h"

namespace kv {
class ActionLog;
}
class ControllerMgr;
class Help;

class Shell : public Object {
public:
  // The tool's version text.
  static constexpr const char* kVersion = "1.01.00.019";
  // The framework version of the command interpreter.
  static constexpr const char* kFrameworkVersion = "2.00.07.009";

  Shell();
  ~Shell() override;

  // One shell-level command of the interactive interpreter.
  int processCommand(std::istream& words) override;

  // Throws code 1 unless the real user id is 0.
  void checkRoot() const;
  static std::string getLogFilePath();
  static std::string getOsName();

  // Runs one command line given as a stream of words; returns 1.
  int executeLine(std::istream& words);

  // Puts '=' next to its neighbours, collapses blanks, trims the line.
  static void normalizeLine(std::string& line);
  // Lower-cases a word, except the path of a firmware word ("fw..."), of
  // which only the first two characters are lowered.
  static void lowerCaseWord(std::string& word);
  static void lowerCaseCString(char* text);
  // The whole preparation of a typed or given line: normalised, every word
  // lower-cased (a "name=" value keeps its case), normalised again.
  static std::string prepareLine(const std::string& line);
  // The arguments joined, each followed by one blank, then prepared.
  static std::string prepareArguments(const std::vector<std::string>& arguments);

  void initHostName();
  std::string getHostName(bool shortForm) const;

  std::string getFocus() const { return focus; }
  std::string getPrompt() const { return getFocus() + "> "; }
  bool getErrorMode() const { return errorMode; }
  void setErrorMode(bool on) { errorMode = on; }
  bool isNewInputStyle() const { return newInputStyle; }
  bool isNewOutputStyle() const { return newOutputStyle; }
  bool isLoggingOn() const { return loggingOn; }
  Help* getHelp() const { return help.get(); }
  ControllerMgr* getControllerMgr() const { return controllerMgr; }

  // ---- Text helpers ----
  // The text fitted to a column: cut to width-1 characters and one blank
  // when longer, padded with blanks when shorter.
  static std::string formatColumn(const std::string& text, int width);
  static std::string formatColumnText(const char* text, int width);
  // Numbers are padded on the right to the width and never cut.
  static std::string formatColumnInt(int32_t value, int width);
  static std::string formatColumnUnsigned(uint32_t value, int width);
  static std::string formatColumnInt64(uint64_t value, int width);
  // Asks "Do you want to continue ? Y|N [N]: " after the warning until the
  // answer is yes or no; an empty answer or end of input is no.
  bool promptYesNo(const std::string& warning);
  bool confirm(const std::ostringstream& warning);
  // Names into the caller's buffer (64 and 32 bytes); -1 for a null buffer.
  static int getUnitTypeName(uint32_t type, char* out);
  static int getUnitStatusName(uint32_t status, char* out);
  // "%d.%02d %s" in MB, GB or TB of a size in 512-byte sectors, into a
  // buffer of outSize bytes; -1 for a null buffer.
  static int formatCapacity(uint64_t sectors, char* out, std::size_t outSize = 32);
  static void replaceCharWithBlank(std::string& text, char c);
  // "1.01.00.019" gives 10100019.
  static int64_t versionToNumber(const char* version);

  // ---- The interactive interpreter ----
  int runInteractive();
  int runCommandFile(const char* name);
  int executeShow(ControllerMgr* mgr, std::istream& words);
  int executeFlush(ControllerMgr* mgr, std::istream& words);
  int executeUpdate(ControllerMgr* mgr, std::istream& words);
  int executeCommit(ControllerMgr* mgr, std::istream& words);
  int executeRescan(ControllerMgr* mgr, std::istream& words);
  int executeMaint(ControllerMgr* mgr, std::istream& words);
  int executeInfo(ControllerMgr* mgr, std::istream& words);
  // The object an object path names (//host, /cN, /cN/uM, /cN/pM,
  // /cN/phyM, /cN/bbu, /eN and the enclosure elements).
  Object* resolveObject(ControllerMgr* mgr, const std::string& path);
  // The focus commands: validate the target with a fresh discovery, then
  // move the focus; changeFocus moves it without validating.
  int executeUriCommand(std::istream& words);
  int executeUriLine(const std::string& line);
  int changeFocus(std::istream& words);
  // Prefixes a relative command with the focus (new input style only).
  int makeFocusRelative(std::string& command);

private:
  std::string hostName;
  ControllerMgr* controllerMgr = nullptr;
  std::string prompt;
  std::string focus;
  bool errorMode = false;
  bool newOutputStyle = true;
  bool newInputStyle = true;
  bool loggingOn = true;
  std::string logPath;
  std::unique_ptr<Help> help;
  // Every manager a line has built. The interpreter keeps handing out the
  // last one; earlier ones stay alive because objects of the model may
  // still point into them, and all are released with the session.
  std::vector<std::unique_ptr<ControllerMgr>> managers;
};

// The process's one session, set by main right after construction.
extern Shell* theShell;
// The process's action log, created by the Shell with the source tag "CLI".
extern kv::ActionLog* theActionLog;
