// The marriage record check: every marriage that is not deleted, judged by
// itself for its divorce code, its dates, its pointers and whether each
// other-marriage pointer has a spouse to belong to.
#pragma once

#include "famdb/check_options.h"

/// Checks every marriage from MRIN 1 to marr_count; answers 0 when
/// marr2.dat cannot be opened (the library has reported why), else 1.
int check_marriages(check_options& o);
