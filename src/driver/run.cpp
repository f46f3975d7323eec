#include "driver/run.h"

#include "driver/accept.h"
#include "driver/args.h"
#include "driver/config.h"
#include "driver/directories.h"
#include "driver/globals.h"
#include "driver/hints.h"
#include "driver/repair_run.h"
#include "driver/run_state.h"
#include "driver/sequence.h"
#include "driver/summary.h"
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
#include <memory>
#include <new>
#include <string>

using platform::out_printf;

namespace {

// The three exit statuses of a check run.
constexpr int kStatusClean = 0;     // made whole, nothing found
constexpr int kStatusFound = 1;     // made whole, something found
constexpr int kStatusNotWhole = 2;  // the database could not be checked in full

// Whether the run's first line is out: the JSON output ends with its end
// object only after a run object.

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
        json(KINLINT_VERSION).c_str(), json(run_driver().data_dir).c_str(),
        json(run_driver().scratch_dir).c_str(), json(iso_time(now)).c_str());
    run_driver().heading_printed = true;
    return;
  }
  // The time is formatted first, so that the line is printed whole or not at
  // all.
  const std::string when = platform::format_time(now);
  out_printf("Checking Family Records in \"%s\".", run_driver().data_dir.c_str());
  out_printf("  %s\n", when.c_str());
  run_driver().heading_printed = true;
}

// The exit status of a run: 2 when the check was not made whole (a file it
// could not open or read, a sort that did not finish, a free list too long to
// follow, too little memory), else 1 when it found something, else 0.
int run_status() {
  if (!report_whole()) return kStatusNotWhole;
  return report_findings() > 0 ? kStatusFound : kStatusClean;
}

// The last line of a run in JSON: its status, what the check of the
// database reported (`findings`, `failures`), and for a repair its counts.
// The run was made whole unless the status says it was not.
void print_end(int status, int findings, int failures, const repair_report* repair = nullptr) {
  report_finish();
  if (report_current_format() != report_format::json || !run_driver().heading_printed) return;
  const char* const complete = status != kStatusNotWhole ? "true" : "false";
  // Only a run that accepts findings tells how many: a plain run's end
  // object keeps its bytes.
  const std::string accepted =
      report_accepting() ? ",\"accepted\":" + std::to_string(report_accepted()) : "";
  if (!repair) {
    out_printf("{\"type\":\"end\",\"status\":%d,\"findings\":%d,\"errors\":%d,\"complete\":%s%s}\n",
               status, findings, failures, complete, accepted.c_str());
    return;
  }
  out_printf(
      "{\"type\":\"end\",\"status\":%d,\"findings\":%d,\"errors\":%d,\"complete\":%s,"
      "\"fixes\":%d,\"left\":%d%s}\n",
      status, findings, failures, complete, repair->fixes, repair->left, accepted.c_str());
}

// The end object of a run that only checked.
void print_end(int status) {
  print_end(status, report_finding_lines(), report_failures());
}

// Completes the output. Output that could not be written is a failure of the
// run: one line on standard error, and status 2.
int flush_and_answer(int status) {
  platform::flush_output();
  if (const int err = platform::output_error()) {
    platform::note_printf("cannot write the output: %s", std::strerror(err));
    return kStatusNotWhole;
  }
  return status;
}

// The end of a run after the pool was taken: every slot closed, the pool
// released, the output complete. A check that gave up (`stopped`) left the
// rest unchecked.
// Lets go of what a run holds once its checks are done: the notes' hooks,
// every slot, the kept views and the pool.
void release_run() {
  hints_end();
  ucloseall();
  platform::release_kept_views();
  pool_release();
  report_set_check(nullptr);
}

// What a run tells on standard error at its end: the findings accepted
// (`accepted` null: none were asked for) and the summary of a text run.
struct end_notes {
  const accept_rules* accepted = nullptr;
  bool summary = false;
  unsigned last_year = 0;
};

void tell_end(const end_notes& e, bool stopped) {
  if (e.accepted) note_accepted(*e.accepted);
  if (e.summary) note_summary(run_driver().data_dir, e.last_year, stopped);
}

int finish(bool stopped, const end_notes& e = {}) {
  release_run();
  if (stopped) report_not_whole();
  const int status = run_status();
  print_end(status);
  tell_end(e, stopped);
  return flush_and_answer(status);
}

// The end of a run that found no memory for something on the way: what was
// printed stays, the item under way is dropped, and the run ends as any other
// that was not made whole.
int finish_without_memory() {
  report_abandon();
  platform::note_printf("too little memory to go on: the database was not checked in full");
  report_not_whole();
  return finish(false);
}

// A run that cannot start for want of memory: the note is all it prints. It
// has no run state, and its output's errors go nowhere.
int start_without_memory() {
  platform::platform_state errors;
  const platform::platform_scope scope(errors);
  platform::note_printf("too little memory to start: the database was not checked");
  return kStatusNotWhole;
}

