// The reporter's JSON output: strings that give their bytes back, the run
// and end objects, the notes whatever -q says, and the format's errors.
#include "ufile/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/heap.h"
#include "support/db_test.h"
#include "support/json_lines.h"

namespace kltest {
namespace {

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string json;
};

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
                      EscapeCase{"control_bytes", std::string("\x01\x1f\x7f", 3),
                                 "\"\\u0001\\u001f\\u007f\""},
                      EscapeCase{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
                      EscapeCase{"high_bytes", "\x80\xe9\xff", "\"\\u0080\\u00e9\\u00ff\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& i) { return i.param.name; });

// A finding is printed as its format and values make it, in the text and in
// the JSON object's text alike: numbers of a width, a character, a percent
// sign, and texts, one longer than any piece the reporter formats at once.
TEST(ReportText, IsWhatTheFormatMakes) {
  const std::string long_text(700, 'n');
  const report_kind kind = {"test-finding", "test", "rin,code,hex,name,short"};
  const std::string want = "RIN =    42, code 'x' (0a hex) 100% " + long_text + "|   ab|\n";
  for (report_format f : {report_format::text, report_format::json}) {
    SCOPED_TRACE(f == report_format::text ? "text" : "json");
    OutputCapture out;
    report_start(f, false);
    report(kind, "RIN = %5u, code '%c' (%02x hex) 100%% %s|%5s|\n", 42u, 'x', 10u,
           long_text.c_str(), "ab");
    report_start(report_format::text, false);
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
  EXPECT_EQ(r.status, 1);
}

// Too little memory: the run object and the end object with status 1.
TEST_F(JsonRuns, TooLittleMemory) {
  platform::heap_configure(999, 999);
  RunResult r = json();
  platform::heap_configure(platform::kDefaultHeapFree, platform::kDefaultHeapFree);
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
  EXPECT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too little memory"), std::string::npos);
}

TEST(JsonFormat, UnknownFormatChecksNothing) {
  const RunResult r = run_checker({"d/", "--format=xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kinlint: unknown output format \"xml\": give --format=text or --format=json\n");
  const RunResult t = run_checker({"d/", "--format=json", "--format=text", "-q"});
  EXPECT_TRUE(heading_matches(t.out.substr(0, t.out.find('\n')), "d/")) << "the last one counts";
}

}  // namespace
}  // namespace kltest
