/*
 * Judges individual records by one table of rules, which both entry points give to the shared
 * record checker as a template argument. One applies it to the records of the open database, the
 * other to the bytes of a single record, so a changed rule alters the findings and the repair's
 * test together.
 */
#include "checks/individuals.h"

#include <iterator>

#include "checks/record_check.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "ufile/bytes.h"
#include "ufile/finding_kinds.h"

namespace {

// Must stay constexpr to serve as a template argument. The date and pointer counts follow the
// field arrays' own sizes. In a relation, false means the second field must be set, true that the
// two must differ.
constexpr record_rules kIndividuals = {
    .open = indiv_open,
    .close = indiv_close,
    .count = &famdb_state::indiv_count,
    .bytes = indiv_bytes,
    .len = kIndivLen,
    .code_at = kIndivSexAt,
    .code_ok = sex_code_ok,
    .bad_code = kind_line<kind_id::bad_sex_code>,
    .dates = indiv_date_fields,
    .date_count = std::size(indiv_date_fields),
    .bad_date = kind_line<kind_id::individual_bad_date>,
    .pointers = indiv_ptr_fields,
    .pointer_count = std::size(indiv_ptr_fields),
    .bad_pointer = kind_line<kind_id::individual_pointer_out_of_range>,
    .relations =
        {
            // An older sibling needs the parents' marriage.
            {kIndivOlderSiblingAt, &famdb_state::indiv_count, kIndivParentsMarriageAt, false,
             kind_line<kind_id::older_sibling_without_parents>},
            // The own marriage is not the parents'.
            {kIndivOwnMarriageAt, &famdb_state::marr_count, kIndivParentsMarriageAt, true,
             kind_line<kind_id::own_and_parents_marriage_same>},
        },
};

}  // namespace

int check_individuals(check_context& ctx) {
  return check_records<kIndividuals>(ctx);
}

bool individual_clean(const famdb_state& db, const uint8_t* raw, unsigned last_year) {
  return record_check::clean<kIndividuals>(db, raw, last_year);
}
