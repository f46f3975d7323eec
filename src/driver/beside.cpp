#include "driver/beside.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "driver/driver_state.h"
#include "driver/run_state.h"
#include "platform/heap.h"
#include "platform/locked_disk.h"
#include "platform/output.h"
#include "platform/platform_state.h"
#include "sort/recsort.h"
#include "ufile/bytes.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

namespace {

// Process-wide, not run state: a count for the tests.
std::atomic<unsigned long> redo_totals[kRedoReasons];

// The parts of a run that the layers below the checks still reach as
// installed (the platform's errors and held output, the driver's settings
// that the scratch file's note reads, the record file library's slots, the
// reporter, and the record counts that the reporter's namer of people
// reads): a thread of a run installs its own here, and nowhere else. The
// checks are handed the rest (check_context).
class thread_of_run {
 public:
  thread_of_run(platform::platform_state& platform, driver_state& driver, check_state& check)
      : platform_(platform),
        driver_(driver),
        ufile_(check.ufile),
        report_(check.report),
        famdb_(check.famdb) {}

 private:
  platform::platform_scope platform_;
  driver_scope driver_;
  ufile_scope ufile_;
  report_scope report_;
  famdb_scope famdb_;
};

}  // namespace

outcome run_holding_output(const platform::platform_state& platform, char** text, size_t* len,
                           const std::function<bool()>& work) {
  uinit(kUfileSlots);
  std::FILE* mem = open_memstream(text, len);
  if (!mem) return outcome::again(redo_reason::no_room);
  platform::held_output out;
  out.report = mem;
  platform::hold_output(&out);
  bool ran = false;
  try {
    ran = work();
  } catch (...) {
    ran = false;
  }
  ucloseall();
  platform::hold_output(nullptr);
  const bool written = std::fclose(mem) == 0;
  if (!ran) return outcome::again(redo_reason::gave_up);
  if (!written || platform.out_err != 0) return outcome::again(redo_reason::output_failed);
  if (out.noted) return outcome::again(redo_reason::noted);
  if (report_failures() != 0) return outcome::again(redo_reason::failed);
  if (report_went_on_from_before()) return outcome::again(redo_reason::goes_on);
  return outcome::plain();
}

namespace {

// A part needs this many records or more: on fewer, a thread costs more
// than the part saves.
constexpr uint32_t kPartLeast = 16384;

// Where the second part of `n` ordered records begins: the first change of
// the first key from the middle on; 0 for no second part.
uint32_t second_part(const uint8_t* records, uint32_t n, uint32_t size) {
  if (n < 2 * kPartLeast) return 0;
  for (uint32_t j = n / 2; j < n; ++j) {
    if (load_u16(records + static_cast<size_t>(j) * size) !=
        load_u16(records + static_cast<size_t>(j - 1) * size)) {
      return j;
    }
  }
  return 0;
}

// Hands records [from, to) to the consumer; false when it stopped.
bool consume_range(const uint8_t* records, uint32_t size, sort_consumer consumer, void* ctx,
                   uint32_t from, uint32_t to) {
  const uint8_t* r = records + static_cast<size_t>(from) * size;
  for (uint32_t j = from; j < to; ++j, r += size) {
    if (!consumer(ctx, r)) return false;
  }
  return true;
}

// The second part of a lane's check on a thread of its own, with a record
// file library (no file open), record counts, a reporter and an output of
// its own, made as the lane's stand when the part starts. Its output and
// counts are taken only when it is plain, its consumer went to the end and
// the first part leaves its findings as they are.
class lane_parts final : public parts_runner {
 public:
  lane_parts(check_state& lane, driver_state& driver, redo_tally& redos)
      : lane_(lane), driver_(driver), redos_(redos) {}
  lane_parts(const lane_parts&) = delete;
  lane_parts& operator=(const lane_parts&) = delete;
  ~lane_parts() { std::free(text_); }

