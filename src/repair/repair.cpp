#include "repair/repair.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <thread>
#include <unordered_set>

#include "famdb/dbfiles.h"
#include "platform/output.h"
#include "repair/mends.h"
#include "ufile/report.h"

namespace repair {

namespace {

// The checks whose mends rebuild what the check judges as a whole (a tree,
// a free list, the chains of a marriage or a person): a rebuild would change
// what a finding a person accepted is about, so none is made where one was.
constexpr const char* kRebuiltWhole[] = {"names", "deleted-rins", "deleted-mrins", "siblings",
                                         "marriage-chains"};

bool rebuilt_whole(const char* check) {
  for (const char* c : kRebuiltWhole) {
    if (std::strcmp(c, check) == 0) return true;
  }
  return false;
}

}  // namespace

bool mend_context::whole(const char* check) const {
  const check_tally t = report_tally(check);
  return t.whole && !(t.accepted > 0 && rebuilt_whole(check));
}

bool mend_context::found(const char* check) const {
  return report_tally(check).findings > 0;
}

const char* mend_context::first(const char* check) const {
  const auto it = first_.find(check);
  return it != first_.end() ? it->second : "none";
}

void mend_context::take_run(const db_image& img, std::deque<std::string>& ids) {
  const famdb_state& db = run_famdb();
  for (int f = 0; f < kDbFiles; ++f) known_[f] = db.counted[f] && img.files[f].present;
  // The refs of one finding come one after another.
  unsigned object = 0;
  for (const finding_ref& r : report_findings_kept()) {
    if (ids.empty() || r.object != object) ids.emplace_back(r.id);
    object = r.object;
    const char* const id = ids.back().c_str();
    first_.emplace(r.check, id);
    if (!r.file) continue;
    for (int f = 0; f < kDbFiles; ++f) {
      if (std::strcmp(db_files[f].name, r.file) == 0) {
        by_record_[key(f, r.record)].push_back({id, r.check});
        break;
      }
    }
  }
}

const char* mend_context::about(const char* check, int file, uint32_t record,
                                const char* prefer) const {
  const auto it = by_record_.find(key(file, record));
  if (it == by_record_.end()) return nullptr;
  const char* first_found = nullptr;
  for (const found_about& a : it->second) {
    if (std::strcmp(a.check, check) != 0) continue;
    if (!prefer || std::strstr(a.id, prefer)) return a.id;
    if (!first_found) first_found = a.id;
  }
  return first_found;
}

std::vector<uint32_t> mend_context::named(const char* check, int file) const {
  std::vector<uint32_t> out;
  for (const auto& [k, found] : by_record_) {
    if (static_cast<int>(k >> 32) != file) continue;
    for (const found_about& a : found) {
      if (std::strcmp(a.check, check) == 0) {
        out.push_back(static_cast<uint32_t>(k));
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Why the findings of the end-of-file check block every mend, as the line
// that tells it; empty when none does. Each finding is told once.
std::string blocking(std::vector<std::string>& ids) {
  std::string why;
  std::vector<std::string> told;
  for (const finding_ref& r : report_findings_kept()) {
    if (std::strcmp(r.check, "eof") != 0) continue;
    const std::string file = r.file ? r.file : "a file";
    std::string part = std::string(r.id) + ": " + file;
    part += std::strcmp(r.id, "file-cannot-open") == 0 ? " could not be opened"
                                                       : "'s count is in doubt";
    if (std::find(told.begin(), told.end(), part) != told.end()) continue;
    told.push_back(part);
    if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) ids.emplace_back(r.id);
    why += (why.empty() ? "" : "; ") + part;
  }
  const check_tally eof = report_tally("eof");
  if (why.empty() && eof.findings > 0) {
    ids.emplace_back(eof.first_id);
    why = std::string(eof.first_id) + ": the files' counts are in doubt";
  }
  if (why.empty() && !eof.whole) {
    why = "the end-of-file check was not made whole, so every count is in doubt";
  }
  for (int f = 0; why.empty() && f < kNotesFile; ++f) {
    if (!run_famdb().counted[f]) why = std::string(db_files[f].name) + "'s count was not read";
  }
  return why.empty() ? why : "Repair: no mend was made: " + why + ".\n";
}

}  // namespace

void plan_repair(const std::string& dir, unsigned last_year, outcome& out,
                 const files_done_fn& done) {
  load_image(dir, out.image);
  if (!out.image.error.empty()) return;
  // Counts that disagree with a file's size, a header in doubt, a file
  // missing or unreadable: every bound the mends would go by is in doubt.
  // A free-list head beyond a count that the file's size agrees with is the
  // one fault of a header that leaves the bounds sure: the free list's mend
  // writes the head.
  const check_tally eof = report_tally("eof");
  const bool heads_only =
      eof.whole && eof.findings > 0 && eof.findings == heads_beyond_count(out.image);
  if (!heads_only) {
    out.blocked = blocking(out.blocked_by);
    if (!out.blocked.empty()) return;
  }
  for (const char* check : kRebuiltWhole) {
    const check_tally t = report_tally(check);
    if (t.accepted > 0 && t.findings > 0 && !out.quiet) {
      platform::note_printf(
          "the findings of the check \"%s\" are not mended: one of them was accepted, and their "
          "mends rebuild what it is about",
          check);
    }
  }
  mend_context c;
  c.last_year = last_year;
  c.take_run(out.image, out.finding_ids);
  // The name tree is mended on a thread of its own while the other mends
  // go on: it is the only mend of name2.dat, which no other mend reads. Each
  // side has its own plan, sealed against the other's files.
  plan p(out.image);
  plan names(out.image);
  for (int f = 0; f < kDbFiles; ++f) (f == kNameFile ? p : names).seal(f);
  std::exception_ptr names_failed;
  std::thread names_thread;
  // The run's record counts and the check's tallies, which the name mend
  // reads and nothing changes while it runs, are reached on its thread too.
  famdb_state& db = run_famdb();
  report_state& told = platform::installed<report_state>();
  const auto mend_names = [&]() noexcept {
    const famdb_scope counts(db);
    const report_scope tallies(told);
    try {
      mend_name_tree(names, c);
    } catch (...) {
      names_failed = std::current_exception();
    }
  };
  try {
    names_thread = std::thread(mend_names);
  } catch (...) {
    // No thread to be had (no room for one, or for what it starts with):
    // mended here, first.
    mend_names();
  }
  struct joined {
    std::thread& t;
    ~joined() {
      if (t.joinable()) t.join();
    }
  } join_names{names_thread};
  mend_records(p, c);
  mend_free_lists(p, c);
  mend_note_chains(p, c);
  if (names_thread.joinable()) names_thread.join();
  if (names_failed) std::rethrow_exception(names_failed);
  // The mends of the chains change individuals and marriages only: the
  // files after those two are final.
  std::vector<int> others;
  for (int f = kMarrFile + 1; f < kDbFiles; ++f) {
    p.seal(f);
    others.push_back(f);
  }
  if (done) done(others);
  mend_sibling_chains(p, c);
  mend_marriage_chains(p, c);
  for (const plan* side : {&p, &names}) {
    for (const std::string& why : side->withheld()) {
      if (!out.quiet) platform::note_printf("%s", why.c_str());
    }
  }
  if (!out.image.still_whole()) return;
  // The two plans change different files: their fixes merge in order.
  const std::vector<fix> mended = p.fixes();
  const std::vector<fix> name_fixes = names.fixes();
  out.fixes.reserve(mended.size() + name_fixes.size());
  std::merge(mended.begin(), mended.end(), name_fixes.begin(), name_fixes.end(),
             std::back_inserter(out.fixes), fix_order);
}

size_t findings_answered(const outcome& o) {
  std::unordered_set<const char*> ids;
  for (const std::string& id : o.finding_ids) ids.insert(id.c_str());
  std::unordered_set<const char*> answered;
  for (const fix& f : o.fixes) {
    if (ids.count(f.finding)) answered.insert(f.finding);
  }
  return answered.size();
}

}  // namespace repair
