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
#include "ufile/ufile.h"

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
  hints_end();
  globals_reset();
  ufile_reset();
  platform::reset_last_error();
  pool_reset();
  dbfiles_reset();
  records_reset();
  name_tree_reset();
  note_chains_reset();
  sibling_chains_reset();
  marriage_chains_reset();
}

// The end of a run after the pool was taken: every slot closed, the pool
// released, the output complete.
int finish(int status) {
  hints_end();
  ucloseall();
  pool_release();
  platform::flush_output();
  return status;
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

  out_printf("Checking Family Records in \"%s\".", data_dir.c_str());
  out_printf("  %s\n", platform::now_text().c_str());

  upushdir(data_dir);
  uinit(kUfileSlots);
  if (!pool_take()) {
    // A block too small to work in may have been obtained; give it back so
    // that a process running many checks does not lose it.
    platform::heap_release(work_pool);
    work_pool = nullptr;
    hints_end();
    platform::flush_output();
    return 0;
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
