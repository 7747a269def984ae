// Chooses the Kernel the library uses. A preloaded shared library may define
// the C symbol KV_KERNEL_SEAM_SYMBOL returning a Kernel*; when it is present
// at first use the library works over that kernel, else over LinuxKernel.
#pragma once

#include "os/kernel.h"

#define KV_KERNEL_SEAM_SYMBOL "kv_seam_kernel"

extern "C" {
// Signature of the seam symbol a preloaded library provides.
typedef kv::Kernel* (*KvSeamKernelFn)(void);
}

namespace kv {

// The process-wide kernel, chosen once on first use.
Kernel& currentKernel();

}  // namespace kv
