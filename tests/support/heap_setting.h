// The heap's free memory set for one test (or one part of it), the default
// put back afterwards.
#pragma once

#include <cstdint>

#include "platform/heap.h"

namespace kltest {

class HeapSetting {
 public:
  /// Free memory `free_memory`, its largest block `largest_block` (by
  /// default the whole of it).
  explicit HeapSetting(uint16_t free_memory) : HeapSetting(free_memory, free_memory) {}
  HeapSetting(uint16_t free_memory, uint32_t largest_block) {
    platform::heap_configure(free_memory, largest_block);
  }
  ~HeapSetting() {
    platform::heap_configure(platform::kDefaultHeapFree, platform::kDefaultHeapFree);
  }
  HeapSetting(const HeapSetting&) = delete;
  HeapSetting& operator=(const HeapSetting&) = delete;
};

}  // namespace kltest
