// The record sort: loads in the work pool, runs spilled to merge.tmp, the
// merge, the order of equal keys, the memory limits and every way out.
#include "sort/recsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "db_layout.h"
#include "kingen_lib.h"
#include "platform/disk.h"
#include "platform/output.h"
#include "sort/pool.h"
#include "support/fault_disk.h"
#include "support/runner.h"
#include "support/tempdir.h"
#include "ufile/ufile.h"

namespace kltest {
namespace {

using Rec = std::vector<uint8_t>;

// A record: first key, second key, then a tag of the remaining bytes that
// tells records with equal keys apart.
Rec make_rec(uint16_t k1, uint16_t k2, uint32_t tag, int size = 5) {
  Rec r(static_cast<size_t>(size), 0);
  r[0] = static_cast<uint8_t>(k1);
  r[1] = static_cast<uint8_t>(k1 >> 8);
  r[2] = static_cast<uint8_t>(k2);
  r[3] = static_cast<uint8_t>(k2 >> 8);
  for (size_t i = 4; i < r.size(); ++i) r[i] = static_cast<uint8_t>(tag >> (8 * (i - 4)));
  return r;
}

// What the callbacks see and answer; the sort hands it to them as their
// context.
struct Feed {
  int size = 5;
  std::vector<Rec> input;  // the record for number n at n - 1; empty: leave it out
  std::vector<uint32_t> numbers;
  std::vector<const uint8_t*> slots;
  std::vector<Rec> out;
  size_t stop_at = 0;  // the consumer answers 0 on this call (1-based); 0: never
};
Feed feed;

int produce(void* ctx, uint8_t* slot, uint32_t number) {
  Feed& f = *static_cast<Feed*>(ctx);
  f.numbers.push_back(number);
  f.slots.push_back(slot);
  const Rec& r = f.input.at(number - 1);
  if (r.empty()) {
    std::memset(slot, 0xEE, static_cast<size_t>(f.size));  // scribbled on, then left out
    return 0;
  }
  std::memcpy(slot, r.data(), r.size());
  return 1;
}

int consume(void* ctx, const uint8_t* rec) {
  Feed& f = *static_cast<Feed*>(ctx);
  f.out.emplace_back(rec, rec + f.size);
  return f.out.size() == f.stop_at ? 0 : 1;
}

// --- A reference model of the sort, written from its description: loads of
// (P - 14 x runs) / (s + 2) records, each ordered by the partition scheme
// (plainly recursive), then merged with the earlier run winning on equal keys.

int model_cmp(const Rec& a, const Rec& b) {
  const unsigned a1 = a[0] | a[1] << 8, b1 = b[0] | b[1] << 8;
  if (a1 != b1) return a1 < b1 ? -1 : 1;
  const unsigned a2 = a[2] | a[3] << 8, b2 = b[2] | b[3] << 8;
  return a2 < b2 ? -1 : a2 > b2 ? 1 : 0;
}

size_t model_partition(std::vector<Rec>& e, size_t lo, size_t hi) {
  for (;;) {
    while (hi > lo && model_cmp(e[hi], e[lo]) >= 0) --hi;
    if (hi == lo) return lo;
    std::swap(e[lo], e[hi]);
    while (lo < hi && model_cmp(e[lo], e[hi]) <= 0) ++lo;
    if (lo == hi) return lo;
    std::swap(e[lo], e[hi]);
  }
}

void model_quick_sort(std::vector<Rec>& e, size_t lo, size_t hi) {
  while (lo < hi) {
    const size_t p = model_partition(e, lo, hi);
    if (p == lo) {
      ++lo;
    } else if (p == hi) {
      --hi;
    } else {
      model_quick_sort(e, lo, p - 1);
      model_quick_sort(e, p + 1, hi);
      return;
    }
  }
}

std::vector<Rec> model_sort(const std::vector<Rec>& input, int32_t pool, int s) {
  std::vector<std::vector<Rec>> runs;
  std::vector<Rec> included;
  for (const Rec& r : input) {
    if (!r.empty()) included.push_back(r);
  }
  for (size_t at = 0; at < included.size();) {
    const size_t cap =
        static_cast<size_t>((pool - 14 * static_cast<int32_t>(runs.size())) / (s + 2));
    const size_t n = std::min(cap, included.size() - at);
    std::vector<Rec> load(included.begin() + static_cast<long>(at),
                          included.begin() + static_cast<long>(at + n));
    if (n > 0) model_quick_sort(load, 0, n - 1);
    runs.push_back(load);
    at += n;
  }
  std::vector<Rec> out;
  std::vector<size_t> next(runs.size(), 0);
  for (;;) {
    int best = -1;
    for (size_t k = 0; k < runs.size(); ++k) {
      if (next[k] == runs[k].size()) continue;
      if (best < 0 || model_cmp(runs[k][next[k]], runs[best][next[best]]) < 0) {
        best = static_cast<int>(k);
      }
    }
    if (best < 0) return out;
    out.push_back(runs[best][next[best]++]);
  }
}

// --- The fixture: a pool of a chosen size with guard bytes above it, the
// record file library ready, output captured, a counting disk installed.

constexpr size_t kGuard = 64;
std::array<uint8_t, 65536 + kGuard> pool_mem;

// A disk that also notes the size of every read and the offset of every seek.
class LoggingDisk : public FaultDisk {
 public:
  long read(int handle, void* buf, size_t n) override {
    reads.push_back(n);
    return FaultDisk::read(handle, buf, n);
  }
  int64_t seek(int handle, int64_t offset, int origin) override {
    seeks.push_back(offset);
    return FaultDisk::seek(handle, offset, origin);
  }
  std::vector<size_t> reads;
  std::vector<int64_t> seeks;
};

class RecSort : public ::testing::Test {
 protected:
  void SetUp() override {
    feed = Feed{};
    uinit(kUfileSlots);
    upushdir("D:");
    use_pool(501);
  }

