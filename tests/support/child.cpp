#include "support/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kltest {

bool run_in_child(const std::function<bool()>& body) {
  // Output buffered so far would be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return false;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace kltest
