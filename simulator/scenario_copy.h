// A private, writable copy of a scenario (for tests and kvsim run): the
// copy's "sample" mark is removed so that its state is written back and
// shared by every process that uses it.
#pragma once

#include <functional>
#include <string>

#include "json.h"

namespace kvsim {

// Writes a writable copy of the scenario at source to target, after letting
// edit change it; the result is checked like any scenario (ScenarioError).
// A request log left beside target by an earlier state is removed.
void copyScenario(const std::string& source, const std::string& target, const std::function<void(Json&)>& edit = {});

// An edit for a copy that applies edit and then holds the copy's clock at
// the instant it shows (sim_clock.h): what follows the clock then moves only
// when a test advances it, however fast the machine is.
std::function<void(Json&)> holdingClock(std::function<void(Json&)> edit = {});

class ScenarioCopy {
public:
  // Copies source into a fresh temporary directory.
  explicit ScenarioCopy(const std::string& source, const std::function<void(Json&)>& edit = {});
  ~ScenarioCopy();
  ScenarioCopy(const ScenarioCopy&) = delete;
  ScenarioCopy& operator=(const ScenarioCopy&) = delete;

  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }

private:
  std::string directory_;
  std::string path_;
};

}  // namespace kvsim
