#include "driver/repair_run.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "driver/directories.h"
#include "driver/driver_state.h"
#include "driver/heading.h"
#include "driver/run_state.h"
#include "driver/sequence.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/alias_disk.h"
#include "platform/disk.h"
#include "platform/locked_disk.h"
#include "platform/mapped_disk.h"
#include "platform/memory_disk.h"
#include "platform/new_directory.h"
#include "platform/output.h"
#include "repair/repair.h"
#include "ufile/finding_kinds.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

namespace {

// The new directory as the report and the file names use it: with its
// trailing separator.
std::string as_directory(const std::string& dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// Prints the line (or object) of a fix.
void print_fix(const repair::fix& f) {
  report_fix({repair::mend_of(f.mend).id, kKinds[static_cast<size_t>(f.finding)].id,
              db_files[f.file].name, static_cast<unsigned>(f.record),
              static_cast<unsigned long long>(f.offset), f.old_bytes, f.new_bytes, f.text});
}

// The directory the database's files lie in: the data directory as the run
// uses it is a prefix of their names.
std::string database_folder() {
  const std::string first = database_directory(run_driver().data_dir, db_files[0].name);
  const std::string folder = std::filesystem::path(first + db_files[0].name).parent_path().string();
  return folder.empty() ? "." : folder;
}

// What the check of the copy found.
struct copy_check {
  int left = 0;        // its finding objects
  bool found = false;  // something that counts for the exit status
  bool whole = false;  // made whole
};

// Runs the check sequence on the copy in `dir` in a check state of its own,
// made fresh for it: the library, the reporter, the record counts and the
// accessors' slots start as a run's do, in the run's format; the work pool
// is the run's, lent to it. The platform's errors stay the run's: the
// output is the run's. The copy is read through `through` (a disk over the
// one in use), with no view of a file kept from before or after.
copy_check check_copy(const std::string& dir, const std::string& scratch, unsigned last_year,
                      platform::disk_io* through) {
  // The checks may run beside each other as in a check of the original,
  // the disk below the one the copy is read through deciding. The disk in
  // use comes back however the check ends, a lack of memory included.
  const bool beside = checks_may_run_beside();
  const platform::disk_scope reading(through);
  platform::release_kept_views();
  ucloseall();
  const report_format format = report_current_format();
  const accept_rules* const accepting = report_accepting();
  sort_state& run_sort_state = run_sort();
  const auto copy = std::make_unique<check_state>();
  copy->sort.work_pool = run_sort_state.work_pool;
  copy->sort.pool_size = run_sort_state.pool_size;
  const check_scope scope(*copy);
  upushdir(dir);
  uinit(kUfileSlots);
  check_options o;
  o.scratch_dir = scratch;
  o.last_year = last_year;
  report_start_left(format);
  // What a person accepted in the original stays accepted in its copy.
  report_accept(accepting);
  run_check_sequence(o, beside);
  report_set_check(nullptr);
  ucloseall();
  copy_check c;
  c.left = report_finding_lines();
  c.found = report_findings() > 0;
  c.whole = report_whole();
  platform::release_kept_views();
  return c;
}

}  // namespace

const char* const kUnnamedCopy = "NEWDIR/";

std::string repair_target(const command_line& cl) {
  return cl.repair_dir.empty() ? kUnnamedCopy : as_directory(cl.repair_dir);
}

std::string repair_target_problem(const command_line& cl) {
  if (std::string problem = platform::new_directory_problem(cl.repair_dir); !problem.empty()) {
    return problem;
  }
  // A copy is never made inside the database it is made from.
  const std::string inside = platform::lies_inside(cl.repair_dir, database_folder());
  if (!inside.empty()) return "it lies inside the database's directory \"" + inside + "\"";
  return "";
}

namespace {

// The copy's files written into a new directory, the first of them on a
// thread of their own while the mends of the others go on: the mends of
// the chains change individuals and marriages only, and the notes file is
// the largest of all.
class copy_writer {
 public:
  copy_writer(const std::string& target, const repair::db_image& img)
      : target_(target), img_(img), serial_(platform::disk()) {}
  ~copy_writer() {
    if (thread_.joinable()) thread_.join();
  }
  copy_writer(const copy_writer&) = delete;
  copy_writer& operator=(const copy_writer&) = delete;

