// --show: records decoded field by field from small databases, in text and
// JSON, and the values it refuses.
#include <gtest/gtest.h>

#include <functional>

#include "support/db_test.h"
#include "support/json_lines.h"

namespace kltest {
namespace {

// A family of two with a note chain: names 1 to 5, a bad place text (6) and
// one without its NUL (7).
void family(DbBuilder& db) {
  // Record 1 is the one name record with links: 2 and 3 make its left and right print "John" and
  // "William", where the other records print 0 (none).
  db.name(1).name("Hartham").left(2).right(3);
  db.name(2).name("John");
  db.name(3).name("William");
  db.name(4).name("Smith");
  db.name(5).name("Mary");
  // The text is split into two literals because a hex escape takes every hex digit after it: in
  // one literal the "d" of "ds" would become part of \x01.
  db.name(6).name(
      "Le\x01"
      "ds");
  // Seventeen letters fill the text field to its end, which leaves no room for a NUL.
  db.name(7).name("ABCDEFGHIJKLMNOPQ");
  // The first argument of given and birth_place is the slot, the second a name record number.
  // Place 6 exists but holds a control byte, while 99 lies past the seven name records, so one
  // person shows both kinds of bad place.
  db.indiv(1)
      .surname(1)
      .given(1, 2)
      .given(2, 3)
      .sex('M')
      .birth(1970, 3, 15)
      .birth_place(1, 6)
      .birth_place(2, 99)
      .own_marriage(1)
      .notepad(1);
  db.indiv(2).surname(4).given(1, 5).sex('F').own_marriage(1);
  // Pointing at sibling 4 creates no record 4: the file holds three individuals until a case adds
  // a fourth.
  db.indiv(3).surname(1).sex('M').parents_marriage(1).older_sibling(4);
  db.marr(1).husband(1).wife(2).child(3).marriage(1995, 6, 1).divorce('N');
  // The two notes point at each other, so a chain followed from either one must stop by noticing a
  // note it has already shown.
  db.note(1).next(2).text(2, "Caf\xe9\n");
  db.note(2).next(1).text(2, "page 2");
}

// One row of the table. Rows with `lines` are searched for those lines in any order; the others
// are compared with `out`, in full for status 0 and as a prefix for status 2.
struct ShowCase {
  std::string name;
  // Null leaves the family as it is.
  std::function<void(DbBuilder&)> more;  // changes to the family
  std::vector<std::string> args;
  std::string out;  // the whole standard output (its start when the status is 2)
  int status;
  std::vector<std::string> lines = {};  // with `out` empty: lines the output holds
};

void PrintTo(const ShowCase& c, std::ostream* os) {
  *os << c.name;
}

// Each row starts from a fresh family, so its changes don't reach the next row. The numbers in the
// expected texts (7 names, 1 marriage, 3 individuals) follow from the records family() writes and
// shift if one is added there.
const ShowCase kCases[] = {
    {"an individual, every field",
     nullptr,
     {"--show=rin:1"},
     "RIN 1 of indiv2.dat: Hartham, John William\n"
     "  surname: 1 \"Hartham\"\n"
     "  given1: 2 \"John\"\n"
     "  given2: 3 \"William\"\n"
     "  given3: 0 (none)\n"
     "  title: 0 (none)\n"
     "  sex: 'M'\n"
     "  birth_date: day 15, month 3, year 1970\n"
     "  birth_place: 6 (not a sound text: \"Le\\x01ds\"), "
     "99 (out of range: name2.dat holds 7), 0 (none), 0 (none)\n"
     "  chr_date: none\n"
     "  chr_place: 0 (none), 0 (none), 0 (none), 0 (none)\n"
     "  death_date: none\n"
     "  death_place: 0 (none), 0 (none), 0 (none), 0 (none)\n"
     "  burial_date: none\n"
     "  burial_place: 0 (none), 0 (none), 0 (none), 0 (none)\n"
     "  bapt_date: none\n"
     "  bapt_temple: 0 (none)\n"
     "  endow_date: none\n"
     "  endow_temple: 0 (none)\n"
     "  seal_date: none\n"
     "  seal_temple: 0 (none)\n"
     "  older_sibling: 0 (none)\n"
     "  own_marriage: 1 (MRIN 1: husband RIN 1 Hartham, John William; wife RIN 2 Smith, Mary)\n"
     "  parents_marriage: 0 (none)\n"
     "  notepad: 1 (note 1)\n",
     0},
    {"a marriage, its people resolved",
     nullptr,
     {"--show=mrin:1"},
     "MRIN 1 of marr2.dat: husband RIN 1 Hartham, John William; wife RIN 2 Smith, Mary\n"
     "  husband: 1 (RIN 1: Hartham, John William)\n"
     "  wife: 2 (RIN 2: Smith, Mary)\n"
     "  child: 3 (RIN 3: Hartham)\n"
     "  marr_date: day 1, month 6, year 1995\n"
     "  seal_date: none\n"
     "  seal_temple: 0 (none)\n"
     "  husb_other_marr: 0 (none)\n"
     "  wife_other_marr: 0 (none)\n"
     "  divorce: 'N'\n",
     0},
    {"name records, comma-separated and repeated, a text without its NUL",
     nullptr,
     {"--show=name:1,name:7", "--show=name:6"},
     "name record 1 of name2.dat: \"Hartham\"\n"
     "  left: 2 \"John\"\n"
     "  text: \"Hartham\"\n"
     "  right: 3 \"William\"\n"
     "name record 7 of name2.dat: \"ABCDEFGHIJKLMNOPQ\"\n"
     "  left: 0 (none)\n"
     "  text: \"ABCDEFGHIJKLMNOPQ\" (no trailing NUL)\n"
     "  right: 0 (none)\n"
     "name record 6 of name2.dat: \"Le\\x01ds\"\n"
     "  left: 0 (none)\n"
     "  text: \"Le\\x01ds\" (not printable)\n"
     "  right: 0 (none)\n",
     0},
    {"a note chain that loops, Latin-1 as text and control bytes escaped",
     nullptr,
     {"--show=note:1"},
     "note 1 of notes2.dat\n"
     "  next_note: 2 (note 2)\n"
     "  contents: \"Caf\xc3\xa9\\x0a\"\n"
     "note 2 of notes2.dat\n"
     "  next_note: 1 (note 1), shown above: the chain loops\n"
     "  contents: \"page 2\"\n",
     0},
    {"the bad part of each date marked, a bad code, a deleted person and pointers out of range",
     [](DbBuilder& db) {
       // Dates are given as year, month, day, and just one part of each is marked bad. Year 4095
       // takes the mark although month 30 is impossible too; month 25 takes it in the christening;
       // in the death date 31 is bad because April has 30 days.
       db.indiv(3).birth(4095, 30, 20).christen(1900, 25, 1).death(1900, 4, 31).sex('x');
       db.indiv(3).older_sibling(4).own_marriage(5);
       // Adding record 4 brings the sibling pointer into range, so it resolves to a deleted person
       // instead of reading as out of range.
       db.indiv(4).sex('D');
     },
     {"--show=rin:3"},
     "",
     0,
     {"  sex: 'x' (bad)\n", "  birth_date: day 20, month 30, year 4095 (bad)\n",
      "  chr_date: day 1, month 25 (bad), year 1900\n",
      "  death_date: day 31 (bad), month 4, year 1900\n", "  older_sibling: 4 (RIN 4: deleted)\n",
      "  own_marriage: 5 (out of range: marr2.dat holds 1)\n"}},
    {"a deleted individual with its free-list link",
     [](DbBuilder& db) {
       // The order matters: the last one deleted heads the free list, so deleting 3 and then 2
       // makes record 2 link to 3. The marriage still points at both, which is how its wife and
       // child come to read as deleted.
       db.delete_indiv(3);
       db.delete_indiv(2);
     },
     {"--show=rin:2,mrin:1"},
     "RIN 2 of indiv2.dat: deleted, next on the free list: 3\n"
     "MRIN 1 of marr2.dat: husband RIN 1 Hartham, John William; wife RIN 2 deleted\n"
     "  husband: 1 (RIN 1: Hartham, John William)\n"
     "  wife: 2 (RIN 2: deleted)\n"
     "  child: 3 (RIN 3: deleted)\n"
     "  marr_date: day 1, month 6, year 1995\n"
     "  seal_date: none\n"
     "  seal_temple: 0 (none)\n"
     "  husb_other_marr: 0 (none)\n"
     "  wife_other_marr: 0 (none)\n"
     "  divorce: 'N'\n",
     0},
    {"a number beyond its file's count",
     nullptr,
     {"--show=rin:1,rin:4"},
     "RIN 1 of indiv2.dat: Hartham, John William\n",
     2},
    {"record 0", nullptr, {"--show=mrin:0"}, "", 2},
    {"a value that names no record", nullptr, {"--show=rin:1", "--show=rin:1,person:2"}, "", 2},
    {"a number without digits", nullptr, {"--show=note:"}, "", 2},
};

// Runs --show on the database written, which it must leave as it was.
class ShowTest : public DbTest {
 protected:
  // Callers fill `db` first, since it is written to disk here. The snapshot is taken after that
  // write and before the run, so a difference can come only from the run.
  RunResult show(const std::vector<std::string>& args) {
    db.write();
    const auto before = snapshot(dbdir.path());
    std::vector<std::string> all{dbdir.slash()};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = run_checker(all);
    EXPECT_EQ(snapshot(dbdir.path()), before);
    return r;
  }
};

class ShowCases : public ShowTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowCases, PrintsTheRecords) {
  const ShowCase& c = GetParam();
  family(db);
  // Applied after family(), so that a case can overwrite fields already set or delete records that
  // exist.
  if (c.more) c.more(db);
  const RunResult r = show(c.args);
  for (const std::string& line : c.lines) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // Nothing more to compare here: the loop above has checked the lines, and `out` is empty in such
  // a row.
  if (!c.lines.empty()) {
  } else if (c.status == 0) {
    EXPECT_EQ(r.out, c.out);
  } else {
    // The records before the bad one are shown; the rest of the output is
    // the note.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_NE(r.err.find("kinlint: --show"), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 0) {
    EXPECT_EQ(r.err, "");
  }
}

// No name generator is passed: GoogleTest allows no spaces or commas in test names, and the row
// names have both. PrintTo shows them beside the index instead.
INSTANTIATE_TEST_SUITE_P(Show, ShowCases, ::testing::ValuesIn(kCases));

class Show : public ShowTest {};

TEST_F(Show, OutOfRangeSaysWhatTheFileHolds) {
  family(db);
  const RunResult r = show({"--show=rin:4"});
  EXPECT_EQ(r.err, "kinlint: --show: RIN 4 is out of range: indiv2.dat holds records 1 to 3\n");
  EXPECT_EQ(r.out, "");
}

// In JSON each request is one object of the type "record", whose fields hold
// the same values as the text.
TEST_F(Show, JsonGivesOneRecordObjectEach) {
  family(db);
  const RunResult r = show({"--format=json", "--show=rin:1,mrin:1,name:6,note:1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<JsonValue> objects;
  size_t start = 0;
  // Each newline ends one object. The search resumes just past it, and text after the last newline
  // is not parsed.
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    JsonValue v;
    std::string error;
    ASSERT_TRUE(parse_json(r.out.substr(start, nl - start), v, error)) << error;
    objects.push_back(v);
  }
  // Four requests give four objects in the order asked, the two-note chain counting as one. The
  // indexes below rely on this, hence the ASSERT.
  ASSERT_EQ(objects.size(), 4u) << r.out;
  for (const JsonValue& o : objects) EXPECT_EQ(o.members.at("type").text, "record");
  const JsonValue& person = objects[0];
  EXPECT_EQ(person.members.at("name").text, "Hartham, John William");
  const auto& fields = person.members.at("fields").members;
  EXPECT_EQ(fields.at("given2").members.at("text").text, "William");
  EXPECT_EQ(fields.at("birth_date").members.at("year").number, 1970);
  // Place 6 can't be given as text because of its control byte, so JSON carries "?" for it.
  EXPECT_EQ(fields.at("birth_place").items.at(0).members.at("text").text, "?");
  // 99 is beyond the 7 name records.
  EXPECT_FALSE(fields.at("birth_place").items.at(1).members.at("in_range").boolean);
  EXPECT_EQ(fields.at("own_marriage").members.at("wife_name").text, "Smith, Mary");
  EXPECT_EQ(objects[1].members.at("husband_name").text, "Hartham, John William");
  EXPECT_FALSE(objects[2].members.at("fields").members.at("text").members.at("sound").boolean);
  const auto& chain = objects[3].members.at("chain").items;
  // The chain ends after note 2, whose next note, 1, has been shown already.
  ASSERT_EQ(chain.size(), 2u);
  // The parsed text has the Latin-1 byte \xe9 again, where the text format prints the same letter
  // as the UTF-8 pair \xc3\xa9.
  EXPECT_EQ(chain[0].members.at("fields").members.at("contents").text, "Caf\xe9\n");
  EXPECT_EQ(chain[1].members.at("record").number, 2);
}

}  // namespace
}  // namespace kltest
