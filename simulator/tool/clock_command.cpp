/*
 * Parses the arguments of `kvsim clock` into at most one action (hold, run or advance with its
 * milliseconds) and then opens the scenario named by `--scenario`. With no action, it only reads
 * the state through `view`; with an action, it changes the clock through `update`, but refuses
 * first when the scenario is a sample. Either way it prints one line from `describeClock`. It
 * exits with 2 for usage errors, 1 for scenario errors or a sample, and 0 otherwise.
 */
#include "clock_command.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "scenario.h"
#include "scenario_error.h"
#include "sim_clock.h"

namespace kvsim {
namespace {

constexpr const char* kClockUsage =
    "usage: kvsim clock --scenario FILE [hold | run | advance MS]\n"
    "  without an action: prints the simulated clock\n"
    "  hold        stops the clock at the instant it shows; it moves only when advanced\n"
    "  run         lets the clock run with the wall clock again, on from where it stands\n"
    "  advance MS  moves the clock forward by MS milliseconds (held or running)\n";

// Writes to stderr with the usage text and returns exit status 2, which marks bad arguments apart
// from scenario failures (1).
int usageError(const std::string& why) {
  std::cerr << "kvsim clock: " << why << "\n" << kClockUsage;
  return 2;
}

// A whole number of milliseconds, 0 or more.
bool readMilliseconds(const std::string& text, std::int64_t& out) {
  // The digit-only check rejects signs, spaces and an empty string before strtoll sees them, so
  // "-5" and " 7" fail here and a negative value can never come out.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // errno is cleared so that an overflow (ERANGE, for example on twenty nines) can be told apart
  // from a stale error.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

}  // namespace

int clockCommand(const std::vector<std::string>& args) {
  std::string scenario, action;
  std::int64_t milliseconds = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--scenario") {
      if (i + 1 >= args.size()) return usageError("--scenario needs a file");
      scenario = args[++i];
    } else if (a == "--help" || a == "help") {
      std::cout << kClockUsage;
      return 0;
    } else if (!action.empty()) {
      return usageError("one action at a time: \"" + action + "\" and then \"" + a + "\"");
    } else if (a == "hold" || a == "run") {
      action = a;
    } else if (a == "advance") {
      action = a;
      if (i + 1 >= args.size()) return usageError("advance needs the milliseconds to move the clock by");
      if (!readMilliseconds(args[++i], milliseconds))
        return usageError("advance takes a whole number of milliseconds, 0 or more, not \"" + args[i] + "\"");
    } else {
      return usageError("unknown argument \"" + a + "\"");
    }
  }
  if (scenario.empty()) return usageError("--scenario FILE is missing");
  try {
    // The second argument is true only when no action was given, that is, when the clock is only
    // shown.
    ScenarioStore store(scenario, action.empty());
    if (!action.empty() && store.isSample()) {
      std::cerr << "kvsim clock: " << scenario
                << " is a sample, whose state is never written: set the clock of a copy instead "
                   "(kvsim run's DIR/scenario.json, or a copy without \"sample\")\n";
      return 1;
    }
    std::string line;
    if (action.empty()) {
      store.view([&](const Json& s) { line = describeClock(s); });
    } else {
      store.update([&](Json& s) {
        // At most one of these matches, since `action` holds a single word.
        if (action == "hold") holdClock(s);
        if (action == "run") runClock(s);
        if (action == "advance") advanceClock(s, milliseconds);
        // The clock is described after the change, so the printed line shows its new state.
        line = describeClock(s);
        return true;
      });
    }
    std::cout << "clock: " << line << "\n";
    return 0;
  } catch (const ScenarioError& e) {
    std::cerr << "kvsim clock: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kvsim