  void TearDown() override {
    run_sort().work_pool = nullptr;
    run_sort().pool_size = 0;
  }

  // Makes the pool `size` bytes, filled with a pattern, guard bytes above it.
  void use_pool(int32_t size) {
    pool_mem.fill(0xA5);
    std::fill(pool_mem.begin() + size, pool_mem.begin() + size + kGuard, 0x5A);
    run_sort().work_pool = pool_mem.data();
    run_sort().pool_size = size;
  }

  bool guard_intact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (pool_mem[static_cast<size_t>(run_sort().pool_size) + i] != 0x5A) return false;
    }
    return true;
  }

  std::string output() { return capture_.text(); }

  int sort(uint32_t count) {
    return recsort(produce, consume, &feed, count, feed.size, scratch.slash());
  }

  int sort_input() { return sort(static_cast<uint32_t>(feed.input.size())); }

  // The state every way out must leave: no slot open, the data directory
  // current again, no merge.tmp, nothing written above the pool.
  void expect_clean_exit() {
    for (int i = 0; i < kUfileSlots; ++i)
      EXPECT_LT(run_ufile().ufiles[i].handle, 0) << "slot " << i;
    EXPECT_EQ(upath("x.dat"), "D:x.dat");
    EXPECT_TRUE(snapshot(scratch.path()).empty()) << "the scratch file is the run's own";
    EXPECT_TRUE(guard_intact());
  }

  TempDir scratch;
  LoggingDisk disk;
  FaultDisk::Installed guard{&disk};

 private:
  OutputCapture capture_;
};

// Records with keys drawn from a small range, tagged by their arrival among
// equal keys so that every record is told apart.
std::vector<Rec> random_input(uint32_t count, int size, unsigned seed, unsigned k1_range = 40,
                              unsigned k2_range = 3) {
  std::mt19937 rng(seed);
  std::map<std::pair<unsigned, unsigned>, uint32_t> seen;
  std::vector<Rec> in;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned k1 = rng() % k1_range, k2 = rng() % k2_range;
    in.push_back(
        make_rec(static_cast<uint16_t>(k1), static_cast<uint16_t>(k2), seen[{k1, k2}]++, size));
  }
  return in;
}

// All numbers included, keys in random order with many ties.
std::vector<Rec> all_random(uint32_t count) {
  return random_input(count, 5, count);
}

TEST_F(RecSort, CountZeroCallsNothing) {
  EXPECT_EQ(sort(0), 1);
  EXPECT_TRUE(feed.numbers.empty());
  EXPECT_TRUE(feed.out.empty());
  EXPECT_EQ(disk.calls(DiskOp::kCreate), 0);
  EXPECT_EQ(output(), "");
  expect_clean_exit();
}

TEST_F(RecSort, EveryNumberLeftOut) {
  feed.input.assign(300, Rec{});
  EXPECT_EQ(sort_input(), 1);
  ASSERT_EQ(feed.numbers.size(), 300u);
  for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(feed.numbers[i], i + 1);
  EXPECT_TRUE(feed.out.empty());
  EXPECT_EQ(disk.calls(DiskOp::kCreate), 0);
  EXPECT_EQ(output(), "");
}

// Which numbers are included decides where a load ends: a load ends when it
// holds capacity records (71 in 501 bytes), not when the numbers run out.
struct LoadShape {
  const char* name;
  uint32_t count;
  uint32_t include_every;  // number n is included when n % include_every == 0
  bool last_left_out;      // the last number is left out as well
  int creates;             // merge.tmp created (spilled)
  int writes;              // one write per record spilled
};

void PrintTo(const LoadShape& c, std::ostream* os) {
  *os << c.name;
}

const LoadShape kLoadShapes[] = {
    {"capacity, all included", 71, 1, false, 0, 0},
    {"capacity, the last on number count", 142, 2, false, 0, 0},
    {"capacity + 1: runs of 71 and 1", 72, 1, false, 1, 72},
    {"a full load, then only left-out numbers", 72, 1, true, 1, 71},
    {"three runs", 71 + 69 + 5, 1, false, 1, 145},
};

