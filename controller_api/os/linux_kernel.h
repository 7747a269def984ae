/*
 * Declares LinuxKernel, the Kernel the library works over when no preloaded library provides one.
 */
#pragma once

#include "os/kernel.h"

namespace kv {

// The real kernel: each operation is the system call of the same name.
class LinuxKernel final : public Kernel {
public:
  int uname(UnameInfo& out) override;
  // A maxBytes of 0 reads the whole file; any other value stops after that many bytes.
  int readFile(const std::string& path, std::string& out, std::size_t maxBytes = 0) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int statNode(const std::string& path, NodeInfo& out) override;
  // mode holds permission bits only, and the implementation adds the char-device type.
  int makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) override;
  int removeNode(const std::string& path) override;
  int writeFile(const std::string& path, const std::string& data) override;
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* buffer) override;
};

}  // namespace kv
