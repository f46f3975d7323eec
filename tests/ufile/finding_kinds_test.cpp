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

// A database, and its JSON run taken apart.
class JsonDb : public DbTest {
 protected:
  JsonRun json_run(std::string& problem) {
    db.write();
    const RunResult r = run_checker({dbdir.slash(), "-s" + scratch.slash(), "-q", "--format=json"});
    JsonRun run;
    problem = read_json_run(r.out, r.status, run);
    if (!problem.empty()) problem += "\n" + r.out;
    return run;
  }
};

// The side of the marriages ("husband" or "wife") that an id or a text
// names; "" for neither, "both" for both.
std::string side_named(const std::string& s) {
  const bool husband = s.find("usband") != std::string::npos;
  const bool wife = s.find("ife") != std::string::npos;
  return husband && wife ? "both" : husband ? "husband" : wife ? "wife" : "";
}

// One side of the marriage chain check as a database shows it.
struct ChainSide {
  const char* name;  // "husband" or "wife"
  uint8_t sex, partner_sex;
  Marr& (Marr::*spouse)(uint16_t);
  Marr& (Marr::*partner)(uint16_t);
  Marr& (Marr::*other)(uint16_t);
};

void PrintTo(const ChainSide& c, std::ostream* os) {
  *os << c.name;
}

class SideIds : public JsonDb, public ::testing::WithParamInterface<ChainSide> {};

// Every line the marriage chain check prints about one side's chains is
// under an id of that side: a database whose faults are all on one side
// gives ids and texts that name that side alone, its loop among them.
TEST_P(SideIds, EveryLineOfASideIsUnderAnIdOfThatSide) {
  const ChainSide& s = GetParam();
  db.name(1);
  auto marriage = [&](uint16_t m, uint16_t spouse, uint16_t partner, uint16_t next) {
    Marr r = db.marr(m);
    (r.*s.spouse)(spouse);
    (r.*s.partner)(partner);
    (r.*s.other)(next);
  };
  // Marriage 1's spouse has the other sex, and its chain comes back to it.
  db.indiv(1).sex(s.partner_sex).own_marriage(1);
  db.indiv(2).sex(s.partner_sex).own_marriage(1);
  marriage(1, 1, 2, 1);
  // Spouse 3's chain reaches marriage 3, another spouse's, then deleted 4.
  db.indiv(3).sex(s.sex).own_marriage(2);
  db.indiv(4).sex(s.partner_sex).own_marriage(2);
  db.indiv(5).sex(s.sex).own_marriage(3);
  db.indiv(6).sex(s.partner_sex).own_marriage(3);
  marriage(2, 3, 4, 3);
  marriage(3, 5, 6, 4);
  db.marr(4);
  db.delete_marr(4);
  // Marriage 5's spouse names no marriage: no chain reaches it.
  db.indiv(7).sex(s.sex);
  marriage(5, 7, 0, 0);
  std::string problem;
  const JsonRun run = json_run(problem);
  ASSERT_EQ(problem, "");
  std::set<std::string> ids;
  for (const JsonValue* o : objects_of(run, "finding")) {
    if (o->members.at("check").text != "marriage-chains") continue;
    const std::string& id = o->members.at("id").text;
    const std::string& text = o->members.at("text").text;
    EXPECT_EQ(side_named(id), s.name) << id << ": " << text;
    EXPECT_EQ(side_named(text), s.name) << id << ": " << text;
    ids.insert(id);
  }
  const std::string side = s.name;
  const std::string sex = side == "husband" ? "-not-male" : "-not-female";
  for (const std::string& id :
       {side + sex, side + "-chain-loop", side + "-chain-deleted-marriage", "dangling-" + side}) {
    EXPECT_TRUE(ids.count(id)) << "no " << id;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FindingKinds, SideIds,
    ::testing::Values(ChainSide{"husband", 'M', 'F', &Marr::husband, &Marr::wife,
                                &Marr::husb_other},
                      ChainSide{"wife", 'F', 'M', &Marr::wife, &Marr::husband, &Marr::wife_other}),
    [](const ::testing::TestParamInfo<ChainSide>& i) { return std::string(i.param.name); });

// A bad date of a record, and the fields its finding must have.
struct DateCase {
  const char* name;
  void (*build)(DbBuilder&);
  const char* check;
  const char* record_field;  // "rin" or "mrin"
  const char* date;          // the date field's label
  const char* problem;
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << c.name;
}

class BadDateFields : public JsonDb, public ::testing::WithParamInterface<DateCase> {};

// The two texts of a bad date are each under its own name: the date field
// under "date", what is wrong with it under "problem".
TEST_P(BadDateFields, NameTheDateAndItsProblem) {
  const DateCase& c = GetParam();
  db.name(1);
  c.build(db);
  std::string problem;
  const JsonRun run = json_run(problem);
  ASSERT_EQ(problem, "");
  const std::vector<const JsonValue*> found = objects_of(run, "finding");
  ASSERT_EQ(found.size(), 1u);
  const auto& m = found[0]->members;
  EXPECT_EQ(m.at("id").text, "bad-date");
  EXPECT_EQ(m.at("check").text, c.check);
  EXPECT_EQ(m.at(c.record_field).number, 1);
  EXPECT_EQ(m.at("date").text, c.date);
  EXPECT_EQ(m.at("problem").text, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    FindingKinds, BadDateFields,
    ::testing::Values(DateCase{"birth_year", [](DbBuilder& d) { d.indiv(1).birth(4095, 1, 1); },
                               "individuals", "rin", "birth", "year = 4095"},
                      DateCase{"burial_day", [](DbBuilder& d) { d.indiv(1).burial(1900, 2, 30); },
                               "individuals", "rin", "burial", "day = 30 when month = 2"},
                      DateCase{"marriage_month",
                               [](DbBuilder& d) { d.marr(1).marriage(1900, 25, 1); }, "marriages",
                               "mrin", "marriage", "month = 25"},
                      DateCase{"sealing_year", [](DbBuilder& d) { d.marr(1).sealing(4095, 1, 1); },
                               "marriages", "mrin", "sealing", "year = 4095"}),
    [](const ::testing::TestParamInfo<DateCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kltest
