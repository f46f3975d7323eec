// Work pool taking and the visited set.
#include "sort/pool.h"

#include <gtest/gtest.h>

#include "platform/heap.h"
#include "support/heap_setting.h"

namespace kltest {
namespace {

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { pool_reset(); }
  void TearDown() override {
    platform::heap_release(work_pool);
    pool_reset();
  }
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
  EXPECT_EQ(pool_size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolTake, ::testing::ValuesIn(kTakeCases));

TEST_F(Pool, ReleaseEmptiesThePool) {
  ASSERT_EQ(pool_take(), 1);
  pool_release();
  EXPECT_EQ(pool_size, 0);
  work_pool = nullptr;
}

TEST(IdSet, AddsFindsAndFills) {
  uint16_t storage[3];
  idset_init(storage, 3);
  EXPECT_EQ(idset_add(0), 0);
  EXPECT_EQ(idset_add(65535), 0);
  EXPECT_EQ(idset_add(0), 1);
  EXPECT_EQ(idset_contains(65535), 1);
  EXPECT_EQ(idset_contains(7), 0);
  EXPECT_EQ(idset_add(7), 0);
  EXPECT_EQ(idset_add(7), -1) << "full is told before present";
  EXPECT_EQ(idset_add(8), -1);
  idset_init(storage, 0);
  EXPECT_EQ(idset_add(1), -1);
  EXPECT_EQ(idset_contains(0), 0) << "a new set forgets the old one";
}

}  // namespace
}  // namespace kltest
