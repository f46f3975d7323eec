#include "sort/rank_index.h"

#include <algorithm>

namespace rank_index {
namespace {

void pull(state& x, uint32_t node) {
  uint16_t* const lo_rank = x.lo_rank.get();
  uint16_t* const hi_rank = x.hi_rank.get();
  lo_rank[node] = std::min(lo_rank[2 * node], lo_rank[2 * node + 1]);
  hi_rank[node] = std::max(hi_rank[2 * node], hi_rank[2 * node + 1]);
}

void set(state& x, uint32_t i, uint16_t rank) {
  uint32_t node = x.leaves + i;
  x.lo_rank[node] = x.hi_rank[node] = rank;
  for (node /= 2; node >= 1; node /= 2) pull(x, node);
}

// Searches the subtree of `node`, which covers positions [nl, nr], for the
// rightmost position in [first, last] with a rank below `rank`.
int32_t find_last_below(const uint16_t* lo_rank, uint32_t node, uint32_t nl, uint32_t nr,
                        uint32_t first, uint32_t last, uint16_t rank) {
  if (nr < first || nl > last || lo_rank[node] >= rank) return -1;
  if (nl == nr) return static_cast<int32_t>(nl);
  const uint32_t mid = (nl + nr) / 2;
  int32_t r = find_last_below(lo_rank, 2 * node + 1, mid + 1, nr, first, last, rank);
  return r >= 0 ? r : find_last_below(lo_rank, 2 * node, nl, mid, first, last, rank);
}

int32_t find_first_above(const uint16_t* hi_rank, uint32_t node, uint32_t nl, uint32_t nr,
                         uint32_t first, uint32_t last, uint16_t rank) {
  if (nr < first || nl > last || hi_rank[node] <= rank) return -1;
  if (nl == nr) return static_cast<int32_t>(nl);
  const uint32_t mid = (nl + nr) / 2;
  int32_t r = find_first_above(hi_rank, 2 * node, nl, mid, first, last, rank);
  return r >= 0 ? r : find_first_above(hi_rank, 2 * node + 1, mid + 1, nr, first, last, rank);
}

// Sizes the tree for n positions and marks the padding leaves as neither
// below nor above any rank, so that no search is drawn into them.
void prepare(state& x, uint32_t n) {
  uint32_t& leaves = x.leaves;
  uint16_t* const lo_rank = x.lo_rank.get();
  uint16_t* const hi_rank = x.hi_rank.get();
  leaves = 1;
  while (leaves < n) leaves *= 2;
  for (uint32_t i = n; i < leaves; ++i) {
    lo_rank[leaves + i] = UINT16_MAX;
    hi_rank[leaves + i] = 0;
  }
}

// Gives the positions in order[0..n-1] their ranks, a new rank wherever
// `same(k)` says the k-th differs from the one before. Answers whether two
// were equal.
template <typename Same>
bool assign_ranks(state& x, uint32_t n, Same same) {
  const uint32_t leaves = x.leaves;
  uint16_t* const lo_rank = x.lo_rank.get();
  uint16_t* const hi_rank = x.hi_rank.get();
  const uint16_t* const order = x.order.get();
  uint16_t r = 0;
  bool ties = false;
  for (uint32_t k = 0; k < n; ++k) {
    if (k > 0) {
      if (!same(k)) {
        ++r;
      } else {
        ties = true;
      }
    }
    lo_rank[leaves + order[k]] = hi_rank[leaves + order[k]] = r;
  }
  return ties;
}

// Whether the low 16 bits of the keys strictly rise with position.
bool low_halves_rise(uint32_t n, const uint32_t* key) {
  for (uint32_t i = 1; i < n; ++i) {
    if ((key[i] & 0xFFFF) <= (key[i - 1] & 0xFFFF)) return false;
  }
  return true;
}

// Puts in order[0..n-1] the positions by the high 16 bits of their keys, the
// positions ascending among equal high halves: a stable radix sort of
// (high half << 16 | position), 8 bits a pass from the lowest, both counts
// taken in one reading of the keys. The last pass writes the positions alone.
// The three arrays are apart, which the loops are told.
void order_by_high_halves(uint32_t n, const uint32_t* __restrict key, uint32_t* __restrict halfway,
                          uint16_t* __restrict order) {
  uint32_t low_start[256] = {};
  uint32_t high_start[256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    ++low_start[(key[i] >> 16) & 255];
    ++high_start[key[i] >> 24];
  }
  uint32_t low_sum = 0;
  uint32_t high_sum = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t low_here = low_start[b];
    const uint32_t high_here = high_start[b];
    low_start[b] = low_sum;
    high_start[b] = high_sum;
    low_sum += low_here;
    high_sum += high_here;
  }
  for (uint32_t i = 0; i < n; ++i) {
    halfway[low_start[(key[i] >> 16) & 255]++] = (key[i] & 0xFFFF0000u) | i;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = halfway[i];
    order[high_start[e >> 24]++] = static_cast<uint16_t>(e);
  }
}

}  // namespace

bool rank_by_key(state& x, uint32_t n, const uint32_t* key) {
  // Low halves that rise with position make every key distinct, and put the
  // keys with equal high halves in position order: the order of the high
  // halves alone, equal ones kept in position order, is then the keys' order.
  if (low_halves_rise(n, key)) {
    order_by_high_halves(n, key, x.halfway.get(), x.order.get());
    return false;
  }
  uint64_t* const packed = x.packed.get();
  prepare(x, n);
  uint64_t* const spare = x.spare.get();
  uint16_t* const order = x.order.get();
  for (uint32_t i = 0; i < n; ++i) packed[i] = static_cast<uint64_t>(key[i]) << 16 | i;
  // A stable radix sort of the keys, 11 bits a pass from the lowest: the
  // positions come in ascending, so equal keys keep them in that order, and
  // the result is the ascending order of the packed numbers.
  uint64_t* from = packed;
  uint64_t* to = spare;
  for (int shift = 16; shift < 48; shift += 11) {
    uint32_t start[2048] = {};
    for (uint32_t i = 0; i < n; ++i) ++start[(from[i] >> shift) & 2047];
    uint32_t sum = 0;
    for (uint32_t& c : start) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (uint32_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 2047]++] = from[i];
    std::swap(from, to);
  }
  if (from != packed) std::copy(from, from + n, packed);
  for (uint32_t k = 0; k < n; ++k) order[k] = static_cast<uint16_t>(packed[k] & 0xFFFF);
  return assign_ranks(x, n,
                      [packed](uint32_t k) { return (packed[k - 1] >> 16) == (packed[k] >> 16); });
}

uint16_t sorted(const state& x, uint32_t k) {
  return x.order[k];
}

void build_tree(state& x) {
  for (uint32_t node = x.leaves - 1; node >= 1; --node) pull(x, node);
}

uint16_t at(const state& x, uint32_t i) {
  return x.lo_rank[x.leaves + i];
}

void swap(state& x, uint32_t a, uint32_t b) {
  const uint16_t ra = x.lo_rank[x.leaves + a];
  set(x, a, x.lo_rank[x.leaves + b]);
  set(x, b, ra);
}

int32_t last_below(const state& x, uint32_t first, uint32_t last, uint16_t rank) {
  if (first > last) return -1;
  return find_last_below(x.lo_rank.get(), 1, 0, x.leaves - 1, first, last, rank);
}

int32_t first_above(const state& x, uint32_t first, uint32_t last, uint16_t rank) {
  if (first > last) return -1;
  return find_first_above(x.hi_rank.get(), 1, 0, x.leaves - 1, first, last, rank);
}

}  // namespace rank_index
