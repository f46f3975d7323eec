// The sort layer's part of a run's state: the work pool, the visited set,
// the sort under way and the arrays of its rank index. A run makes one and
// installs it for its length (see sort_scope); the large arrays are taken
// from the heap when it is made and touched only as they are used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/installed.h"
#include "sort/rank_index.h"
#include "sort/recsort.h"

/// The visited set of pool.h: its entries in the storage it was given, and
/// the stamps that make membership a single test.
struct idset_state {
  idset_state() = default;
  /// A set with its stamps, or without (a check that uses no set).
  explicit idset_state(bool stamps) : stamp(stamps ? new uint16_t[65536]() : nullptr) {}

  uint16_t* end = nullptr;
  uint16_t* next = nullptr;
  /// A number is in the set when its stamp is the set's own. A new set takes
  /// the next stamp, which forgets every earlier set in one step; they start
  /// clear. (Written zero at once: pages of zeros that a set wrote later
  /// would each be copied, which costs the other threads of the process a
  /// pause.)
  std::unique_ptr<uint16_t[]> stamp{new uint16_t[65536]()};
  uint16_t current_stamp = 1;
};

/// One run descriptor of the sort, decoded from its 14 bytes in the pool.
struct run_desc {
  uint16_t limit = 0;  ///< end of the valid bytes in the run's buffer
  uint16_t cur = 0;    ///< the run's current record
  uint16_t buf = 0;    ///< start of the run's buffer
  int32_t pos = 0;     ///< offset in merge.tmp of the next unread byte
  int32_t end = 0;     ///< offset in merge.tmp one past the run's last byte
};

/// The one sort under way.
struct sort_job {
  sort_producer producer = nullptr;
  sort_consumer consumer = nullptr;
  void* ctx = nullptr;
  uint32_t count = 0;
  int size = 0;
  const std::string* scratch_dir = nullptr;
  uint32_t accepted = 0;
  int scratch = -1;       ///< slot of merge.tmp; -1 while the file does not exist
  uint32_t runs = 0;      ///< sorted runs written to merge.tmp
  uint32_t capacity = 0;  ///< records the current load may hold
  uint16_t record_area = 0;
  uint32_t floor = 0;     ///< lowest run descriptor; the pool's size at the start
  int32_t available = 0;  ///< pool bytes below the descriptors
  int32_t run_buf = 0;    ///< bytes of each run's merge buffer
};

/// Most runs a pool can describe: one descriptor per 14 bytes.
constexpr uint32_t kMaxSortRuns = 65535 / 14 + 1;

struct sort_state {
  sort_state() = default;
  /// A state with only the arrays its check uses: the sort's when it
  /// `sorts`, the visited set's stamps when it `visits` (for a check run
  /// beside the others, which makes a state of its own).
  sort_state(bool sorts, bool visits)
      : idset(visits),
        key(sorts ? new uint32_t[rank_index::kMaxEntries] : nullptr),
        merging(sorts ? new run_desc[kMaxSortRuns] : nullptr),
        heap(sorts ? new uint64_t[kMaxSortRuns] : nullptr),
        rank(sorts ? rank_index::state() : rank_index::state(rank_index::state::no_arrays_t{})) {}

  /// Start of the pool; null until taken.
  unsigned char* work_pool = nullptr;
  /// Size of the pool in bytes (0..65535); 0 before taking and after release.
  int32_t pool_size = 0;
  idset_state idset;
  /// The sort under way.
  sort_job st;
  /// Told of a scratch file that cannot be made (set by the driver).
  scratch_failure_hook scratch_hook = nullptr;
  /// The sort keys of a load, the descriptors while the merge runs, and the
  /// merge's heap of runs.
  std::unique_ptr<uint32_t[]> key{new uint32_t[rank_index::kMaxEntries]};
  std::unique_ptr<run_desc[]> merging{new run_desc[kMaxSortRuns]};
  std::unique_ptr<uint64_t[]> heap{new uint64_t[kMaxSortRuns]};
  rank_index::state rank;
};

/// The state installed (see platform/installed.h).
inline sort_state& run_sort() {
  return platform::installed<sort_state>();
}

/// Installs a state for the scope's length.
using sort_scope = platform::install_scope<sort_state>;