  bool consume(const uint8_t* records, uint32_t n, uint32_t size, sort_consumer consumer, void* ctx,
               const sort_parts& parts) override {
    const uint32_t split = second_part(records, n, size);
    void* const part = split ? parts.fork(ctx) : nullptr;
    if (!part) return consume_range(records, size, consumer, ctx, 0, n);
    const uint8_t* const second = records + static_cast<size_t>(split) * size;
    const uint32_t rest = n - split;
    // Without room for the part's state or its thread, the records are taken
    // in one pass here.
    const auto in_one_pass = [&] {
      redos_.count(outcome::again(redo_reason::no_room));
      parts.drop(part);
      return consume_range(records, size, consumer, ctx, 0, n);
    };
    bool stopped = false;
    outcome part_outcome;
    std::thread thread;
    if (!make_state()) return in_one_pass();
    // The part sets to work once its thread is started, so that it does not
    // hold the processor of the check that started it.
    std::atomic<bool> go{false};
    try {
      thread = std::thread([&] {
        go.wait(false);
        part_outcome = run_part([&] {
          stopped = !consume_range(second, size, consumer, part, 0, rest) || !parts.end_part(part);
          report_end();
          return true;
        });
      });
    } catch (...) {
      return in_one_pass();
    }
    // The part is waited for however this ends: it reads the records and
    // its state.
    struct waits_for_part {
      std::thread& thread;
      const sort_parts& parts;
      void* part;
      ~waits_for_part() {
        if (thread.joinable()) thread.join();
        parts.drop(part);
      }
    } waiting{thread, parts, part};
    go.store(true);
    go.notify_one();
    const bool more = consume_range(records, size, consumer, ctx, 0, split) && parts.end_part(ctx);
    // What the first part leaves open is closed before the second's output.
    report_end();
    thread.join();
    if (!more) return false;
    outcome o = part_outcome;
    if (!o.redo && stopped) o = outcome::again(redo_reason::part_stopped);
    if (!o.redo && !parts.join(ctx, part)) o = outcome::again(redo_reason::part_crossed);
    redos_.count(o);
    if (!o.redo) {
      take_output();
      return true;
    }
    return consume_range(records, size, consumer, ctx, split, n);
  }

 private:
  // The part's state, made as the lane's stands; false without memory.
  bool make_state() {
    std::free(text_);
    text_ = nullptr;
    len_ = 0;
    try {
      driver_copy_ = std::make_unique<driver_state>(driver_);
      state_ = std::make_unique<check_state>(false, false, false);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const report_state& from = lane_.report;
    start_as(*state_, lane_.famdb, lane_.ufile, from);
    state_->report.current_check = from.current_check;
    return true;
  }

  template <typename Work>
  outcome run_part(Work&& work) {
    platform::platform_state platform;
    const thread_of_run installed(platform, *driver_copy_, *state_);
    return run_holding_output(platform, &text_, &len_, work);
  }

  // Prints on the lane's thread what the part printed and takes its counts
  // and tallies into the lane's reporter.
  void take_output() {
    platform::out_write(text_, len_);
    report_take(state_->report);
  }

  check_state& lane_;
  driver_state& driver_;
  redo_tally& redos_;
  std::unique_ptr<driver_state> driver_copy_;
  std::unique_ptr<check_state> state_;
  char* text_ = nullptr;
  size_t len_ = 0;
};

// What a lane starts from: the run's state once the end-of-file check is
// done, which nothing changes while the lanes run.
struct lane_start {
  const driver_state& driver;
  const check_state& check;
  const check_options& opts;
};

// One check run beside the others, on a thread of its own: a state of its
// own made as the run's stands (the record counts, the directories, the
// settings of the report), a pool of the run's size, and its output held in
// memory.
struct lane {
  const check_step* step = nullptr;
  platform::platform_state platform;
  std::unique_ptr<driver_state> driver;
  std::unique_ptr<check_state> check;
  std::unique_ptr<parts_runner> parts;  // the second part of the check's records
  redo_tally redos;                     // of its parts
  char* text = nullptr;
  size_t len = 0;
  outcome result = outcome::again(redo_reason::no_room);

