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
#include "platform/mapped_disk.h"
#include "platform/output.h"
#include "sort/pool.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using platform::out_printf;

namespace {

// One step of the check sequence.
struct check_step {
  const char* name;              // the check's name in the JSON output
  const char* progress;          // printed before the check unless quiet
  bool check_options::*gate;     // the check runs while this flag is set (null: always)
  int (*check)(check_options&);  // answers 0 when it gave up
  bool stops;                    // giving up ends the run with status 1
};

const check_step check_sequence[] = {
    {"eof", "Checking end of file markers ...\n", nullptr, check_eof_markers, true},
    {"individuals", "Checking pointer and data ranges in individual file ...\n",
     &check_options::check_family, check_individuals, true},
    {"marriages", "Checking pointer and data ranges in marriage file ...\n",
     &check_options::check_family, check_marriages, true},
    {"names", "Checking name file integrity ...\n", &check_options::check_family, check_name_tree,
     true},
    {"deleted-rins", "Checking deleted RINs ...\n", &check_options::check_family,
     check_deleted_rins, false},
    {"deleted-mrins", "Checking deleted MRINs ...\n", &check_options::check_family,
     check_deleted_mrins, false},
    {"notes", "Checking note file for pointer range and cross-links ...\n",
     &check_options::check_notes, check_note_chains, false},
    {"siblings", "Checking older sibling chains ...\n", &check_options::check_family,
     check_sibling_chains, false},
    {"marriage-chains", "Checking marriage chains ...\n", &check_options::check_family,
     check_marriage_chains, false},
};

// Whether the run's first line is out: the JSON output ends with its end
// object only after a run object.
bool heading_printed = false;

// A JSON string of a text of the run.
std::string json(const std::string& s) {
  return report_json_string(s.data(), s.size());
}

// The time of the heading as ISO 8601 with the offset from UTC.
std::string iso_time(const std::tm& t) {
  char buf[64];
  const long off = t.tm_gmtoff / 60;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, off < 0 ? '-' : '+',
                (off < 0 ? -off : off) / 60, (off < 0 ? -off : off) % 60);
  return buf;
}

// The first line of a run: the heading for people, the run object for
// programs.
void print_heading(const std::tm& now) {
  if (report_current_format() == report_format::json) {
    out_printf(
        "{\"type\":\"run\",\"version\":%s,\"directory\":%s,\"scratch_directory\":%s,"
        "\"time\":%s}\n",
        json(KINLINT_VERSION).c_str(), json(data_dir).c_str(), json(scratch_dir).c_str(),
        json(iso_time(now)).c_str());
    heading_printed = true;
    return;
  }
  // The time is formatted first, so that the line is printed whole or not at
  // all.
  const std::string when = platform::format_time(now);
  out_printf("Checking Family Records in \"%s\".", data_dir.c_str());
  out_printf("  %s\n", when.c_str());
  heading_printed = true;
}

// The last line of a run in JSON: its status and what it reported.
void print_end(int status) {
  report_finish();
  if (report_current_format() != report_format::json || !heading_printed) return;
  out_printf("{\"type\":\"end\",\"status\":%d,\"findings\":%d,\"errors\":%d}\n", status,
             report_finding_lines(), report_failures());
}

// Sets every piece of run state to its starting value: the command line's
// settings, the record file library and the reporter, the last error and
// the output's, the work pool, the record counts and the two accessors'
// slots. The checks keep no state between runs.
void reset_run_state() {
  heading_printed = false;
  hints_end();
  globals_reset();
  ufile_reset();
  platform::release_kept_views();
  report_start(report_format::text, false);
  platform::reset_last_error();
  platform::reset_output_error();
  pool_reset();
  dbfiles_reset();
  records_reset();
}

// Completes the output; false, after a line on standard error, when some of
// it could not be written.
bool flush_whole() {
  platform::flush_output();
  if (const int err = platform::output_error()) {
    platform::note_printf("cannot write the output: %s", std::strerror(err));
    return false;
  }
  return true;
}

// What kept a check run from checking the database in full.
enum class incomplete {
  no,                 // nothing: the run was made whole
  check_gave_up,      // a file the checks cannot do without could not be opened
  failure_reported,   // an error line of the file layer or a message of the sort
  too_little_memory,  // to start, to work in, or to go on
  output_lost,        // the report could not be written
};

