#include "sort/recsort.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "sort/pool.h"
#include "sort/rank_index.h"
#include "sort/sort_state.h"
#include "ufile/bytes.h"
#include "ufile/finding_kinds.h"
#include "ufile/ufile.h"

namespace {

// Bytes of one run descriptor at the top of the pool: limit, cur and buf as
// 16-bit pool offsets, then pos and end as signed 32-bit file offsets.
constexpr int kDescBytes = 14;
// Largest piece read from the scratch file in one call.
constexpr int32_t kReadPiece = 16192;
// The scratch file, created in the scratch directory.
const char* const kScratchName = "merge.tmp";

// 16-bit and 32-bit little-endian values at pool offsets.
uint16_t get16(const sort_state& ss, uint32_t off) {
  return load_u16(ss.work_pool + off);
}
void put16(sort_state& ss, uint32_t off, uint16_t v) {
  store_u16(ss.work_pool + off, v);
}
int32_t get32(const sort_state& ss, uint32_t off) {
  return static_cast<int32_t>(load_u32(ss.work_pool + off));
}
void put32(sort_state& ss, uint32_t off, int32_t v) {
  store_u32(ss.work_pool + off, static_cast<uint32_t>(v));
}
// The sort's failures: it could not finish, so the run did not check
// everything.
// They are the failures of the check that sorts, which the reporter knows.
constexpr auto kNoMemory = kind_line<kind_id::sort_no_memory>;
constexpr auto kRanOut = kind_line<kind_id::sort_ran_out_of_memory>;
constexpr auto kScratchFull = kind_line<kind_id::scratch_disk_full>;

// Pool offset of the descriptor of run k (0 = the first written).
uint32_t desc_at(const sort_state& ss, uint32_t k) {
  return static_cast<uint32_t>(ss.pool_size) - kDescBytes * (k + 1);
}

run_desc load_desc(const sort_state& ss, uint32_t k) {
  const uint32_t at = desc_at(ss, k);
  return run_desc{get16(ss, at), get16(ss, at + 2), get16(ss, at + 4), get32(ss, at + 6),
                  get32(ss, at + 10)};
}

void store_desc(sort_state& ss, uint32_t k, const run_desc& d) {
  const uint32_t at = desc_at(ss, k);
  put16(ss, at, d.limit);
  put16(ss, at + 2, d.cur);
  put16(ss, at + 4, d.buf);
  put32(ss, at + 6, d.pos);
  put32(ss, at + 10, d.end);
}

// Pointer-array entries of the pool at `pool`: the pool offsets of the
// records of a load.
const uint8_t* record_of(const uint8_t* pool, uint32_t i) {
  return pool + load_u16(pool + 2 * i);
}
void swap_entries(uint8_t* pool, uint32_t a, uint32_t b) {
  const uint16_t t = load_u16(pool + 2 * a);
  store_u16(pool + 2 * a, load_u16(pool + 2 * b));
  store_u16(pool + 2 * b, t);
}

// The order of the sort, and the one place that reads a record's keys: the
// first key above the second, read as one number, sorts as the records do.
uint32_t sort_key(const uint8_t* r) {
  return static_cast<uint32_t>(load_u16(r)) << 16 | load_u16(r + 2);
}

// Closes the scratch file when it exists. It has no name, so closing it is
// all it takes to make it vanish.
void remove_scratch(sort_state& ss) {
  sort_job& st = ss.st;
  if (st.scratch < 0) return;
  uclose(st.scratch);
  st.scratch = -1;
}

// Whether `count` records of `s` bytes can be sorted in a pool of `p` bytes,
// loads shrinking by one descriptor per run, assuming every number is included.
int sort_fits(uint32_t count, int s, int32_t p) {
  uint32_t runs = 0;
  uint32_t remaining = count;
  int32_t size = p;
  for (;;) {
    const uint32_t d = static_cast<uint32_t>(size / (s + 2));
    if (d >= remaining) return 1;
    remaining -= d;
    size -= kDescBytes;
    ++runs;
    if (size < 0 || static_cast<uint32_t>(size / s) < runs + 1) {
      report(kNoMemory);
      return 0;
    }
  }
}

// Sizes the next load below the descriptors; fails when the merge would no
// longer have one buffer record per run and its own copy of one record.
int plan_load(sort_state& ss) {
  sort_job& st = ss.st;
  st.available = static_cast<int32_t>(st.floor);
  st.capacity = static_cast<uint32_t>(st.available / (st.size + 2));
  st.record_area = static_cast<uint16_t>(2 * st.capacity);
  if (static_cast<uint32_t>(st.available / st.size) >= st.runs + 1) return 1;
  remove_scratch(ss);
  report(kRanOut);
  return 0;
}

void swap_ranked(sort_state& ss, uint32_t a, uint32_t b) {
  swap_entries(ss.work_pool, a, b);
  rank_index::swap(ss.rank, a, b);
}

// Moves the pivot, entry lo, to its place in lo..hi and answers that index.
// Entries equal to the pivot stay on the side where they are. The scans skip
// from hi downwards the entries that sort no earlier than the pivot, then from
// lo upwards those that sort no later; the rank index finds where each scan
// stops without stepping through the entries it skips, so the swaps are the
// same as a step-by-step scan makes.
uint32_t partition(sort_state& ss, uint32_t lo, uint32_t hi) {
  const rank_index::state& x = ss.rank;
  for (;;) {
    int32_t stop = rank_index::last_below(x, lo + 1, hi, rank_index::at(x, lo));
    hi = stop < 0 ? lo : static_cast<uint32_t>(stop);
    if (hi == lo) return lo;
    swap_ranked(ss, lo, hi);
    stop = rank_index::first_above(x, lo, hi - 1, rank_index::at(x, hi));
    lo = stop < 0 ? hi : static_cast<uint32_t>(stop);
    if (lo == hi) return lo;
    swap_ranked(ss, lo, hi);
  }
}

// Sorts entries lo..hi. When the pivot lands inside, the smaller side is
// sorted by a nested call and the larger one by the loop; the two sides are
// disjoint, so the order that results is the same whichever goes first, and
// the nesting stays below log2 of the load.
void quick_sort(sort_state& ss, uint32_t lo, uint32_t hi) {
  while (lo < hi) {
    const uint32_t p = partition(ss, lo, hi);
    if (p == lo) {
      ++lo;
    } else if (p == hi) {
      --hi;
    } else if (p - lo < hi - p) {
      quick_sort(ss, lo, p - 1);
      lo = p + 1;
    } else {
      quick_sort(ss, p + 1, hi);
      hi = p - 1;
    }
  }
}

// Lays out the pointers of a load of n records as they arrived: pointer i
// is record_area + i * size.
void lay_out_arrival(const sort_state& ss, uint32_t n) {
  uint8_t* const pool = ss.work_pool;
  const uint32_t area = ss.st.record_area;
  const auto size = static_cast<uint32_t>(ss.st.size);
  for (uint32_t i = 0; i < n; ++i) store_u16(pool + 2 * i, static_cast<uint16_t>(area + i * size));
}

// Sorts the pointers of a load of n records, which lie one after another
// from record_area in the order they arrived. When no two records are equal
// there is only one order they can come in, and the pointers are laid out in
// it at once; otherwise the partition scheme decides the order of the equal
// ones, and runs on the ranked entries, starting from the arrival order.
void sort_load(sort_state& ss, uint32_t n) {
  const sort_job& st = ss.st;
  uint32_t* const key = ss.key.get();
  const uint8_t* r = ss.work_pool + st.record_area;
  const auto s = static_cast<uint32_t>(st.size);
  for (uint32_t i = 0; i < n; ++i, r += s) key[i] = sort_key(r);
  if (rank_index::rank_by_key(ss.rank, n, key)) {
    lay_out_arrival(ss, n);
    rank_index::build_tree(ss.rank);
    quick_sort(ss, 0, n - 1);
    return;
  }
  // Pointer i is record_area + i * size before the sort, so the position of
  // the k-th smallest gives its record at once.
  uint8_t* const pool = ss.work_pool;
  for (uint32_t k = 0; k < n; ++k) {
    store_u16(pool + 2 * k,
              static_cast<uint16_t>(st.record_area + rank_index::sorted(ss.rank, k) * st.size));
  }
}

// Refills a run's buffer from merge.tmp: 1 when records arrived, 0 when the
// run is exhausted, -1 when the seek or a read failed (both reported).
int refill_run(sort_state& ss, run_desc& d) {
  const sort_job& st = ss.st;
  if (d.pos >= d.end) return 0;
  int32_t chunk = d.end - d.pos < st.run_buf ? d.end - d.pos : st.run_buf;
  if (useek(st.scratch, d.pos, 0) < 0) return -1;
  d.limit = d.buf;
  while (chunk > 0) {
    const int32_t piece = chunk < kReadPiece ? chunk : kReadPiece;
    if (uread(st.scratch, ss.work_pool + d.limit, piece) != piece) {
      uerror();
      return -1;
    }
    chunk -= piece;
    d.limit = static_cast<uint16_t>(d.limit + piece);
    d.pos += piece;
  }
  d.cur = d.buf;
  return 1;
}

static_assert(kMaxSortRuns == 65535 / kDescBytes + 1, "one descriptor per 14 bytes");
// The descriptors while the merge runs (sort_state::merging) are decoded once
// from the pool and written back when it ends. The merge's heap of runs
// (sort_state::heap): each entry holds the sort key of the run's current
// record above the run's number in its low 16 bits, so that one comparison
// of entries orders two runs, the earlier run first among equal keys; and two
// entries of one run are equal records when they are equal numbers, so that
// the winner's entry is all the merge keeps of it.

uint64_t heap_entry(uint16_t k, const uint8_t* r) {
  return static_cast<uint64_t>(sort_key(r)) << 16 | k;
}

// Merges the runs of the decoded descriptors to the consumer: 1 when every
// record was delivered, 0 when a fill failed or the consumer said stop.
int merge_decoded(sort_state& ss) {
  sort_job& st = ss.st;
  run_desc* const merging = ss.merging.get();
  uint64_t* const heap = ss.heap.get();
  uint8_t* const work_pool = ss.work_pool;
  const int32_t s = st.size;
  const int32_t per = (st.available / s - 1) / static_cast<int32_t>(st.runs);
  st.run_buf = per * s;

  // The run buffers follow the room of one record at the start of the pool,
  // where the layout of the merge keeps a copy of the smallest record; the
  // heap's entries carry the keys, so nothing needs to be copied there.
  for (uint32_t k = 0; k < st.runs; ++k) {
    run_desc& d = merging[k];
    d.buf = static_cast<uint16_t>(s + static_cast<int32_t>(k) * st.run_buf);
    d.cur = d.buf;
    d.limit = 0;
  }
  for (uint32_t k = 0; k < st.runs; ++k) {
    if (refill_run(ss, merging[k]) < 0) return 0;
  }

  // The runs that still hold records, in a heap: the first run holding the
  // smallest current record on top, the earlier run winning on equal keys,
  // which is the run a scan of them all in order would choose.
  uint32_t live = 0;
  for (uint32_t k = 0; k < st.runs; ++k) {
    const run_desc& d = merging[k];
    if (d.cur < d.limit || d.pos < d.end) {
      heap[live++] = heap_entry(static_cast<uint16_t>(k), work_pool + d.cur);
    }
  }
  auto sift_down = [&live, heap](uint32_t i) {
    const uint64_t e = heap[i];
    for (;;) {
      uint32_t child = 2 * i + 1;
      if (child >= live) break;
      if (child + 1 < live && heap[child + 1] < heap[child]) ++child;
      if (heap[child] >= e) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = e;
  };
  for (uint32_t i = live / 2; i-- > 0;) sift_down(i);

  uint8_t* const pool = work_pool;
  const sort_consumer consume = st.consumer;
  void* const ctx = st.ctx;
  while (live > 0) {
    const uint64_t winner = heap[0];
    const auto k = static_cast<uint16_t>(winner & 0xFFFF);
    run_desc& d = merging[k];
    uint64_t next = 0;
    bool more = true;
    for (;;) {
      if (!consume(ctx, pool + d.cur)) return 0;
      d.cur = static_cast<uint16_t>(d.cur + s);
      more = d.cur < d.limit;
      if (!more) {
        const int r = refill_run(ss, d);
        if (r < 0) return 0;
        more = r > 0;
      }
      if (!more) break;
      next = heap_entry(k, pool + d.cur);
      // A next record equal to the one just delivered would win the next
      // selection again, so it goes out at once.
      if (next != winner) break;
    }
    heap[0] = more ? next : heap[--live];
    sift_down(0);
  }
  return 1;
}

// Merges the runs of merge.tmp to the consumer, their descriptors decoded
// from the pool for the merge and written back when it ends.
int merge_runs(sort_state& ss) {
  const sort_job& st = ss.st;
  run_desc* const merging = ss.merging.get();
  for (uint32_t k = 0; k < st.runs; ++k) merging[k] = load_desc(ss, k);
  const int r = merge_decoded(ss);
  for (uint32_t k = 0; k < st.runs; ++k) store_desc(ss, k, merging[k]);
  return r;
}

// Writes the sorted load of n records to merge.tmp, creating the file on the
// first run, and records the run. 0 when the sort has to stop. The file is
// private to the run: it is made without a name in the scratch directory, so
// that runs sharing the directory cannot meet in it and a killed run leaves
// nothing behind.
// Makes merge.tmp when it does not exist yet; 0 when it cannot be made
// (reported, and told to the hook).
int make_scratch(sort_state& ss) {
  sort_job& st = ss.st;
  if (st.scratch >= 0) return 1;
  upushdir(*st.scratch_dir);
  st.scratch = ucreat(kScratchName);
  upopdir();
  if (st.scratch >= 0) return 1;
  if (const scratch_failure_hook hook = ss.scratch_hook) {
    hook(*st.scratch_dir, ulast_open_error());
  }
  return 0;
}

int spill(sort_state& ss, uint32_t n, int32_t* written) {
  sort_job& st = ss.st;
  if (!make_scratch(ss)) return 0;
  const uint8_t* const pool = ss.work_pool;
  const int scratch = st.scratch;
  const int size = st.size;
  for (uint32_t j = 0; j < n; ++j) {
    if (uwrite(scratch, record_of(pool, j), size) != size) {
      report(kScratchFull);
      remove_scratch(ss);
      return 0;
    }
  }
  st.floor -= kDescBytes;
  const int32_t pos = *written;
  *written = pos + static_cast<int32_t>(n) * st.size;
  store_desc(ss, st.runs, run_desc{0, 0, 0, pos, *written});
  ++st.runs;
  return 1;
}

// Starts the sort's job of `count` records of `record_size` bytes: its
// callbacks, its scratch directory and the plan of its first load; false
// when the records cannot be sorted in the pool at all (reported).
bool start_job(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
               uint32_t count, int record_size, const std::string& scratch_dir) {
  if (!sort_fits(count, record_size, ss.pool_size)) return false;
  sort_job& st = ss.st;
  st = sort_job{};
  st.producer = producer;
  st.consumer = consumer;
  st.ctx = ctx;
  st.count = count;
  st.size = record_size;
  st.scratch_dir = &scratch_dir;
  st.scratch = -1;
  st.floor = static_cast<uint32_t>(ss.pool_size);
  return plan_load(ss) != 0;
}

// The sort itself, on the calling thread: loads sorted in the pool, spilled
// to merge.tmp when they do not all fit, and merged to the consumer.
int sort_in_turn(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                 uint32_t count, int record_size, const std::string& scratch_dir) {
  if (!start_job(ss, producer, consumer, ctx, count, record_size, scratch_dir)) return 0;
  sort_job& st = ss.st;

  int32_t written = 0;
  uint32_t i = 0;
  const sort_producer produce = st.producer;
  void* const produce_ctx = st.ctx;
  const uint32_t total = st.count;
  const auto s = static_cast<uint32_t>(st.size);
  while (i < total) {
    // The records of a load lie one after another from record_area; the
    // sort lays out their pointers.
    uint32_t n = 0;
    const uint32_t capacity = st.capacity;
    uint8_t* next = ss.work_pool + st.record_area;
    while (n < capacity && i < total) {
      ++i;
      if (produce(produce_ctx, next, i)) {
        ++n;
        next += s;
      }
    }
    st.accepted += n;
    if (n == 0) continue;
    sort_load(ss, n);
    if (st.scratch < 0 && i == st.count) break;
    if (!spill(ss, n, &written)) return 0;
    if (!plan_load(ss)) return 0;
  }

  if (st.scratch >= 0) {
    const int r = merge_runs(ss);
    remove_scratch(ss);
    return r;
  }
  const uint8_t* const pool = ss.work_pool;
  const uint32_t accepted = st.accepted;
  const sort_consumer consume = st.consumer;
  void* const consume_ctx = st.ctx;
  for (uint32_t j = 0; j < accepted; ++j) {
    if (!consume(consume_ctx, record_of(pool, j))) return 0;
  }
  return 1;
}

// Records ordered in memory for the consumer (sort_counted).
// Orders the records of `from` into `to` by the byte at `at` of each, stably:
// one pass of a radix sort. `Size` is the record's size when the compiler
// knows it (0: `size`), so that each record is copied without a call.
template <uint32_t Size>
void order_by_byte(const uint8_t* from, uint8_t* to, uint32_t n, uint32_t size, uint32_t at) {
  const uint32_t s = Size != 0 ? Size : size;
  uint32_t start[257] = {};
  for (uint32_t i = 0; i < n; ++i) ++start[from[static_cast<size_t>(i) * s + at] + 1u];
  for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = from + static_cast<size_t>(i) * s;
    std::memcpy(to + static_cast<size_t>(start[r[at]]++) * s, r, s);
  }
}

void order_by_byte(const uint8_t* from, uint8_t* to, uint32_t n, uint32_t size, uint32_t at) {
  switch (size) {
    case 5:
      return order_by_byte<5>(from, to, n, size, at);
    case 6:
      return order_by_byte<6>(from, to, n, size, at);
    default:
      return order_by_byte<0>(from, to, n, size, at);
  }
}

// Hands the `n` ordered records of `size` bytes to the consumer: through
// `runner`, which may take a second part on a thread of its own, where the
// consumer takes them in parts; false when it stopped.
bool consume_ordered(const uint8_t* records, uint32_t n, uint32_t size, sort_consumer consumer,
                     void* ctx, const sort_parts* parts, parts_runner* runner) {
  if (parts && runner) return runner->consume(records, n, size, consumer, ctx, *parts);
  const uint8_t* r = records;
  for (uint32_t j = 0; j < n; ++j, r += size) {
    if (!consumer(ctx, r)) return false;
  }
  return true;
}

// Produces every number into `into`, one record after another, load by load
// as the sort proper takes them, and works out as it goes the rest of what
// the sort does that shows: where a load would be spilled the scratch file
// is made and the load's bytes are written to it in one call (or only their
// room taken, where the disk can tell that a write would find it), so that a
// scratch directory that cannot be used or fills stops the sort at the load
// where it stops the sort proper, with the same message, and a pool too
// small for the runs stops it where the sort proper runs out. The runs are
// never read back: every record is in memory already. Where `load_ends` is
// given, it gets for each load the number of records produced up to its end,
// and `loads` their count. 0 when the sort stopped (reported), with the
// scratch file gone either way.
int produce_loads(sort_state& ss, sort_producer producer, void* ctx, uint32_t count,
                  int record_size, const std::string& scratch_dir, uint8_t* into,
                  uint32_t* load_ends, uint32_t* loads) {
  if (!start_job(ss, producer, nullptr, ctx, count, record_size, scratch_dir)) return 0;
  sort_job& st = ss.st;

  const auto size = static_cast<uint32_t>(record_size);
  uint8_t* next = into;
  uint32_t i = 0;
  while (i < count) {
    uint32_t n = 0;
    const uint32_t capacity = st.capacity;
    const uint8_t* const load = next;
    while (n < capacity && i < count) {
      ++i;
      if (producer(ctx, next, i)) {
        ++n;
        next += size;
      }
    }
    st.accepted += n;
    if (n == 0) continue;
    if (load_ends) load_ends[(*loads)++] = st.accepted;
    if (st.scratch < 0 && i == count) break;
    if (!make_scratch(ss)) return 0;
    const auto bytes = static_cast<int>(n * size);
    if (uwrite_unread(st.scratch, load, bytes) != bytes) {
      report(kScratchFull);
      remove_scratch(ss);
      return 0;
    }
    st.floor -= kDescBytes;
    ++st.runs;
    if (!plan_load(ss)) return 0;
  }
  remove_scratch(ss);
  return 1;
}

// The sort of records whose second key is the number they were produced
// for: no two are equal, so the order they come out in is the order of their
// keys, which two counting passes over the first key's bytes give from the
// order of production (see produce_loads for the rest of what shows).
int sort_counted(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                 uint32_t count, int record_size, const std::string& scratch_dir,
                 const sort_parts* parts, parts_runner* runner) {
  // Decided before the first number is produced: without the memory for the
  // records and their order, the sort proper does the work.
  const auto size = static_cast<uint32_t>(record_size);
  const size_t most = static_cast<size_t>(count) * size;
  std::unique_ptr<uint8_t[]> sorted(new (std::nothrow) uint8_t[most ? most : 1]);
  std::unique_ptr<uint8_t[]> spare(new (std::nothrow) uint8_t[most ? most : 1]);
  if (!sorted || !spare) {
    return sort_in_turn(ss, producer, consumer, ctx, count, record_size, scratch_dir);
  }
  // The records are produced into the room of their order, and ordered
  // from there through the spare room and back.
  if (!produce_loads(ss, producer, ctx, count, record_size, scratch_dir, sorted.get(), nullptr,
                     nullptr)) {
    return 0;
  }
  const uint32_t accepted = ss.st.accepted;
  // Least significant byte of the first key first; the order of production
  // is the order of the second key.
  order_by_byte(sorted.get(), spare.get(), accepted, size, 0);
  order_by_byte(spare.get(), sorted.get(), accepted, size, 1);
  spare.reset();
  return consume_ordered(sorted.get(), accepted, size, consumer, ctx, parts, runner) ? 1 : 0;
}

// The room of a sort whose keys may be equal (sort_tied), taken before the
// first number is produced.
struct tied_room {
  tied_room(uint32_t count, uint32_t size)
      : records(new (std::nothrow) uint8_t[static_cast<size_t>(count) * size + 1]),
        order(new (std::nothrow) uint32_t[count + 1u]),
        place(new (std::nothrow) uint16_t[count + 1u]),
        load_ends(new (std::nothrow) uint32_t[kMaxSortRuns + 1]),
        placed(new (std::nothrow) bool[kMaxSortRuns + 1]()),
        start(new (std::nothrow) uint32_t[65537]) {}
  bool taken() const { return records && order && place && load_ends && placed && start; }

