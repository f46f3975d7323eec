// The individual record check: every individual that is not deleted, judged
// by itself for its sex code, its dates, its pointers and two relations
// between its family pointers.
#pragma once

#include "famdb/check_options.h"

/// Checks every individual from RIN 1 to indiv_count; answers 0 when
/// indiv2.dat cannot be opened (the library has reported why), else 1.
int check_individuals(check_options& o);
