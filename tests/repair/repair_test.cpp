// The repair of a database into a new directory: the original never
// changes, the copy is the original with every fix applied and nothing else,
// what a check of the copy finds is what the repair says is left, and a
// second repair changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "kingen_lib.h"
#include "support/child.h"
#include "support/dbbuilder.h"
#include "support/fixed_clock.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// One repair in JSON, taken apart.
struct Repair {
  RunResult run;
  JsonRun json;
  std::vector<const JsonValue*> fixes;
  std::vector<const JsonValue*> left;
  const JsonValue* end = nullptr;
};

Repair repair(const std::string& db, const std::string& target,
              std::vector<std::string> extra = {}) {
  Repair r;
  std::vector<std::string> args{db, "--repair=" + target, "--format=json", "-s/tmp/"};
  args.insert(args.end(), extra.begin(), extra.end());
  r.run = run_checker(args);
  EXPECT_EQ(read_json_run(r.run.out, r.run.status, r.json), "") << r.run.out;
  for (const JsonValue& v : r.json.lines) {
    const std::string& type = v.members.at("type").text;
    if (type == "fix") r.fixes.push_back(&v);
    if (type == "left") r.left.push_back(&v);
    if (type == "end") r.end = &v;
  }
  return r;
}

// The original's files with every fix applied: what the copy must hold.
std::map<std::string, std::string> applied(std::map<std::string, std::string> files,
                                           const std::vector<const JsonValue*>& fixes) {
  EXPECT_EQ(apply_fixes(files, fixes), "");
  return files;
}

// The finding objects of a check of `db` in JSON.
std::vector<std::string> findings_of(const std::string& db) {
  const RunResult r = run_checker({db, "--format=json", "-s/tmp/"});
  JsonRun run;
  EXPECT_EQ(read_json_run(r.out, r.status, run), "");
  std::vector<std::string> out;
  for (const JsonValue& v : run.lines) {
    const std::string& type = v.members.at("type").text;
    if (type == "finding" || type == "error") out.push_back(v.members.at("text").text);
  }
  return out;
}

// Everything a repair promises, for the database in `db`.
void expect_sound_repair(const std::string& db, int want_status) {
  TempDir out;
  const std::string target = out.file("new");
  const auto before = snapshot(db);
  const Repair r = repair(db + "/", target);
  EXPECT_EQ(r.run.status, want_status) << r.run.out;
  EXPECT_TRUE(before == snapshot(db)) << "the repair changed the original";
  EXPECT_EQ(applied(before, r.fixes), snapshot(target))
      << "the copy is not the original with the fixes applied";

  // The copy's findings are the left objects, text for text.
  std::vector<std::string> left;
  for (const JsonValue* v : r.left) left.push_back(v->members.at("text").text);
  EXPECT_EQ(left, findings_of(target + "/"));
  ASSERT_NE(r.end, nullptr);
  EXPECT_EQ(r.end->members.at("fixes").number, static_cast<double>(r.fixes.size()));
  EXPECT_EQ(r.end->members.at("left").number, static_cast<double>(r.left.size()));

  // A repair of the repaired copy changes nothing.
  const Repair again = repair(target + "/", out.file("again"));
  EXPECT_TRUE(again.fixes.empty()) << again.run.out;
  EXPECT_EQ(snapshot(target), snapshot(out.file("again")));
}

struct FaultRow {
  const char* name;
  unsigned faults;  // mask of the generator's fault kinds
};

void PrintTo(const FaultRow& r, std::ostream* os) {
  *os << r.name;
}

const FaultRow kFaultRows[] = {
    {"None", 0},
    {"BadBirthYear", 1u << kingen::kIndivFault},
    {"BadDivorceCode", 1u << kingen::kMarrFault},
    {"UnlinkedName", 1u << kingen::kNameFault},
    {"DeletedRinOffTheList", 1u << kingen::kRinFreeFault},
    {"DeletedMrinOffTheList", 1u << kingen::kMrinFreeFault},
    {"CrossLinkedNotes", 1u << kingen::kNoteFault},
    {"SiblingLoop", 1u << kingen::kSiblingFault},
    {"MarriageChainLoop", 1u << kingen::kSpouseFault},
    {"Every", (1u << kingen::kFaultKinds) - 1},
};

