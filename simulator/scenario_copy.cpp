/*
 * Makes writable copies of scenario files. copyScenario reads the source, drops its "sample" mark,
 * applies the caller's edit, checks the result under the target's name, dates events to the
 * simulated present, writes the file and removes any old request log. holdingClock wraps an edit
 * so the clock is held once that edit is done. ScenarioCopy puts such a copy in a fresh temporary
 * directory and deletes it on failure or destruction.
 */
#include "scenario_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "scenario.h"
#include "request_log.h"
#include "sim_events.h"
#include "sim_kernel.h"
#include "scenario_error.h"

namespace kvsim {

void copyScenario(const std::string& source, const std::string& target, const std::function<void(Json&)>& edit) {
  std::ifstream in(source);
  if (!in) throw ScenarioError("scenario " + source + ": cannot be opened (" + std::strerror(errno) + ")");
  std::stringstream text;
  text << in.rdbuf();
  Json s = parseScenario(text.str(), source);
  // Without the mark, a ScenarioStore writes the copy's state back to the file instead of keeping
  // it in memory.
  s.erase("sample");
  if (edit) edit(s);
  // Errors name the target, because that is the file being produced.
  validateScenario(s, target);
  // The copy starts at the clock's present: events dated relative to it get their time now.
  dateEvents(s, simulatedNowMs(s));
  std::ofstream out(target, std::ios::trunc);
  out << s.dump(2) << "\n";
  if (!out.flush()) throw ScenarioError("scenario " + target + ": cannot be written");
  // A fresh state starts a fresh request log.
  std::error_code ignored;
  std::filesystem::remove(RequestLog::pathFor(target), ignored);
}

std::function<void(Json&)> holdingClock(std::function<void(Json&)> edit) {
  return [edit = std::move(edit)](Json& s) {
    if (edit) edit(s);
    // Holding after the edit fixes the clock at the instant the edited scenario shows.
    holdClock(s);
  };
}

ScenarioCopy::ScenarioCopy(const std::string& source, const std::function<void(Json&)>& edit) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvsim-scenario-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw ScenarioError(std::string("cannot create a temporary directory (") + std::strerror(errno) + ")");
  directory_ = buffer.data();
  path_ = directory_ + "/scenario.json";
  try {
    copyScenario(source, path_, edit);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    throw;
  }
}

ScenarioCopy::~ScenarioCopy() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace kvsim
