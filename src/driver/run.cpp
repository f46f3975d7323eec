#include "driver/run.h"

#include "checks/free_lists.h"
#include "checks/individuals.h"
#include "checks/marriage_chains.h"
#include "checks/marriages.h"
#include "checks/name_tree.h"
#include "checks/note_chains.h"
#include "checks/sibling_chains.h"
#include "driver/args.h"
#include "driver/config.h"
#include "driver/globals.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/heap.h"
#include "platform/output.h"
#include "sort/pool.h"
#include "sort/recsort.h"
#include "ufile/ufile.h"

#include <cstdio>
#include <cstring>

using platform::out_printf;

namespace {

// One step of the check sequence.
struct check_step {
  const char* progress;  // printed before the check unless quiet
  int16_t* gate;         // the check runs while this flag is set (null: always)
  int (*check)();        // answers 0 when it gave up
  bool stops;            // giving up ends the run with status 1
};

const check_step check_sequence[] = {
    {"Checking end of file markers ...\n", nullptr, check_eof_markers, true},
    {"Checking pointer and data ranges in individual file ...\n", &check_family, check_individuals,
     true},
    {"Checking pointer and data ranges in marriage file ...\n", &check_family, check_marriages,
     true},
    {"Checking name file integrity ...\n", &check_family, check_name_tree, true},
    {"Checking deleted RINs ...\n", &check_family, check_deleted_rins, false},
    {"Checking deleted MRINs ...\n", &check_family, check_deleted_mrins, false},
    {"Checking note file for pointer range and cross-links ...\n", &check_notes, check_note_chains,
     false},
    {"Checking older sibling chains ...\n", &check_family, check_sibling_chains, false},
    {"Checking marriage chains ...\n", &check_family, check_marriage_chains, false},
};

// Sets every piece of run state to its starting value.
void reset_run_state() {
  globals_reset();
  ufile_reset();
  platform::reset_last_error();
  platform::reset_output_error();
  pool_reset();
  recsort_reset();
  dbfiles_reset();
  records_reset();
  name_tree_reset();
  note_chains_reset();
  sibling_chains_reset();
  marriage_chains_reset();
}

// Whether the run printed a failure of its own: a report of the record file
// library or a failure line of the sort. Such a run did not do all its work
// and must not end as a clean one.
bool failures_reported() {
  return ureports() > 0 || recsort_failures() > 0;
}

// Completes the output. Output that could not be written is a failure of the
// run: one line on standard error, and status 1.
int flush_and_answer(int status) {
  platform::flush_output();
  if (const int err = platform::output_error()) {
    std::fprintf(stderr, "kinlint: cannot write the output: %s\n", std::strerror(err));
    return 1;
  }
  return status;
}

// The end of a run after the pool was taken: every slot closed, the pool
// released, the output complete.
int finish(int status) {
  ucloseall();
  pool_release();
  if (failures_reported()) status = 1;
  return flush_and_answer(status);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  reset_run_state();
  data_dir = config_block.data_dir;
  scratch_dir = config_block.scratch_dir;
  parse_args(args);

  // The clock is read once: the heading shows it, and its year is the
  // latest that a date may hold.
  const std::tm now = platform::now();
  date_set_last_year(static_cast<unsigned>(now.tm_year + 1900));
  out_printf("Checking Family Records in \"%s\".", data_dir.c_str());
  out_printf("  %s\n", platform::format_time(now).c_str());

  upushdir(data_dir);
  uinit(kUfileSlots);
  if (!pool_take()) {
    // A block too small to work in may have been obtained; give it back so
    // that a process running many checks does not lose it.
    const long got = pool_size;
    platform::heap_release(work_pool);
    work_pool = nullptr;
    pool_size = 0;
    std::fprintf(stderr,
                 "kinlint: too little memory to work in: %ld bytes of a heap with %u free; "
                 "more than 500 are needed\n",
                 got, static_cast<unsigned>(platform::heap_free_memory()));
    return flush_and_answer(1);
  }

  for (const check_step& step : check_sequence) {
    if (step.gate && !*step.gate) continue;
    if (!quiet) out_printf("%s", step.progress);
    if (!step.check() && step.stops) return finish(1);
  }
  return finish(errors_found ? 1 : 0);
}

int kinlint_main(int argc, char** argv) {
  platform::process_setup();
  platform::heap_configure_from_env();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return run(args);
}
