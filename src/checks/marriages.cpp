/*
 * Supplies the marriage table of rules to the shared record check, which both the full pass over
 * the file and the single-record test run, so the two cannot disagree about a record.
 */
#include "checks/marriages.h"

#include <iterator>

#include "checks/record_check.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "ufile/bytes.h"
#include "ufile/finding_kinds.h"

namespace {

// The two dates of a marriage, in report order.
constexpr date_field kMarrDateFields[] = {{kMarrDateAt, "marriage"}, {kMarrSealDateAt, "sealing"}};

// The divorce byte doubles as the deletion mark. In a relation, false means the spouse must not be
// 0: with marr_count 50, other marriage 7 and husband 0 give a finding, while 60 gives none here.
constexpr record_rules kMarriages = {
    .open = marr_open,
    .close = marr_close,
    .count = &famdb_state::marr_count,
    .bytes = marr_bytes,
    .len = kMarrLen,
    .code_at = kMarrDivorceAt,
    .code_ok = divorce_code_ok,
    .bad_code = kind_line<kind_id::bad_divorce_code>,
    .dates = kMarrDateFields,
    .date_count = std::size(kMarrDateFields),
    .bad_date = kind_line<kind_id::marriage_bad_date>,
    .pointers = marr_ptr_fields,
    .pointer_count = std::size(marr_ptr_fields),
    .bad_pointer = kind_line<kind_id::marriage_pointer_out_of_range>,
    .relations =
        {
            // A husband's other marriage needs the husband.
            {kMarrHusbOtherAt, &famdb_state::marr_count, kMarrHusbandAt, false,
             kind_line<kind_id::other_marriage_without_husband>},
            // A wife's other marriage needs the wife.
            {kMarrWifeOtherAt, &famdb_state::marr_count, kMarrWifeAt, false,
             kind_line<kind_id::other_marriage_without_wife>},
        },
};

}  // namespace

// A record that cannot be read is skipped and the answer stays 1.
int check_marriages(check_context& ctx) {
  return check_records<kMarriages>(ctx);
}

// Looks only at the bytes and counts passed in, so no file need be open.
bool marriage_clean(const famdb_state& db, const uint8_t* raw, unsigned last_year) {
  return record_check::clean<kMarriages>(db, raw, last_year);
}
