#include "platform/heap.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/environment.h"
#include "platform/output.h"

namespace platform {
namespace {

// Process-wide, not run state: the heap setting and its reserve.
uint16_t free_mem = kDefaultHeapFree;
uint32_t largest = kDefaultHeapFree;

// The memory held back by heap_hold_reserve: more than a thrown exception and
// the end of a run take, and below the size malloc would map on its own, so
// that letting it go leaves it in the heap for the next allocations.
constexpr size_t kReserveBytes = 16 * 1024;
// The least that is worth holding: room for a thrown exception.
constexpr size_t kReserveLeast = 1024;
void* reserve = nullptr;
bool handler_set = false;
std::new_handler previous_handler = nullptr;

// Called by new when the heap has no room: lets the reserve go and throws,
// so that the exception can be made. Without a reserve it throws all the
// same, as new does without a handler.
void on_no_memory() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

void heap_configure(uint16_t free_memory, uint32_t largest_block) {
  free_mem = free_memory;
  largest = largest_block;
}

void heap_configure_from_env() {
  heap_configure(kDefaultHeapFree, kDefaultHeapFree);
  const env_number n = env_number_of("KINLINT_HEAP_FREE", 0, 65535);
  if (!n.text) return;
  if (!n.ok) {
    note_printf("KINLINT_HEAP_FREE=\"%s\" is not a number from 0 to 65535; using %u", n.text,
                kDefaultHeapFree);
    return;
  }
  heap_configure(static_cast<uint16_t>(n.value), static_cast<uint32_t>(n.value));
}

uint16_t heap_free_memory() {
  return free_mem;
}

void* heap_alloc(size_t size) {
  if (size > largest) return nullptr;
  return std::malloc(size ? size : 1);
}

void heap_release(void* p) {
  std::free(p);
}

bool address_space_leaves(size_t len, size_t keep) {
  struct rlimit lim;
  if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return true;
  // The process's size in pages, the first number of /proc/self/statm; when
  // it cannot be read, the allocation itself finds out.
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return true;
  const uint64_t used =
      std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return used + len + keep <= static_cast<uint64_t>(lim.rlim_cur);
}

bool address_space_is_roomy() {
  struct rlimit lim;
  if (::getrlimit(RLIMIT_AS, &lim) != 0) return false;
  return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= (static_cast<rlim_t>(1) << 30);
}

bool heap_hold_reserve() {
  // The memory that a failure let go may come back in pieces: the reserve is
  // the largest of them, up to its full size.
  for (size_t n = kReserveBytes; !reserve && n >= kReserveLeast; n /= 2) reserve = std::malloc(n);
  if (!reserve) return false;
  if (!handler_set) {
    previous_handler = std::set_new_handler(on_no_memory);
    handler_set = true;
  }
  return true;
}

void heap_drop_reserve() {
  std::free(reserve);
  reserve = nullptr;
  if (handler_set) {
    std::set_new_handler(previous_handler);
    handler_set = false;
  }
}

// The checks run beside each other each take their arrays (a few hundred
// kilobytes each) at once. A block that large is mapped on its own by
// default and unmapped when freed, and a heap grows by what is asked: each
// of those calls changes the process's map of its memory, and waits while
// the other threads take page faults in the files' views. Blocks up to 1 MiB
// come from the heaps instead, which grow 1 MiB at a time; pages are still
// only taken as they are first written. (Larger steps gain little more and
// keep more of what was freed.)
constexpr int kLargeBlock = 1 << 20;

void allocator_setup() {
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TOP_PAD, kLargeBlock);
}

}  // namespace platform
