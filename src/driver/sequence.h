// The check sequence: the nine checks in their fixed order, each after its
// progress line.
#pragma once

#include "famdb/check_options.h"

/// Runs the checks in order; answers false when one of the first four gave
/// up (a file it needs could not be opened), which stops the sequence.
bool run_check_sequence(check_options& opts);
