// The notes on standard error that tell what the report cannot: why a
// database file could not be opened (the path tried, the system's reason, a
// directory given without its separator, the current directory checked
// because none was named).
#pragma once

#include "driver/args.h"

/// Starts the notes of a run that checks data_dir as read from `cl`: has the
/// end-of-file check tell of each file that it cannot open.
void hints_begin(const command_line& cl);

/// Ends them: the end-of-file check tells nobody again.
void hints_end();
