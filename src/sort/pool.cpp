#include "sort/pool.h"

#include <algorithm>
#include <iterator>

#include "platform/heap.h"

unsigned char* work_pool = nullptr;
int32_t pool_size = 0;

namespace {

struct IdSet {
  uint16_t* base = nullptr;
  uint16_t* end = nullptr;
  uint16_t* next = nullptr;
};
IdSet set;

// Membership of every number at once, so that a test costs no search of the
// stored entries: a number is in the set when its stamp is the set's own. A
// new set takes the next stamp, which forgets every earlier set in one step.
uint16_t stamp[65536];
uint16_t current_stamp = 1;

void new_stamp() {
  if (++current_stamp == 0) {
    std::fill(std::begin(stamp), std::end(stamp), 0);
    current_stamp = 1;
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
  work_pool = static_cast<unsigned char*>(block);
  pool_size = block ? trial : 0;
  return block != nullptr && pool_size > 500 ? 1 : 0;
}

void pool_release() {
  platform::heap_release(work_pool);
  work_pool = nullptr;
  pool_size = 0;
}

void pool_reset() {
  work_pool = nullptr;
  pool_size = 0;
  set = IdSet{};
  new_stamp();
}

void idset_init(uint16_t* storage, int capacity) {
  set.base = storage;
  set.next = storage;
  set.end = storage + (capacity > 0 ? capacity : 0);
  new_stamp();
}

int idset_add(uint16_t value) {
  if (set.next >= set.end) return -1;
  if (idset_contains(value)) return 1;
  *set.next++ = value;
  stamp[value] = current_stamp;
  return 0;
}

int idset_contains(uint16_t value) {
  return stamp[value] == current_stamp ? 1 : 0;
}