  // Starts writing `files`, which the mends are done with, on the thread.
  // The jobs stay the writer's until the thread has started: a thread that
  // cannot start leaves them to be written with the others.
  void start(const std::vector<int>& files) {
    if (!begin()) return;
    for (const int i : files) {
      if (queued_[i] || !img_.files[i].present) continue;
      thread_jobs_.push_back({i, img_.files[i].spans()});
      queued_[i] = true;
    }
    try {
      thread_ = std::thread([this] { write(thread_jobs_, thread_err_); });
    } catch (...) {
      // No thread to be had: these files are written with the others.
      for (const job& j : thread_jobs_) queued_[j.file] = false;
      thread_jobs_.clear();
    }
  }

  // Makes the temporary directory, where it is not made yet; false when it
  // cannot be (finish() then answers why).
  bool ready() { return begin(); }

  // The disk the copy is written through, which passes the calls of the
  // copy's check that reach the disk below one at a time with the writer's
  // own: the tables of the disks below are changed by one caller at a time.
  platform::disk_io& serial() { return serial_; }

  // Writes every file not written yet; answers an error text, empty on
  // success.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    if (no_text_) throw std::bad_alloc();
    if (!begin()) return err_;
    if (!thread_err_.empty()) return thread_err_;
    std::vector<job> jobs;
    for (int i = 0; i < kDbFiles; ++i) {
      if (!queued_[i] && img_.files[i].present) jobs.push_back({i, img_.files[i].spans()});
    }
    write(jobs, err_);
    if (no_text_) throw std::bad_alloc();
    return err_;
  }

  // Puts the directory in place.
  std::string commit() { return nd_.commit(); }
  // Whether the directory was put in place.
  bool in_place() const { return nd_.in_place(); }
  // Where the files are while they are written.
  const std::string& temp_path() const { return nd_.temp_path(); }

  // Removes what was written; answers an error text when something of it
  // could not be removed.
  std::string abort() {
    if (thread_.joinable()) thread_.join();
    return nd_.abort();
  }

 private:
  struct job {
    int file;
    std::vector<platform::byte_run> runs;
  };

  // Makes the temporary directory at the first call; false when it cannot.
  bool begin() {
    if (!begun_) {
      begun_ = true;
      // The copy's directory is its maker's to use, and others may read or
      // write it as they may the original's directory: its read and write
      // bits, and search where they may read; never a set-id or sticky bit.
      // Where the original's bits cannot be read it is its maker's alone.
      struct stat st {};
      const mode_t theirs = ::stat(database_folder().c_str(), &st) == 0 ? st.st_mode & 066 : 0;
      const platform::disk_scope through(&serial_);
      err_ = nd_.begin(target_, 0700 | theirs | ((theirs & 044) >> 2));
    }
    return err_.empty();
  }

  // Never throws: a thread that did would end the program. Where even the
  // text of the want of memory finds none, finish() throws it instead.
  void write(const std::vector<job>& jobs, std::string& err) noexcept {
    try {
      for (const job& j : jobs) {
        if (err.empty()) err = nd_.add(db_files[j.file].name, j.runs, img_.files[j.file].mode);
      }
    } catch (...) {
      try {
        if (err.empty()) err = "too little memory to write the copy";
      } catch (...) {
        no_text_ = true;
      }
    }
  }