  std::unique_ptr<uint8_t[]> records;     // as produced
  std::unique_ptr<uint32_t[]> order;      // their indices in the sort's order
  std::unique_ptr<uint16_t[]> place;      // a record's place in its load's sort, where needed
  std::unique_ptr<uint32_t[]> load_ends;  // records produced up to the end of each load
  std::unique_ptr<bool[]> placed;         // each load: its sort's order written down
  std::unique_ptr<uint32_t[]> start;      // the counting pass's buckets
};

uint16_t first_key(const uint8_t* records, uint32_t size, uint32_t i) {
  return load_u16(records + static_cast<size_t>(i) * size);
}
uint16_t second_key(const uint8_t* records, uint32_t size, uint32_t i) {
  return load_u16(records + static_cast<size_t>(i) * size + 2);
}

// The load of the record produced i-th.
uint32_t load_of(const uint32_t* load_ends, uint32_t loads, uint32_t i) {
  return static_cast<uint32_t>(std::upper_bound(load_ends, load_ends + loads, i) - load_ends);
}

// Sorts load k of `r` in the pool as the sort proper sorts it, and writes
// down each of its records' place in that order.
void place_in_load(sort_state& ss, tied_room& r, uint32_t k) {
  sort_job& st = ss.st;
  const uint32_t begin = k == 0 ? 0 : r.load_ends[k - 1];
  const uint32_t n = r.load_ends[k] - begin;
  const auto s = static_cast<uint32_t>(st.size);
  // The load held no more than its capacity, which the pool has room for
  // with its pointers below it.
  st.record_area = static_cast<uint16_t>(2 * n);
  std::memcpy(ss.work_pool + st.record_area, r.records.get() + static_cast<size_t>(begin) * s,
              static_cast<size_t>(n) * s);
  sort_load(ss, n);
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t at = (load_u16(ss.work_pool + 2 * j) - st.record_area) / s;
    r.place[begin + at] = static_cast<uint16_t>(j);
  }
}

