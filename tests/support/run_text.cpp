/*
 * Builds the opening lines that a test expects of a run, and cuts a printed body short at a given
 * progress line, so that a test can compare the checks it is about and ignore the later ones.
 */
#include "support/run_text.h"

#include "db_layout.h"

namespace kltest {

std::string eof_part(long indiv, long marr, long name, long notes, long namadd, long reptitl) {
  auto line = [](dblayout::FileId file, long n) {
    return std::string(dblayout::kFileNames[file]) + ": Contains " + std::to_string(n) +
           " record(s).\n";
  };
  std::string s = kEofProgress;
  s += line(dblayout::kIndiv, indiv) + line(dblayout::kMarr, marr) + line(dblayout::kName, name);
  if (notes >= 0) {
    s += line(dblayout::kNotes, notes) + line(dblayout::kNamadd, namadd) +
         line(dblayout::kReptitl, reptitl);
  }
  return s;
}

std::string before_line(const std::string& body, const std::string& line) {
  for (size_t at = 0; at < body.size();) {
    // `at` stands at the start of a line on each pass, so the same words further along a line do
    // not end the text.
    if (body.compare(at, line.size(), line) == 0) return body.substr(0, at);
    size_t nl = body.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return body;
}

std::string through_record_checks(const std::string& body) {
  return before_line(body, kNameTreeProgress);
}

std::string with_dir(std::string text, const std::string& dir) {
  static const std::string mark = "@DIR@";
  for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), dir);
  return text;
}

}  // namespace kltest
