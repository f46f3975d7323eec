#include "sort/pool.h"

#include <algorithm>

#include "platform/heap.h"

namespace {

// Membership of every number at once, so that a test costs no search of the
// stored entries (see idset_state).
void new_stamp(idset_state& set) {
  if (++set.current_stamp == 0) {
    std::fill(set.stamp.get(), set.stamp.get() + 65536, 0);
    set.current_stamp = 1;
  }
}

}  // namespace

int pool_take() {
  const uint16_t free_mem = platform::heap_free_memory();
  // The subtraction is 16-bit: below 500 it wraps to a large size, which the
  // heap then refuses size by size.
  int32_t trial = static_cast<uint16_t>(free_mem - 500);
  void* block = nullptr;
  while (trial > 0) {
    block = platform::heap_alloc(static_cast<size_t>(trial));
    if (block) break;
    trial -= 256;
  }
  sort_state& s = run_sort();
  s.work_pool = static_cast<unsigned char*>(block);
  s.pool_size = block ? trial : 0;
  return block != nullptr && s.pool_size > 500 ? 1 : 0;
}

void pool_release() {
  sort_state& s = run_sort();
  platform::heap_release(s.work_pool);
  s.work_pool = nullptr;
  s.pool_size = 0;
}

void idset_init(idset_state& set, uint16_t* storage, int capacity) {
  set.next = storage;
  set.end = storage + (capacity > 0 ? capacity : 0);
  new_stamp(set);
}

int idset_add(idset_state& set, uint16_t value) {
  if (set.next >= set.end) return -1;
  if (set.stamp[value] == set.current_stamp) return 1;
  *set.next++ = value;
  set.stamp[value] = set.current_stamp;
  return 0;
}

int idset_contains(const idset_state& set, uint16_t value) {
  return set.stamp[value] == set.current_stamp ? 1 : 0;
}
