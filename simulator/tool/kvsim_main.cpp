// kvsim: runs programs against simulated drivers and controllers, writes
// firmware images, shows the simulated state and sets its clock.
#include <iostream>
#include <string>
#include <vector>

#include "clock_command.h"
#include "run_command.h"
#include "show_command.h"

#include "sim_firmware.h"

namespace {

// Printed on stderr for a missing or unknown command and on stdout for help.
constexpr const char* kUsage =
    "usage: kvsim run --scenario FILE [--files DIR] -- PROGRAM [ARG...]\n"
    "       kvsim make-image [--arch N] [--srl-a N] [--srl-b N] [--keys A,B,C] [--version TEXT]\n"
    "                        [--size BYTES] [--length N] [--magic HEX] -o FILE\n"
    "       kvsim show --scenario FILE\n"
    "       kvsim reboot --scenario FILE [--controller NAME]\n"
    "       kvsim clock --scenario FILE [hold | run | advance MS]\n";

}  // namespace

// The first argument selects the subcommand. It gets the remaining arguments and its status is
// returned unchanged.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = argv[1];
  // The program name and the command word are dropped here, so each subcommand sees only its own
  // options.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "run") return kvsim::runCommand(args);
  if (command == "show") return kvsim::showCommand(args);
  if (command == "make-image") return kvsim::makeImageCommand(args);
  if (command == "reboot") return kvsim::rebootCommand(args);
  if (command == "clock") return kvsim::clockCommand(args);
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  // An unknown command gives exit status 2, the same status that subcommands give for usage
  // errors.
  std::cerr << "kvsim: unknown command \"" << command << "\"\n" << kUsage;
  return 2;
}
