// The findings a person has accepted, as the command line gives them:
// --accept=ID, --accept=ID:RECORD and --accept-file=FILE, whose lines are
// such entries; and the notes that tell what they held back.
#pragma once

#include <string>
#include <vector>

#include "driver/args.h"
#include "ufile/accept_rules.h"

/// Reads the entries of `given` into `rules`, first to last; answers what
/// is wrong with them (an id of no finding, a record that is no number, a
/// file that cannot be read), one text without "kinlint: ", or empty when
/// nothing is.
std::string read_accepts(const std::vector<accept_arg>& given, accept_rules& rules);

/// The notes at the end of a run that accepted findings: how many were held
/// back, and each entry that matched none.
void note_accepted(const accept_rules& rules);
