// The last note of a text run: how many findings it printed and how many of
// them a repair would mend, or that the database is sound, and which checks
// were not made whole.
#pragma once

#include <string>

/// Prints the summary of the check of the database in `dir` just made (its
/// files closed; `stopped` when a check gave up and the rest did not run).
/// The mends are counted by planning the repair in memory, as --repair
/// would plan it, and only when there are findings to mend. `last_year` is
/// the latest year a date may hold.
void note_summary(const std::string& dir, unsigned last_year, bool stopped);

/// The summary's line, without "kinlint: ", for `findings` finding objects
/// of which `mended` a repair answers (-1: not counted), `accepted` held
/// back, and the names of the checks not made whole, comma-separated
/// (`not_whole` empty when all were; `stopped` when the run ended early).
std::string summary_line(int findings, int mended, int accepted, bool whole,
                         const std::string& not_whole, bool stopped);
