// kv_update: downloads a firmware image into every newer-family controller
// of the machine, after a compatibility check and, unless forced, a
// confirmation.
#include <sys/utsname.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/kv_exception.h"
#include "frontend/help.h"
#include "frontend/shell.h"

namespace {

// A 64-bit kernel is refused: the machine name with its first character
// replaced by 'x' equals "x86_64". When the name cannot be read the machine
// is not known to be 64-bit and the tool goes on; the library refuses a
// 64-bit machine by itself as well.
bool isSixtyFourBitKernel() {
  struct utsname names {};
  if (::uname(&names) != 0) return false;
  std::string machine = names.machine;
  if (machine.empty()) return false;
  machine[0] = 'x';
  return machine == "x86_64";
}

}  // namespace

int main(int argc, char** argv) {
  if (isSixtyFourBitKernel()) {
    KV_Exception e(94);
    std::cerr << e.getMessage() << "\n\n";
    return 1;
  }
  std::unique_ptr<Shell> shell;
  try {
    shell = std::make_unique<Shell>();
    theShell = shell.get();
    shell->checkRoot();
    if (argc > 1) {
      const std::vector<std::string> arguments(argv + 1, argv + argc);
      std::istringstream words(Shell::prepareArguments(arguments));
      shell->executeLine(words);
    } else {
      shell->getHelp()->printUpdateUsage();
    }
  } catch (KV_Exception& e) {
    shell.reset();
    theShell = nullptr;
    std::cerr << e.getMessage() << "\n\n";
    return 1;
  } catch (const std::exception& e) {
    shell.reset();
    theShell = nullptr;
    std::cerr << "std::exception: " << e.what() << '\n';
    return 1;
  } catch (...) {
    shell.reset();
    theShell = nullptr;
    std::cerr << "Error: Unexpected exception was caught!" << '\n';
    return 1;
  }
  shell.reset();
  theShell = nullptr;
  std::cout.flush();
  std::exit(0);
}
