// An index over the pointer array of one load that finds, in logarithmic
// time, the next entry on either side that sorts before or after a given one.
// The sort's partition uses it in place of its linear scans, so that it makes
// exactly the same swaps in n log n time, whatever order the records came in.
#pragma once

#include <cstdint>
#include <memory>

namespace rank_index {

/// Largest load the index holds (a pool of 65,535 bytes with 2-byte records).
constexpr uint32_t kMaxEntries = 16384;

/// The arrays of the rank index, written before they are read.
struct state {
  /// The tag of an index without its arrays, for a check that sorts nothing.
  struct no_arrays_t {};
  state() = default;
  explicit state(no_arrays_t) : lo_rank(), hi_rank(), order(), halfway(), packed(), spare() {}

  /// A tree over the positions: leaf leaves + i holds the rank at position
  /// i, every inner node the least and the greatest rank below it.
  std::unique_ptr<uint16_t[]> lo_rank{new uint16_t[2 * kMaxEntries]};
  std::unique_ptr<uint16_t[]> hi_rank{new uint16_t[2 * kMaxEntries]};
  std::unique_ptr<uint16_t[]> order{new uint16_t[kMaxEntries]};
  uint32_t leaves = 1;  ///< leaves in use: a power of two, at least n
  /// The radix sorts' room.
  std::unique_ptr<uint32_t[]> halfway{new uint32_t[kMaxEntries]};
  std::unique_ptr<uint64_t[]> packed{new uint64_t[kMaxEntries]};
  std::unique_ptr<uint64_t[]> spare{new uint64_t[kMaxEntries]};
};

// Each call below works on the index `x`, the run's (sort_state::rank).

/// Ranks the entries at positions 0..n-1 (n at most kMaxEntries) by their
/// 32-bit keys, `key[i]` for position i: equal keys get equal ranks, and rank
/// order is key order. Answers whether two keys are equal. When the low 16
/// bits of the keys strictly rise with position, no two keys are equal and
/// only the order (sorted) is worked out: the ranks, which only the partition
/// of equal entries needs, are left as they were, and the answer is false.
bool rank_by_key(state& x, uint32_t n, const uint32_t* key);

/// The position (before any swap) of the k-th entry in sort order; for equal
/// entries the order among them is not the sort's.
uint16_t sorted(const state& x, uint32_t k);

/// Builds the search tree over the ranks, for the searches below.
void build_tree(state& x);

/// The rank of the entry now at position i.
uint16_t at(const state& x, uint32_t i);

/// Swaps the entries at positions a and b.
void swap(state& x, uint32_t a, uint32_t b);

/// The highest position j in [first, last] whose rank is below `rank`, or
/// -1 when there is none.
int32_t last_below(const state& x, uint32_t first, uint32_t last, uint16_t rank);

/// The lowest position j in [first, last] whose rank is above `rank`, or -1
/// when there is none.
int32_t first_above(const state& x, uint32_t first, uint32_t last, uint16_t rank);

}  // namespace rank_index
