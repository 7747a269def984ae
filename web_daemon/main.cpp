// zorim2: the HTTPS management daemon. It forks at once; the parent returns
// 0 and the child runs the daemon, whose result is the exit status.
#include <unistd.h>

#include "daemon_process.h"

int main() {
  const pid_t child = ::fork();
  if (child != 0) return 0;
  return run_daemon();
}
