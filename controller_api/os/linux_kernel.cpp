/*
 * Carries out each Kernel operation with the matching POSIX call, returning 0 or the call's own
 * result on success and -1 with errno set on failure. readFile and writeFile wrap open, read or
 * write, and close, and every descriptor they or open create has O_CLOEXEC.
 */
#include "os/linux_kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kv {

int LinuxKernel::uname(UnameInfo& out) {
  struct utsname u {};
  if (::uname(&u) != 0) return -1;
  out.machine = u.machine;
  out.release = u.release;
  return 0;
}

// Reads in 4096-byte chunks until end of file. A maxBytes of 0 means no cap; otherwise each read
// asks only for what is left, so with maxBytes 16 one read of 16 bytes ends the loop.
int LinuxKernel::readFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  out.clear();
  char chunk[4096];
  for (;;) {
    std::size_t want = sizeof chunk;
    if (maxBytes != 0) {
      if (out.size() >= maxBytes) break;
      want = std::min(want, maxBytes - out.size());
    }
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved because close may change it before the caller reads it.
      int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

int LinuxKernel::listDirectory(const std::string& path, std::vector<std::string>& names) {
  // The unique_ptr closes the directory on every return, and the names include any "." and ".."
  // entries readdir yields.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return -1;
  names.clear();
  while (struct dirent* e = ::readdir(dir.get())) names.emplace_back(e->d_name);
  return 0;
}

int LinuxKernel::statNode(const std::string& path, NodeInfo& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  out.isCharDevice = S_ISCHR(st.st_mode);
  out.major = ::major(st.st_rdev);
  out.minor = ::minor(st.st_rdev);
  // Keeps only the permission, setuid, setgid and sticky bits and drops the file type.
  out.mode = st.st_mode & 07777;
  return 0;
}

int LinuxKernel::makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) {
  return ::mknod(path.c_str(), S_IFCHR | mode, ::makedev(major, minor));
}

int LinuxKernel::removeNode(const std::string& path) { return ::unlink(path.c_str()); }

int LinuxKernel::writeFile(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = ::write(fd, data.data(), data.size());
  int saved = errno;
  ::close(fd);
  if (n < 0 || static_cast<std::size_t>(n) != data.size()) {
    // A short write counts as a failure with EIO, since errno says nothing in that case.
    errno = n < 0 ? saved : EIO;
    return -1;
  }
  return 0;
}

int LinuxKernel::open(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC); }

int LinuxKernel::close(int fd) { return ::close(fd); }

int LinuxKernel::ioctl(int fd, unsigned long request, void* buffer) { return ::ioctl(fd, request, buffer); }

}  // namespace kv