// The status of a check run that was not made whole, whatever it found.
constexpr int kNotWholeStatus = 1;

// The exit status of a check run: kNotWholeStatus when it was not made whole,
// else 1 when it reported a finding and 0 when it did not. Every end of a
// check run takes its status here.
int exit_status(incomplete why) {
  if (why != incomplete::no) return kNotWholeStatus;
  return report_findings() > 0 ? 1 : 0;
}

// The end of a check run after its heading: every slot closed, the pool
// released, the output complete. A run that reported a failure of its own on
// the way (after which it did not check everything) was not made whole,
// whatever `why` says, and neither was one whose output could not be
// written. It takes no memory, so that a run that ran out of it ends here
// too.
int finish(incomplete why) {
  hints_end();
  ucloseall();
  platform::release_kept_views();
  pool_release();
  report_set_check(nullptr);
  if (why == incomplete::no && report_failures() > 0) why = incomplete::failure_reported;
  print_end(exit_status(why));
  if (!flush_whole()) why = incomplete::output_lost;
  return exit_status(why);
}

// The end of a run that found no memory for something on the way: what was
// printed stays, the item under way is dropped, and the run ends as any other
// that was not made whole.
int finish_without_memory() {
  report_abandon();
  platform::note_printf("too little memory to go on: the database was not checked in full");
  return finish(incomplete::too_little_memory);
}

// A run that cannot start for want of memory: the note is all it prints.
int start_without_memory() {
  platform::note_printf("too little memory to start: the database was not checked");
  return exit_status(incomplete::too_little_memory);
}

}  // namespace

namespace {

int run_once(const std::vector<std::string>& args) {
  reset_run_state();
  data_dir = config_block.data_dir;
  scratch_dir = config_block.scratch_dir;
  const command_line cl = parse_args(args);
  for (const std::string& a : cl.unknown) {
    platform::note_printf("ignoring the unknown option \"%s\"", a.c_str());
  }
  if (cl.action == run_action::bad_format) {
    platform::note_printf("unknown output format \"%s\": give --format=text or --format=json",
                          cl.format.c_str());
    flush_whole();
    return 1;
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
  opts.scratch_dir = scratch_dir;
  opts.last_year = static_cast<unsigned>(now.tm_year + 1900);
  report_start(cl.format == "json" ? report_format::json : report_format::text, quiet != 0);
  print_heading(now);

  upushdir(data_dir);
  uinit(kUfileSlots);
  if (!pool_take()) {
    // A block too small to work in may have been obtained; give it back so
    // that a process running many checks does not lose it.
    const long got = pool_size;
    pool_release();
    platform::note_printf(
        "too little memory to work in: %ld bytes of a heap with %u free; more than 500 are "
        "needed",
        got, static_cast<unsigned>(platform::heap_free_memory()));
    return finish(incomplete::too_little_memory);
  }

  for (const check_step& step : check_sequence) {
    if (step.gate && !(opts.*step.gate)) continue;
    // A shortage that an earlier check got round may have let the reserve
    // go: it is held again for this one.
    platform::heap_hold_reserve();
    report_progress(step.progress);
    report_set_check(step.name);
    if (!step.check(opts) && step.stops) return finish(incomplete::check_gave_up);
  }
  return finish(incomplete::no);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  int status;
  // The reserve lets a run that runs out of memory anywhere unwind to the
  // catch below, which ends it with its output so far and a note.
  if (!platform::heap_hold_reserve()) {
    status = start_without_memory();
  } else {
    try {
      status = run_once(args);
    } catch (const std::bad_alloc&) {
      status = finish_without_memory();
    }
  }
  platform::heap_drop_reserve();
  // The process goes on with the reporter as a run starts it: text, and
  // nothing counted, whatever this run's format was.
  report_start(report_format::text, false);
  return status;
}

int kinlint_main(int argc, char** argv) {
  platform::process_setup();
  platform::heap_configure_from_env();
  // The reserve comes before the process's first allocation, the arguments'.
  if (!platform::heap_hold_reserve()) return start_without_memory();
  std::vector<std::string> args;
  try {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  } catch (const std::bad_alloc&) {
    return start_without_memory();
  }
  return run(args);
}
