#include "driver/sequence.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "checks/free_lists.h"
#include "checks/individuals.h"
#include "checks/marriage_chains.h"
#include "checks/marriages.h"
#include "checks/name_tree.h"
#include "checks/note_chains.h"
#include "checks/sibling_chains.h"
#include "driver/held_run.h"
#include "driver/run_state.h"
#include "driver/sort_helper.h"
#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/locked_disk.h"
#include "platform/output.h"
#include "ufile/report.h"

namespace {

// One step of the check sequence.
struct check_step {
  const char* name;              // the check's name in the JSON output
  const char* progress;          // printed before the check unless quiet
  bool check_options::*gate;     // the check runs while this flag is set (null: always)
  int (*check)(check_options&);  // answers 0 when it gave up
  bool stops;                    // giving up ends the run, the rest unchecked
  bool sorts;                    // it sorts: its state needs the sort's arrays
  bool visits;                   // it keeps a visited set: its state needs the set's stamps
  // It takes its records, ordered in memory, in two parts, the second half
  // of them on a helper thread (see sort_parts): the check's own work on
  // them is the longer part. The other sorts' checks do little with their
  // records, and threads of their own only take memory's time from the
  // checks beside them.
  bool parts_beside;
};

const check_step check_sequence[] = {
    {"eof", "Checking end of file markers ...\n", nullptr, check_eof_markers, true, false, false,
     false},
    {"individuals", "Checking pointer and data ranges in individual file ...\n", nullptr,
     check_individuals, true, false, false, false},
    {"marriages", "Checking pointer and data ranges in marriage file ...\n", nullptr,
     check_marriages, true, false, false, false},
    {"names", "Checking name file integrity ...\n", nullptr, check_name_tree, true, false, false,
     false},
    {"deleted-rins", "Checking deleted RINs ...\n", nullptr, check_deleted_rins, false, false, true,
     false},
    {"deleted-mrins", "Checking deleted MRINs ...\n", nullptr, check_deleted_mrins, false, false,
     true, false},
    {"notes", "Checking note file for pointer range and cross-links ...\n",
     &check_options::check_notes, check_note_chains, false, true, false, false},
    {"siblings", "Checking older sibling chains ...\n", nullptr, check_sibling_chains, false, true,
     false, false},
    {"marriage-chains", "Checking marriage chains ...\n", nullptr, check_marriage_chains, false,
     true, false, true},
};

constexpr size_t kSteps = sizeof check_sequence / sizeof check_sequence[0];

// The order in which checks beside each other are taken up, the longest on
// a large database first, so that the threads finish close together:
// marriage chains, notes, siblings, names, individuals, marriages, deleted
// RINs, deleted MRINs.
constexpr size_t kTakeOrder[] = {8, 6, 7, 3, 1, 2, 4, 5};
static_assert(sizeof kTakeOrder / sizeof kTakeOrder[0] == kSteps - 1,
              "every check after the first");

// A database of fewer individuals and marriages than this together is
// checked one check after another: the checks that take long go by them,
// and on fewer they take less time than starting threads does.
constexpr uint32_t kBesideRecords = 32768;

// Process-wide, not run state: a count for the tests.
std::atomic<unsigned long> beside_runs{0};

// Runs the steps from `first` on, one after another; false as for
// run_check_sequence.
bool run_in_turn(check_options& opts, size_t first) {
  for (size_t i = first; i < kSteps; ++i) {
    const check_step& step = check_sequence[i];
    if (step.gate && !(opts.*step.gate)) continue;
    // A shortage that an earlier check got round may have let the reserve
    // go: it is held again for this one.
    platform::heap_hold_reserve();
    report_progress(step.progress);
    report_set_check(step.name);
    if (!step.check(opts) && step.stops) return false;
  }
  return true;
}

// What a lane starts from: the run's state once the end-of-file check is
// done, which nothing changes while the lanes run.
struct lane_start {
  const driver_state& driver;
  const famdb_state& famdb;
  const ufile_state& ufile;
  const sort_state& sort;
  const report_state& report;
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
  thread_sort_helper part_helper;  // the second part of the check's records
  char* text = nullptr;
  size_t len = 0;
  // The check ran to its end and did nothing but report (see
  // run_holding_output), and its sort went as the sort alone goes. Its
  // output is then the output it gives after the checks before it, byte for
  // byte.
  bool plain = false;

