// The marriage record check: every marriage that is not deleted, judged by
// itself for its divorce code, its dates, its pointers and whether each
// other-marriage pointer has a spouse to belong to.
#pragma once

#include <cstdint>

#include "checks/check_context.h"

/// Checks every marriage from MRIN 1 to marr_count; answers 0 when
/// marr2.dat cannot be opened (the library has reported why), else 1.
int check_marriages(check_context& ctx);

/// Whether the check would find nothing in the bytes of one marriage that is
/// not deleted, with the record counts of `db` and `last_year` the latest year
/// a date may hold: the question the repair asks before it mends a record.
bool marriage_clean(const famdb_state& db, const uint8_t* raw, unsigned last_year);