class GeneratedFaults : public ::testing::TestWithParam<FaultRow> {};

// Each fault the generator makes is mended: nothing is left, status 0.
TEST_P(GeneratedFaults, AreMendedWithNothingLeft) {
  TempDir dir;
  kingen::Options opt;
  opt.individuals = 300;
  opt.faults = GetParam().faults;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  expect_sound_repair(dir.path(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repair, GeneratedFaults, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& i) {
                           return std::string(i.param.name);
                         });

struct GeneratedDamageRow {
  const char* name;
  unsigned damage;  // mask of the generator's damage kinds
  unsigned faults;
};

void PrintTo(const GeneratedDamageRow& r, std::ostream* os) {
  *os << r.name;
}

constexpr unsigned kEveryDamage = (1u << kingen::kDamageKinds) - 1;

const GeneratedDamageRow kGeneratedDamageRows[] = {
    {"SexCode", 1u << kingen::kSexDamage, 0},
    {"BadDay", 1u << kingen::kDayDamage, 0},
    {"SurnamePointer", 1u << kingen::kPointerDamage, 0},
    {"OlderSiblingWithoutParents", 1u << kingen::kOlderLessDamage, 0},
    {"BadMonth", 1u << kingen::kMonthDamage, 0},
    {"OtherMarriageWithoutHusband", 1u << kingen::kOtherMarrDamage, 0},
    {"NameLink", 1u << kingen::kNameLinkDamage, 0},
    {"FreeListLoop", 1u << kingen::kFreeLoopDamage, 0},
    {"Notepad", 1u << kingen::kNotepadDamage, 0},
    {"NextNote", 1u << kingen::kNextNoteDamage, 0},
    {"ChildLeftOutOfTheChain", 1u << kingen::kChildChainDamage, 0},
    {"HusbandWithoutOwnMarriage", 1u << kingen::kOwnMarrDamage, 0},
    {"Every", kEveryDamage, 0},
    {"EveryWithEveryFault", kEveryDamage, (1u << kingen::kFaultKinds) - 1},
};

// A new kind of damage gets its row.
static_assert(sizeof kGeneratedDamageRows / sizeof *kGeneratedDamageRows ==
              kingen::kDamageKinds + 2);

class GeneratedDamage : public ::testing::TestWithParam<GeneratedDamageRow> {};

// The damage the generator makes is found as it says, and mended: nothing is
// left, status 0.
TEST_P(GeneratedDamage, IsFoundAndMendedWithNothingLeft) {
  TempDir dir;
  kingen::Options opt;
  opt.individuals = 300;
  opt.faults = GetParam().faults;
  opt.damage = GetParam().damage;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const RunResult before = run_checker({dir.slash(), "-q", "-s/tmp/"});
  ASSERT_NE(db.findings(), "");
  EXPECT_EQ(before.body, db.findings());
  EXPECT_EQ(before.status, 1);
  expect_sound_repair(dir.path(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repair, GeneratedDamage, ::testing::ValuesIn(kGeneratedDamageRows),
                         [](const ::testing::TestParamInfo<GeneratedDamageRow>& i) {
                           return std::string(i.param.name);
                         });

TEST(Repair, ConsistentDatabaseGivesAnIdenticalCopyAndNoFix) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const Repair r = repair(dir.slash(), out.file("new"));
  EXPECT_EQ(r.run.status, 0);
  EXPECT_TRUE(r.fixes.empty());
  EXPECT_EQ(snapshot(dir.path()), snapshot(out.file("new")));
}

// A target that is no fresh place for a copy is refused before anything is
// checked or written.
TEST(Repair, TargetsThatAreRefused) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  std::filesystem::create_directory(out.file("full"));
  std::ofstream(out.file("full/x")) << "x";
  std::ofstream(out.file("file")) << "x";
  std::filesystem::create_directory_symlink(out.file("elsewhere"), out.file("link"));
  std::filesystem::create_directory(out.file("open"));
  ::chmod(out.file("open").c_str(), 0777);
  const std::string targets[] = {out.file("full"),        out.file("file"),     out.file("link"),
                                 out.file("no/such/new"), out.file("open/new"), ""};
  for (const std::string& t : targets) {
    const auto before = snapshot(out.path());
    const RunResult r = run_checker({dir.slash(), "--repair=" + t});
    EXPECT_EQ(r.status, 2) << t;
    EXPECT_EQ(r.out, "") << t;
    EXPECT_EQ(r.err.rfind("kinlint: cannot repair into \"" + t + "\": ", 0), 0u) << r.err;
    EXPECT_TRUE(before == snapshot(out.path())) << t;
    EXPECT_FALSE(path_exists(out.file("elsewhere"))) << "the link was followed";
  }
  // An empty directory may take the copy.
  std::filesystem::create_directory(out.file("empty"));
  EXPECT_EQ(run_checker({dir.slash(), "-q", "--repair=" + out.file("empty")}).status, 0);
  EXPECT_EQ(snapshot(dir.path()), snapshot(out.file("empty")));
}

TEST(Repair, DryRunWritesNothingAndSaysWhatARealRunDoes) {
  // Both runs' headings, the copy's among them, show the same time.
  const FixedClock clock(2026);
  TempDir dir, out;
  kingen::Options opt;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const RunResult dry =
      run_checker({dir.slash(), "-q", "--dry-run", "--repair=" + out.file("new")});
  EXPECT_FALSE(path_exists(out.file("new")));
  EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "nothing beside it either";
  const RunResult real = run_checker({dir.slash(), "-q", "--repair=" + out.file("new")});
  EXPECT_EQ(dry.status, real.status);
  auto body = [](std::string s) { return s.substr(0, s.rfind("Repair: ")); };
  EXPECT_EQ(body(dry.body), body(real.body));
  EXPECT_NE(dry.body.find("Repair: 9 change(s) planned, nothing written, 0 finding(s) left"),
            std::string::npos)
      << dry.body;
}

// The run object of a repair names its new directory and whether it is a
// dry run; a plain check's has exactly the keys it always had.
TEST(Repair, RunObjectNamesTheRepair) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const std::string target = out.file("new");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> repair;  // nullopt: the key has null
    bool dry_run;
  };
  const Case cases[] = {
      {{"--repair=" + target}, target + "/", false},
      {{"--repair", target + "/", "--dry-run"}, target + "/", true},
      {{"--repair", "--dry-run"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{dir.slash(), "--format=json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_checker(args);
    JsonRun run;
    ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
    const auto& m = run.lines.front().members;
    ASSERT_EQ(m.count("repair"), 1u);
    if (c.repair) {
      EXPECT_EQ(m.at("repair").kind, JsonValue::kString);
      EXPECT_EQ(m.at("repair").text, *c.repair);
    } else {
      EXPECT_EQ(m.at("repair").kind, JsonValue::kNull);
    }
    EXPECT_EQ(m.at("dry_run").kind, JsonValue::kBool);
    EXPECT_EQ(m.at("dry_run").boolean, c.dry_run);
    std::filesystem::remove_all(target);
  }
  const RunResult plain = run_checker({dir.slash(), "--format=json", "--dry-run"});
  JsonRun run;
  ASSERT_EQ(read_json_run(plain.out, plain.status, run), "");
  std::set<std::string> keys;
  for (const auto& [k, v] : run.lines.front().members) keys.insert(k);
  EXPECT_EQ(keys,
            (std::set<std::string>{"type", "version", "directory", "scratch_directory", "time"}));
}

// A repair whose target is refused prints, in JSON, the run object and the
// end object with status 2, which the real program's caller sees as well;
// nothing is checked or written.
TEST(Repair, RefusedInJsonPrintsItsRunAndEndObjects) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  std::filesystem::create_directory(out.file("full"));
  std::ofstream(out.file("full/x")) << "x";
  const auto before = snapshot(out.file("full"));
  const RunResult r = run_program({dir.slash(), "--format=json", "--repair=" + out.file("full")});
  EXPECT_EQ(r.status, 2);
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, 2, run), "") << r.out;
  ASSERT_EQ(run.lines.size(), 2u) << "the run object and the end object alone: " << r.out;
  EXPECT_EQ(run.lines.front().members.at("repair").text, out.file("full") + "/");
  EXPECT_EQ(run.lines.back().members.at("findings").number, 0);
  EXPECT_EQ(r.err.rfind("kinlint: cannot repair into \"" + out.file("full") + "\": ", 0), 0u)
      << r.err;
  EXPECT_TRUE(before == snapshot(out.file("full")));
}

