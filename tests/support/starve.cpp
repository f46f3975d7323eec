#include "support/starve.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kltest {
namespace {

// The blocks taken, chained through their first bytes: kept where the
// compiler must assume they are used, so that it makes every allocation.
void* volatile taken = nullptr;

}  // namespace

bool starve_memory() {
  // The process's size in pages, the first number of /proc/self/statm, read
  // without an allocation.
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  const auto size = static_cast<rlim_t>(std::strtoull(text, nullptr, 10)) *
                    static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  struct rlimit lim = {size, size};
  if (::setrlimit(RLIMIT_AS, &lim) != 0) return false;
  // Every size from large to small, down to each size class of the heap, so
  // that no free block of any size stays behind. The blocks are never freed.
  auto take = [](size_t n) {
    while (void* p = std::malloc(n)) {
      *static_cast<void**>(p) = taken;
      taken = p;
    }
  };
  for (size_t n = size_t{1} << 24; n > 4096; n /= 2) take(n);
  for (size_t n = 4096; n >= sizeof(void*); n -= 8) take(n);
  return true;
}

}  // namespace kltest
