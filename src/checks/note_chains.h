// Note chain check: every notepad pointer within the note file, no note
// record reached from two places, none left out below the highest reached.
#pragma once

#include "checks/check_context.h"

/// Sorts every nonzero notepad and next-note pointer by the note record it
/// names and reports pointers out of range, cross-links and unreached runs of
/// note records. Always answers 1: the run goes on whatever it finds.
int check_note_chains(check_context& ctx);