void family(DbBuilder& db);

// A database with one fix to make: a pointer out of range.
void one_fix(DbBuilder& db) {
  db.name(1).name("ADAMS");
  db.indiv(1).sex('M').own_marriage(1).surname(9);
  db.indiv(2).sex('F').own_marriage(1);
  db.marr(1).husband(1).wife(2);
}

// What a repair's text output ends with: the copy's heading (when the copy
// was checked) and one summary line that tells whether anything was
// written and why not. Run as the real program in a directory of its own,
// so that a NEWDIR taken from an option would show there.
TEST(Repair, SummaryTellsWhatWasWritten) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  one_fix(db);
  db.write();
  std::filesystem::create_directory(out.file("busy"));
  std::ofstream(out.file("busy/x")) << "x";
  TempDir bare;  // no database at all
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string copy;  // the directory of the copy's heading; empty: no heading
    std::string summary;
    int status;
    std::string written;  // the directory that holds the copy afterwards; empty: none
  };
  const Case cases[] = {
      {"written",
       {"--repair=new"},
       "new/",
       "Repair: 1 change(s), 0 finding(s) left for a person.",
       0,
       "new"},
      {"dry_run",
       {"--repair", "new", "--dry-run"},
       "new/",
       "Repair: 1 change(s) planned, nothing written, 0 finding(s) left for a person.",
       0,
       ""},
      {"dry_run_without_newdir",
       {"--repair", "--dry-run"},
       "NEWDIR/",
       "Repair: 1 change(s) planned, nothing written, 0 finding(s) left for a person.",
       0,
       ""},
      {"dry_run_into_a_busy_directory",
       {"--repair=busy", "--dry-run"},
       "busy/",
       "Repair: 1 change(s) planned, nothing written, 0 finding(s) left for a person.",
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{dir.slash(), "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramOptions o;
    o.cwd = out.path();
    const RunResult r = run_program_with(args, o);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const size_t last = r.out.rfind('\n', r.out.size() - 2) + 1;
    EXPECT_EQ(r.out.substr(last), c.summary + "\n");
    const size_t heading = r.out.find("\nChecking Family Records in \"" + c.copy + "\".");
    EXPECT_NE(heading, std::string::npos) << r.out;
    if (heading != std::string::npos) {
      EXPECT_TRUE(heading_matches(r.out.substr(heading + 1, last - heading - 2), c.copy)) << r.out;
    }
    std::set<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) {
      entries.insert(e.path().filename());
    }
    std::set<std::string> want{"busy"};
    if (!c.written.empty()) want.insert(c.written);
    EXPECT_EQ(entries, want) << "nothing else is made, ./--dry-run above all";
    EXPECT_EQ(read_file(out.file("busy/x")), "x");
    std::filesystem::remove_all(out.file("new"));
  }

  // Nothing written for want of a whole check, or of room for the copy.
  const RunResult unchecked = run_checker({bare.slash(), "-q", "--repair=" + out.file("new")});
  EXPECT_EQ(unchecked.status, 2);
  EXPECT_EQ(unchecked.body.substr(unchecked.body.rfind("Repair: ")),
            "Repair: nothing planned, nothing written: the database was not checked in full.\n");
  EXPECT_FALSE(path_exists(out.file("new")));
  EXPECT_TRUE(run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim = {16, 16};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    const RunResult r = run_checker({dir.slash(), "-q", "--repair=" + out.file("new")});
    return r.status == 2 &&
           r.body.substr(r.body.find("Mended ")) ==
               "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n"
               "Repair: 1 change(s) planned, nothing written: the copy could not be written.\n";
  }));
  EXPECT_FALSE(path_exists(out.file("new")));
}

