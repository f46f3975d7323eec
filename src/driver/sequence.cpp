#include "driver/sequence.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "checks/check_context.h"
#include "checks/free_lists.h"
#include "checks/individuals.h"
#include "checks/marriage_chains.h"
#include "checks/marriages.h"
#include "checks/name_tree.h"
#include "checks/note_chains.h"
#include "checks/sibling_chains.h"
#include "driver/beside.h"
#include "driver/run_state.h"
#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/output.h"
#include "ufile/report.h"

namespace {

// The end-of-file check belongs to the database layer: it takes the record
// counts it sets and the options.
int check_eof(check_context& ctx) {
  return check_eof_markers(ctx.famdb, ctx.opts);
}

const check_step check_sequence[] = {
    {"eof", "Checking end of file markers ...\n", nullptr, check_eof, true, false, false, false,
     false},
    {"individuals", "Checking pointer and data ranges in individual file ...\n", nullptr,
     check_individuals, true, false, false, false, false},
    {"marriages", "Checking pointer and data ranges in marriage file ...\n", nullptr,
     check_marriages, true, false, false, false, false},
    {"names", "Checking name file integrity ...\n", nullptr, check_name_tree, true, false, false,
     true, false},
    {"deleted-rins", "Checking deleted RINs ...\n", nullptr, check_deleted_rins, false, false, true,
     false, false},
    {"deleted-mrins", "Checking deleted MRINs ...\n", nullptr, check_deleted_mrins, false, false,
     true, false, false},
    {"notes", "Checking note file for pointer range and cross-links ...\n",
     &check_options::check_notes, check_note_chains, false, true, false, false, false},
    {"siblings", "Checking older sibling chains ...\n", nullptr, check_sibling_chains, false, true,
     false, false, false},
    {"marriage-chains", "Checking marriage chains ...\n", nullptr, check_marriage_chains, false,
     true, false, false, true},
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
bool run_in_turn(check_context& ctx, size_t first) {
  for (size_t i = first; i < kSteps; ++i) {
    const check_step& step = check_sequence[i];
    if (step.gate && !(ctx.opts.*step.gate)) continue;
    // A shortage that an earlier check got round may have let the reserve
    // go: it is held again for this one.
    platform::heap_hold_reserve();
    report_progress(step.progress);
    report_set_check(step.name);
    if (!step.check(ctx) && step.stops) return false;
  }
  return true;
}

// Runs the steps from `first` on beside each other and prints their output
// in their order; false, with nothing printed and nothing of the run's state
// changed but its tally of redos, when any of them did more than report or
// could not be run so (the caller then runs them one after another, which
// gives that output).
bool run_beside(const check_state& state, check_context& ctx, size_t first, unsigned jobs,
                redo_tally& redos) {
  const check_step* steps[kSteps];
  const check_step* take[kSteps];
  size_t n = 0;
  for (size_t i = first; i < kSteps; ++i) {
    const check_step& step = check_sequence[i];
    if (step.gate && !(ctx.opts.*step.gate)) continue;
    steps[n++] = &step;
  }
  if (n < 2) return false;
  size_t t = 0;
  for (const size_t i : kTakeOrder) {
    for (size_t k = 0; k < n; ++k) {
      if (steps[k] == &check_sequence[i]) take[t++] = steps[k];
    }
  }
  if (!run_lanes(steps, take, n, state, ctx.opts, jobs, redos)) return false;
  beside_runs.fetch_add(1, std::memory_order_relaxed);
  return true;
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

}  // namespace

bool checks_may_run_beside() {
  return platform::disk_is_default_with_views() && platform::address_space_is_roomy();
}

bool run_check_sequence(check_options& opts, bool beside) {
  // Where the checks meet the run: its check state as the run installed it,
  // handed down from here to every check.
  check_state& state = platform::installed<check_state>();
  check_context ctx{opts, state.famdb, state.sort, state.name_frames.get()};
  // The end-of-file check comes first, alone: it sets the record counts and
  // the note check's gate that every later check reads.
  const check_step& eof = check_sequence[0];
  platform::heap_hold_reserve();
  report_progress(eof.progress);
  report_set_check(eof.name);
  if (!eof.check(ctx) && eof.stops) return false;
  const famdb_state& db = state.famdb;
  const uint32_t records = static_cast<uint32_t>(db.indiv_count) + db.marr_count;
  bool done = false;
  if (beside && records >= kBesideRecords) {
    const unsigned jobs = checks_at_once();
    redo_tally redos;
    done = jobs > 1 && run_beside(state, ctx, 1, jobs, redos);
    add_to_redos_so_far(redos);
  }
  return done || run_in_turn(ctx, 1);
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