// The sort of records whose keys may be equal. Records with different keys
// come out in the order of their keys, which one counting pass over the
// first key and a sort of each first key's records by the second give,
// those with equal keys in the order of production among them. That is the
// sort proper's order wherever no two equal records fall in the same load:
// its merge takes equal records from the earlier run first. Only the loads
// that hold two equal records are sorted as the sort proper sorts them, for
// the order it gives those. The rest of what shows is worked out as
// produce_loads does it.
int sort_tied(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
              uint32_t count, int record_size, const std::string& scratch_dir) {
  const auto size = static_cast<uint32_t>(record_size);
  tied_room r(count, size);
  // Without the room, or without the sort's own arrays for the loads that
  // need them, the sort proper does the work.
  if (!r.taken() || !ss.key) {
    return sort_in_turn(ss, producer, consumer, ctx, count, record_size, scratch_dir);
  }
  uint32_t loads = 0;
  if (!produce_loads(ss, producer, ctx, count, record_size, scratch_dir, r.records.get(),
                     r.load_ends.get(), &loads)) {
    return 0;
  }
  const uint32_t n = ss.st.accepted;
  const uint8_t* const records = r.records.get();
  uint32_t* const order = r.order.get();
  uint32_t* const start = r.start.get();

  // By the first key, in the order of production within each.
  std::fill(start, start + 65537, 0u);
  for (uint32_t i = 0; i < n; ++i) ++start[first_key(records, size, i) + 1u];
  for (uint32_t k = 0; k < 65536; ++k) start[k + 1] += start[k];
  for (uint32_t i = 0; i < n; ++i) order[start[first_key(records, size, i)]++] = i;
  // start[k] is now where the records of first key k end.

  // Each first key's records by the second key, then the order of
  // production; equal records found on the way.
  auto by_second = [records, size](uint32_t a, uint32_t b) {
    const uint16_t ka = second_key(records, size, a), kb = second_key(records, size, b);
    return ka != kb ? ka < kb : a < b;
  };
  bool loads_to_place = false;
  bool* const placed = r.placed.get();
  for (uint32_t k = 0, begin = 0; k < 65536; begin = start[k++]) {
    const uint32_t end = start[k];
    if (end - begin < 2) continue;
    std::sort(order + begin, order + end, by_second);
    for (uint32_t j = begin + 1; j < end; ++j) {
      if (second_key(records, size, order[j]) != second_key(records, size, order[j - 1])) continue;
      const uint32_t load = load_of(r.load_ends.get(), loads, order[j]);
      if (load != load_of(r.load_ends.get(), loads, order[j - 1])) continue;
      if (!placed[load]) {
        place_in_load(ss, r, load);
        placed[load] = true;
      }
      loads_to_place = true;
    }
  }

  // Equal records of one load in the order of that load's sort.
  if (loads_to_place) {
    const uint16_t* const place = r.place.get();
    for (uint32_t j = 0; j + 1 < n;) {
      uint32_t e = j + 1;
      const uint16_t k1 = first_key(records, size, order[j]);
      const uint16_t k2 = second_key(records, size, order[j]);
      while (e < n && first_key(records, size, order[e]) == k1 &&
             second_key(records, size, order[e]) == k2) {
        ++e;
      }
      // order[j..e) are equal, in the order of production: each load's
      // stretch of them takes its sort's order.
      for (uint32_t a = j; a < e;) {
        const uint32_t load = load_of(r.load_ends.get(), loads, order[a]);
        uint32_t b = a + 1;
        while (b < e && load_of(r.load_ends.get(), loads, order[b]) == load) ++b;
        if (b - a > 1) {
          std::sort(order + a, order + b,
                    [place](uint32_t x, uint32_t y) { return place[x] < place[y]; });
        }
        a = b;
      }
      j = e;
    }
  }

  for (uint32_t j = 0; j < n; ++j) {
    if (!consumer(ctx, records + static_cast<size_t>(order[j]) * size)) return 0;
  }
  return 1;
}

}  // namespace

int recsort_numbered(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                     uint32_t count, int record_size, const std::string& scratch_dir) {
  return sort_counted(ss, producer, consumer, ctx, count, record_size, scratch_dir, nullptr,
                      nullptr);
}

int recsort_numbered(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                     uint32_t count, int record_size, const std::string& scratch_dir,
                     const sort_parts& parts, parts_runner* runner) {
  return sort_counted(ss, producer, consumer, ctx, count, record_size, scratch_dir, &parts, runner);
}

void set_scratch_failure_hook(scratch_failure_hook hook) {
  run_sort().scratch_hook = hook;
}

int recsort(sort_producer producer, sort_consumer consumer, void* ctx, uint32_t count,
            int record_size, const std::string& scratch_dir) {
  return sort_in_turn(run_sort(), producer, consumer, ctx, count, record_size, scratch_dir);
}

int recsort_counted(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                    uint32_t count, int record_size, const std::string& scratch_dir) {
  return sort_tied(ss, producer, consumer, ctx, count, record_size, scratch_dir);
}
