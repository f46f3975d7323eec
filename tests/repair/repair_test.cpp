// The repair of a database into a new directory: the original never
// changes, the copy is the original with every fix applied and nothing else,
// what a check of the copy finds is what the repair says is left, and a
// second repair changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "kingen_lib.h"
#include "support/dbbuilder.h"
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

  // Each fix answers a finding the check of the original printed.
  std::set<std::string> found;
  for (const JsonValue& v : r.json.lines) {
    if (v.members.at("type").text == "finding") found.insert(v.members.at("id").text);
  }
  for (const JsonValue* f : r.fixes) {
    EXPECT_TRUE(found.count(f->members.at("finding").text)) << f->members.at("text").text;
  }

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

// Individuals `from` to `to` deleted in ascending order: their free list
// runs from `to` down to `from`.
void deleted_rins(DbBuilder& db, uint32_t from, uint32_t to) {
  for (uint32_t rin = from; rin <= to; ++rin) db.delete_indiv(rin);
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
    // A free list keeps its sound part in its order and gains the deleted
    // records it lacks, ascending: one or two links change.
    {"DescendingListGainsTheDeletedRecordItLacks",
     [](DbBuilder& db) { family(db), deleted_rins(db, 3, 5), db.indiv(6).sex('D').surname(1); },
     "Mended indiv2.dat record 3, free list link: 0 -> 6 (deleted-not-on-free-list).\n"
     "Mended indiv2.dat record 6, free list link: 1 -> 0 (deleted-not-on-free-list).\n",
     0},
    {"LongDescendingListGainsOneRecord",
     [](DbBuilder& db) { family(db), deleted_rins(db, 3, 237), db.indiv(238).sex('D'); },
     "Mended indiv2.dat record 3, free list link: 0 -> 238 (deleted-not-on-free-list).\n", 0},
    {"ShuffledListWithALoopIsEndedWhereItTurnsBack",
     [](DbBuilder& db) {
       family(db);
       for (uint32_t rin : {4, 6, 3, 5}) db.delete_indiv(rin);  // 5, 3, 6, 4
       db.indiv(4).u32(0, 3);
     },
     "Mended indiv2.dat record 4, free list link: 3 -> 0 (free-list-loop).\n", 0},
    {"LinkOutOfRangeEndsTheSoundPart",
     [](DbBuilder& db) {
       family(db), deleted_rins(db, 3, 6);
       db.indiv(4).u32(0, 99);
     },
     "Mended indiv2.dat record 4, free list link: 99 -> 3 (free-list-bad-link).\n", 0},
    // Record 4 is taken into use again with its link still in place: the
    // list goes on past it, through its first bytes, which name record 3.
    {"LiveRecordOnTheListIsSkipped",
     [](DbBuilder& db) {
       family(db), deleted_rins(db, 3, 5);
       db.name(1).right(2);
       db.name(2).name("BAKER").right(3);
       db.name(3).name("CLARK");
       db.indiv(4).sex('M');
     },
     "Mended indiv2.dat record 5, free list link: 4 -> 3 (on-free-list-not-deleted).\n", 0},
    // A head beyond a count that the size agrees with is mended with the
    // list, and the other mends are made.
    {"HeadBeyondTheCount",
     [](DbBuilder& db) {
       family(db), db.indiv(1).surname(9);
       db.delete_marr(2), db.delete_marr(3);
       db.file(kMarr).free_head = 9;
     },
     "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n"
     "Mended marr2.dat header, free list head: 9 -> 3 (free-list-bad-head).\n",
     0},
    // A head that leads to no deleted record: the list begins where the
    // links of the deleted records begin, 5 -> 3 -> 4 here, with 6 added.
    {"HeadZeroBeforeAListThatStillHolds",
     [](DbBuilder& db) {
       family(db);
       for (uint32_t rin : {4, 3, 5}) db.delete_indiv(rin);
       db.indiv(6).sex('D');
       db.file(kIndiv).free_head = 0;
     },
     "Mended indiv2.dat header, free list head: 0 -> 5 (deleted-not-on-free-list).\n"
     "Mended indiv2.dat record 4, free list link: 0 -> 6 (deleted-not-on-free-list).\n",
     0},
    {"HeadZeroBeforeALoop",
     [](DbBuilder& db) {
       family(db), deleted_rins(db, 3, 5);
       db.indiv(3).u32(0, 5);
       db.file(kIndiv).free_head = 0;
     },
     "Mended indiv2.dat header, free list head: 0 -> 3 (deleted-not-on-free-list).\n"
     "Mended indiv2.dat record 4, free list link: 3 -> 0 (deleted-not-on-free-list).\n",
     0},
    {"HeadBeyondTheCountOfAnEmptyList",
     [](DbBuilder& db) { family(db), db.file(kIndiv).free_head = 3; },
     "Mended indiv2.dat header, free list head: 3 -> 0 (free-list-bad-head).\n", 0},
    // A header in doubt otherwise blocks every mend.
    {"HeadBeyondACountTheSizeDenies",
     [](DbBuilder& db) {
       family(db), db.indiv(1).surname(9);
       db.delete_marr(2);
       db.file(kMarr).count = 1;
       db.file(kMarr).free_head = 9;
     },
     "", 1},
    {"HeadBeyondTheCountBesideALetter",
     [](DbBuilder& db) {
       family(db), db.indiv(1).surname(9);
       db.delete_marr(2);
       db.file(kMarr).raw_header = " 2         9        x";
     },
     "", 1},
    // An own marriage that is deleted becomes the first marriage of the
    // person's chain, or 0.
    {"OwnMarriageDeletedBecomesTheMarriageNamingThePerson",
     [](DbBuilder& db) { family(db), db.delete_marr(2), db.indiv(1).own_marriage(2); },
     "Mended indiv2.dat record 1, Own marriage pointer: 2 -> 1 (own-marriage-deleted).\n", 0},
    {"OwnMarriageDeletedOfAPersonNoMarriageNames",
     [](DbBuilder& db) {
       family(db), db.delete_marr(2);
       db.indiv(3).sex('F').own_marriage(2);
     },
     "Mended indiv2.dat record 3, Own marriage pointer: 2 -> 0 (own-marriage-deleted).\n", 0},
    // The chain 1 -> 2 stays as it is, though marriage 2 is the earlier.
    {"OwnMarriageDeletedBecomesTheStartOfTheOldChain",
     [](DbBuilder& db) {
       family(db), db.indiv(1).own_marriage(3);
       db.marr(1).marriage(1990, 1, 1).husb_other(2);
       db.marr(2).husband(1).wife(3).marriage(1980, 1, 1);
       db.indiv(3).sex('F').own_marriage(2);
       db.delete_marr(3);
     },
     "Mended indiv2.dat record 1, Own marriage pointer: 3 -> 1 (own-marriage-deleted).\n", 0},
    {"OwnMarriageDeletedWithoutAChainTakesTheEarliest",
     [](DbBuilder& db) {
       family(db), db.indiv(2).own_marriage(3);
       db.marr(1).marriage(1990, 1, 1);
       db.marr(2).husband(3).wife(2).marriage(1980, 1, 1);
       db.indiv(3).sex('M').own_marriage(2);
       db.delete_marr(3);
     },
     "Mended indiv2.dat record 2, Own marriage pointer: 3 -> 2 (own-marriage-deleted).\n"
     "Mended marr2.dat record 2, Wife's other marriage pointer: 0 -> 1 (own-marriage-deleted).\n",
     0},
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
