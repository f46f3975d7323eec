// Pieces of the text a run prints, for tests that compare a run's output
// up to a given check.
#pragma once

#include <string>

namespace kltest {

/// Progress lines, as the driver prints them.
extern const char kEofProgress[];
extern const char kIndivProgress[];
extern const char kMarrProgress[];
extern const char kNameTreeProgress[];

/// The end-of-file check's lines for a database of six files whose headers
/// and sizes agree, with these record counts. A negative `notes` stands for
/// a missing notes2.dat, which leaves out the last three files' lines.
std::string eof_part(long indiv, long marr, long name, long notes = 0, long namadd = 0,
                     long reptitl = 0);

/// `body` up to the whole line `line` (with its newline), or all of `body`
/// when it holds no such line.
std::string before_line(const std::string& body, const std::string& line);

}  // namespace kltest