class LoadShapes : public RecSort, public ::testing::WithParamInterface<LoadShape> {};

TEST_P(LoadShapes, EndWhenTheLoadIsFull) {
  const LoadShape& c = GetParam();
  feed.input = all_random(c.count);
  for (uint32_t n = 1; n <= c.count; ++n) {
    if (n % c.include_every != 0) feed.input[n - 1].clear();
  }
  if (c.last_left_out) feed.input.back().clear();
  EXPECT_EQ(sort_input(), 1);
  EXPECT_EQ(feed.numbers.size(), c.count);
  EXPECT_EQ(feed.out, model_sort(feed.input, 501, 5));
  EXPECT_EQ(disk.calls(DiskOp::kCreate), c.creates);
  EXPECT_EQ(disk.calls(DiskOp::kWrite), c.writes);
  EXPECT_EQ(output(), "");
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(RecSort, LoadShapes, ::testing::ValuesIn(kLoadShapes));

TEST_F(RecSort, LeftOutSlotIsOfferedAgain) {
  feed.input = all_random(20);
  for (uint32_t n : {3u, 4u, 9u}) feed.input[n - 1].clear();
  EXPECT_EQ(sort_input(), 1);
  ASSERT_EQ(feed.slots.size(), 20u);
  EXPECT_EQ(feed.slots[3], feed.slots[2]);  // 3 left out: 4 gets its slot
  EXPECT_EQ(feed.slots[4], feed.slots[3]);  // 4 left out: 5 gets it too
  EXPECT_EQ(feed.slots[5], feed.slots[4] + 5);
  EXPECT_EQ(feed.out, model_sort(feed.input, 501, 5));
}

// Worked by hand through the partition scheme, pivot at lo:
//   A2 B1 C2 D1 E2: from the top, E2 >= A2, D1 < A2: swap -> D1 B1 C2 A2 E2
//   (pivot at 3); from lo, D1 B1 C2 <= A2 up to the pivot: A2 stays at 3.
//   Left part D1 B1 C2: C2, B1 >= D1, so D1 stays first; then B1 C2 in place.
// Equal keys leave the load as D B (reversed) and C A E.
TEST_F(RecSort, EqualKeysWithinALoadFollowThePartitionScheme) {
  feed.input = {make_rec(2, 0, 'A'), make_rec(1, 0, 'B'), make_rec(2, 0, 'C'), make_rec(1, 0, 'D'),
                make_rec(2, 0, 'E')};
  EXPECT_EQ(sort_input(), 1);
  std::string tags;
  for (const Rec& r : feed.out) tags += static_cast<char>(r[4]);
  EXPECT_EQ(tags, "DBCAE");
}

TEST_F(RecSort, EqualKeysInDifferentRunsComeEarlierRunFirst) {
  for (uint16_t i = 1; i <= 72; ++i) feed.input.push_back(make_rec(i, 0, 0));
  feed.input[39] = make_rec(100, 0, 'E');  // run 1
  feed.input[71] = make_rec(100, 0, 'L');  // run 2
  EXPECT_EQ(sort_input(), 1);
  ASSERT_EQ(feed.out.size(), 72u);
  EXPECT_EQ(feed.out[70][4], 'E');
  EXPECT_EQ(feed.out[71][4], 'L');
}

// Two records in the order they arrive, and whether they come out swapped.
// Records with equal keys stay as they came, whatever their later bytes: a
// load of two equal records keeps its order under the partition scheme.
TEST_F(RecSort, KeysSortUnsignedFirstKeyThenSecond) {
  struct Case {
    Rec a, b;
    bool swapped;
  };
  const Case cases[] = {
      {make_rec(65535, 0, 0), make_rec(1, 0, 0), true},
      {make_rec(1, 0, 0), make_rec(65535, 0, 0), false},
      {make_rec(7, 65535, 0), make_rec(7, 1, 0), true},
      {make_rec(8, 0, 0), make_rec(7, 65535, 0), true},
      {make_rec(256, 0, 0), make_rec(1, 0, 0), true},          // little-endian: 00 01 after 01 00
      {make_rec(1, 0x7FFF, 0), make_rec(0, 0x8000, 0), true},  // the first key decides
      {make_rec(7, 9, 'y'), make_rec(7, 9, 'x'), false},       // bytes after the keys take no part
  };
  for (const Case& c : cases) {
    feed.input = {c.a, c.b};
    feed.out.clear();
    EXPECT_EQ(sort_input(), 1);
    const std::vector<Rec> want = c.swapped ? std::vector<Rec>{c.b, c.a} : feed.input;
    EXPECT_EQ(feed.out, want);
  }
}

// The limits of a 501-byte pool with 5-byte records: loads of 71, 69, 67, ...
// records; the merge needs one buffer record per run and one of its own.
struct PoolLimit {
  uint32_t count;
  int result;
  const char* out;
  uint32_t produced;
  bool merged;
};

void PrintTo(const PoolLimit& c, std::ostream* os) {
  *os << c.count << " records";
}

const PoolLimit kPoolLimits[] = {
    {71, 1, "", 71, false},
    {72, 1, "", 72, true},
    {1196, 1, "", 1196, true},  // 26 runs, merged through 5-byte buffers
    {1197, 0, "Ran out of memory during sort.\n", 1197, true},
    {1205, 0, "Ran out of memory during sort.\n", 1205, true},
    {1215, 0, "Ran out of memory during sort.\n", 1215, true},
    {1216, 0, "Not enough memory to perform sort.\n", 0, false},
    {65535, 0, "Not enough memory to perform sort.\n", 0, false},
};

class LimitsOfA501BytePool : public RecSort, public ::testing::WithParamInterface<PoolLimit> {};

TEST_P(LimitsOfA501BytePool, SortOrRefuse) {
  const PoolLimit& c = GetParam();
  feed.input = all_random(c.count);
  EXPECT_EQ(sort_input(), c.result);
  EXPECT_EQ(output(), c.out);
  EXPECT_EQ(feed.numbers.size(), c.produced);
  EXPECT_EQ(disk.calls(DiskOp::kCreate), c.merged ? 1 : 0);
  EXPECT_EQ(disk.calls(DiskOp::kWrite), c.merged ? static_cast<int>(c.count) : 0);
  if (c.result) {
    EXPECT_EQ(feed.out, model_sort(feed.input, 501, 5));
  } else {
    EXPECT_TRUE(feed.out.empty());
  }
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(RecSort, LimitsOfA501BytePool, ::testing::ValuesIn(kPoolLimits));

// Two runs of 9,290 and 1 records: each run gets (65007 / 5 - 1) / 2 = 6,500
// records of buffer (32,500 bytes), read in pieces of at most 16,192 bytes.
TEST_F(RecSort, MergeReadsWholeBuffersInPieces) {
  use_pool(65035);
  feed.input = all_random(9291);
  EXPECT_EQ(sort_input(), 1);
  EXPECT_EQ(feed.out, model_sort(feed.input, 65035, 5));
  EXPECT_EQ(disk.reads, (std::vector<size_t>{16192, 16192, 116, 5, 13950}));
  EXPECT_EQ(disk.seeks, (std::vector<int64_t>{0, 46450, 32500}));
  expect_clean_exit();
}

// The sort against the model, over input orders that stress the partition
// scheme (already sorted, reversed, all equal, organ pipe, a pivot that lands
// next to an end every time), the checks' own shape (the second key the
// number produced, rising, or starting again within a load as the note check's
// does when the note records follow the individuals) and both record sizes of
// the checks.
enum Pattern {
  kRandom,
  kAscending,
  kDescending,
  kAllEqual,
  kOrganPipe,
  kSecondSmallest,
  kSecondKeyRises,
  kSecondKeyStartsAgain,
};
const char* const kPatternNames[] = {
    "random",     "ascending",       "descending",        "all equal",
    "organ pipe", "second smallest", "second key rising", "second key starting again"};

struct ModelCase {
  int32_t pool;
  uint32_t count;
  int size;
  Pattern pattern;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.count << " " << kPatternNames[c.pattern] << " records of " << c.size << " in " << c.pool;
}

const ModelCase kModelCases[] = {
    {501, 300, 5, kRandom},
    {501, 1196, 5, kRandom},
    {501, 300, 6, kAllEqual},
    {65035, 9290, 5, kSecondSmallest},
    {65035, 9290, 5, kOrganPipe},
    {65035, 9291, 6, kAllEqual},
    {65035, 20000, 6, kAscending},
    {65035, 20000, 6, kDescending},
    {65035, 30000, 5, kRandom},
    {65535, 40000, 6, kRandom},
    {65035, 30000, 5, kSecondKeyRises},
    {65535, 40000, 6, kSecondKeyRises},
    {65035, 30000, 5, kSecondKeyStartsAgain},
};

class MatchesTheSchemeModel : public RecSort, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(MatchesTheSchemeModel, SameOrder) {
  const ModelCase& c = GetParam();
  use_pool(c.pool);
  feed.size = c.size;
  if (c.pattern == kRandom) {
    feed.input = random_input(c.count, c.size, c.count, 1000, 4);
  } else {
    for (uint32_t i = 0; i < c.count; ++i) {
      uint32_t k = 0;
      // First keys over both bytes, many of them repeated.
      const uint32_t spread = (i * 7919u) % 300 * 218;
      switch (c.pattern) {
        case kAscending:
          k = i / 3;
          break;
        case kDescending:
          k = (c.count - i) / 3;
          break;
        case kAllEqual:
          k = 9;
          break;
        case kOrganPipe:
          k = i < c.count / 2 ? i : c.count - i;
          break;
        // 1, 0, 3, 2, 5, 4, ...: each pivot is one above the smallest left.
        case kSecondSmallest:
          k = i ^ 1u;
          break;
        case kSecondKeyRises:
          k = (i + 1) << 16 | spread;
          break;
        // Loads of 9,290: the second key starts again at 1 inside the first
        // two, with 40 first keys, so that equal first keys meet across it.
        case kSecondKeyStartsAgain:
          k = (i % 7000 + 1) << 16 | spread % 40;
          break;
        case kRandom:
          break;
      }
      feed.input.push_back(
          make_rec(static_cast<uint16_t>(k), static_cast<uint16_t>(k >> 16), i, c.size));
    }
  }
  EXPECT_EQ(sort_input(), 1);
  EXPECT_EQ(feed.out, model_sort(feed.input, c.pool, c.size));
  EXPECT_EQ(output(), "");
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(RecSort, MatchesTheSchemeModel, ::testing::ValuesIn(kModelCases));

struct FullDiskCase {
  const char* name;
  Fault fault;
  uint32_t produced;  // numbers offered up to the end of the failing load
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.name;
}

const FullDiskCase kFullDiskCases[] = {
    {"first write fails", Fault::fail(DiskOp::kWrite, 1, ENOSPC, "merge.tmp"), 71},
    {"first write of run 2 fails",
     Fault::fail(DiskOp::kWrite, 72, ENOSPC, "merge.tmp", /*sticky=*/true), 140},
    {"a write falls short", Fault::cut(DiskOp::kWrite, 100, 2, "merge.tmp"), 140},
};

class FullScratchDisk : public RecSort, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullScratchDisk, EndsTheSort) {
  const FullDiskCase& c = GetParam();
  disk.add(c.fault);
  feed.input = all_random(300);
  EXPECT_EQ(sort_input(), 0);
  EXPECT_EQ(output(), "ERROR - OUT OF ROOM ON SCRATCH DISK\n");
  EXPECT_EQ(feed.numbers.size(), c.produced);
  EXPECT_TRUE(feed.out.empty());
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(RecSort, FullScratchDisk, ::testing::ValuesIn(kFullDiskCases));

TEST_F(RecSort, ScratchFileCannotBeCreated) {
  const std::string missing = scratch.slash() + "nodir/";
  feed.input = all_random(300);
  EXPECT_EQ(recsort(produce, consume, &feed, 300, 5, missing), 0);
  EXPECT_EQ(output(),
            "Error: No such file or directory, file: " + missing + "merge.tmp (ucreat).\n");
  EXPECT_EQ(feed.numbers.size(), 71u);
  EXPECT_TRUE(feed.out.empty());
  expect_clean_exit();
}

struct StopCase {
  uint32_t count;
  size_t stop_at;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.count << " records, stop at " << c.stop_at;
}

const StopCase kStopCases[] = {{10, 1}, {300, 1}, {300, 150}, {300, 300}};

class ConsumerStops : public RecSort, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ConsumerStops, NothingDeliveredAfterTheStop) {
  const StopCase& c = GetParam();
  feed.input = all_random(c.count);
  feed.stop_at = c.stop_at;
  EXPECT_EQ(sort_input(), 0);
  std::vector<Rec> expect = model_sort(feed.input, 501, 5);
  expect.resize(c.stop_at);
  EXPECT_EQ(feed.out, expect);
  EXPECT_EQ(output(), "");
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(RecSort, ConsumerStops, ::testing::ValuesIn(kStopCases));

// 300 records: runs of 71, 69, 67, 65, 28; each run buffer holds
// (431 / 5 - 1) / 5 = 17 records. A short read sets no error number, and
// none failed before it: its report says "???".
struct MergeFaultCase {
  const char* name;
  Fault fault;
  int err;           // the report's text is the system's for this error, or "???" for 0
  const char* op;    // the operation it names
  size_t delivered;  // records delivered before the failure
};

void PrintTo(const MergeFaultCase& c, std::ostream* os) {
  *os << c.name;
}

const MergeFaultCase kMergeFaultCases[] = {
    {"first fill, read fails", Fault::fail(DiskOp::kRead, 1, EIO, "merge.tmp"), EIO, "uread", 0},
    {"first fill, read short", Fault::cut(DiskOp::kRead, 3, 4, "merge.tmp"), 0, "uread", 0},
    {"first fill, seek fails", Fault::fail(DiskOp::kSeek, 2, EIO, "merge.tmp"), EIO, "useek", 0},
    {"a refill's seek fails", Fault::fail(DiskOp::kSeek, 6, EIO, "merge.tmp"), EIO, "useek", 17},
};

class ScratchFileFailsWhileMerging : public RecSort,
                                     public ::testing::WithParamInterface<MergeFaultCase> {};

TEST_P(ScratchFileFailsWhileMerging, ReportedAndTheSortEnds) {
  const MergeFaultCase& c = GetParam();
  disk.add(c.fault);
  feed.input = all_random(300);
  EXPECT_EQ(sort_input(), 0);
  const std::string message = c.err ? platform::error_text(c.err) : "???";
  EXPECT_EQ(output(),
            "Error: " + message + ", file: " + scratch.slash() + "merge.tmp (" + c.op + ").\n");
  std::vector<Rec> expect = model_sort(feed.input, 501, 5);
  if (c.delivered == 0) {
    EXPECT_TRUE(feed.out.empty());
  } else {
    ASSERT_GE(feed.out.size(), c.delivered);
    ASSERT_LT(feed.out.size(), expect.size());
    expect.resize(feed.out.size());
    EXPECT_EQ(feed.out, expect);
  }
  expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(RecSort, ScratchFileFailsWhileMerging,
                         ::testing::ValuesIn(kMergeFaultCases));

// The two sorts without the sort's work, in the sort state installed for
// the test, as the sort proper takes it.
int numbered_in_run(sort_producer producer, sort_consumer consumer, void* ctx, uint32_t count,
                    int size, const std::string& dir) {
  return recsort_numbered(run_sort(), producer, consumer, ctx, count, size, dir);
}
int counted_in_run(sort_producer producer, sort_consumer consumer, void* ctx, uint32_t count,
                   int size, const std::string& dir) {
  return recsort_counted(run_sort(), producer, consumer, ctx, count, size, dir);
}

// --- Records whose second key is their number, sorted without the sort's
// work (recsort_numbered), against the sort proper on the same records.

struct NumberedCase {
  const char* name;
  int32_t pool;
  uint32_t count;
  int size;
  unsigned leave_out;  // every leave_out-th number is left out (0: none)
  unsigned k1_range;   // first keys drawn from 0..k1_range-1
  long room;           // bytes the scratch disk holds (-1: no end)
  bool missing_dir;    // the scratch directory does not exist
  size_t stop_at;      // the consumer stops on this record (0: never)
};

void PrintTo(const NumberedCase& c, std::ostream* os) {
  *os << c.name;
}

const NumberedCase kNumberedCases[] = {
    {"nothing to sort", 501, 0, 5, 0, 10, -1, false, 0},
    {"one load in memory", 501, 71, 5, 0, 10, -1, false, 0},
    {"two runs, the second of one record", 501, 72, 5, 0, 10, -1, false, 0},
    {"a full load, then only numbers left out", 501, 100, 5, 2, 10, -1, false, 0},
    {"many runs of 6 bytes", 501, 900, 6, 3, 40, -1, false, 0},
    {"runs until the pool runs out", 501, 1210, 5, 0, 40, -1, false, 0},
    {"not enough memory to start", 501, 1216, 5, 0, 40, -1, false, 0},
    {"a larger pool, keys spread wide", 3000, 20000, 6, 5, 65535, -1, false, 0},
    {"the largest pool, every key a group of its own", 65535, 65535, 5, 7, 65535, -1, false, 0},
    {"the largest pool, spilled", 65535, 65535, 6, 0, 3000, -1, false, 0},
    {"scratch directory missing", 501, 300, 5, 4, 40, -1, true, 0},
    {"scratch disk full at once", 501, 300, 5, 0, 40, 0, false, 0},
    {"scratch disk fills in the first run", 501, 300, 5, 0, 40, 200, false, 0},
    {"scratch disk fills in the third run", 3000, 9000, 6, 0, 40, 6 * 1000, false, 0},
    {"scratch disk fills at the last byte of a run", 501, 300, 5, 0, 40, 71 * 5, false, 0},
    {"consumer stops, in memory", 65535, 5000, 5, 0, 40, -1, false, 17},
    {"consumer stops, spilled", 501, 600, 6, 0, 40, -1, false, 300},
};

// What a sort shows: its answer, the numbers it produced, the records it
// delivered, what it printed and how often it made the scratch file.
class ComparedSort : public RecSort {
 protected:
  struct Outcome {
    int result;
    std::vector<uint32_t> numbers;
    std::vector<Rec> out;
    std::string printed;
    int creates;
  };

  // One sort of feed's records by `sort_of`, on a scratch disk of `room`
  // bytes (-1: no end), in a scratch directory that exists or not.
  template <typename Sort>
  Outcome run(long room, bool missing_dir, uint32_t count, int size, Sort sort_of) {
    RoomyDisk roomy(room, "");
    const FaultDisk::Installed installed(&roomy);
    feed.numbers.clear();
    feed.slots.clear();
    feed.out.clear();
    const size_t before = output().size();
    const std::string dir = missing_dir ? scratch.slash() + "none/" : scratch.slash();
    const int r = sort_of(produce, consume, &feed, count, size, dir);
    return Outcome{r, feed.numbers, feed.out, output().substr(before),
                   roomy.calls(DiskOp::kCreate)};
  }

  // The sort proper against `other` on feed's records.
  template <typename Sort>
  Outcome expect_same(long room, bool missing_dir, uint32_t count, int size, Sort other) {
    using recsort_fn =
        int (*)(sort_producer, sort_consumer, void*, uint32_t, int, const std::string&);
    const Outcome proper = run(room, missing_dir, count, size, static_cast<recsort_fn>(recsort));
    expect_clean_exit();
    const Outcome fast = run(room, missing_dir, count, size, other);
    expect_clean_exit();
    EXPECT_EQ(fast.result, proper.result);
    EXPECT_EQ(fast.numbers, proper.numbers);
    EXPECT_EQ(fast.out, proper.out);
    EXPECT_EQ(fast.printed, proper.printed);
    EXPECT_EQ(fast.creates, proper.creates) << "the scratch file is made where the sort makes it";
    return proper;
  }
};

class NumberedSort : public ComparedSort, public ::testing::WithParamInterface<NumberedCase> {};

TEST_P(NumberedSort, GivesWhatTheSortGives) {
  const NumberedCase& c = GetParam();
  use_pool(c.pool);
  feed.size = c.size;
  feed.stop_at = c.stop_at;
  std::mt19937 rng(c.count + static_cast<unsigned>(c.pool));
  for (uint32_t n = 1; n <= c.count; ++n) {
    const bool left_out = c.leave_out && n % c.leave_out == 0;
    feed.input.push_back(left_out ? Rec{}
                                  : make_rec(static_cast<uint16_t>(rng() % c.k1_range),
                                             static_cast<uint16_t>(n), rng(), c.size));
  }
  expect_same(
      c.room, c.missing_dir, c.count, c.size,
      static_cast<int (*)(sort_producer, sort_consumer, void*, uint32_t, int, const std::string&)>(
          numbered_in_run));
}

INSTANTIATE_TEST_SUITE_P(RecSort, NumberedSort, ::testing::ValuesIn(kNumberedCases));

// --- Records whose keys may be equal, ordered by counting passes
// (recsort_counted), against the sort proper on the same records: equal
// records in one load, in different loads, in memory and spilled.

using sort_fn = int (*)(sort_producer, sort_consumer, void*, uint32_t, int, const std::string&);
const sort_fn kCounted = counted_in_run;

// Records delivered next to an equal one.
size_t equal_neighbours(const std::vector<Rec>& out) {
  size_t n = 0;
  for (size_t i = 1; i < out.size(); ++i) n += model_cmp(out[i - 1], out[i]) == 0;
  return n;
}

struct TiedCase {
  const char* name;
  int32_t pool;
  uint32_t count;
  int size;
  unsigned leave_out;  // every leave_out-th number is left out (0: none)
  unsigned k1_range;   // first keys drawn from 0..k1_range-1
  unsigned k2_range;   // second keys drawn from 0..k2_range-1
  long room;           // bytes the scratch disk holds (-1: no end)
  bool missing_dir;    // the scratch directory does not exist
  size_t stop_at;      // the consumer stops on this record (0: never)
};

void PrintTo(const TiedCase& c, std::ostream* os) {
  *os << c.name;
}

const TiedCase kTiedCases[] = {
    {"nothing to sort", 501, 0, 5, 0, 10, 10, -1, false, 0},
    {"pairs in one load in memory", 501, 71, 5, 0, 20, 5, -1, false, 0},
    {"every key the same, in memory", 501, 71, 5, 0, 1, 1, -1, false, 0},
    {"every key the same, spilled", 501, 700, 5, 0, 1, 1, -1, false, 0},
    {"two runs, the second of one record", 501, 72, 5, 0, 3, 3, -1, false, 0},
    {"many runs of 6 bytes, numbers left out", 501, 900, 6, 3, 40, 4, -1, false, 0},
    {"runs until the pool runs out", 501, 1210, 5, 0, 40, 40, -1, false, 0},
    {"not enough memory to start", 501, 1216, 5, 0, 40, 40, -1, false, 0},
    {"the largest pool, few equal keys", 65535, 65535, 5, 7, 65535, 4, -1, false, 0},
    {"the largest pool, spilled, many equal", 65535, 65535, 5, 0, 300, 30, -1, false, 0},
    {"scratch directory missing", 501, 300, 5, 4, 40, 5, -1, true, 0},
    {"scratch disk full at once", 501, 300, 5, 0, 40, 5, 0, false, 0},
    {"scratch disk fills in the third run", 3000, 9000, 6, 0, 40, 5, 6 * 1000, false, 0},
    {"consumer stops, in memory", 65535, 5000, 5, 0, 40, 5, -1, false, 17},
    {"consumer stops, spilled", 501, 600, 6, 0, 40, 5, -1, false, 300},
};

class TiedSort : public ComparedSort, public ::testing::WithParamInterface<TiedCase> {};

TEST_P(TiedSort, GivesWhatTheSortGives) {
  const TiedCase& c = GetParam();
  use_pool(c.pool);
  feed.size = c.size;
  feed.stop_at = c.stop_at;
  std::mt19937 rng(c.count + static_cast<unsigned>(c.pool));
  for (uint32_t n = 1; n <= c.count; ++n) {
    const bool left_out = c.leave_out && n % c.leave_out == 0;
    const auto k1 = static_cast<uint16_t>(rng() % c.k1_range);
    const auto k2 = static_cast<uint16_t>(rng() % c.k2_range);
    feed.input.push_back(left_out ? Rec{} : make_rec(k1, k2, n, c.size));
  }
  const Outcome proper = expect_same(c.room, c.missing_dir, c.count, c.size, kCounted);
  if (c.count > 1 && c.stop_at == 0 && proper.result == 1) {
    EXPECT_GT(equal_neighbours(proper.out), 0u) << "the case holds equal keys";
  }
}

INSTANTIATE_TEST_SUITE_P(RecSort, TiedSort, ::testing::ValuesIn(kTiedCases));

// The note check's keys of a generated database, as its producer gives them:
// the individuals' notepads by RIN, then the note records' links; a deleted
// individual, a zero and a pointer past the note file are left out. Every
// tie_every-th individual's own note record is first made to link where its
// notepad points (0: none), so that the two keys are equal.
std::vector<Rec> note_keys(kingen::Database& db, unsigned tie_every) {
  namespace L = dblayout;
  const uint32_t indivs = db.counts[L::kIndiv], notes = db.counts[L::kNotes];
  auto indiv = [&](uint32_t r) {
    return kingen::rec(db.bytes[L::kIndiv], L::kRecLen[L::kIndiv], r);
  };
  auto note = [&](uint32_t n) {
    return kingen::rec(db.bytes[L::kNotes], L::kRecLen[L::kNotes], n);
  };
  auto u16 = [](const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); };
  for (uint32_t r = 1; tie_every && r <= std::min(indivs, notes); r += tie_every) {
    const uint16_t pad = u16(indiv(r) + L::indiv::kNotepad);
    if (indiv(r)[L::indiv::kSex] != 'D' && pad != 0 && pad <= notes) {
      kingen::put16(note(r) + L::note::kNext, pad);
    }
  }
  std::vector<Rec> keys;
  for (uint32_t r = 1; r <= indivs; ++r) {
    const uint16_t pad = u16(indiv(r) + L::indiv::kNotepad);
    const bool in = indiv(r)[L::indiv::kSex] != 'D' && pad != 0 && pad <= notes;
    keys.push_back(in ? make_rec(pad, static_cast<uint16_t>(r), 0) : Rec{});
  }
  for (uint32_t n = 1; n <= notes; ++n) {
    const uint16_t next = u16(note(n) + L::note::kNext);
    keys.push_back(next != 0 && next <= notes ? make_rec(next, static_cast<uint16_t>(n), 1)
                                              : Rec{});
  }
  return keys;
}

struct GeneratedCase {
  const char* name;
  uint32_t individuals;
  bool full;
  kingen::Layout layout;
  unsigned tie_every;
};

void PrintTo(const GeneratedCase& c, std::ostream* os) {
  *os << c.name;
}

const GeneratedCase kGeneratedCases[] = {
    {"largest, full, ordered", 65535, true, kingen::Layout::kOrdered, 0},
    {"largest, full, spread", 65535, true, kingen::Layout::kSpread, 0},
    {"largest, full, spread, equal keys", 65535, true, kingen::Layout::kSpread, 97},
    {"20000, ordered, equal keys", 20000, false, kingen::Layout::kOrdered, 13},
    {"1500, spread", 1500, false, kingen::Layout::kSpread, 0},
    {"1500, ordered, equal keys", 1500, false, kingen::Layout::kOrdered, 5},
};

class GeneratedNoteKeys : public ComparedSort,
                          public ::testing::WithParamInterface<GeneratedCase> {};

// Every fault and every damage the database has room for; the pools that
// free memory of 65,535, 3,000 and 1,200 bytes give; a scratch directory
// that works, one that is missing and one that fills in the second run.
TEST_P(GeneratedNoteKeys, SortedAsTheSortSortsThem) {
  const GeneratedCase& c = GetParam();
  kingen::Options opt;
  opt.seed = c.individuals + c.tie_every;
  opt.individuals = c.individuals;
  opt.full = c.full;
  opt.layout = c.layout;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  opt.damage = (1u << kingen::kDamageKinds) - 1;
  kingen::Database db;
  if (!kingen::generate(opt, &db).empty()) {
    opt.damage = 0;
    ASSERT_EQ(kingen::generate(opt, &db), "");
  }
  feed.input = note_keys(db, c.tie_every);
  const auto count = static_cast<uint32_t>(feed.input.size());
  for (const uint16_t heap_free : {65535, 3000, 1200}) {
    const int32_t pool = heap_free - 500;
    const long second_run = static_cast<long>(pool / 7 * 5 * 3 / 2);
    for (const auto& [room, missing] :
         {std::pair<long, bool>{-1, false}, {-1, true}, {second_run, false}}) {
      SCOPED_TRACE(::testing::Message() << "pool " << pool << ", room " << room
                                        << (missing ? ", scratch directory missing" : ""));
      use_pool(pool);
      const Outcome proper = expect_same(room, missing, count, 5, kCounted);
      if (c.tie_every && proper.result == 1) {
        EXPECT_GT(equal_neighbours(proper.out), 0u) << "the case holds equal keys";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RecSort, GeneratedNoteKeys, ::testing::ValuesIn(kGeneratedCases));

}  // namespace
}  // namespace kltest
