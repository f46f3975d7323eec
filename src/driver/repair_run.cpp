#include "driver/repair_run.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "driver/globals.h"
#include "driver/sequence.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/disk.h"
#include "platform/mapped_disk.h"
#include "platform/memory_disk.h"
#include "platform/new_directory.h"
#include "platform/output.h"
#include "repair/repair.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

namespace {

// The new directory as the report and the file names use it: with its
// trailing separator.
std::string as_directory(const std::string& dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

void print_fix(const repair::fix& f) {
  if (report_current_format() == report_format::text) {
    platform::out_write(f.text.data(), f.text.size());
    return;
  }
  platform::out_printf(
      "{\"type\":\"fix\",\"id\":\"%s\",\"finding\":\"%s\",\"file\":\"%s\",\"record\":%u,"
      "\"offset\":%llu,\"old\":\"%s\",\"new\":\"%s\",\"text\":%s}\n",
      f.id, f.finding, db_files[f.file].name, static_cast<unsigned>(f.record),
      static_cast<unsigned long long>(f.offset), hex(f.old_bytes).c_str(), hex(f.new_bytes).c_str(),
      report_json_string(f.text.data(), f.text.size()).c_str());
}

// Runs the check sequence on the copy in `dir`: the library and the record
// counts start afresh, the work pool stays the run's.
void check_copy(const std::string& dir, const std::string& scratch, unsigned last_year) {
  ucloseall();
  ufile_reset();
  dbfiles_reset();
  records_reset();
  upushdir(dir);
  uinit(kUfileSlots);
  check_options o;
  o.scratch_dir = scratch;
  o.last_year = last_year;
  report_start_left();
  run_check_sequence(o);
  report_set_check(nullptr);
  ucloseall();
}

}  // namespace

std::string repair_target_problem(const command_line& cl) {
  return platform::new_directory_problem(cl.repair_dir);
}

repair_report run_repair(const command_line& cl, check_options& opts) {
  repair_report r;
  const std::string target = as_directory(cl.repair_dir);
  report_progress(("Repairing into \"" + target + "\" ...\n").c_str());
  ucloseall();
  const repair::outcome plan = repair::plan_repair(data_dir, opts.last_year);
  for (const repair::fix& f : plan.fixes) print_fix(f);
  r.fixes = static_cast<int>(plan.fixes.size());

  bool written = true;
  if (!plan.image.error.empty()) {
    platform::note_printf("the database could not be read for the repair: %s",
                          plan.image.error.c_str());
    written = false;
  } else if (!cl.dry_run) {
    platform::NewDirectory nd;
    // The copy's directory gets the original's permission bits, as its
    // files get theirs.
    struct stat st {};
    const mode_t mode = ::stat(data_dir.c_str(), &st) == 0 ? st.st_mode : 0755;
    std::string err = nd.begin(target, mode);
    for (int i = 0; err.empty() && i < kDbFiles; ++i) {
      const repair::file_image& f = plan.image.files[i];
      if (f.present) err = nd.add(db_files[i].name, f.bytes, f.mode);
    }
    if (err.empty()) err = nd.commit();
    if (!err.empty()) {
      nd.abort();
      platform::note_printf("the repaired copy could not be written: %s", err.c_str());
      written = false;
    }
  }

  if (written) {
    // A dry run checks the copy where it is, in memory.
    platform::MemoryDisk memory(platform::disk());
    platform::Disk* const before = platform::detail::current;
    if (cl.dry_run) {
      for (int i = 0; i < kDbFiles; ++i) {
        if (plan.image.files[i].present)
          memory.add(target + db_files[i].name, &plan.image.files[i].bytes);
      }
      platform::set_disk(&memory);
    }
    platform::release_kept_views();
    check_copy(target, opts.scratch_dir, opts.last_year);
    if (cl.dry_run) platform::set_disk(before);
    platform::release_kept_views();
    r.left = report_finding_lines();
    r.found = report_findings() > 0;
    r.whole = report_whole();
  } else {
    report_start_left();
  }
  if (report_current_format() == report_format::text) {
    platform::out_printf("Repair: %d change(s)%s, %d finding(s) left for a person.\n", r.fixes,
                         cl.dry_run ? " planned, nothing written" : "", r.left);
  }
  return r;
}