  const std::string& target_;
  const repair::db_image& img_;
  platform::locked_io serial_;  // outlives nd_, which writes through it
  platform::new_directory nd_;
  bool begun_ = false;
  std::string err_;         // of the directory and the files written last
  std::string thread_err_;  // of the files written on the thread
  bool no_text_ = false;    // a write ran out of memory, and had none for its text
  bool queued_[kDbFiles] = {};
  std::vector<job> thread_jobs_;  // the files the thread writes
  std::thread thread_;
};

// Checks the copy under the name it is about to get, `target`, read
// through `through`, before it is put in place; the check's lines are held
// in `held` until it is. False, with nothing to print, where memory cannot
// hold them.
bool check_held(const std::string& target, platform::disk_io& through, const check_options& opts,
                std::string& held, copy_check& found) {
  // The output comes back, and the stream in memory goes, however the check
  // ends, a lack of memory included.
  struct in_memory {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* mem = nullptr;
    std::FILE* out = nullptr;
    ~in_memory() {
      if (out) platform::set_output(out);
      if (mem) std::fclose(mem);
      std::free(buf);
    }
  } m;
  m.mem = ::open_memstream(&m.buf, &m.len);
  if (!m.mem) return false;
  platform::flush_output();
  m.out = platform::output();
  platform::set_output(m.mem);
  found = check_copy(target, opts.scratch_dir, opts.last_year, &through);
  platform::set_output(m.out);
  m.out = nullptr;
  const bool ok = std::fflush(m.mem) == 0 && !std::ferror(m.mem);
  std::fclose(m.mem);
  m.mem = nullptr;
  if (!ok) return false;
  try {
    held.assign(m.buf, m.len);
  } catch (...) {
    return false;
  }
  return true;
}

// Serves the copy's six files under `target` from the image, as `memory`
// answers them: a file the copy lacks is missing from it, whatever a
// directory of that name holds. False when a file shrank under its view
// while its changed records were laid over it.
bool serve_image(const std::string& target, repair::db_image& img, platform::memory_io& memory) {
  for (int i = 0; i < kDbFiles; ++i) {
    repair::file_image& f = img.files[i];
    if (!f.present) {
      memory.add_absent(target + db_files[i].name);
      continue;
    }
    const platform::file_view v = f.copy_view();
    if (!v.data && f.size() > 0) return false;
    memory.add(target + db_files[i].name, v.data, static_cast<size_t>(v.size));
  }
  return true;
}

// Checks the copy in its temporary directory `temp` under `target`, as
// check_held does, reading its six files from the image the copy was
// written from instead of reading back what was written: the same bytes,
// without another pass over the disk. False, with nothing to print, where
// the image's bytes cannot be trusted to be the copy's (a file of the
// original shrank under its view) or memory cannot hold the lines.
bool check_image(const std::string& target, const std::string& temp, repair::db_image& img,
                 platform::disk_io& lower, const check_options& opts, std::string& held,
                 copy_check& found) {
  platform::alias_io alias(lower, target, temp);
  platform::memory_io memory(alias);
  const unsigned faults = platform::view_faults_now();
  if (!serve_image(target, img, memory)) return false;
  if (!check_held(target, memory, opts, held, found)) return false;
  if (platform::view_faults_now() == faults) return true;
  held.clear();
  found = copy_check{};
  return false;
}

// What became of the copy.
struct copy_outcome {
  bool written = false;   // in place (or, on a dry run, planned)
  bool confirmed = true;  // its flush to the disk confirmed
  bool checked = false;   // checked before it was put in place
  std::string held;       // the lines of that check
  copy_check found;       // what the check of the copy found
};

// Tells of the temporary directory an abort of the copy could not remove
// (`left`, its error; empty when nothing was left).
void note_left_behind(const std::string& left) {
  if (!left.empty()) {
    platform::note_printf("the temporary directory beside it could not be removed: %s",
                          left.c_str());
  }
}

// Writes the planned copy and checks it, before the rename where memory
// allows, then puts it in place; a failure before the rename leaves nothing.
void write_copy(const std::string& target, repair::outcome& plan, copy_writer& writer,
                const check_options& opts, copy_outcome& c) {
  std::string err;
  // On the default disk, which writes the image's bytes as they are, the
  // copy is checked in the image, while the files not written yet are
  // written out and flushed on a thread of their own: the check needs none
  // of the written bytes. On the direct disk (chosen to rule out the
  // mappings) or one a test puts in, the copy is read back from its own
  // files once they are written, as it is when the image cannot be checked.
  if (platform::disk_is_default_with_views() && writer.ready()) {
    std::exception_ptr failed;
    const auto write_rest = [&]() noexcept {
      try {
        err = writer.finish();
      } catch (...) {
        failed = std::current_exception();
      }
    };
    std::thread rest;
    try {
      rest = std::thread(write_rest);
    } catch (...) {
      write_rest();  // no thread to be had: written first, here
    }
    struct joined {
      std::thread& t;
      ~joined() {
        if (t.joinable()) t.join();
      }
    } join_rest{rest};
    const std::string temp = writer.temp_path() + "/";
    c.checked = check_image(target, temp, plan.image, writer.serial(), opts, c.held, c.found);
    if (rest.joinable()) rest.join();
    if (failed) std::rethrow_exception(failed);
  } else {
    err = writer.finish();
  }
  // A file that shrank while it was written out left zeros in the copy.
  if (err.empty() && !plan.image.still_whole()) err = plan.image.error;
  if (err.empty()) {
    const std::string temp = writer.temp_path() + "/";
    plan.image.release();
    if (!c.checked) {
      platform::alias_io alias(platform::disk(), target, temp);
      c.checked = check_held(target, alias, opts, c.held, c.found);
    }
  }
  // An output that failed (a pipe closed early above all) has lost the
  // list of the fixes: the copy is not put in place without it.
  if (err.empty()) {
    platform::flush_output();
    if (const int out_err = platform::output_error()) {
      const std::string left = writer.abort();
      platform::note_printf(
          "the list of the fixes could not be written (%s), so the repaired copy was not put in "
          "place",
          platform::error_text(out_err).c_str());
      note_left_behind(left);
      c.found = copy_check{};
      return;
    }
  }
  if (err.empty()) err = writer.commit();
  if (err.empty()) {
    c.written = true;
    return;
  }
  if (writer.in_place()) {
    platform::note_printf(
        "the repaired copy is in place and whole, but its flush to the disk was not "
        "confirmed: %s",
        err.c_str());
    c.written = true;
    c.confirmed = false;
    return;
  }
  const std::string left = writer.abort();
  platform::note_printf("the repaired copy could not be written: %s; nothing was put in place",
                        err.c_str());
  note_left_behind(left);
  c.found = copy_check{};  // the check of a copy that is not there counts for nothing
}

}  // namespace