  lane() = default;
  lane(const lane&) = delete;
  lane& operator=(const lane&) = delete;
  ~lane() {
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
    l.check = std::make_unique<check_state>(l.step->sorts, l.step->visits);
  } catch (const std::bad_alloc&) {
    return false;
  }
  start_as(*l.check, from.famdb, from.ufile, from.report);
  sort_state& s = l.check->sort;
  s.scratch_hook = from.sort.scratch_hook;
  if (l.step->parts_beside) s.part_helper = &l.part_helper;
  if (from.sort.pool_size > 0) {
    s.work_pool =
        static_cast<unsigned char*>(platform::heap_alloc(static_cast<size_t>(from.sort.pool_size)));
    if (!s.work_pool) return false;
    s.pool_size = from.sort.pool_size;
  }
  return true;
}

// Runs one lane's check on the calling thread.
void run_lane(lane& l, const lane_start& from) {
  if (!ready(l, from)) return;
  check_options opts = from.opts;
  const platform::platform_scope platform_scope(l.platform);
  const driver_scope driver(*l.driver);
  const check_scope check(*l.check);
  l.plain = run_holding_output(l.platform, &l.text, &l.len,
                               [&l, &opts] {
                                 report_progress(l.step->progress);
                                 report_set_check(l.step->name);
                                 const bool ran = l.step->check(opts) != 0;
                                 report_end();
                                 return ran;
                               }) &&
            !l.check->sort.redo;
}

// Process-wide, not run state: the setting of KINLINT_JOBS (0: none), and
// the threads running elsewhere as a test sets them (-1: as the machine
// tells them).
unsigned jobs_setting = 0;
int running_elsewhere_setting = -1;

// Threads beyond this many, by default, gain nothing on a maximal
// database: the checks taken up first, longest first, end the run, and more
// threads only cost their start and wait for memory with the others.
constexpr unsigned kDefaultJobs = 4;

// The processors this process may run on: those of its affinity mask,
// which a process pinned to some of them (taskset, a container's share)
// has fewer of than the machine; the machine's count where the mask cannot
// be read.
unsigned processors_to_run_on() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// The threads the machine is running or has ready to run at this moment,
// this one among them: the fourth field of /proc/loadavg, "running/total";
// 0 where it cannot be read.
unsigned running_now() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* p = text;
  for (int field = 0; field < 3; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return 0;
    ++p;
  }
  unsigned running = 0;
  const char* const digits = p;
  for (; *p >= '0' && *p <= '9' && p - digits < 9; ++p) {
    running = running * 10 + static_cast<unsigned>(*p - '0');
  }
  return p > digits && *p == '/' ? running : 0;
}

// How many checks may run at once: the setting, else one for each
// processor this process may run on, kDefaultJobs at most, and no more than
// the processors the threads running elsewhere leave free (one at least):
// where many checks run at once (xargs -P), each taking threads the others
// need only adds the cost of starting and waiting for them.
unsigned checks_at_once() {
  if (jobs_setting != 0) return jobs_setting;
  const unsigned n = processors_to_run_on();
  unsigned jobs = n < kDefaultJobs ? n : kDefaultJobs;
  if (jobs <= 1) return jobs;
  unsigned others = 0;
  if (running_elsewhere_setting >= 0) {
    others = static_cast<unsigned>(running_elsewhere_setting);
  } else if (const unsigned running = running_now(); running > 1) {
    others = running - 1;
  }
  const unsigned free = others < n ? n - others : 0;
  if (free < jobs) jobs = free > 1 ? free : 1;
  return jobs;
}

// Runs the steps from `first` on beside each other and prints their output
// in their order; false, with nothing printed and nothing of the run's state
// changed, when any of them did more than report or could not be run so
// (the caller then runs them one after another, which gives that output).
bool run_beside(check_options& opts, size_t first, unsigned jobs) {
  std::vector<std::unique_ptr<lane>> lanes;  // in the sequence's order
  std::vector<lane*> taken;                  // in kTakeOrder
  try {
    for (size_t i = first; i < kSteps; ++i) {
      const check_step& step = check_sequence[i];
      if (step.gate && !(opts.*step.gate)) continue;
      lanes.push_back(std::make_unique<lane>());
      lanes.back()->step = &step;
    }
    for (const size_t i : kTakeOrder) {
      for (const auto& l : lanes) {
        if (l->step == &check_sequence[i]) taken.push_back(l.get());
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (lanes.size() < 2) return false;

  // Every lane opens its files through one lock; the disk in use comes back
  // however this ends.
  platform::locked_io locked(platform::disk());
  const platform::disk_scope reading(&locked);

  const lane_start from{
      run_driver(), run_famdb(), run_ufile(), run_sort(), platform::installed<report_state>(),
      opts};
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

  for (const auto& l : lanes) {
    if (!l->plain) return false;
  }
  for (const auto& l : lanes) {
    platform::out_write(l->text, l->len);
    report_take(l->check->report);
  }
  beside_runs.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool checks_may_run_beside() {
  return platform::disk_is_default_with_views() && platform::address_space_is_roomy();
}

bool run_check_sequence(check_options& opts, bool beside) {
  // The end-of-file check comes first, alone: it sets the record counts and
  // the note check's gate that every later check reads.
  const check_step& eof = check_sequence[0];
  platform::heap_hold_reserve();
  report_progress(eof.progress);
  report_set_check(eof.name);
  if (!eof.check(opts) && eof.stops) return false;
  const famdb_state& db = run_famdb();
  const uint32_t records = static_cast<uint32_t>(db.indiv_count) + db.marr_count;
  if (beside && records >= kBesideRecords) {
    const unsigned jobs = checks_at_once();
    if (jobs > 1 && run_beside(opts, 1, jobs)) return true;
  }
  return run_in_turn(opts, 1);
}

void set_checks_at_once(unsigned n) {
  jobs_setting = n;
}

void set_running_elsewhere(int n) {
  running_elsewhere_setting = n < 0 ? -1 : n;
}

void checks_at_once_from_env() {
  set_checks_at_once(0);
  // Unset or empty: the default, without a word.
  const platform::env_number n = platform::env_number_of("KINLINT_JOBS", 1, kMaxJobs);
  if (!n.text || *n.text == '\0') return;
  if (!n.ok) {
    platform::note_printf("KINLINT_JOBS=\"%s\" is not a number from 1 to %u; using the default",
                          n.text, kMaxJobs);
    return;
  }
  set_checks_at_once(static_cast<unsigned>(n.value));
}

unsigned long sequences_run_beside() {
  return beside_runs.load(std::memory_order_relaxed);
}
