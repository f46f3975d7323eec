#include "repair/repair.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <thread>

#include "famdb/dbfiles.h"
#include "repair/mends.h"
#include "ufile/report.h"

namespace repair {

bool mend_context::whole(const char* check) const {
  return report_tally(check).whole;
}

bool mend_context::found(const char* check) const {
  return report_tally(check).findings > 0;
}

const char* mend_context::first(const char* check) const {
  const char* id = report_tally(check).first_id;
  return id ? id : "none";
}

void plan_repair(const std::string& dir, unsigned last_year, outcome& out,
                 const files_done_fn& done) {
  load_image(dir, out.image);
  // Counts that disagree with a file's size, a header in doubt, a file
  // missing or unreadable: every bound the mends would go by is in doubt.
  if (!out.image.error.empty() || report_tally("eof").findings > 0 || !report_tally("eof").whole) {
    return;
  }
  mend_context c;
  c.last_year = last_year;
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
  if (!out.image.still_whole()) return;
  // The two plans change different files: their fixes merge in order.
  const std::vector<fix> mended = p.fixes();
  const std::vector<fix> name_fixes = names.fixes();
  out.fixes.reserve(mended.size() + name_fixes.size());
  std::merge(mended.begin(), mended.end(), name_fixes.begin(), name_fixes.end(),
             std::back_inserter(out.fixes), fix_order);
}

}  // namespace repair
