/*
 * Fills the host name and an operating-system text from uname once, at construction. If uname
 * fails, both get fixed fallback texts, and the getters return these buffers.
 */
#include "host_info.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <string>

HostInfo::HostInfo() {
  utsname names{};
  if (::uname(&names) == 0) {
    std::snprintf(hostName_, sizeof hostName_, "%s", names.nodename);
    // Cut to 51 characters.
    const std::string text = std::string("Linux") + " " + names.release;
    const std::size_t n = text.size() < sizeof osText_ - 1 ? text.size() : sizeof osText_ - 1;
    std::memcpy(osText_, text.data(), n);
    osText_[n] = '\0';
  } else {
    std::snprintf(hostName_, sizeof hostName_, "%s", "[unknown machine]");
    std::snprintf(osText_, sizeof osText_, "%s", "Linux");
  }
}
