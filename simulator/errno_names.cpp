/*
 * Translates between errno names and values by a linear search of one table; an unknown name gives
 * 0 and an unknown value gives its decimal text.
 */
#include "errno_names.h"

#include <cerrno>
#include <iterator>

namespace kvsim {
namespace {

struct Entry {
  const char* name;
  int value;
};

// Where two names share a value on a platform, errnoName returns the one listed first.
const Entry kNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},         {"ENXIO", ENXIO},   {"EBADF", EBADF},
    {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EACCES", EACCES},   {"EFAULT", EFAULT}, {"EBUSY", EBUSY},
    {"EEXIST", EEXIST}, {"ENODEV", ENODEV}, {"ENOTDIR", ENOTDIR}, {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},   {"ENOTTY", ENOTTY}, {"ETIMEDOUT", ETIMEDOUT}, {"EINTR", EINTR},
};

}  // namespace

int errnoByName(const std::string& name) {
  for (const Entry& e : kNames)
    if (name == e.name) return e.value;
  return 0;
}

std::string errnoName(int value) {
  for (const Entry& e : kNames)
    if (value == e.value) return e.name;
  return std::to_string(value);
}

}  // namespace kvsim
