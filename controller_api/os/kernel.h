// The seam between the controller API library and the operating system.
// Every system call the library makes (uname, /proc and /sys reads, device
// node examination and creation, the SCSI layer's scan files, open, close and
// ioctl on a node) goes through one Kernel object. LinuxKernel is the real one;
// a stand-in can be provided by a preloaded shared library (see kernel_seam.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct UnameInfo {
  std::string machine;  // e.g. "i686"
  std::string release;  // e.g. "2.6.24-1"
};

struct NodeInfo {
  bool isCharDevice = false;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned mode = 0;  // permission bits (e.g. 0600)
};

// Every operation returns 0 (or a descriptor for open) on success, and -1 with
// errno set on failure, like the system call it stands for.
class Kernel {
public:
  virtual ~Kernel() = default;

  virtual int uname(UnameInfo& out) = 0;
  // Reads at most maxBytes bytes of a file (0: the whole file).
  virtual int readFile(const std::string& path, std::string& out, std::size_t maxBytes = 0) = 0;
  // Lists the names of a directory in directory order ("." and ".." included
  // when the directory has them).
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // Examines a path; -1 with ENOENT when it does not exist.
  virtual int statNode(const std::string& path, NodeInfo& out) = 0;
  virtual int makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) = 0;
  virtual int removeNode(const std::string& path) = 0;
  // Writes a small file (the SCSI layer's scan and delete files).
  virtual int writeFile(const std::string& path, const std::string& data) = 0;
  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  // The buffer is the request's whole buffer; its length follows from the
  // request's own layout (data length word or driver header).
  virtual int ioctl(int fd, unsigned long request, void* buffer) = 0;
};

}  // namespace kv
