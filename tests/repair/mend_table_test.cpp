// The table of mends against the manual page's list of mends, both ways,
// and against the table of kinds: each mend answers findings of the checks
// the mends go by.
#include "repair/mend_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

namespace kltest {
namespace {

using repair::kMends;
using repair::mend_kind;

// What the table of mends, or the manual page, says of one mend.
struct MendEntry {
  std::set<std::string> answers;  // finding ids
  std::string changes;
};

// `s` with the manual page's escapes undone: break points, hyphens,
// apostrophes.
std::string plain(std::string s) {
  for (size_t at; (at = s.find("\\%")) != std::string::npos;) s.erase(at, 2);
  for (size_t at; (at = s.find("\\-")) != std::string::npos;) s.erase(at, 1);
  for (size_t at; (at = s.find("\\(aq")) != std::string::npos;) s.replace(at, 4, "'");
  return s;
}

std::map<std::string, MendEntry> table_mends() {
  std::map<std::string, MendEntry> mends;
  for (const mend_kind& m : kMends) {
    MendEntry& e = mends[m.id];
    for (const report_kind& k : kKinds) {
      if (m.answers.has(k.kind)) e.answers.insert(k.id);
    }
    e.changes = m.fields;
  }
  return mends;
}

// The manual page's list of mends, in its REPAIR section: each an id in
// bold, then "Answers ID, ID, ...; changes WHAT."
std::map<std::string, MendEntry> manual_mends(std::string& problem) {
  std::ifstream page(KINLINT_SOURCE_DIR "/kinlint.1");
  std::map<std::string, MendEntry> mends;
  bool in_repair = false;
  std::string id;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) in_repair = line == ".SH REPAIR";
    if (!in_repair) continue;
    if (line.rfind(".B ", 0) == 0) {
      id = plain(line.substr(3));
      continue;
    }
    const std::string answers = "Answers ";
    const std::string changes = "; changes ";
    if (line.rfind(answers, 0) != 0) {
      id.clear();
      continue;
    }
    const size_t at = line.find(changes);
    if (id.empty() || at == std::string::npos || line.back() != '.') {
      problem += "a list entry that is not an id, then Answers ...; changes ...: " + line + "\n";
      continue;
    }
    if (mends.count(id)) problem += "the mend " + id + " twice\n";
    MendEntry& e = mends[id];
    const std::string list = plain(line.substr(answers.size(), at - answers.size()));
    for (size_t from = 0; from <= list.size();) {
      const size_t comma = std::min(list.find(", ", from), list.size());
      e.answers.insert(list.substr(from, comma - from));
      from = comma + 2;
    }
    e.changes = plain(line.substr(at + changes.size(), line.size() - 1 - at - changes.size()));
    id.clear();
  }
  return mends;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += (out.empty() ? "" : ", ") + x;
  return out;
}

// Every mend of the table is in the manual page's list with exactly the
// findings it answers and what it changes, and every mend of the list is a
// row of the table.
TEST(ManualPage, ListOfMendsIsTheTableOfMends) {
  std::string problem;
  const std::map<std::string, MendEntry> manual = manual_mends(problem);
  EXPECT_EQ(problem, "");
  const std::map<std::string, MendEntry> code = table_mends();
  for (const auto& [id, want] : code) {
    SCOPED_TRACE(id);
    const auto row = manual.find(id);
    if (row == manual.end()) {
      ADD_FAILURE() << "the manual page lists no mend " << id;
      continue;
    }
    EXPECT_EQ(joined(row->second.answers), joined(want.answers));
    EXPECT_EQ(row->second.changes, want.changes);
  }
  for (const auto& [id, row] : manual) {
    EXPECT_TRUE(code.count(id)) << "the manual page lists a mend " << id
                                << " that the table of mends lacks";
  }
}

// The checks the mends go by are checks of the table of kinds under the
// same names, and each mend answers findings (no note, no failure) of one
// of them: a check misnamed on either side gates no mend.
TEST(MendTable, AnswersFindingsOfTheChecksItGoesBy) {
  for (size_t i = 0; i < repair::kChecks; ++i) {
    bool made = false;
    for (const report_kind& k : kKinds)
      made = made || (k.check && k.check == std::string(repair::kCheckNames[i]));
    EXPECT_TRUE(made) << repair::kCheckNames[i];
    EXPECT_EQ(repair::check_named(repair::kCheckNames[i]), static_cast<repair::check_id>(i));
  }
  EXPECT_EQ(repair::check_named("deleted-rin"), repair::check_id::other);
  for (const mend_kind& m : kMends) {
    SCOPED_TRACE(m.id);
    int answered = 0;
    for (const report_kind& k : kKinds) {
      if (!m.answers.has(k.kind)) continue;
      ++answered;
      EXPECT_EQ(k.type, line_type::finding) << k.id;
      EXPECT_NE(repair::check_named(k.check), repair::check_id::other) << k.id;
      EXPECT_FALSE(k.stops_whole) << k.id << ": its check is never whole, and never mended";
    }
    EXPECT_GT(answered, 0);
  }
}

}  // namespace
}  // namespace kltest
