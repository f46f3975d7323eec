/*
 * Turns the accept arguments into entries of an accept_rules and, after the run, tells what those
 * entries held back. An argument goes straight to add_entry, a file goes through add_file one line
 * at a time, and both end in rules.add. Problems travel up as text, where empty means success, and
 * the first one ends the reading with the earlier entries already added.
 */
#include "driver/accept.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output.h"
#include "ufile/report.h"

namespace {

// `s` without the blanks and tabs around it.
std::string trimmed(const std::string& s) {
  // '\r' counts as a blank, so files with CRLF line ends read the same.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Adds one entry; answers what is wrong with it, `where` naming where it
// was given ("--accept=bad-date:x", "accepted.txt:3").
std::string add_entry(const std::string& entry, const std::string& where, accept_rules& rules) {
  // Without a colon, substr(0, npos) takes the whole entry as the id; with several, the first one
  // splits, so "x:1:2" fails on the digits "1:2".
  const size_t colon = entry.find(':');
  const std::string id = entry.substr(0, colon);
  unsigned long record = 0;
  if (colon != std::string::npos) {
    const std::string digits = entry.substr(colon + 1);
    // The largest record, 4294967295, has ten digits; longer text is refused before std::stoul,
    // which throws when out of range. Leading zeros count towards the ten.
    bool number = !digits.empty() && digits.size() <= 10;
    for (const char ch : digits) number = number && ch >= '0' && ch <= '9';
    if (number) record = std::stoul(digits);
    if (!number || record > 0xFFFFFFFFul) {
      return where + ": the record \"" + digits + "\" is no number";
    }
  }
  // On the command line `where` already holds the entry; for a file it is appended, as in
  // "accepted.txt:3: bad-date:x".
  const std::string told = where == "--accept=" + entry ? where : where + ": " + entry;
  switch (rules.add(told, id, colon == std::string::npos, static_cast<unsigned>(record))) {
    case accept_rules::added::ok:
      return "";
    case accept_rules::added::no_finding_id:
      return where + ": \"" + id + "\" is the id of no finding (man kinlint lists them)";
    case accept_rules::added::no_record:
      return where + ": the findings \"" + id + "\" name no record: accept them by their id alone";
  }
  return "";
}

// Adds the entries of the file `path`, one a line; a '#' begins a comment
// to the end of its line, and blank lines are left out.
std::string add_file(const std::string& path, accept_rules& rules) {
  std::FILE* const f = std::fopen(path.c_str(), "r");
  if (!f) return "cannot read the accept file \"" + path + "\": " + std::strerror(errno);
  std::string problem;
  std::string line;
  int number = 0;
  // `ch` outlives each pass, so a last line without a newline is still read before EOF ends the
  // loop.
  for (int ch = 0; problem.empty() && ch != EOF;) {
    line.clear();
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
    ++number;
    const std::string entry = trimmed(line.substr(0, line.find('#')));
    if (entry.empty()) continue;
    problem = add_entry(entry, path + ":" + std::to_string(number), rules);
  }
  // fgetc answers EOF for a read error too; only ferror tells them apart, and it needs the stream
  // still open.
  if (problem.empty() && std::ferror(f)) {
    problem = "cannot read the accept file \"" + path + "\": " + std::strerror(errno);
  }
  std::fclose(f);
  return problem;
}

}  // namespace

std::string read_accepts(const std::vector<accept_arg>& given, accept_rules& rules) {
  for (const accept_arg& a : given) {
    const std::string problem =
        a.file ? add_file(a.text, rules) : add_entry(a.text, "--accept=" + a.text, rules);
    if (!problem.empty()) return problem;
  }
  return "";
}

void note_accepted(const accept_rules& rules) {
  const int n = report_accepted();
  platform::note_printf("%d finding%s accepted: not printed and not counted", n, n == 1 ? "" : "s");
  const std::vector<int>& hits = report_accept_hits();
  // Hits and entries are paired by index.
  for (size_t i = 0; i < hits.size() && i < rules.entries().size(); ++i) {
    if (hits[i] == 0) {
      platform::note_printf("%s matched no finding: the entry may be stale",
                            rules.entries()[i].c_str());
    }
  }
}
