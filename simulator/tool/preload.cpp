// Preloaded by `kvsim run` into the program it starts: the controller API
// looks up the seam symbol before its discovery runs and then works over a
// SimKernel on the scenario named by KVSIM_SCENARIO. Requests are made for
// whichever process calls, so a forked daemon holds its own driver lock.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "scenario_error.h"
#include "sim_kernel.h"

namespace {

[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "kvsim: %s\n", what);
  std::fflush(stderr);
  std::_Exit(125);
}

kvsim::SimKernel& simulatedKernel() {
  static kvsim::SimKernel kernel = [] {
    const char* path = std::getenv("KVSIM_SCENARIO");
    if (path == nullptr || *path == '\0')
      refuse("KVSIM_SCENARIO is not set: start the program with `kvsim run --scenario FILE -- PROGRAM`");
    try {
      return kvsim::SimKernel(path, 0);
    } catch (const std::exception& e) {
      refuse(e.what());
    }
  }();
  return kernel;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) kv::Kernel* kv_seam_kernel() { return &simulatedKernel(); }
