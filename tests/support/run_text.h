// Pieces of the text a run prints, for tests that compare a run's output
// up to a given check.
#pragma once

#include <string>

#include "check_progress.h"

namespace kltest {

/// Progress lines, as the driver prints them.
using check_progress::kEofProgress;
using check_progress::kIndivProgress;
using check_progress::kMarriageChainsProgress;
using check_progress::kMarrProgress;
using check_progress::kMrinsProgress;
using check_progress::kNameTreeProgress;
using check_progress::kNotesProgress;
using check_progress::kRinsProgress;
using check_progress::kSiblingsProgress;

/// The end-of-file check's lines for a database of six files whose headers
/// and sizes agree, with these record counts. A negative `notes` stands for
/// a missing notes2.dat, which leaves out the last three files' lines.
std::string eof_part(long indiv, long marr, long name, long notes = 0, long namadd = 0,
                     long reptitl = 0);

/// `body` up to the whole line `line` (with its newline), or all of `body`
/// when it holds no such line.
std::string before_line(const std::string& body, const std::string& line);

/// `body` up to the name tree check's progress line: the end-of-file check
/// and the two record checks.
std::string through_record_checks(const std::string& body);

/// `text` with every "@DIR@" replaced by `dir`: expected lines written down
/// before the database directory of the run is known.
std::string with_dir(std::string text, const std::string& dir);

}  // namespace kltest
