// The reporter's JSON output: strings that give their bytes back, the run
// and end objects, the notes whatever -q says, the file and record each
// finding is about, and the format's errors.
#include "ufile/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/heap.h"
#include "support/db_test.h"
#include "support/fresh_state.h"
#include "support/json_lines.h"

namespace kltest {
namespace {

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string json;
};

// Names the row in test listings.
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class JsonString : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonString, GivesTheBytesBackAsLatin1) {
  const EscapeCase& c = GetParam();
  const std::string got = report_json_string(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(got, c.json);
  JsonValue v;
  std::string error;
  ASSERT_TRUE(parse_json(got, v, error)) << error;
  EXPECT_EQ(v.text, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Report, JsonString,
    ::testing::Values(EscapeCase{"plain", "RIN = 5", "\"RIN = 5\""},
                      EscapeCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      EscapeCase{"newline_and_tab", "x\n\ty", "\"x\\n\\ty\""},
                      EscapeCase{"return_backspace_form_feed", "a\rb\bc\fd", "\"a\\rb\\bc\\fd\""},
                      EscapeCase{"control_bytes", std::string("\x01\x1f\x7f", 3),
                                 "\"\\u0001\\u001f\\u007f\""},
                      EscapeCase{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
                      EscapeCase{"high_bytes", "\x80\xe9\xff", "\"\\u0080\\u00e9\\u00ff\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& i) { return i.param.name; });

// A finding is printed as its format and values make it, in the text and in
// the JSON object's text alike: numbers of a width, a character, a percent
// sign, and texts, one longer than any piece the reporter formats at once.
constexpr report_kind kTestFinding = {
    .id = "test-finding",
    .check = "test",
    .text = "RIN = %{rin}5u, code '%{code}c' (%{hex}02x hex) 100%% %{name}s|%{short}5s|\n"};

TEST(ReportText, IsWhatTheFormatMakes) {
  const std::string long_text(700, 'n');
  const std::string want = "RIN =    42, code 'x' (0a hex) 100% " + long_text + "|   ab|\n";
  for (report_format f : {report_format::text, report_format::json}) {
    SCOPED_TRACE(f == report_format::text ? "text" : "json");
    OutputCapture out;
    {
      const FreshState fresh;
      report_start(f, false);
      report(line_of<kTestFinding>, 42u, 'x', 10u, long_text.c_str(), "ab");
    }
    if (f == report_format::text) {
      EXPECT_EQ(out.text(), want);
      continue;
    }
    JsonValue v;
    std::string error;
    ASSERT_TRUE(parse_json(out.text(), v, error)) << error << out.text();
    EXPECT_EQ(v.members["text"].text, want);
    EXPECT_EQ(v.members["rin"].number, 42);
    EXPECT_EQ(v.members["name"].text, long_text);
  }
}

class JsonRuns : public DbTest {
 protected:
  RunResult json(std::vector<std::string> extra = {}) {
    db.write();
    std::vector<std::string> args = {dbdir.slash(), "-s" + scratch.slash(), "--format=json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_checker(args);
  }
};

// Quiet or not, the notes are info objects and the progress lines are left
// out; the run object comes first, the end object last.
TEST_F(JsonRuns, NotesWhateverQuietSaysAndNoProgress) {
  db.name(1);
  db.indiv(1).sex('x');
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    RunResult r = json(quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{});
    JsonRun run;
    ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Checking "), std::string::npos) << r.out;
    EXPECT_TRUE(run.ids.count("record-count"));
    EXPECT_TRUE(run.ids.count("name-tree-depth"));
    EXPECT_EQ(run.texts, "RIN = 1, incorrect sex code: 'x' (78 hex).\n");
    const JsonValue& first = run.lines.front();
    EXPECT_EQ(first.members.at("directory").text, dbdir.slash());
    EXPECT_EQ(first.members.at("scratch_directory").text, scratch.slash());
    EXPECT_EQ(first.members.at("time").text.size(), 25u) << "YYYY-MM-DDThh:mm:ss+hh:mm";
    const JsonValue& end = run.lines.back();
    EXPECT_EQ(end.members.at("findings").number, 1);
    EXPECT_EQ(end.members.at("errors").number, 0);
  }
}

// A finding's numbers are JSON numbers under their names, a list an array.
TEST_F(JsonRuns, FieldsAndLists) {
  db.name(1);
  db.indiv(1).sex('x').title(7);
  for (uint32_t rin = 2; rin <= 4; ++rin) db.delete_indiv(rin);
  db.file(kIndiv).free_head = 0;  // all three deleted, none on the list
  RunResult r = json({"-q"});
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
  // The file and the record come first, right after the check; a code's
  // character right after its number; the name (none of its parts given)
  // after the fields.
  EXPECT_NE(r.out.find("\"check\":\"individuals\",\"file\":\"indiv2.dat\",\"record\":1,\"rin\":1,"
                       "\"code\":120,\"code_char\":\"x\",\"name\":\"\",\"text\":"),
            std::string::npos)
      << r.out;
  bool saw_code = false, saw_pointer = false, saw_list = false;
  for (const JsonValue& o : run.lines) {
    const std::string& id = o.members.at("type").text == "finding" ? o.members.at("id").text : "";
    if (id == "bad-sex-code") {
      saw_code = true;
      EXPECT_EQ(o.members.at("rin").number, 1);
      EXPECT_EQ(o.members.at("code").number, 'x');
    } else if (id == "pointer-out-of-range") {
      saw_pointer = true;
      EXPECT_EQ(o.members.at("field").text, "Title");
      EXPECT_EQ(o.members.at("value").number, 7);
    } else if (id == "deleted-not-on-free-list") {
      saw_list = true;
      const JsonValue& rins = o.members.at("rins");
      ASSERT_EQ(rins.kind, JsonValue::kArray);
      ASSERT_EQ(rins.items.size(), 3u);
      EXPECT_EQ(rins.items[0].number, 2);
      EXPECT_EQ(rins.items[2].number, 4);
    }
  }
  EXPECT_TRUE(saw_code && saw_pointer && saw_list) << r.out;
}

// A path with bytes outside ASCII comes back byte for byte, in the run
// object and in an error's file.
TEST_F(JsonRuns, PathBytesComeBackAsLatin1) {
  const std::string odd = dbdir.file("caf\xe9\x01");
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  DbBuilder here{odd};
  here.name(1);
  here.indiv(1);
  here.file(kIndiv).count = 2;  // claims a record the file does not hold
  here.write();
  const RunResult r = run_checker({odd + "/", "-q", "--format=json"});
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
  EXPECT_EQ(r.out.find('\xe9'), std::string::npos) << "the output is ASCII";
  EXPECT_EQ(run.lines.front().members.at("directory").text, odd + "/");
  // Every check that reads individual 2 fails there: each error is the
  // check's under way.
  std::vector<std::string> checks;
  for (const JsonValue& o : run.lines) {
    if (o.members.at("type").text != "error") continue;
    checks.push_back(o.members.at("check").text);
    EXPECT_EQ(o.members.at("id").text, "file-error");
    EXPECT_EQ(o.members.at("file").text, odd + "/indiv2.dat");
    EXPECT_EQ(o.members.at("operation").text, "uread");
  }
  ASSERT_GE(checks.size(), 2u) << r.out;
  EXPECT_EQ(checks.front(), "individuals");
  EXPECT_EQ(checks.back(), "marriage-chains");
  EXPECT_EQ(r.status, 2);
}

// Too little memory: the run object and the end object with status 2.
TEST_F(JsonRuns, TooLittleMemory) {
  platform::heap_configure(999, 999);
  RunResult r = json();
  platform::heap_configure(platform::kDefaultHeapFree, platform::kDefaultHeapFree);
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
  EXPECT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("too little memory"), std::string::npos);
}

// One database with a finding of most kinds, each about another record
// where it can be: the record the text names first is seldom the only
// number in it.
void build_many_findings(DbBuilder& db) {
  // Name tree: 2 < 1 < 3 < 4 in order; 2's left link leaves the file, 3's
  // text holds a control byte, 4 links to itself, 5 is reached by nothing.
  db.name(1).name("Moss").left(2).right(3);
  db.name(2).name("Birch").left(99);
  db.name(3).name("Teak\x01").right(4);
  db.name(4).name("Yew").right(4);
  db.name(5).name("Zelkova");

  // Individuals with faults of their own.
  db.indiv(3).sex('X');
  db.indiv(4).birth(4095, 1, 1);
  db.indiv(5).title(77);
  db.indiv(6).older_sibling(2);
  db.indiv(7).sex('M').own_marriage(13).parents_marriage(13);
  db.indiv(8).notepad(50);

  // Notes: 9 -> 2 -> 3, and 10 -> 3 as well; 11 -> 5, 12 -> 9; 4 and 6 to 8
  // are reached by nothing, and 7 points out of the file.
  db.indiv(9).notepad(2);
  db.indiv(10).notepad(3);
  db.indiv(11).notepad(5);
  db.indiv(12).notepad(9);
  db.note(2).next(3);
  db.note(7).next(99);
  db.note(9);

  // Marriages with faults of their own.
  db.marr(2).divorce('X');
  db.marr(3).marriage(4095, 1, 1);
  db.marr(4).seal_temple(66);
  db.marr(5).husb_other(6);
  db.marr(6).wife_other(3);

  // Chains of other marriages: 7's husband's leads to deleted 1, 8's loops
  // (and its husband is a woman), 9's wife is a man and her chain reaches
  // 12, which 10's wife's chain reaches too; 11 is deleted but named.
  db.indiv(26).sex('M').own_marriage(7);
  db.indiv(27).sex('F').own_marriage(7);
  db.marr(7).husband(26).wife(27).husb_other(1);
  db.indiv(20).sex('F').own_marriage(8);
  db.indiv(21).sex('F').own_marriage(8);
  db.marr(8).husband(20).wife(21).husb_other(8);
  db.indiv(22).sex('M').own_marriage(9);
  db.indiv(23).sex('M').own_marriage(9);
  db.marr(9).husband(22).wife(23).wife_other(12);
  db.indiv(25).sex('M').own_marriage(10);
  db.indiv(24).sex('F').own_marriage(10);
  db.marr(10).husband(25).wife(24).wife_other(12);
  db.marr(12).wife(23);
  db.indiv(28).sex('M').own_marriage(11);

  // Children: 14's chain 31 -> 30 -> 31 loops and leaves 32 out, and its
  // husband is the child 30; 15's chain leaves the family at 34, and its
  // wife is the child 33; deleted 16 is still named as parents' marriage.
  for (uint16_t rin : {30, 31, 32}) db.indiv(rin).parents_marriage(14);
  db.indiv(31).older_sibling(30);
  db.indiv(30).older_sibling(31);
  db.marr(14).child(31).husband(30);
  db.indiv(33).parents_marriage(15).older_sibling(34);
  db.marr(15).child(33).wife(33);
  db.indiv(35).parents_marriage(16);

  // Free lists: 37 is on the list but not deleted, 36 deleted but not on
  // it; the marriages' list runs 16, 11, 1 and then out of the file.
  db.delete_indiv(37);
  db.indiv(37).sex('M');
  db.indiv(36).sex('D');
  db.indiv(40);
  db.delete_marr(1);
  db.marr(1).u32(dblayout::kFreeLink, 99);
  db.delete_marr(11);
  db.delete_marr(16);

  // A file of report titles one record longer than its header says.
  db.file(kReptitl).tail.assign(92, 0);
}

// A finding of the database above, by the first line of its text, and the
// file and record it must name.
struct RecordCase {
  const char* name;
  const char* id;
  const char* first_line;
  const char* file;
  int record;  // -1: no "record"
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class FindingRecord : public ::testing::TestWithParam<RecordCase> {
 protected:
  // One run for all rows.
  static void SetUpTestSuite() {
    TempDir dbdir, scratch;
    DbBuilder db{dbdir.path()};
    build_many_findings(db);
    db.write();
    const RunResult r = run_checker({dbdir.slash(), "-s" + scratch.slash(), "--format=json"});
    run_ = new JsonRun;
    problem_ = new std::string(read_json_run(r.out, r.status, *run_));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete problem_;
  }
  static JsonRun* run_;
  static std::string* problem_;
};

JsonRun* FindingRecord::run_ = nullptr;
std::string* FindingRecord::problem_ = nullptr;

TEST_P(FindingRecord, NamesItsFileAndRecord) {
  const RecordCase& c = GetParam();
  ASSERT_EQ(*problem_, "");
  const std::string line = std::string(c.first_line) + "\n";
  const JsonValue* found = nullptr;
  for (const JsonValue& o : run_->lines) {
    const auto text = o.members.find("text");
    if (text == o.members.end() || text->second.text.compare(0, line.size(), line) != 0) continue;
    ASSERT_EQ(found, nullptr) << "two objects begin with " << c.first_line;
    found = &o;
  }
  ASSERT_NE(found, nullptr) << "no object begins with " << c.first_line;
  const auto& m = found->members;
  EXPECT_EQ(m.at("id").text, c.id);
  ASSERT_TRUE(m.count("file")) << c.first_line;
  EXPECT_EQ(m.at("file").kind, JsonValue::kString);
  EXPECT_EQ(m.at("file").text, c.file);
  if (c.record < 0) {
    EXPECT_FALSE(m.count("record")) << c.first_line;
  } else {
    ASSERT_TRUE(m.count("record")) << c.first_line;
    EXPECT_EQ(m.at("record").kind, JsonValue::kNumber);
    EXPECT_EQ(m.at("record").number, c.record);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Report, FindingRecord,
    ::testing::Values(
        RecordCase{"file_size", "file-size-mismatch",
                   "reptitl2.dat: File size indicates there are 1 record(s).", "reptitl2.dat", -1},
        RecordCase{"bad_sex", "bad-sex-code", "RIN = 3, incorrect sex code: 'X' (58 hex).",
                   "indiv2.dat", 3},
        RecordCase{"indiv_date", "bad-date", "RIN = 4, bad birth date: year = 4095.", "indiv2.dat",
                   4},
        RecordCase{"indiv_pointer", "pointer-out-of-range",
                   "RIN = 5, Title pointer out of range: 77.", "indiv2.dat", 5},
        RecordCase{"older_sibling", "older-sibling-without-parents",
                   "RIN 6 has older sibling 2, but no parent's marriage.", "indiv2.dat", 6},
        RecordCase{"same_marriage", "own-and-parents-marriage-same",
                   "RIN 7 has same ptr for individual and parent's marriage: 13", "indiv2.dat", 7},
        RecordCase{"bad_divorce", "bad-divorce-code",
                   "MRIN = 2, incorrect divorce code: 'X' (58 hex).", "marr2.dat", 2},
        RecordCase{"marr_date", "bad-date", "MRIN = 3, bad marriage date: year = 4095.",
                   "marr2.dat", 3},
        RecordCase{"marr_pointer", "pointer-out-of-range",
                   "MRIN = 4, W to H sealing temple pointer out of range: 66.", "marr2.dat", 4},
        RecordCase{"without_husband", "other-marriage-without-husband",
                   "MRIN 5 has husband's other marriage ptr (6) but no husband.", "marr2.dat", 5},
        RecordCase{"without_wife", "other-marriage-without-wife",
                   "MRIN 6 has wife's other marriage ptr (3) but no wife.", "marr2.dat", 6},
        RecordCase{"name_link", "name-link-out-of-range",
                   "Name record = 2, left link out of range: 99.", "name2.dat", 2},
        RecordCase{"bad_name", "bad-name-record", "Name record 3, name = \"Teak?\"", "name2.dat",
                   3},
        RecordCase{"multiple_path", "name-multiple-path", "Multiple path to name record 4",
                   "name2.dat", 4},
        RecordCase{"names_not_linked", "names-not-linked",
                   "There are 1 records not linked in the name tree.", "name2.dat", -1},
        RecordCase{"tree_inconsistent", "name-tree-inconsistent",
                   "===> Name file internal pointers are not consistent! <===", "name2.dat", -1},
        RecordCase{"tree_depth", "name-tree-depth", "Maximum depth of name tree is 4", "name2.dat",
                   -1},
        RecordCase{"on_free_list", "on-free-list-not-deleted",
                   "The following RINs are on the free list but not deleted:", "indiv2.dat", -1},
        RecordCase{"off_free_list", "deleted-not-on-free-list",
                   "The following RINs are deleted but not on the free list:", "indiv2.dat", -1},
        RecordCase{"free_link", "free-list-bad-link", "MRIN #1 has bad free list pointer: 99",
                   "marr2.dat", 1},
        RecordCase{"notepad", "notepad-out-of-range", "RIN = 8, notepad pointer out of range: 50.",
                   "indiv2.dat", 8},
        RecordCase{"next_note", "next-note-out-of-range",
                   "Note record = 7, notepad pointer out of range: 99.", "notes2.dat", 7},
        RecordCase{"cross_link_from_note", "note-cross-link", "Note 2 is cross-linked to note 3.",
                   "notes2.dat", 2},
        RecordCase{"cross_link_from_individual", "note-cross-link",
                   "Individual 10 is cross-linked to note 3.", "indiv2.dat", 10},
        RecordCase{"note_not_linked", "notes-not-linked",
                   "Note record 4 is not linked into any note chain.", "notes2.dat", 4},
        RecordCase{"notes_not_linked", "notes-not-linked",
                   "Note records 6 through 8 are not linked into any note chain.", "notes2.dat", 6},
        RecordCase{"sibling_without_parents", "older-sibling-ptr-without-parents",
                   "RIN 6 has older sibling ptr but no parent's marriage ptr.", "indiv2.dat", 6},
        RecordCase{"dangling_child", "dangling-child", "MRIN 13 has dangling child ptr: 0",
                   "marr2.dat", 13},
        RecordCase{"child_is_husband", "child-is-husband",
                   "MRIN 14 has a child that is also the husband: 30", "marr2.dat", 14},
        RecordCase{"chain_loop", "bad-sibling-chain",
                   "Bad sibling chain starting at MRIN 14, child ptr 31", "marr2.dat", 14},
        RecordCase{"not_in_chain", "not-in-children-chain",
                   "The following RINs were not found in the children chain:", "indiv2.dat", -1},
        RecordCase{"named_by", "parents-marriage-named-by",
                   "The following RINs have parent's marriage ptrs to MRIN 14:", "marr2.dat", 14},
        RecordCase{"child_is_wife", "child-is-wife",
                   "MRIN 15 has a child that is also the wife: 33", "marr2.dat", 15},
        RecordCase{"chain_not_back", "bad-sibling-chain",
                   "Bad sibling chain starting at MRIN 15, child ptr 33", "marr2.dat", 15},
        RecordCase{"parents_deleted", "parents-marriage-deleted",
                   "Found dangling ptrs pointing to deleted MRIN 16", "marr2.dat", 16},
        RecordCase{"chain_deleted", "husband-chain-deleted-marriage",
                   "MRIN 7 husband other marriage ptr points to deleted MRIN 1", "marr2.dat", 7},
        RecordCase{"not_male", "husband-not-male", "Husband in MRIN 8 (RIN 20) not male, sex = 'F'",
                   "marr2.dat", 8},
        RecordCase{"chain_loop_of_husband", "husband-chain-loop",
                   "Husband's other marriage chain from MRIN 8 is an endless loop.", "marr2.dat",
                   8},
        RecordCase{"not_female", "wife-not-female", "Wife in MRIN 9 (RIN 23) not female, sex = 'M'",
                   "marr2.dat", 9},
        RecordCase{"other_wives", "wife-chain-other-wives",
                   "Multiple wifes in other marriage chain:", "marr2.dat", 10},
        RecordCase{"other_wife", "wife-chain-other-wife", "    MRIN 12, wife = 23", "marr2.dat",
                   12},
        RecordCase{"chain_cross_link", "wife-chain-cross-link",
                   "Wife's other marriage chain from MRIN 10 cross-linked at MRIN 12", "marr2.dat",
                   10},
        RecordCase{"own_deleted", "own-marriage-deleted", "MRIN 11 has been deleted.", "marr2.dat",
                   11},
        RecordCase{"strays", "dangling-own-marriage",
                   "Dangling individual marriage ptrs to MRIN 13 found in these RINs:", "marr2.dat",
                   13},
        RecordCase{"dangling_husband_other", "dangling-husband-other-marriage",
                   "MRIN 5 has dangling husband's other marriage ptr: 6", "marr2.dat", 5},
        RecordCase{"dangling_wife_other", "dangling-wife-other-marriage",
                   "MRIN 6 has dangling wife's other marriage ptr: 3", "marr2.dat", 6},
        RecordCase{"dangling_husband", "dangling-husband", "MRIN 14 has dangling husband ptr: 30",
                   "marr2.dat", 14},
        RecordCase{"dangling_wife", "dangling-wife", "MRIN 15 has dangling wife ptr: 33",
                   "marr2.dat", 15}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return i.param.name; });

// Where a code byte goes wrong, and the byte.
struct CodeCase {
  const char* name;
  const char* id;
  uint8_t code;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.name;
}

class CodeByte : public JsonRuns, public ::testing::WithParamInterface<CodeCase> {};

// A code byte is its number under "code", and its character under
// "code_char" when it is printable (blank to tilde); the marriage chains'
// "sex" stays the character the text shows.
TEST_P(CodeByte, NumberAndPrintableCharacter) {
  const CodeCase& c = GetParam();
  db.name(1);
  const std::string id = c.id;
  if (id == "bad-sex-code") {
    db.indiv(1).sex(c.code);
  } else if (id == "bad-divorce-code") {
    db.marr(1).divorce(c.code);
  } else {
    const bool husband = id == "husband-not-male";
    db.indiv(1).sex(husband ? c.code : 'M').own_marriage(1);
    db.indiv(2).sex(husband ? 'F' : c.code).own_marriage(1);
    db.marr(1).husband(1).wife(2);
  }
  RunResult r = json({"-q"});
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
  const JsonValue* found = nullptr;
  for (const JsonValue& o : run.lines) {
    const auto it = o.members.find("id");
    if (it != o.members.end() && it->second.text == id) found = &o;
  }
  ASSERT_NE(found, nullptr) << r.out;
  const auto& m = found->members;
  ASSERT_TRUE(m.count("code")) << r.out;
  EXPECT_EQ(m.at("code").kind, JsonValue::kNumber);
  EXPECT_EQ(m.at("code").number, c.code);
  const bool printable = c.code >= 0x20 && c.code <= 0x7e;
  if (printable) {
    ASSERT_TRUE(m.count("code_char")) << r.out;
    EXPECT_EQ(m.at("code_char").text, std::string(1, static_cast<char>(c.code)));
  } else {
    EXPECT_FALSE(m.count("code_char")) << r.out;
  }
  if (m.count("sex")) {
    EXPECT_EQ(m.at("sex").text, printable ? std::string(1, static_cast<char>(c.code)) : "?");
  }
}

INSTANTIATE_TEST_SUITE_P(Report, CodeByte,
                         ::testing::Values(CodeCase{"sex_letter", "bad-sex-code", 'X'},
                                           CodeCase{"sex_tilde", "bad-sex-code", '~'},
                                           CodeCase{"sex_control", "bad-sex-code", 0x01},
                                           CodeCase{"sex_delete", "bad-sex-code", 0x7f},
                                           CodeCase{"sex_high", "bad-sex-code", 0xe9},
                                           CodeCase{"divorce_letter", "bad-divorce-code", 'x'},
                                           CodeCase{"divorce_quote", "bad-divorce-code", '"'},
                                           CodeCase{"divorce_control", "bad-divorce-code", 0x1f},
                                           CodeCase{"husband_woman", "husband-not-male", 'F'},
                                           CodeCase{"husband_blank", "husband-not-male", ' '},
                                           CodeCase{"husband_none", "husband-not-male", 0},
                                           CodeCase{"husband_high", "husband-not-male", 0xff},
                                           CodeCase{"wife_man", "wife-not-female", 'M'},
                                           CodeCase{"wife_control", "wife-not-female", 0x07}),
                         [](const ::testing::TestParamInfo<CodeCase>& i) { return i.param.name; });

// One finding object as the reader of JSON runs takes it, and what it
// answers: the reader is what holds every end-to-end run and the fuzz
// replay to the file, record and code of their findings.
struct SubjectCase {
  const char* name;
  std::string finding;  // the members after "type" and "id"
  const char* problem;  // part of the answer; "" when the object is sound
};

void PrintTo(const SubjectCase& c, std::ostream* os) {
  *os << c.name;
}

class FindingSubject : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(FindingSubject, IsJudgedByTheReader) {
  const SubjectCase& c = GetParam();
  const std::string out = "{\"type\":\"run\"}\n{\"type\":\"finding\"," + c.finding +
                          "}\n{\"type\":\"end\",\"status\":1,\"complete\":true}\n";
  JsonRun run;
  const std::string got = read_json_run(out, 1, run);
  if (*c.problem == '\0') {
    EXPECT_EQ(got, "");
  } else {
    EXPECT_NE(got.find(c.problem), std::string::npos) << got;
  }
}

const std::string kSex = R"("id":"bad-sex-code","check":"individuals",)";
const std::string kSexText = R"("text":"RIN = 3, incorrect sex code: 'X' (58 hex).\n")";
const std::string kChild = R"("id":"child-is-husband","check":"siblings",)";
const std::string kChildText = R"("text":"MRIN 14 has a child that is also the husband: 30\n")";
const std::string kLong =
    R"("id":"husband-chain-long","check":"marriage-chains","file":"marr2.dat",)";
const std::string kLongText =
    R"("text":"Found 61 marriages in husband's other marriage chain from MRIN 5.\n")";
const std::string kOffList = R"("id":"deleted-not-on-free-list","check":"deleted-rins",)";
const std::string kOffListText =
    R"("rins":[44],"text":"The following RINs are deleted but not on the free list:\n       44 \n")";

INSTANTIATE_TEST_SUITE_P(
    Report, FindingSubject,
    ::testing::Values(
        SubjectCase{
            "sound",
            kSex + R"("file":"indiv2.dat","record":3,"code":88,"code_char":"X",)" + kSexText, ""},
        SubjectCase{"no_file", kSex + R"("record":3,"code":88,"code_char":"X",)" + kSexText,
                    "no database file"},
        SubjectCase{
            "path_for_file",
            kSex + R"("file":"db/indiv2.dat","record":3,"code":88,"code_char":"X",)" + kSexText,
            "no database file"},
        SubjectCase{"no_record",
                    kSex + R"("file":"indiv2.dat","code":88,"code_char":"X",)" + kSexText,
                    "no record"},
        SubjectCase{
            "record_not_whole",
            kSex + R"("file":"indiv2.dat","record":3.5,"code":88,"code_char":"X",)" + kSexText,
            "no record number"},
        SubjectCase{
            "record_as_text",
            kSex + R"("file":"indiv2.dat","record":"3","code":88,"code_char":"X",)" + kSexText,
            "no record number"},
        SubjectCase{"record_of_the_child",
                    kChild + R"("file":"marr2.dat","record":30,)" + kChildText,
                    "not the one its text names"},
        SubjectCase{"file_of_the_child",
                    kChild + R"("file":"indiv2.dat","record":14,)" + kChildText,
                    "a file that is not the one its text names"},
        SubjectCase{"long_chain", kLong + R"("record":5,)" + kLongText, ""},
        SubjectCase{"long_chain_count", kLong + R"("record":61,)" + kLongText,
                    "not the one its text names"},
        SubjectCase{"list", kOffList + R"("file":"indiv2.dat",)" + kOffListText, ""},
        SubjectCase{"record_of_a_list",
                    kOffList + R"("file":"indiv2.dat","record":44,)" + kOffListText,
                    "about no one record"},
        SubjectCase{"list_without_file", kOffList + kOffListText, "no database file"},
        SubjectCase{"char_of_a_control_byte",
                    kSex + R"("file":"indiv2.dat","record":3,"code":1,"code_char":"\u0001",)" +
                        R"("text":"RIN = 3, incorrect sex code: ' ' (01 hex).\n")",
                    "whether the code is printable"},
        SubjectCase{"printable_without_char",
                    kSex + R"("file":"indiv2.dat","record":3,"code":88,)" + kSexText,
                    "whether the code is printable"},
        SubjectCase{
            "char_of_another_code",
            kSex + R"("file":"indiv2.dat","record":3,"code":88,"code_char":"Y",)" + kSexText,
            "not the code"}),
    [](const ::testing::TestParamInfo<SubjectCase>& i) { return i.param.name; });

TEST(JsonFormat, UnknownFormatChecksNothing) {
  const RunResult r = run_checker({"d/", "--format=xml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kinlint: unknown output format \"xml\": give --format=text or --format=json\n");
  const RunResult t = run_checker({"d/", "--format=json", "--format=text", "-q"});
  EXPECT_TRUE(heading_matches(t.out.substr(0, t.out.find('\n')), "d/")) << "the last one counts";
}

}  // namespace
}  // namespace kltest