  lane() = default;
  lane(const lane&) = delete;
  lane& operator=(const lane&) = delete;
  ~lane() {
    parts.reset();
    if (check) platform::heap_release(check->sort.work_pool);
    std::free(text);
  }
};

// Makes the lane's state from the run's, on the lane's own thread (the
// sort's arrays are the larger part of it); false when there is no memory
// for it.
bool ready(lane& l, const lane_start& from) {
  try {
    l.driver = std::make_unique<driver_state>(from.driver);
    l.check = std::make_unique<check_state>(l.step->sorts, l.step->visits, l.step->walks_names);
    if (l.step->parts_beside) l.parts = make_lane_parts(*l.check, *l.driver, l.redos);
  } catch (const std::bad_alloc&) {
    return false;
  }
  start_as(*l.check, from.check.famdb, from.check.ufile, from.check.report);
  sort_state& s = l.check->sort;
  s.scratch_hook = from.check.sort.scratch_hook;
  const int32_t pool_size = from.check.sort.pool_size;
  if (pool_size > 0) {
    s.work_pool = static_cast<unsigned char*>(platform::heap_alloc(static_cast<size_t>(pool_size)));
    if (!s.work_pool) return false;
    s.pool_size = pool_size;
  }
  return true;
}

// Runs one lane's check on the calling thread.
void run_lane(lane& l, const lane_start& from) {
  if (!ready(l, from)) return;
  check_options opts = from.opts;
  check_context ctx{opts, l.check->famdb, l.check->sort, l.check->name_frames.get(), l.parts.get()};
  const thread_of_run installed(l.platform, *l.driver, *l.check);
  l.result = run_holding_output(l.platform, &l.text, &l.len, [&l, &ctx] {
    report_progress(l.step->progress);
    report_set_check(l.step->name);
    const bool ran = l.step->check(ctx) != 0;
    report_end();
    return ran;
  });
}

}  // namespace

std::unique_ptr<parts_runner> make_lane_parts(check_state& lane, driver_state& driver,
                                              redo_tally& redos) {
  return std::make_unique<lane_parts>(lane, driver, redos);
}

bool run_lanes(const check_step* const* steps, const check_step* const* take, size_t n,
               const check_state& state, const check_options& opts, unsigned jobs,
               redo_tally& redos) {
  std::vector<std::unique_ptr<lane>> lanes;  // in the sequence's order
  std::vector<lane*> taken;                  // in the order they are taken up
  try {
    for (size_t i = 0; i < n; ++i) {
      lanes.push_back(std::make_unique<lane>());
      lanes.back()->step = steps[i];
    }
    for (size_t k = 0; k < n; ++k) {
      for (const auto& l : lanes) {
        if (l->step == take[k]) taken.push_back(l.get());
      }
    }
  } catch (const std::bad_alloc&) {
    redos.count(outcome::again(redo_reason::no_room));
    return false;
  }

  // Every lane opens its files through one lock; the disk in use comes back
  // however this ends.
  platform::locked_io locked(platform::disk());
  const platform::disk_scope reading(&locked);

  // The driver's settings as the run installed them, which the lanes copy.
  const lane_start from{run_driver(), state, opts};
  std::atomic<size_t> next{0};
  // A thread takes the next check once every thread is started: everything
  // it reads was made before. A thread that took one at once would often
  // take the processor of the thread starting it, which starts the next only
  // when the system moves one of them to a processor of its own.
  std::atomic<bool> go{false};
  const auto work = [&taken, &next, &from, &go] {
    go.wait(false);
    for (size_t k; (k = next.fetch_add(1)) < taken.size();) run_lane(*taken[k], from);
  };
  std::vector<std::thread> threads;
  const size_t helpers = (jobs < lanes.size() ? jobs : lanes.size()) - 1;
  for (size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (...) {
      break;  // the threads there are do the work
    }
  }
  go.store(true);
  go.notify_all();
  work();
  for (std::thread& t : threads) t.join();

  bool plain = true;
  for (const auto& l : lanes) {
    for (size_t r = 0; r < kRedoReasons; ++r) redos.by_reason[r] += l->redos.by_reason[r];
    redos.count(l->result);
    if (l->result.redo) plain = false;
  }
  if (!plain) return false;
  for (const auto& l : lanes) {
    platform::out_write(l->text, l->len);
    report_take(l->check->report);
  }
  return true;
}

unsigned long redos_so_far(redo_reason r) {
  return redo_totals[static_cast<size_t>(r)].load(std::memory_order_relaxed);
}

void add_to_redos_so_far(const redo_tally& t) {
  for (size_t r = 0; r < kRedoReasons; ++r) {
    redo_totals[r].fetch_add(t.by_reason[r], std::memory_order_relaxed);
  }
}
