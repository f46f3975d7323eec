// The run's globals: the flags, the two directories and the finding flag
// that becomes the exit status. Every layer may read them.
#pragma once

#include <cstdint>
#include <string>

/// Set to 1 by every finding; the exit status of a normal end.
extern int16_t errors_found;
/// Set by -q: no progress lines, record counts or tree depth.
extern uint8_t quiet;
/// Gates the family checks; nothing clears it.
extern int16_t check_family;
/// Gates the note check and the two files after notes2.dat; cleared when
/// notes2.dat cannot be opened.
extern int16_t check_notes;
/// Directory of the six database files, put in front of their names.
extern std::string data_dir;
/// Directory of the sort's scratch file.
extern std::string scratch_dir;

/// Gives every global above its starting value.
void globals_reset();