repair_report run_repair(const command_line& cl, check_options& opts, const std::tm& now) {
  repair_report r;
  const std::string target = repair_target(cl);
  report_progress(("Repairing into \"" + target + "\" ...\n").c_str());
  ucloseall();
  const bool text = report_current_format() == report_format::text;
  const char* unwritten = nullptr;  // why nothing was written, when that is not a dry run
  copy_outcome c;
  try {
    repair::outcome plan;
    copy_writer writer(target, plan.image);
    try {
      repair::plan_repair(run_driver().data_dir,
                          {run_famdb(), platform::installed<report_state>(), opts.last_year}, plan,
                          [&](const std::vector<int>& files) {
                            if (!cl.dry_run) writer.start(files);
                          });
      for (const repair::fix& f : plan.fixes) print_fix(f);
      if (!plan.blocked.empty()) report_blocked(plan.blocked, plan.blocked_by);
      r.fixes = static_cast<int>(plan.fixes.size());
      if (!plan.image.error.empty()) {
        const std::string left = writer.abort();
        platform::note_printf("the database could not be read for the repair: %s",
                              plan.image.error.c_str());
        note_left_behind(left);
        unwritten = "the database could not be read for the repair";
      } else if (!cl.dry_run) {
        write_copy(target, plan, writer, opts, c);
        if (!c.written) unwritten = "the copy could not be written";
      } else {
        c.written = true;
      }
    } catch (const std::bad_alloc&) {
      // Nothing of a copy that is not in place stays behind.
      if (!writer.in_place()) {
        writer.abort();
        c.written = false;
      }
      throw;
    }

    // The copy's lines come after its own heading, which -q keeps, as it
    // keeps a check's.
    if (c.written && text) print_text_heading(target, now);
    if (c.written && c.checked) {
      platform::out_write(c.held.data(), c.held.size());
    } else if (c.written) {
      // A dry run checks the copy where it is, in memory: the image, and a
      // whole copy of a file only where the original shrank under it (its
      // bytes as the image holds them then).
      platform::memory_io memory(platform::disk());
      std::vector<uint8_t> copies[kDbFiles];
      if (cl.dry_run && !serve_image(target, plan.image, memory)) {
        for (int i = 0; i < kDbFiles; ++i) {
          if (!plan.image.files[i].present) continue;
          copies[i] = plan.image.files[i].whole();
          memory.add(target + db_files[i].name, copies[i].data(), copies[i].size());
        }
      }
      c.found =
          check_copy(target, opts.scratch_dir, opts.last_year, cl.dry_run ? &memory : nullptr);
      plan.image.release();
    }
  } catch (const std::bad_alloc&) {
    // The plan and the image are gone by now, which gives the note room.
    if (c.written && !cl.dry_run) {
      platform::note_printf(
          "too little memory to check the repaired copy in full; the copy is in place");
    } else {
      platform::note_printf("too little memory to make the repair: nothing was written");
      c.written = false;
      unwritten = "there was too little memory";
    }
    c.found = copy_check{};
  }
  r.left = c.found.left;
  r.found = c.found.found;
  r.whole = c.written && c.found.whole && c.confirmed;
  if (unwritten) {
    report_repair_unwritten(r.fixes, unwritten);
  } else {
    report_repair_done(r.fixes, cl.dry_run, r.left);
  }
  return r;
}
