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
#include "driver/hints.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/heap.h"
#include "platform/output.h"
#include "sort/pool.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

#include <cstdio>
#include <cstring>

using platform::out_printf;

namespace {

// One step of the check sequence.
struct check_step {
  const char* progress;          // printed before the check unless quiet
  bool check_options::*gate;     // the check runs while this flag is set (null: always)
  int (*check)(check_options&);  // answers 0 when it gave up
  bool stops;                    // giving up ends the run with status 1
};

const check_step check_sequence[] = {
    {"Checking end of file markers ...\n", nullptr, check_eof_markers, true},
    {"Checking pointer and data ranges in individual file ...\n", &check_options::check_family,
     check_individuals, true},
    {"Checking pointer and data ranges in marriage file ...\n", &check_options::check_family,
     check_marriages, true},
    {"Checking name file integrity ...\n", &check_options::check_family, check_name_tree, true},
    {"Checking deleted RINs ...\n", &check_options::check_family, check_deleted_rins, false},
    {"Checking deleted MRINs ...\n", &check_options::check_family, check_deleted_mrins, false},
    {"Checking note file for pointer range and cross-links ...\n", &check_options::check_notes,
     check_note_chains, false},
    {"Checking older sibling chains ...\n", &check_options::check_family, check_sibling_chains,
     false},
    {"Checking marriage chains ...\n", &check_options::check_family, check_marriage_chains, false},
};

// Sets every piece of run state to its starting value: the command line's
// settings, the record file library with its reporter, the last error and
// the output's, the work pool, the record counts and the two accessors'
// slots. The checks keep no state between runs.
void reset_run_state() {
  hints_end();
  globals_reset();
  ufile_reset();
  report_reset();
  platform::reset_last_error();
  platform::reset_output_error();
  pool_reset();
  dbfiles_reset();
  records_reset();
}

// Completes the output. Output that could not be written is a failure of the
// run: one line on standard error, and status 1.
int flush_and_answer(int status) {
  platform::flush_output();
  if (const int err = platform::output_error()) {
    platform::note_printf("cannot write the output: %s", std::strerror(err));
    return 1;
  }
  return status;
}

// The end of a run after the pool was taken: every slot closed, the pool
// released, the output complete. A run that reported a finding, or a failure
// of its own (after which it did not check everything), ends with status 1.
int finish(int status) {
  hints_end();
  ucloseall();
  pool_release();
  if (report_findings() > 0 || report_failures() > 0) status = 1;
  return flush_and_answer(status);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  reset_run_state();
  data_dir = config_block.data_dir;
  scratch_dir = config_block.scratch_dir;
  const command_line cl = parse_args(args);
  for (const std::string& a : cl.unknown) {
    platform::note_printf("ignoring the unknown option \"%s\"", a.c_str());
  }
  if (cl.action != run_action::check) {
    if (cl.action == run_action::help) {
      print_usage();
    } else {
      print_version();
    }
    platform::flush_output();
    return 0;
  }
  hints_begin(cl);

  // The clock is read once: the heading shows it, and its year is the
  // latest that a date may hold.
  const std::tm now = platform::now();
  check_options opts;
  opts.quiet = quiet != 0;
  opts.scratch_dir = scratch_dir;
  opts.last_year = static_cast<unsigned>(now.tm_year + 1900);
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
    hints_end();
    platform::note_printf(
        "too little memory to work in: %ld bytes of a heap with %u free; more than 500 are "
        "needed",
        got, static_cast<unsigned>(platform::heap_free_memory()));
    return flush_and_answer(1);
  }

  for (const check_step& step : check_sequence) {
    if (step.gate && !(opts.*step.gate)) continue;
    if (!opts.quiet) report_progress(step.progress);
    if (!step.check(opts) && step.stops) return finish(1);
  }
  return finish(0);
}

int kinlint_main(int argc, char** argv) {
  platform::process_setup();
  platform::heap_configure_from_env();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return run(args);
}
