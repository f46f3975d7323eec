#include "driver/run.h"

#include "driver/accept.h"
#include "driver/args.h"
#include "driver/config.h"
#include "driver/directories.h"
#include "driver/driver_state.h"
#include "driver/finding_names.h"
#include "driver/heading.h"
#include "driver/hints.h"
#include "driver/repair_run.h"
#include "driver/run_state.h"
#include "driver/sequence.h"
#include "driver/show.h"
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

#include <algorithm>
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
// programs. The run object of a repair names its new directory (null for a
// dry run that named none) and whether it is a dry run.
void print_heading(const std::tm& now, const command_line& cl) {
  if (report_current_format() == report_format::json) {
    std::string repair;
    if (cl.repair) {
      repair = ",\"repair\":" +
               (cl.repair_dir.empty() ? "null" : report_json_string(repair_target(cl))) +
               ",\"dry_run\":" + (cl.dry_run ? "true" : "false");
    }
    out_printf(
        "{\"type\":\"run\",\"version\":%s,\"directory\":%s,\"scratch_directory\":%s,"
        "\"time\":%s%s}\n",
        report_json_string(KINLINT_VERSION).c_str(),
        report_json_string(run_driver().data_dir).c_str(),
        report_json_string(run_driver().scratch_dir).c_str(),
        report_json_string(iso_time(now)).c_str(), repair.c_str());
    run_driver().heading_printed = true;
    return;
  }
  print_text_heading(run_driver().data_dir, now);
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
// The run was made whole unless the status says it was not. Output that
// could not be written makes the status 2, which the end object then gives
// too, should it be written after all; answers the status.
int print_end(int status, int findings, int failures, const repair_report* repair = nullptr) {
  report_finish();
  platform::flush_output();
  if (platform::output_error()) status = kStatusNotWhole;
  if (report_current_format() != report_format::json || !run_driver().heading_printed) {
    return status;
  }
  const char* const complete = status != kStatusNotWhole ? "true" : "false";
  // Only a run that accepts findings tells how many: a plain run's end
  // object keeps its bytes.
  const std::string accepted =
      report_accepting() ? ",\"accepted\":" + std::to_string(report_accepted()) : "";
  if (!repair) {
    out_printf("{\"type\":\"end\",\"status\":%d,\"findings\":%d,\"errors\":%d,\"complete\":%s%s}\n",
               status, findings, failures, complete, accepted.c_str());
    return status;
  }
  out_printf(
      "{\"type\":\"end\",\"status\":%d,\"findings\":%d,\"errors\":%d,\"complete\":%s,"
      "\"fixes\":%d,\"left\":%d%s}\n",
      status, findings, failures, complete, repair->fixes, repair->left, accepted.c_str());
  return status;
}

// The end object of a run that only checked.
int print_end(int status) {
  return print_end(status, report_finding_lines(), report_failures());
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
  // Output that could not be written says nothing sound of the run.
  if (e.summary && !platform::output_error()) {
    note_summary(run_driver().data_dir, e.last_year, stopped);
  }
}

int finish(bool stopped, const end_notes& e = {}) {
  release_run();
  if (stopped) report_not_whole();
  const int status = print_end(run_status());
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
int finish_repair(const command_line& cl, check_options& opts, const std::tm& now,
                  const end_notes& e) {
  const int findings = report_finding_lines();
  const int failures = report_failures();
  // The notes speak of the database checked, not of its copy.
  hints_end();
  const repair_report r = run_repair(cl, opts, now);
  release_run();
  const int status = !r.whole ? kStatusNotWhole : r.found ? kStatusFound : kStatusClean;
  const int answered = print_end(status, findings, failures, &r);
  tell_end(e, false);
  return flush_and_answer(answered);
}

// A run of --show: the records asked for, decoded, instead of a check. A
// value that names no record ends it before anything is read.
int show_records(const command_line& cl) {
  std::vector<show_request> requests;
  for (const std::string& v : cl.show) {
    const std::string problem = parse_show(v, requests);
    if (!problem.empty()) {
      platform::note_printf("--show=%s: %s", v.c_str(), problem.c_str());
      return flush_and_answer(kStatusNotWhole);
    }
  }
  if (cl.repair) platform::note_printf("--show only reads: nothing was repaired");
  const std::tm now = platform::now();
  report_start(cl.format == "json" ? report_format::json : report_format::text, true);
  upushdir(run_driver().data_dir);
  uinit(kUfileSlots);
  const int status = run_show(requests, static_cast<unsigned>(now.tm_year + 1900));
  ucloseall();
  platform::release_kept_views();
  report_finish();
  return flush_and_answer(status);
}

}  // namespace

namespace {

// The directories as the run uses them, the heading included.
void use_directories(const command_line& cl) {
  driver_state& d = run_driver();
  if (!cl.dirs.empty()) d.data_dir = database_directory(d.data_dir, db_files[0].name);
  if (cl.scratch_given) d.scratch_dir = scratch_directory(d.scratch_dir);
}

// A command line that is refused: what is wrong with it and the usage line,
// on standard error; nothing is checked or written.
int refuse(const command_line& cl) {
  for (const std::string& a : cl.unknown_long) {
    platform::note_printf("unknown option \"%s\"", a.c_str());
  }
  if (cl.repair_dir_missing && !cl.dry_run) {
    platform::note_printf(
        "--repair needs NEWDIR, the new directory of the copy: --repair=NEWDIR, or --repair "
        "NEWDIR with a NEWDIR that does not begin with '-'");
  }
  platform::note_printf("usage: %s (kinlint --help tells more); nothing was checked or written",
                        kSynopsis);
  return flush_and_answer(kStatusNotWhole);
}

// A repair whose new directory is refused: the note, and in JSON the run
// object and the end object (status 2), which a reader looks for whatever
// happened; nothing is checked or written.
int refuse_target(const command_line& cl, const std::string& problem) {
  platform::note_printf("cannot repair into \"%s\": %s; nothing was checked or written",
                        cl.repair_dir.c_str(), problem.c_str());
  if (cl.format == "json") {
    use_directories(cl);
    report_start(report_format::json, run_driver().quiet != 0);
    print_heading(platform::now(), cl);
    report_not_whole();
    return flush_and_answer(print_end(kStatusNotWhole));
  }
  return flush_and_answer(kStatusNotWhole);
}

// The directories of a run before its command line is read: the settings
// record's, the system's temporary directory where it names no scratch
// directory.
void default_directories(driver_state& d) {
  d.data_dir = config_block.data_dir;
  d.scratch_dir =
      config_block.scratch_dir[0] ? config_block.scratch_dir : default_scratch_directory();
}

// One run over one database (or a refusal of the command line). The notes
// on the command line itself come with the first run only (`first`), not
// once for each database named.
int run_once(const std::vector<std::string>& args, bool first) {
  // The views a run before this one kept are let go of: the disk's, which
  // outlives runs.
  platform::release_kept_views();
  driver_state& d = run_driver();
  default_directories(d);
  const command_line cl = parse_args(args);
  for (const std::string& a : cl.unknown) {
    if (first) platform::note_printf("ignoring the unknown option \"%s\"", a.c_str());
  }
  if (cl.action == run_action::refused) return refuse(cl);
  if (cl.repair && cl.dirs.size() > 1 && cl.action == run_action::check) {
    platform::note_printf(
        "--repair mends one database, and %zu directories were named; nothing was checked or "
        "written",
        cl.dirs.size());
    return flush_and_answer(kStatusNotWhole);
  }
  if (cl.dry_run && !cl.repair && first) {
    platform::note_printf("--dry-run goes with --repair=NEWDIR: the database is only checked");
  }
  if (cl.repair && cl.show.empty() && cl.action == run_action::check) {
    // A dry run writes nothing, so any NEWDIR will do, or none; it tells of
    // one that a repair would refuse.
    const std::string problem =
        cl.dry_run && cl.repair_dir.empty() ? "" : repair_target_problem(cl);
    if (!problem.empty() && !cl.dry_run) return refuse_target(cl, problem);
    if (!problem.empty()) {
      platform::note_printf("a repair into \"%s\" would be refused: %s; a dry run writes nothing",
                            cl.repair_dir.c_str(), problem.c_str());
    }
  }
  // A pipe closed early on the output of a repair fails its writes, and the
  // copy is then not put in place: the list of its fixes was lost.
  const platform::broken_pipe_as_error pipe_errors(cl.repair && cl.action == run_action::check);
  if (cl.scratch_alone && first) {
    platform::note_printf(
        "-s alone makes the current directory the scratch directory: -s takes its directory in "
        "the same argument or the next, as in -s/tmp/ or -s /tmp/");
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
  use_directories(cl);
  if (!cl.show.empty()) return show_records(cl);
  hints_begin(cl);

  // The clock is read once: the heading shows it, and its year is the
  // latest that a date may hold.
  const std::tm now = platform::now();
  check_options opts;
  opts.scratch_dir = d.scratch_dir;
  opts.last_year = static_cast<unsigned>(now.tm_year + 1900);
  report_start(cl.format == "json" ? report_format::json : report_format::text, d.quiet != 0);
  // The people of the findings are named in JSON, and in the text when
  // asked; a text run without --names looks nothing up.
  if (cl.names || cl.format == "json") report_name_people(make_finding_namer, cl.names);
  if (!cl.accepts.empty()) report_accept(&accepted);
  // A repair looks up the findings each mend answers, and the summary of a
  // text run counts those a repair would mend.
  end_notes e{cl.accepts.empty() ? nullptr : &accepted,
              !cl.repair && cl.format == "text" && d.quiet == 0, opts.last_year};
  if (cl.repair || e.summary) report_keep_findings();
  print_heading(now, cl);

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
    return flush_and_answer(print_end(kStatusNotWhole));
  }

  if (!run_check_sequence(opts, checks_may_run_beside())) {
    if (cl.repair) {
      platform::note_printf("the database could not be checked in full, so it was not repaired");
      report_repair_not_made();
    }
    return finish(true, e);
  }
  if (cl.repair) return finish_repair(cl, opts, now, e);
  return finish(false, e);
}

}  // namespace

namespace {

// One run in a state made fresh for it.
int run_in_state(const std::vector<std::string>& args, bool first) {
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
      status = run_once(args, first);
    } catch (const std::bad_alloc&) {
      status = finish_without_memory();
    }
  }
  state.reset();
  platform::heap_drop_reserve();
  return status;
}

