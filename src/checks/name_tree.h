// The name tree check: walks the binary search tree of name2.dat in order
// from record 1 and reports bad links, second paths, damaged or misordered
// texts, records the walk never reached, and the depth of the tree.
#pragma once

#include "checks/check_context.h"

/// Walks and judges the name tree. Answers 1 when the walk was made, 0 when
/// name2.dat cannot be opened (the library has reported it).
int check_name_tree(check_context& ctx);

/// Compares two NUL-ended texts with the letters a-z folded to upper case:
/// below, equal to or above 0 as `a` sorts before, with or after `b`.
int name_compare(const char* a, const char* b);
