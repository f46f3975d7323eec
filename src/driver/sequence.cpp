#include "driver/sequence.h"

#include "checks/free_lists.h"
#include "checks/individuals.h"
#include "checks/marriage_chains.h"
#include "checks/marriages.h"
#include "checks/name_tree.h"
#include "checks/note_chains.h"
#include "checks/sibling_chains.h"
#include "famdb/dbfiles.h"
#include "platform/heap.h"
#include "ufile/report.h"

namespace {

// One step of the check sequence.
struct check_step {
  const char* name;              // the check's name in the JSON output
  const char* progress;          // printed before the check unless quiet
  bool check_options::*gate;     // the check runs while this flag is set (null: always)
  int (*check)(check_options&);  // answers 0 when it gave up
  bool stops;                    // giving up ends the run, the rest unchecked
};

const check_step check_sequence[] = {
    {"eof", "Checking end of file markers ...\n", nullptr, check_eof_markers, true},
    {"individuals", "Checking pointer and data ranges in individual file ...\n", nullptr,
     check_individuals, true},
    {"marriages", "Checking pointer and data ranges in marriage file ...\n", nullptr,
     check_marriages, true},
    {"names", "Checking name file integrity ...\n", nullptr, check_name_tree, true},
    {"deleted-rins", "Checking deleted RINs ...\n", nullptr, check_deleted_rins, false},
    {"deleted-mrins", "Checking deleted MRINs ...\n", nullptr, check_deleted_mrins, false},
    {"notes", "Checking note file for pointer range and cross-links ...\n",
     &check_options::check_notes, check_note_chains, false},
    {"siblings", "Checking older sibling chains ...\n", nullptr, check_sibling_chains, false},
    {"marriage-chains", "Checking marriage chains ...\n", nullptr, check_marriage_chains, false},
};

}  // namespace

bool run_check_sequence(check_options& opts) {
  for (const check_step& step : check_sequence) {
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