// The end of a run that repaired the database: its status is the one the
// check of the copy gives, 2 when the copy could not be written.
int finish_repair(const command_line& cl, check_options& opts, const end_notes& e) {
  const int findings = report_finding_lines();
  const int failures = report_failures();
  // The notes speak of the database checked, not of its copy.
  hints_end();
  const repair_report r = run_repair(cl, opts);
  release_run();
  const int status = !r.whole ? kStatusNotWhole : r.found ? kStatusFound : kStatusClean;
  print_end(status, findings, failures, &r);
  tell_end(e, false);
  return flush_and_answer(status);
}

}  // namespace

namespace {

int run_once(const std::vector<std::string>& args) {
  // The views a run before this one kept are let go of: the disk's, which
  // outlives runs.
  platform::release_kept_views();
  driver_state& d = run_driver();
  d.data_dir = config_block.data_dir;
  d.scratch_dir = config_block.scratch_dir;
  const command_line cl = parse_args(args);
  for (const std::string& a : cl.unknown) {
    platform::note_printf("ignoring the unknown option \"%s\"", a.c_str());
  }
  if (cl.dry_run && !cl.repair) {
    platform::note_printf("--dry-run goes with --repair=NEWDIR: the database is only checked");
  }
  if (cl.repair && cl.action == run_action::check) {
    const std::string problem = repair_target_problem(cl);
    if (!problem.empty()) {
      platform::note_printf("cannot repair into \"%s\": %s; nothing was checked or written",
                            cl.repair_dir.c_str(), problem.c_str());
      return flush_and_answer(kStatusNotWhole);
    }
  }
  if (cl.scratch_alone) {
    platform::note_printf(
        "-s alone makes the current directory the scratch directory: -s takes its directory in "
        "the same argument, as in -s/tmp/");
  }
  if (cl.action == run_action::bad_format) {
    platform::note_printf("unknown output format \"%s\": give --format=text or --format=json",
                          cl.format.c_str());
    return flush_and_answer(kStatusNotWhole);
  }
  // The findings a person has accepted; an entry in doubt checks nothing.
  accept_rules accepted;
  if (const std::string problem = read_accepts(cl.accepts, accepted);
      cl.action == run_action::check && !problem.empty()) {
    platform::note_printf("%s; nothing was checked", problem.c_str());
    return flush_and_answer(kStatusNotWhole);
  }
  if (cl.action != run_action::check) {
    if (cl.action == run_action::help) {
      print_usage();
    } else {
      print_version();
    }
    return flush_and_answer(kStatusClean);
  }
  // The directories as the run uses them, the heading included.
  if (!cl.dirs.empty()) d.data_dir = database_directory(d.data_dir, db_files[0].name);
  if (cl.scratch_given) d.scratch_dir = scratch_directory(d.scratch_dir);
  hints_begin(cl);

  // The clock is read once: the heading shows it, and its year is the
  // latest that a date may hold.
  const std::tm now = platform::now();
  check_options opts;
  opts.scratch_dir = d.scratch_dir;
  opts.last_year = static_cast<unsigned>(now.tm_year + 1900);
  report_start(cl.format == "json" ? report_format::json : report_format::text, d.quiet != 0);
  if (!cl.accepts.empty()) report_accept(&accepted);
  // A repair looks up the findings each mend answers, and the summary of a
  // text run counts those a repair would mend.
  end_notes e{cl.accepts.empty() ? nullptr : &accepted,
              !cl.repair && cl.format == "text" && d.quiet == 0, opts.last_year};
  if (cl.repair || e.summary) report_keep_findings();
  print_heading(now);

  upushdir(d.data_dir);
  uinit(kUfileSlots);
  if (!pool_take()) {
    // A block too small to work in may have been obtained; give it back so
    // that a process running many checks does not lose it.
    const long got = run_sort().pool_size;
    pool_release();
    hints_end();
    platform::note_printf(
        "too little memory to work in: %ld bytes of a heap with %u free; more than 500 are "
        "needed",
        got, static_cast<unsigned>(platform::heap_free_memory()));
    report_not_whole();
    print_end(kStatusNotWhole);
    return flush_and_answer(kStatusNotWhole);
  }

  if (!run_check_sequence(opts, checks_may_run_beside())) {
    if (cl.repair) {
      platform::note_printf("the database could not be checked in full, so it was not repaired");
    }
    return finish(true, e);
  }
  if (cl.repair) return finish_repair(cl, opts, e);
  return finish(false, e);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  int status;
  // The reserve lets a run that runs out of memory anywhere unwind to the
  // catch below, which ends it with its output so far and a note.
  // Everything the run changes lives in `state`, made fresh for it: a second
  // run starts as the first did, whatever that one left behind.
  std::unique_ptr<run_state> state;
  if (platform::heap_hold_reserve()) {
    try {
      state = std::make_unique<run_state>();
    } catch (const std::bad_alloc&) {
    }
  }
  if (!state) {
    status = start_without_memory();
  } else {
    const run_scope scope(*state);
    try {
      status = run_once(args);
    } catch (const std::bad_alloc&) {
      status = finish_without_memory();
    }
  }
  state.reset();
  platform::heap_drop_reserve();
  return status;
}

int kinlint_main(int argc, char** argv) {
  platform::process_setup();
  platform::heap_configure_from_env();
  checks_at_once_from_env();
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
