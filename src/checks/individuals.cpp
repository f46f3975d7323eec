#include "checks/individuals.h"

#include <cstdint>

#include "checks/code_char.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "ufile/report.h"

namespace {

// The code shown as a character is left out of the fields: its value is there.
constexpr report_kind kBadSex = {"bad-sex-code", "individuals", "rin,,code"};
constexpr report_kind kBadDate = {"bad-date", "individuals", "rin,date,problem"};
constexpr report_kind kPointerOutOfRange = {"pointer-out-of-range", "individuals",
                                            "rin,field,value"};
constexpr report_kind kSiblingWithoutParents = {"older-sibling-without-parents", "individuals",
                                                "rin,older_sibling"};
constexpr report_kind kSameMarriageTwice = {"own-and-parents-marriage-same", "individuals",
                                            "rin,mrin"};

bool sex_ok(uint8_t c) {
  return c == 0 || c == ' ' || c == 'M' || c == 'F';
}

// The findings of one individual, in their fixed order.
void judge(unsigned rin, const indiv_rec& r, unsigned last_year) {
  if (!sex_ok(r.sex)) {
    report(kBadSex, "RIN = %u, incorrect sex code: '%c' (%02x hex).\n", rin, code_char(r.sex),
           static_cast<unsigned>(r.sex));
  }
  for (const date_field& f : indiv_date_fields) {
    if (const char* text = date_check(field_date(r.raw, f), last_year)) {
      report(kBadDate, "RIN = %u, bad %s date: %s.\n", rin, f.label, text);
    }
  }
  for (const ptr_field& f : indiv_ptr_fields) {
    const uint16_t v = field_value(r.raw, f);
    if (v > *f.bound) {
      report(kPointerOutOfRange, "RIN = %u, %s pointer out of range: %u.\n", rin, f.label,
             static_cast<unsigned>(v));
    }
  }
  // Relations are judged only on pointers that are in range; one out of
  // range has had its own line above.
  if (r.older_sibling != 0 && r.older_sibling <= indiv_count && r.parents_marriage == 0) {
    report(kSiblingWithoutParents, "RIN %u has older sibling %u, but no parent's marriage.\n", rin,
           static_cast<unsigned>(r.older_sibling));
  }
  if (r.own_marriage != 0 && r.own_marriage <= marr_count && r.own_marriage == r.parents_marriage) {
    report(kSameMarriageTwice, "RIN %u has same ptr for individual and parent's marriage: %u\n",
           rin, static_cast<unsigned>(r.own_marriage));
  }
}

}  // namespace

int check_individuals(check_options& o) {
  if (!indiv_open()) return 0;
  indiv_rec r{};
  // 32 bits, so that the loop ends when indiv_count is 65535.
  for (uint32_t rin = 1; rin <= indiv_count; ++rin) {
    // A deleted record, or one the library could not read (it has said so),
    // gives nothing more.
    if (!indiv_read(static_cast<uint16_t>(rin), 0, r)) continue;
    judge(static_cast<unsigned>(rin), r, o.last_year);
  }
  indiv_close();
  return 1;
}
