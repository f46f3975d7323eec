// Work pool taking and the visited set.
#include "sort/pool.h"

#include <gtest/gtest.h>

#include "platform/heap.h"
#include "support/heap_setting.h"

namespace kltest {
namespace {

class Pool : public ::testing::Test {
 protected:
  void TearDown() override { pool_release(); }
};

struct TakeCase {
  uint16_t free_mem;
  uint32_t largest;
  int ok;
  int32_t size;
};

void PrintTo(const TakeCase& c, std::ostream* os) {
  *os << c.free_mem << " free, largest block " << c.largest;
}

const TakeCase kTakeCases[] = {
    {65535, 65535, 1, 65035},  // the first try succeeds
    {1001, 1001, 1, 501},
    {1000, 1000, 0, 500},  // obtained, but not more than 500 bytes
    {1200, 600, 0, 444},   // 700 fails, 444 is obtained and too small
    {499, 499, 0, 255},    // wraps to 65535; the tries go down to 255, which fits
    {0, 0, 0, 0},          // no try fits: no block at all
};

class PoolTake : public Pool, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(PoolTake, FollowsTheHeapsFreeMemory) {
  const TakeCase& c = GetParam();
  HeapSetting heap(c.free_mem, c.largest);
  EXPECT_EQ(pool_take(), c.ok);
  EXPECT_EQ(run_sort().pool_size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolTake, ::testing::ValuesIn(kTakeCases));

TEST_F(Pool, ReleaseEmptiesThePool) {
  ASSERT_EQ(pool_take(), 1);
  pool_release();
  EXPECT_EQ(run_sort().pool_size, 0);
  EXPECT_EQ(run_sort().work_pool, nullptr);
}

TEST(idset, AddsFindsAndFills) {
  uint16_t storage[3];
  idset_init(run_sort().idset, storage, 3);
  EXPECT_EQ(idset_add(run_sort().idset, 0), 0);
  EXPECT_EQ(idset_add(run_sort().idset, 65535), 0);
  EXPECT_EQ(idset_add(run_sort().idset, 0), 1);
  EXPECT_EQ(idset_contains(run_sort().idset, 65535), 1);
  EXPECT_EQ(idset_contains(run_sort().idset, 7), 0);
  EXPECT_EQ(idset_add(run_sort().idset, 7), 0);
  EXPECT_EQ(idset_add(run_sort().idset, 7), -1) << "full is told before present";
  EXPECT_EQ(idset_add(run_sort().idset, 8), -1);
  idset_init(run_sort().idset, storage, 0);
  EXPECT_EQ(idset_add(run_sort().idset, 1), -1);
  EXPECT_EQ(idset_contains(run_sort().idset, 0), 0) << "a new set forgets the old one";
}

// Every new set takes a new stamp; after 65,535 of them the stamps run out
// and start again, which must forget every entry of the sets before. Each
// set here is tested for the numbers that a set 65,535 or 65,536 sets back
// held (a stamp that comes round again without the table cleared), then
// given them. Twice round, so that the wrap falls inside whatever number of
// sets the tests before have made.
TEST(idset, ForgetsEveryEarlierSetWhenItsStampsComeRound) {
  uint16_t storage[2];
  constexpr uint32_t kSets = 2 * 65536 + 2;
  uint32_t failures = 0;
  for (uint32_t i = 0; i < kSets && failures < 5; ++i) {
    idset_init(run_sort().idset, storage, 2);
    const auto a = static_cast<uint16_t>(i % 65535);
    const auto b = static_cast<uint16_t>(i % 65536);
    if (idset_contains(run_sort().idset, a) != 0 || idset_contains(run_sort().idset, b) != 0) {
      ADD_FAILURE() << "set " << i << " already holds " << a << " or " << b;
      ++failures;
    }
    EXPECT_EQ(idset_add(run_sort().idset, a), 0);
    EXPECT_EQ(idset_add(run_sort().idset, b), a == b ? 1 : 0);
  }
}

}  // namespace
}  // namespace kltest