// The copy's findings come after its own heading, with -q as without it,
// and are what a check of the copy prints with -q.
TEST(Repair, CopysFindingsFollowItsHeading) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  family(db);
  db.indiv(2).sex(7);  // mended to a blank, which is still a finding
  db.write();
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "not quiet");
    const std::string target = out.file("new");
    std::vector<std::string> args{dir.slash(), "--repair=" + target};
    if (quiet) args.push_back("-q");
    const RunResult r = run_checker(args);
    EXPECT_EQ(r.status, 1);
    const std::string start = "\nChecking Family Records in \"" + target + "/\".";
    const size_t heading = r.body.find(start);
    ASSERT_NE(heading, std::string::npos) << r.body;
    const size_t lines = r.body.find('\n', heading + 1) + 1;
    EXPECT_TRUE(heading_matches(r.body.substr(heading + 1, lines - heading - 2), target + "/"));
    const std::string copy = r.body.substr(lines, r.body.rfind("Repair: ") - lines);
    EXPECT_NE(copy, "");
    EXPECT_EQ(copy, run_checker({target + "/", "-q"}).body);
    std::filesystem::remove_all(target);
  }
}

// A repair killed at any moment leaves the new directory absent or whole;
// one ended by SIGTERM or SIGINT leaves nothing beside it either.
TEST(Repair, KilledAtAnyMomentLeavesTheCopyAbsentOrWhole) {
  TempDir dir, out;
  kingen::Options opt;
  opt.individuals = 30000;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const std::string whole = out.file("whole");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program({dir.slash(), "-q", "-s/tmp/", "--repair=" + whole}).status, 0);
  const auto full = std::chrono::steady_clock::now() - start;
  const auto expected = snapshot(whole);
  const int signals[] = {SIGKILL, SIGTERM, SIGINT};
  int present = 0;
  for (int i = 0; i < 24; ++i) {
    const int sig = signals[i % 3];
    TempDir parent;
    const std::string target = parent.file("new");
    Child c = start_program({dir.slash(), "-q", "-s/tmp/", "--repair=" + target}, ProgramOptions{});
    // The first signal falls at once, before anything is written; the last
    // run is let finish.
    std::this_thread::sleep_for(full * i / 20);
    if (i < 23) ::kill(c.pid, sig);
    finish_program(c);
    if (path_exists(target)) {
      ++present;
      EXPECT_TRUE(snapshot(target) == expected)
          << "a half copy after signal " << sig << ", try " << i;
    }
    if (sig != SIGKILL) {
      for (const auto& e : std::filesystem::directory_iterator(parent.path())) {
        EXPECT_EQ(e.path().filename(), "new") << "left behind after signal " << sig;
      }
    }
  }
  // The signals fell before the copy was in place and after.
  EXPECT_GT(present, 0);
  EXPECT_LT(present, 24);
}

