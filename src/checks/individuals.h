// The individual record check: every individual that is not deleted, judged
// by itself for its sex code, its dates, its pointers and two relations
// between its family pointers.
#pragma once

#include <cstdint>

#include "checks/check_context.h"

/// Checks every individual from RIN 1 to indiv_count; answers 0 when
/// indiv2.dat cannot be opened (the library has reported why), else 1.
int check_individuals(check_context& ctx);

/// Whether the check would find nothing in the bytes of one individual that is
/// not deleted, with the record counts of `db` and `last_year` the latest year
/// a date may hold: the question the repair asks before it mends a record.
bool individual_clean(const famdb_state& db, const uint8_t* raw, unsigned last_year);
