// Older sibling chain check: every marriage's chain of children, from its
// child pointer through each child's older sibling, is held against the
// individuals that name the marriage as their parents' marriage.
#pragma once

#include "checks/check_context.h"

/// A marriage named by more individuals than this is reported (and its
/// chain left for a person by a repair).
constexpr int kGroupLarge = 30;

/// Sorts one key per individual by parents' marriage and judges each
/// marriage against its group; marriages that nobody names are judged on
/// their own. Always answers 1: nothing it finds stops the run.
int check_sibling_chains(check_context& ctx);
