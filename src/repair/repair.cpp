#include "repair/repair.h"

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

outcome plan_repair(const std::string& dir, unsigned last_year) {
  outcome out;
  out.image = load_image(dir);
  // Counts that disagree with a file's size, a header in doubt, a file
  // missing or unreadable: every bound the mends would go by is in doubt.
  if (!out.image.error.empty() || report_tally("eof").findings > 0 || !report_tally("eof").whole) {
    return out;
  }
  plan p(out.image);
  mend_context c;
  c.last_year = last_year;
  mend_records(p, c);
  mend_name_tree(p, c);
  mend_free_lists(p, c);
  mend_note_chains(p, c);
  mend_sibling_chains(p, c);
  mend_marriage_chains(p, c);
  out.fixes = p.fixes();
  return out;
}

}  // namespace repair