// A chain of names cut in the middle: hanging the lost half back record by
// record would walk the whole chain for each, so the tree is rebuilt; either
// way every name is reached again, in order.
TEST(Repair, DeepNameChainCutInTheMiddleIsLinkedAgain) {
  TempDir dir;
  DbBuilder db(dir.path());
  constexpr uint16_t kNames = 5000;
  for (uint16_t n = 1; n <= kNames; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "N%05u", static_cast<unsigned>(n));
    db.name(n).name(text).right(n < kNames ? n + 1 : 0);
  }
  db.name(kNames / 2).right(0);
  db.write();
  expect_sound_repair(dir.path(), 0);
}

// Damage made byte by byte, and the fixes that answer it; a mend changes
// the fewest bytes, or leaves the finding for a person.
struct DamageRow {
  const char* name;
  void (*damage)(DbBuilder& db);
  std::string fixes;  // the "Mended" lines
  int status;         // of the check of the copy
};

void PrintTo(const DamageRow& r, std::ostream* os) {
  *os << r.name;
}

// Two people and their marriage, named in a name tree of one record.
void family(DbBuilder& db) {
  db.name(1).name("ADAMS");
  db.indiv(1).sex('M').own_marriage(1);
  db.indiv(2).sex('F').own_marriage(1);
  db.marr(1).husband(1).wife(2);
}

