// The notes on standard error that tell what the report cannot: which
// directory is checked when several were given, and why a database file
// could not be opened (the path tried, the system's reason, a directory
// given without its separator, the default directory used unawares).
#pragma once

#include "driver/args.h"

/// Starts the notes of a run that checks data_dir as read from `cl`: tells
/// which directory is checked when more than one was given, and has the
/// end-of-file check tell of each file that it cannot open.
void hints_begin(const command_line& cl);

/// Ends them: the end-of-file check tells nobody again.
void hints_end();
