// Generated sample databases, end to end: a clean one gives no finding on a
// full run, and each injected fault gives exactly its lines, whatever the
// size and whether the sorts fit in memory or spill to merge.tmp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kingen_lib.h"
#include "support/fault_disk.h"
#include "support/heap_setting.h"
#include "support/run_text.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

/// Everything a full run prints after its heading for `db`: the record
/// counts, each check's progress line followed by the lines of the faults
/// put in for it, and the depth of the name tree.
std::string expected_body(const kingen::Database& db) {
  std::string s = kEofProgress;
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    s += std::string(dblayout::kFileNames[f]) + ": Contains " + std::to_string(db.counts[f]) +
         " record(s).\n";
  }
  for (int k = 0; k < kingen::kFaultKinds; ++k) {
    s += kingen::kFaultInfo[k].progress;
    for (const kingen::Injected& f : db.injected) {
      if (f.kind == k) s += f.lines;
    }
    if (k == kingen::kNameFault) {
      s += "Maximum depth of name tree is " + std::to_string(db.name_depth) + "\n";
    }
  }
  return s;
}

class Generated : public ::testing::Test {
 protected:
  /// Generates and writes a database; fails the test when it cannot.
  kingen::Database make(uint32_t individuals, int64_t marriages, unsigned faults,
                        uint64_t seed = 1) {
    kingen::Options opt;
    opt.seed = seed;
    opt.individuals = individuals;
    opt.marriages = marriages;
    opt.faults = faults;
    kingen::Database db;
    EXPECT_EQ(kingen::generate(opt, &db), "");
    EXPECT_EQ(db.write(dbdir.path()), "");
    return db;
  }

  TempDir dbdir;
  TempDir scratch;
};

const unsigned kAll = (1u << kingen::kFaultKinds) - 1;
const unsigned kNoteFault = 1u << kingen::kNoteFault;

/// Numbers of records of a database to generate, and its faults.
struct Shape {
  uint32_t individuals;
  int64_t marriages;  ///< -1: the generator's default
  unsigned faults;
};

void PrintTo(const Shape& z, std::ostream* os) {
  *os << z.individuals << " individuals, " << z.marriages << " marriages";
}

const Shape kCleanShapes[] = {{1, 0, 0},      {1, 1, 0},     {60, -1, 0},    {1000, 10, 0},
                              {300, 3000, 0}, {5000, -1, 0}, {65535, -1, 0}, {65535, 65535, 0}};

class CleanDatabases : public Generated, public ::testing::WithParamInterface<Shape> {};

TEST_P(CleanDatabases, GiveNoFinding) {
  const Shape& z = GetParam();
  const kingen::Database db = make(z.individuals, z.marriages, z.faults);
  ASSERT_EQ(db.counts[0], z.individuals);
  if (z.marriages >= 0) {
    ASSERT_EQ(db.counts[1], static_cast<uint32_t>(z.marriages));
  }
  RunResult r = check_db(dbdir.slash(), scratch.slash());
  EXPECT_EQ(r.body, expected_body(db));
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, CleanDatabases, ::testing::ValuesIn(kCleanShapes));

/// A kind of fault, shown by its name.
struct FaultRow {
  int kind;
};

void PrintTo(const FaultRow& f, std::ostream* os) {
  *os << kingen::kFaultInfo[f.kind].name;
}

std::vector<FaultRow> every_fault() {
  std::vector<FaultRow> rows;
  for (int k = 0; k < kingen::kFaultKinds; ++k) rows.push_back({k});
  return rows;
}

class EachFault : public Generated, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(EachFault, GivesItsLines) {
  const int k = GetParam().kind;
  const kingen::Database db = make(300, -1, 1u << k, 5);
  ASSERT_EQ(db.injected.size(), 1u);
  RunResult r = check_db(dbdir.slash(), scratch.slash());
  EXPECT_EQ(r.body, expected_body(db));
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Generated, EachFault, ::testing::ValuesIn(every_fault()));

const Shape kAllFaultShapes[] = {{60, -1, kAll},
                                 {2000, 700, kAll},
                                 // Without room beside 65,535 individuals there are no notes.
                                 {65535, 65535, kAll & ~kNoteFault}};