// Where the directory arguments stand, when a check names more than one:
// each is then checked as a run of its own. Empty otherwise (one run over
// the command line as it is).
std::vector<size_t> several_directories(const std::vector<std::string>& args) {
  run_state looking;
  const run_scope scope(looking);
  const command_line cl = parse_args(args);
  if (cl.action != run_action::check || cl.repair || cl.dirs.size() < 2) return {};
  return cl.dir_args;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  std::vector<size_t> dirs;
  try {
    dirs = several_directories(args);
  } catch (const std::bad_alloc&) {
    dirs.clear();  // the one run finds the memory lacking and says so
  }
  if (dirs.empty()) return run_in_state(args, true);
  // Each database named, in the order given, with every other argument:
  // its own heading, its own lines, its own run and end objects; the status
  // is the highest of the runs (2 over 1 over 0).
  int status = 0;
  for (size_t k = 0; k < dirs.size(); ++k) {
    std::vector<std::string> one;
    try {
      one.reserve(args.size());
      for (size_t i = 0; i < args.size(); ++i) {
        if (i == dirs[k] || std::find(dirs.begin(), dirs.end(), i) == dirs.end()) {
          one.push_back(args[i]);
        }
      }
    } catch (const std::bad_alloc&) {
      return std::max(status, start_without_memory());
    }
    status = std::max(status, run_in_state(one, k == 0));
  }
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
