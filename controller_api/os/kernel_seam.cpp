/*
 * Picks the Kernel once, on the first call, and returns that same one afterwards: the one the seam
 * symbol's function gives if it is found and not null, else a LinuxKernel.
 */
#include "os/kernel_seam.h"

#include <dlfcn.h>

#include "os/linux_kernel.h"

namespace kv {

Kernel& currentKernel() {
  static Kernel* const kernel = [] () -> Kernel* {
    if (void* sym = ::dlsym(RTLD_DEFAULT, KV_KERNEL_SEAM_SYMBOL)) {
      auto fn = reinterpret_cast<KvSeamKernelFn>(sym);
      if (Kernel* k = fn()) return k;
    }
    // Built only when no seam kernel is found, and it lives until process exit.
    static LinuxKernel linuxKernel;
    return &linuxKernel;
  }();
  return *kernel;
}

}  // namespace kv
