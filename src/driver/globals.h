// The driver's settings of a run, as the command line gives them. Only the
// driver reads them; the checks are told what they need through the check
// sequence.
#pragma once

#include <cstdint>
#include <string>

/// Set by -q: no progress lines, record counts or tree depth.
extern uint8_t quiet;
/// Directory of the six database files, put in front of their names.
extern std::string data_dir;
/// Directory of the sort's scratch file.
extern std::string scratch_dir;

/// Gives every global above its starting value.
void globals_reset();
