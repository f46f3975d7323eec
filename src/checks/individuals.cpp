#include "checks/individuals.h"

#include <cstdint>

#include "checks/code_char.h"
#include "famdb/bytes.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "ufile/finding_kinds.h"

namespace {

constexpr auto kBadSex = kind_line<kind_id::bad_sex_code>;
constexpr auto kBadDate = kind_line<kind_id::individual_bad_date>;
constexpr auto kPointerOutOfRange = kind_line<kind_id::individual_pointer_out_of_range>;
constexpr auto kSiblingWithoutParents = kind_line<kind_id::older_sibling_without_parents>;
constexpr auto kSameMarriageTwice = kind_line<kind_id::own_and_parents_marriage_same>;

// Whether judge would find nothing in the individual: the answer for almost
// every record, found without a branch per field.
bool clean(const uint8_t* raw, unsigned last_year) {
  bool bad = !sex_code_ok(raw[kIndivSexAt]);
#pragma GCC unroll 7
  for (const date_field& f : indiv_date_fields) bad |= !date_ok(field_date(raw, f), last_year);
#pragma GCC unroll 28
  for (const ptr_field& f : indiv_ptr_fields) bad |= field_value(raw, f) > *f.bound;
  const uint16_t older = load_u16(raw + kIndivOlderSiblingAt);
  const uint16_t own = load_u16(raw + kIndivOwnMarriageAt);
  const uint16_t parents = load_u16(raw + kIndivParentsMarriageAt);
  bad |= older != 0 && older <= indiv_count && parents == 0;
  bad |= own != 0 && own <= marr_count && own == parents;
  return !bad;
}

// The findings of one individual, in their fixed order, from its bytes.
void judge(unsigned rin, const uint8_t* raw, unsigned last_year) {
  const uint8_t sex = raw[kIndivSexAt];
  if (!sex_code_ok(sex)) {
    report(kBadSex, rin, code_char(sex), static_cast<unsigned>(sex));
  }
  for (const date_field& f : indiv_date_fields) {
    if (const char* text = date_check(field_date(raw, f), last_year)) {
      report(kBadDate, rin, f.label, text);
    }
  }
  for (const ptr_field& f : indiv_ptr_fields) {
    const uint16_t v = field_value(raw, f);
    if (v > *f.bound) {
      report(kPointerOutOfRange, rin, f.label, static_cast<unsigned>(v));
    }
  }
  // Relations are judged only on pointers that are in range; one out of
  // range has had its own line above.
  const uint16_t older = load_u16(raw + kIndivOlderSiblingAt);
  const uint16_t own = load_u16(raw + kIndivOwnMarriageAt);
  const uint16_t parents = load_u16(raw + kIndivParentsMarriageAt);
  if (older != 0 && older <= indiv_count && parents == 0) {
    report(kSiblingWithoutParents, rin, static_cast<unsigned>(older));
  }
  if (own != 0 && own <= marr_count && own == parents) {
    report(kSameMarriageTwice, rin, static_cast<unsigned>(own));
  }
}

}  // namespace

int check_individuals(check_options& o) {
  if (!indiv_open()) return 0;
  // 32 bits, so that the loop ends when indiv_count is 65535.
  for (uint32_t rin = 1; rin <= indiv_count; ++rin) {
    // A deleted record, or one the library could not read (it has said so),
    // gives nothing more.
    uint8_t buf[kIndivLen];
    const uint8_t* raw = indiv_bytes(static_cast<uint16_t>(rin), buf);
    if (!raw || raw[kIndivSexAt] == 'D' || clean(raw, o.last_year)) continue;
    judge(static_cast<unsigned>(rin), raw, o.last_year);
  }
  indiv_close();
  return 1;
}