const DamageRow kDamageRows[] = {
    {"PointerOutOfRange", [](DbBuilder& db) { family(db), db.indiv(1).surname(9).title(1); },
     "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n", 0},
    {"BadDayKeepsMonthAndYear",
     [](DbBuilder& db) { family(db), db.indiv(2).birth(1970, 2, 30, 1); },
     "Mended indiv2.dat record 2, birth date: year 1970 month 2 day 30 -> year 1970 month 2 day 0 "
     "(bad-date).\n",
     0},
    {"BadMonthKeepsTheYear", [](DbBuilder& db) { family(db), db.marr(1).marriage(1990, 27, 3); },
     "Mended marr2.dat record 1, marriage date: year 1990 month 27 day 3 -> year 1990 month 0 day "
     "0 (bad-date).\n",
     0},
    {"BadYearEmptiesTheDate", [](DbBuilder& db) { family(db), db.indiv(1).death(42, 5, 5); },
     "Mended indiv2.dat record 1, death date: year 42 month 5 day 5 -> empty (bad-date).\n", 0},
    {"SexCode", [](DbBuilder& db) { family(db), db.indiv(2).sex(7); },
     "Mended indiv2.dat record 2, sex code: 07 hex -> ' ' (20 hex) (bad-sex-code).\n", 1},
    {"NameWithoutItsNulIsLeft",
     [](DbBuilder& db) { family(db), db.name(1).text(2, std::string(17, 'A')); }, "", 1},
    {"OtherMarriageWithoutHusband",
     [](DbBuilder& db) {
       family(db);
       db.marr(2).wife(2).husb_other(1);
       db.marr(1).wife_other(2);
     },
     "Mended marr2.dat record 2, Husband's other marriage pointer: 1 -> 0 "
     "(other-marriage-without-husband).\n",
     0},
    // Note record 1 belongs to no chain: the check counts it as reached
    // before any chain, so a chain that runs into it is cut before it.
    {"ChainIntoNoteRecordOneIsCut",
     [](DbBuilder& db) {
       family(db);
       db.note(2).next(0);
       db.indiv(1).notepad(2);
       db.indiv(2).notepad(1);
     },
     "Mended indiv2.dat record 2, Notepad pointer: 1 -> 0 (note-cross-link).\n", 0},
};

class Damage : public ::testing::TestWithParam<DamageRow> {};

TEST_P(Damage, IsMendedOrLeft) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  GetParam().damage(db);
  db.write();
  const RunResult r = run_checker({dir.slash(), "-q", "--repair=" + out.file("new")});
  std::string fixes;
  for (size_t at = r.body.find("Mended "); at != std::string::npos;
       at = r.body.find("Mended ", at + 1)) {
    fixes += r.body.substr(at, r.body.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(fixes, GetParam().fixes) << r.body;
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  expect_sound_repair(dir.path(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Repair, Damage, ::testing::ValuesIn(kDamageRows),
                         [](const ::testing::TestParamInfo<DamageRow>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kltest
