// The ranking of a load by 32-bit keys: the order it finds and whether it
// finds two keys equal, for keys whose low halves rise with position (ordered
// by their high halves alone) and for keys whose low halves do not.
#include "sort/rank_index.h"
#include "sort/sort_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace kltest {
namespace {

enum class Shape {
  kLowRises,          // high halves drawn over both bytes, many repeats
  kLowRisesHighSame,  // one high half for all
  kLowFallsOnce,      // rises, then starts again lower; keys distinct
  kLowStalls,         // one low half equal to the one before; keys distinct
  kEqualPair,         // two equal keys among rising low halves
  kAllEqual,
};

struct KeyCase {
  const char* name;
  Shape shape;
  uint32_t n;
  bool ties;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<uint32_t> make_keys(const KeyCase& c) {
  std::mt19937 rng(c.n);
  std::vector<uint32_t> key(c.n);
  for (uint32_t i = 0; i < c.n; ++i) {
    // 300 high halves spread from 0 to 65,182, so that both bytes vary.
    const uint32_t high = rng() % 300 * 218;
    uint32_t low = 2 * i + 1;
    switch (c.shape) {
      case Shape::kLowRises:
        break;
      case Shape::kLowRisesHighSame:
        key[i] = 0x1234u << 16 | low;
        continue;
      case Shape::kLowFallsOnce:
        low = i < c.n / 2 ? 2 * i + 1 : 2 * (i - c.n / 2);
        break;
      case Shape::kLowStalls:
        if (i == c.n / 2) low = 2 * i - 1;
        break;
      case Shape::kEqualPair:
        break;
      case Shape::kAllEqual:
        key[i] = 77u << 16 | 5;
        continue;
    }
    key[i] = high << 16 | low;
  }
  const uint32_t mid = c.n / 2;
  // The stalled low half comes with a high half unlike the one before it.
  if (c.shape == Shape::kLowStalls)
    key[mid] = ((key[mid - 1] >> 16) ^ 1) << 16 | (key[mid] & 0xFFFF);
  if (c.shape == Shape::kEqualPair) key[c.n - 1] = key[c.n - 2];
  return key;
}

const KeyCase kKeyCases[] = {
    {"one key", Shape::kLowRises, 1, false},
    {"low halves rise, a full load", Shape::kLowRises, rank_index::kMaxEntries, false},
    {"low halves rise, one high half", Shape::kLowRisesHighSame, 500, false},
    {"low halves start again lower", Shape::kLowFallsOnce, 3000, false},
    {"a low half equal to the one before", Shape::kLowStalls, 3000, false},
    {"the last two keys equal", Shape::kEqualPair, 3000, true},
    {"all keys equal", Shape::kAllEqual, 200, true},
};

class RankByKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RankByKey, OrderAndTiesAreTheKeys) {
  const KeyCase& c = GetParam();
  const std::vector<uint32_t> key = make_keys(c);
  ASSERT_EQ(rank_index::rank_by_key(run_sort().rank, c.n, key.data()), c.ties);

  // Positions by key, equal keys in position order.
  std::vector<uint32_t> expect(c.n);
  std::iota(expect.begin(), expect.end(), 0u);
  std::stable_sort(expect.begin(), expect.end(),
                   [&key](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  std::vector<uint32_t> got(c.n);
  for (uint32_t k = 0; k < c.n; ++k) got[k] = rank_index::sorted(run_sort().rank, k);
  if (!c.ties) {
    EXPECT_EQ(got, expect);
    return;
  }
  // With ties only the keys in sorted order are fixed, and the ranks follow
  // the keys: equal where they are equal, rising where they rise.
  std::vector<uint32_t> got_keys, expect_keys;
  for (uint32_t k = 0; k < c.n; ++k) {
    got_keys.push_back(key[got[k]]);
    expect_keys.push_back(key[expect[k]]);
  }
  EXPECT_EQ(got_keys, expect_keys);
  for (uint32_t k = 1; k < c.n; ++k) {
    const uint16_t before = rank_index::at(run_sort().rank, expect[k - 1]);
    const uint16_t here = rank_index::at(run_sort().rank, expect[k]);
    if (key[expect[k - 1]] == key[expect[k]]) {
      EXPECT_EQ(before, here) << "at " << k;
    } else {
      EXPECT_LT(before, here) << "at " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RankIndex, RankByKey, ::testing::ValuesIn(kKeyCases));

}  // namespace
}  // namespace kltest
