// The repair of a run: after the check of the database, its mended copy
// planned, written into a new directory (or, on a dry run, only planned) and
// checked in turn.
#pragma once

#include <ctime>
#include <string>

#include "driver/args.h"
#include "famdb/check_options.h"

/// What a repair did.
struct repair_report {
  int fixes = 0;       ///< changed byte ranges
  int left = 0;        ///< findings of the check of the copy
  bool whole = false;  ///< the copy was written (or planned), its check made whole and, when
                       ///< written, its flush to the disk confirmed
  bool found = false;  ///< the check of the copy found something
};

/// The name a dry run gives the copy when the command line named no NEWDIR.
extern const char* const kUnnamedCopy;

/// The new directory as the report names it: with its trailing separator;
/// kUnnamedCopy for a dry run that named none.
std::string repair_target(const command_line& cl);

/// Why the repair cannot write into the directory the command line named,
/// or empty when it can.
std::string repair_target_problem(const command_line& cl);

/// Plans the repair of the database just checked, prints every fix, writes
/// the copy unless this is a dry run, and checks the copy, printing its
/// heading (with the time `now` of the run's), what is left for a person and
/// one summary line, which tells when nothing was written and why.
repair_report run_repair(const command_line& cl, check_options& opts, const std::tm& now);
