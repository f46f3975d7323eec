// The table of kinds against the manual page's table of ids, both ways, and
// runs that hold a kind's id and the names of its values to what it is
// about.
#include "ufile/finding_kinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/db_test.h"
#include "support/json_lines.h"

namespace kltest {
namespace {

// What the table of kinds, or the manual page's table, says of one id.
struct IdEntry {
  std::set<std::string> checks;  // "" for the check under way
  std::set<std::string> files;
  std::set<std::string> records;
  std::set<std::string> fields;  // every value, flag, list and code character
  std::set<std::string> types;   // "finding", "error", "info"
  bool counts = true;
};

std::string type_name(line_type t) {
  switch (t) {
    case line_type::finding:
      return "finding";
    case line_type::failure:
      return "error";
    case line_type::note:
      return "info";
  }
  return "";
}

// The names of the values of a format of the table.
void add_value_names(const char* fmt, std::set<std::string>& out) {
  size_t literal = 0;
  kind_format::conversion c;
  for (const char* p = fmt; kind_format::next_piece(p, literal, c);) {
    if (literal == 0 && c.name) out.insert(std::string(c.name, c.name_len));
  }
}

std::map<std::string, IdEntry> table_ids() {
  std::map<std::string, IdEntry> ids;
  for (const report_kind& k : kKinds) {
    IdEntry& e = ids[k.id];
    e.checks.insert(k.check ? k.check : "");
    if (k.file) e.files.insert(k.file);
    if (k.record) e.records.insert(k.record);
    add_value_names(k.text, e.fields);
    for (const detail_line& d : k.details) {
      if (d.flag) e.fields.insert(d.flag);
      if (d.text) add_value_names(d.text, e.fields);
    }
    if (k.list) e.fields.insert(k.list);
    if (k.unshown) e.fields.insert(k.unshown);
    if (k.code) e.fields.insert(std::string(k.code) + "_char");
    e.types.insert(type_name(k.type));
    e.counts = e.counts && k.counts;
  }
  return ids;
}

// `s` with the manual page's escapes for a hyphen and a break point undone.
std::string plain(std::string s) {
  for (size_t at; (at = s.find("\\%")) != std::string::npos;) s.erase(at, 2);
  for (size_t at; (at = s.find("\\-")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// The names of a list such as "rin or mrin, date, problem (when ...)":
// what stands between commas, semicolons and "or", without the remarks in
// parentheses; a dash stands for none.
std::set<std::string> names_of(std::string list) {
  for (size_t at; (at = list.find("\\(em")) != std::string::npos;) list.erase(at, 4);
  for (size_t open; (open = list.find('(')) != std::string::npos;) {
    const size_t close = list.find(')', open);
    list.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  for (size_t at; (at = list.find(" or ")) != std::string::npos;) list.replace(at, 4, ",");
  std::set<std::string> names;
  std::string name;
  for (size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == ',' || c == ';') {
      const size_t b = name.find_first_not_of(' ');
      const size_t e = name.find_last_not_of(' ');
      if (b != std::string::npos) names.insert(name.substr(b, e - b + 1));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// The manual page's table of ids. Each row is the id in bold, then its
// description: the checks, the file and the record, "fields:" and the
// fields; then its text, marked (info) or (error) for those types.
std::map<std::string, IdEntry> manual_ids(std::string& problem) {
  std::map<std::string, IdEntry> ids;
  std::ifstream page(KINLINT_SOURCE_DIR "/kinlint.1");
  std::vector<std::string> lines;
  bool in_table = false;
  for (std::string line; std::getline(page, line);) {
    if (line == ".TS") in_table = true;
    if (line == ".TE") in_table = false;
    if (in_table) lines.push_back(line);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& head = lines[i];
    if (head.rfind("\\fB", 0) != 0) continue;
    const size_t end = head.find("\\fR@T{");
    if (end == std::string::npos || i + 3 >= lines.size() || lines[i + 2] != ".br") {
      problem += "a row that is not id, description, .br, text: " + head + "\n";
      continue;
    }
    const std::string id = plain(head.substr(3, end - 3));
    if (ids.count(id)) problem += "the id " + id + " on two rows\n";
    IdEntry& e = ids[id];
    const std::string desc = plain(lines[i + 1]);
    const size_t fields_at = desc.find("fields: ");
    if (fields_at == std::string::npos) {
      problem += "no fields for " + id + "\n";
      continue;
    }
    e.fields = names_of(desc.substr(fields_at + 8));
    const std::string about = desc.substr(0, fields_at);
    const size_t checks_end = about.find(';');
    const std::string checks = about.substr(0, checks_end);
    if (checks == "the check under way") {
      e.checks.insert("");
    } else {
      e.checks = names_of(checks);
    }
    const std::string where = about.substr(checks_end + 1);
    const size_t record_at = where.find("record: ");
    for (const std::string& f : names_of(where.substr(0, record_at))) e.files.insert(f);
    if (record_at != std::string::npos) {
      e.records = names_of(where.substr(record_at + 8));
    }
    const std::string& text = lines[i + 3];
    if (text.find("(error)") != std::string::npos) {
      e.types.insert("error");
    } else if (text.find("(info)") != std::string::npos) {
      e.types.insert("info");
    } else {
      e.types.insert("finding");
    }
    e.counts = text.find("(not counted)") == std::string::npos;
  }
  return ids;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += (out.empty() ? "" : ", ") + (x.empty() ? "-" : x);
  return out;
}

// Every id of the table of kinds is a row of the manual page's table with
// exactly its checks, files, record fields, fields and type, and every row
// of the manual page's table is an id of the code.
TEST(ManualPage, TableOfIdsIsTheTableOfKinds) {
  std::string problem;
  const std::map<std::string, IdEntry> manual = manual_ids(problem);
  EXPECT_EQ(problem, "");
  const std::map<std::string, IdEntry> code = table_ids();
  for (const auto& [id, want] : code) {
    SCOPED_TRACE(id);
    const auto row = manual.find(id);
    if (row == manual.end()) {
      ADD_FAILURE() << "the manual page's table has no row " << id;
      continue;
    }
    const IdEntry& got = row->second;
    EXPECT_EQ(joined(got.checks), joined(want.checks));
    EXPECT_EQ(joined(got.files), joined(want.files));
    EXPECT_EQ(joined(got.records), joined(want.records));
    EXPECT_EQ(joined(got.fields), joined(want.fields));
    EXPECT_EQ(joined(got.types), joined(want.types));
    EXPECT_EQ(got.counts, want.counts);
  }
  for (const auto& [id, row] : manual) {
    EXPECT_TRUE(code.count(id)) << "the manual page's table has a row " << id
                                << " that no kind of the code has";
  }
}

}  // namespace
}  // namespace kltest