class AllFaultsTogether : public Generated, public ::testing::WithParamInterface<Shape> {};

TEST_P(AllFaultsTogether, GiveTheirLines) {
  const Shape& c = GetParam();
  const kingen::Database db = make(c.individuals, c.marriages, c.faults, 11);
  RunResult r = check_db(dbdir.slash(), scratch.slash());
  EXPECT_EQ(r.body, expected_body(db));
  EXPECT_EQ(r.status, 1);
  RunResult q = check_db(dbdir.slash(), scratch.slash(), {"-q"});
  EXPECT_EQ(q.body, db.findings());
}

INSTANTIATE_TEST_SUITE_P(Generated, AllFaultsTogether, ::testing::ValuesIn(kAllFaultShapes));

TEST_F(Generated, SpillingSortsGiveTheSameLinesAsSortsThatFit) {
  const kingen::Database db = make(4000, -1, kAll, 3);
  const std::string expected = expected_body(db);
  {
    // The whole pool: every sort's keys fit.
    FaultDisk counting;
    FaultDisk::Installed guard(&counting);
    RunResult r = check_db(dbdir.slash(), scratch.slash());
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(counting.calls(DiskOp::kCreate), 0);
  }
  {
    // A pool of 2,500 bytes: the note, sibling and marriage chain sorts each
    // write their runs to merge.tmp.
    HeapSetting small(3000);
    FaultDisk counting;
    FaultDisk::Installed guard(&counting);
    RunResult r = check_db(dbdir.slash(), scratch.slash());
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(counting.calls(DiskOp::kCreate), 3);
  }
}

TEST_F(Generated, SameOptionsSameBytes) {
  const kingen::Database a = make(500, -1, kAll, 9);
  const kingen::Database b = make(500, -1, kAll, 9);
  const kingen::Database c = make(500, -1, kAll, 10);
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    EXPECT_EQ(a.bytes[f], b.bytes[f]) << dblayout::kFileNames[f];
  }
  EXPECT_NE(a.bytes[0], c.bytes[0]);
}

TEST_F(Generated, ToolWritesWhatTheLibraryDescribes) {
  // The program, as the README runs it, into a directory it makes.
  const std::string dir = dbdir.file("sample");
  const std::string cmd = std::string(KINGEN_BINARY) + " --seed 4 --individuals 90 --faults " +
                          "sibling,spouse,indiv --expect " + dir + " > " +
                          scratch.file("kingen.out");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  kingen::Options opt;
  opt.seed = 4;
  opt.individuals = 90;
  ASSERT_EQ(kingen::parse_faults("sibling,spouse,indiv", &opt.faults), "");
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    EXPECT_EQ(read_file(dir + "/" + dblayout::kFileNames[f]),
              std::string(db.bytes[f].begin(), db.bytes[f].end()))
        << dblayout::kFileNames[f];
  }
  EXPECT_EQ(read_file(scratch.file("kingen.out")), db.findings());
  RunResult r = check_db(dir + "/", scratch.slash(), {"-q"});
  EXPECT_EQ(r.body, db.findings());
  EXPECT_EQ(r.status, 1);
}

TEST_F(Generated, FaultListsAndRefusals) {
  unsigned mask = 0;
  EXPECT_EQ(kingen::parse_faults("none", &mask), "");
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(kingen::parse_faults("all", &mask), "");
  EXPECT_EQ(mask, kAll);
  EXPECT_EQ(kingen::parse_faults("notes,marr", &mask), "");
  EXPECT_EQ(mask, kNoteFault | 1u << kingen::kMarrFault);
  EXPECT_EQ(kingen::parse_faults("notes,bogus", &mask), "unknown fault \"bogus\"");

  kingen::Options opt;
  kingen::Database db;
  opt.individuals = 0;
  EXPECT_NE(kingen::generate(opt, &db), "");
  opt.individuals = 5;  // too few for a deleted record
  opt.faults = 1u << kingen::kRinFreeFault;
  EXPECT_NE(kingen::generate(opt, &db), "");
}

}  // namespace
}  // namespace kltest
