// The free list checks: each compares the list of deleted records kept in a
// file's header with the deletion marks in the records themselves, for
// individuals (deleted RINs) and for marriages (deleted MRINs).
#pragma once

#include "checks/check_context.h"

/// Checks the free list of indiv2.dat. Answers 1 when the check ran to its
/// end, 0 when the file could not be opened or a record could not be read
/// (the library has reported it; the file is then left open).
int check_deleted_rins(check_context& ctx);

/// The same for marr2.dat.
int check_deleted_mrins(check_context& ctx);
