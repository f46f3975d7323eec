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
constexpr check_id kRebuiltWhole[] = {check_id::names, check_id::deleted_rins,
                                      check_id::deleted_mrins, check_id::siblings,
                                      check_id::marriage_chains};

bool rebuilt_whole(check_id check) {
  for (const check_id c : kRebuiltWhole) {
    if (c == check) return true;
  }
  return false;
}

}  // namespace

bool mend_context::whole(check_id check) const {
  const check_tally& t = tally(check);
  return t.whole && !(t.accepted > 0 && rebuilt_whole(check));
}

mend_context::mend_context(const checked_run& run)
    : db(run.counts), last_year(run.last_year), report_(run.report) {
  for (size_t i = 0; i < kChecks; ++i) tallies_[i] = report_tally(run.report, kCheckNames[i]);
}

void mend_context::take_findings(const db_image& img) {
  for (int f = 0; f < kDbFiles; ++f) known_[f] = db.counted[f] && img.files[f].present;
  // The refs of one finding come one after another.
  for (const finding_ref& r : report_.kept) {
    const int object = static_cast<int>(r.object);
    if (kept_.empty() || kept_.back().object != object) {
      kept_.push_back({r.kind, check_named(r.check), object});
    }
    const kept_finding* const found = &kept_.back();
    const auto c = static_cast<size_t>(found->check);
    if (!first_[c]) first_[c] = found;
    if (!r.file) continue;
    for (int f = 0; f < kDbFiles; ++f) {
      if (std::strcmp(db_files[f].name, r.file) == 0) {
        by_record_[key(f, r.record)].push_back(found);
        break;
      }
    }
  }
}

const kept_finding* mend_context::about(check_id check, int file, uint32_t record,
                                        const kind_set* prefer) const {
  const auto it = by_record_.find(key(file, record));
  if (it == by_record_.end()) return nullptr;
  const kept_finding* first_found = nullptr;
  for (const kept_finding* a : it->second) {
    if (a->check != check) continue;
    if (!prefer || prefer->has(a->kind)) return a;
    if (!first_found) first_found = a;
  }
  return first_found;
}

const kept_finding* mend_context::of_kind(check_id check, int file, uint32_t record,
                                          const kind_set& kinds) const {
  const auto it = by_record_.find(key(file, record));
  if (it == by_record_.end()) return nullptr;
  for (const kept_finding* a : it->second) {
    if (a->check == check && kinds.has(a->kind)) return a;
  }
  return nullptr;
}

std::vector<uint32_t> mend_context::named(check_id check, int file) const {
  std::vector<uint32_t> out;
  for (const auto& [k, found] : by_record_) {
    if (static_cast<int>(k >> 32) != file) continue;
    for (const kept_finding* a : found) {
      if (a->check == check) {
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
std::string blocking(const checked_run& run, const mend_context& c, std::vector<std::string>& ids) {
  std::string why;
  std::vector<std::string> told;
  for (const finding_ref& r : run.report.kept) {
    if (check_named(r.check) != check_id::eof) continue;
    const char* const id = kKinds[static_cast<size_t>(r.kind)].id;
    const std::string file = r.file ? r.file : "a file";
    std::string part = std::string(id) + ": " + file;
    part += r.kind == kind_id::file_cannot_open ? " could not be opened" : "'s count is in doubt";
    if (std::find(told.begin(), told.end(), part) != told.end()) continue;
    told.push_back(part);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
    why += (why.empty() ? "" : "; ") + part;
  }
  const check_tally& eof = c.tally(check_id::eof);
  if (why.empty() && eof.findings > 0) {
    ids.emplace_back(eof.first_id);
    why = std::string(eof.first_id) + ": the files' counts are in doubt";
  }
  if (why.empty() && !eof.whole) {
    why = "the end-of-file check was not made whole, so every count is in doubt";
  }
  for (int f = 0; why.empty() && f < kNotesFile; ++f) {
    if (!run.counts.counted[f]) why = std::string(db_files[f].name) + "'s count was not read";
  }
  return why.empty() ? why : "Repair: no mend was made: " + why + ".\n";
}

}  // namespace

void plan_repair(const std::string& dir, const checked_run& run, outcome& out,
                 const files_done_fn& done) {
  load_image(dir, run.counts, out.image);
  if (!out.image.error.empty()) return;
  mend_context c(run);
  // Counts that disagree with a file's size, a header in doubt, a file
  // missing or unreadable: every bound the mends would go by is in doubt.
  // A free-list head beyond a count that the file's size agrees with is the
  // one fault of a header that leaves the bounds sure: the free list's mend
  // writes the head.
  const check_tally& eof = c.tally(check_id::eof);
  const bool heads_only =
      eof.whole && eof.findings > 0 && eof.findings == heads_beyond_count(out.image);
  if (!heads_only) {
    out.blocked = blocking(run, c, out.blocked_by);
    if (!out.blocked.empty()) return;
  }
  for (const check_id check : kRebuiltWhole) {
    const check_tally& t = c.tally(check);
    if (t.accepted > 0 && t.findings > 0 && !out.quiet) {
      platform::note_printf(
          "the findings of the check \"%s\" are not mended: one of them was accepted, and their "
          "mends rebuild what it is about",
          kCheckNames[static_cast<size_t>(check)]);
    }
  }
  c.take_findings(out.image);
  // The name tree is mended on a thread of its own while the other mends
  // go on: it is the only mend of name2.dat, which no other mend reads. Each
  // side has its own plan, sealed against the other's files. Both read the
  // one context, which nothing changes while they run.
  plan p(out.image);
  plan names(out.image);
  for (int f = 0; f < kDbFiles; ++f) (f == kNameFile ? p : names).seal(f);
  std::exception_ptr names_failed;
  std::thread names_thread;
  const auto mend_names = [&]() noexcept {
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
  std::unordered_set<int> answered;
  for (const fix& f : o.fixes) {
    if (f.object >= 0) answered.insert(f.object);
  }
  return answered.size();
}

}  // namespace repair
