#include "repair/repair.h"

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
  plan p(out.image);
  mend_context c;
  c.last_year = last_year;
  mend_records(p, c);
  mend_name_tree(p, c);
  mend_free_lists(p, c);
  mend_note_chains(p, c);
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
  if (out.image.still_whole()) out.fixes = p.fixes();
}

}  // namespace repair
