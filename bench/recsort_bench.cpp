// Times the record sort on 65,535 five-byte keys: in loads that fit the
// largest work pool (one sort per load, no scratch file) and as one sort
// that spills its runs to merge.tmp and merges them back. Keys that arrive
// in order, either way round, are the partition scheme's slow case: each
// pivot lands at an end of its range.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sort/pool.h"
#include "sort/recsort.h"
#include "ufile/ufile.h"

namespace {

constexpr uint32_t kKeys = 65535;
constexpr int kKeyLen = 5;
// The largest pool: the heap's 65,535 bytes less the 500 left to the system.
constexpr int32_t kPool = 65035;
// Keys that one load of that pool holds.
constexpr uint32_t kLoad = kPool / (kKeyLen + 2);

std::array<uint8_t, kPool> pool_mem;

// The keys to sort, by order of arrival.
enum Order { kRandom, kAscending, kDescending, kFewDistinct };
std::vector<std::array<uint8_t, kKeyLen>> keys;
uint32_t key_base;  // number 1 of the current sort is keys[key_base]
uint64_t checksum;

void make_keys(Order order) {
  std::mt19937 rng(42);
  keys.assign(kKeys, {});
  for (uint32_t i = 0; i < kKeys; ++i) {
    uint32_t k1 = 0, k2 = 0;
    switch (order) {
      case kRandom:
        k1 = rng() & 0xFFFF, k2 = rng() & 0xFFFF;
        break;
      case kAscending:
        k1 = i, k2 = 0;
        break;
      case kDescending:
        k1 = kKeys - i, k2 = 0;
        break;
      case kFewDistinct:
        k1 = rng() % 16, k2 = rng() % 4;
        break;
    }
    keys[i] = {static_cast<uint8_t>(k1), static_cast<uint8_t>(k1 >> 8), static_cast<uint8_t>(k2),
               static_cast<uint8_t>(k2 >> 8), static_cast<uint8_t>(i)};
  }
}

int produce(void*, uint8_t* slot, uint32_t number) {
  const auto& k = keys[key_base + number - 1];
  for (int i = 0; i < kKeyLen; ++i) slot[i] = k[static_cast<size_t>(i)];
  return 1;
}

int consume(void*, const uint8_t* rec) {
  checksum = checksum * 31 + rec[0] + rec[4];
  return 1;
}

// The record file library and the pool, as a run sets them up.
struct Setup {
  Setup() : dir(make_dir()) {
    ufile_reset();
    uinit(kUfileSlots);
    work_pool = pool_mem.data();
    pool_size = kPool;
  }
  ~Setup() {
    work_pool = nullptr;
    pool_size = 0;
    std::filesystem::remove_all(dir);
  }
  static std::string make_dir() {
    std::string t = (std::filesystem::temp_directory_path() / "recsort_bench.XXXXXX").string();
    return std::string(mkdtemp(t.data())) + "/";
  }
  std::string dir;
};

// 65,535 keys sorted load by load, each load a sort of its own in the pool.
void BM_FittingLoads(benchmark::State& state) {
  make_keys(static_cast<Order>(state.range(0)));
  Setup setup;
  for (auto _ : state) {
    for (key_base = 0; key_base < kKeys; key_base += kLoad) {
      const uint32_t n = kKeys - key_base < kLoad ? kKeys - key_base : kLoad;
      if (!recsort(produce, consume, nullptr, n, kKeyLen, setup.dir)) {
        state.SkipWithError("sort failed");
      }
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// 65,535 keys in one sort: eight runs through merge.tmp, then the merge.
void BM_Spilled(benchmark::State& state) {
  make_keys(static_cast<Order>(state.range(0)));
  Setup setup;
  key_base = 0;
  for (auto _ : state) {
    if (!recsort(produce, consume, nullptr, kKeys, kKeyLen, setup.dir)) {
      state.SkipWithError("sort failed");
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void orders(benchmark::internal::Benchmark* b) {
  b->ArgName("order")->Arg(kRandom)->Arg(kAscending)->Arg(kDescending)->Arg(kFewDistinct);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FittingLoads)->Apply(orders);
BENCHMARK(BM_Spilled)->Apply(orders);

}  // namespace

BENCHMARK_MAIN();
