// Generated sample databases, end to end: a clean one gives no finding on a
// full run, and each injected fault or damage gives exactly its lines,
// whatever the size and whether the sorts fit in memory or spill to
// merge.tmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kingen_lib.h"
#include "support/fault_disk.h"
#include "support/heap_setting.h"
#include "support/json_lines.h"
#include "support/run_text.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

/// Everything a full run prints after its heading for `db`: the record
/// counts, each check's progress line followed by the lines of the faults
/// and damage put in for it, and the depth of the name tree.
std::string expected_body(const kingen::Database& db) {
  // The string has to match a whole run byte for byte, so the order of the parts matters here: the
  // end-of-file check's progress line, one count line per file in file-number order, then the
  // checks. It is built from the generated Database alone, so the checker's output is never
  // compared with itself.
  std::string s = kEofProgress;
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    s += std::string(dblayout::kFileNames[f]) + ": Contains " + std::to_string(db.counts[f]) +
         " record(s).\n";
  }
  // The loop counter serves both as FaultKind and as index into kFaultInfo, and its order becomes
  // the order of the checks in the expected output. A new kind therefore has to be numbered where
  // its check runs, or the comparison of whole bodies fails. A kind with nothing put in adds its
  // progress line only.
  for (int k = 0; k < kingen::kFaultKinds; ++k) {
    s += kingen::kFaultInfo[k].progress;
    s += db.findings_of(static_cast<kingen::FaultKind>(k));
    // The depth line closes the name check whether or not that check found something, so it comes
    // after the findings of that kind and before the next progress line.
    if (k == kingen::kNameFault) {
      s += "Maximum depth of name tree is " + std::to_string(db.name_depth) + "\n";
    }
  }
  return s;
}

// Fixture shared by the tests below, parameterized or not. googletest builds a new fixture object
// for each test, so each starts with two fresh directories: one for the database files, one for
// the checker's scratch file. Keeping them apart lets check_db compare the database directory
// before and after a run.
class Generated : public ::testing::Test {
 protected:
  /// Generates and writes a database; fails the test when it cannot.
  kingen::Database make(uint32_t individuals, int64_t marriages, unsigned faults, uint64_t seed = 1,
                        unsigned damage = 0) {
    // Options not set here, such as layout and full, keep the defaults of kingen::Options; tests
    // that need others fill an Options themselves and call make_in.
    kingen::Options opt;
    opt.seed = seed;
    opt.individuals = individuals;
    opt.marriages = marriages;
    opt.faults = faults;
    opt.damage = damage;
    return make_in(opt, dbdir);
  }

  /// The same for any options, into `dir`.
  static kingen::Database make_in(const kingen::Options& opt, const TempDir& dir) {
    kingen::Database db;
    // EXPECT rather than ASSERT, because googletest's fatal assertions return without a value and
    // so work only in functions returning void. After a failure the test goes on with whatever the
    // database holds. An empty string is the success answer of both calls.
    EXPECT_EQ(kingen::generate(opt, &db), "");
    // A second call with the same directory replaces the files of the first, so the disk holds the
    // database made last. Tests that compare several databases use the bytes kept in the returned
    // objects instead.
    EXPECT_EQ(db.write(dir.path()), "");
    return db;
  }

  TempDir dbdir;
  TempDir scratch;
};

// One bit for each kind, bit k standing for kind k: with three kinds it would be 8 - 1 = 7, binary
// 111.
const unsigned kAll = (1u << kingen::kFaultKinds) - 1;
// A mask with one bit set, unlike kingen::kNoteFault, which is the bit's position. Options::faults
// takes masks; findings_of and kFaultInfo take positions.
const unsigned kNoteFault = 1u << kingen::kNoteFault;

/// Numbers of records of a database to generate, and its faults.
struct Shape {
  uint32_t individuals;
  int64_t marriages;  ///< -1: the generator's default
  unsigned faults;
};

// googletest finds this overload by the argument's type, so it has to stay in the namespace of
// Shape. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Shape& z, std::ostream* os) {
  *os << z.individuals << " individuals, " << z.marriages << " marriages";
}

// The shapes sit at the edges: a single individual with and without a marriage, far more marriages
// than people (3000 for 300), and 65,535, the largest number that a 16-bit record link can hold,
// in one file and then in both.
const Shape kCleanShapes[] = {{1, 0, 0},      {1, 1, 0},     {60, -1, 0},    {1000, 10, 0},
                              {300, 3000, 0}, {5000, -1, 0}, {65535, -1, 0}, {65535, 65535, 0}};

// Generated brings the directories and make(), WithParamInterface brings GetParam(); TEST_P needs
// both. The other parameterized suites below are put together in the same way.
class CleanDatabases : public Generated, public ::testing::WithParamInterface<Shape> {};

TEST_P(CleanDatabases, GiveNoFinding) {
  const Shape& z = GetParam();
  const kingen::Database db = make(z.individuals, z.marriages, z.faults);
  // Checked before the run, since expected_body takes its counts from the same database: a
  // generator that made fewer records than asked would otherwise agree with the checker and the
  // shape would go untested.
  ASSERT_EQ(db.counts[0], z.individuals);
  // With -1 the generator chooses the number itself, so there is no requested value to compare
  // with.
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

// The rows are counted off kFaultKinds, so a kind added to the generator gets its own test with no
// list to extend here. every_damage() does the same for damage.
std::vector<FaultRow> every_fault() {
  std::vector<FaultRow> rows;
  for (int k = 0; k < kingen::kFaultKinds; ++k) rows.push_back({k});
  return rows;
}

class EachFault : public Generated, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(EachFault, GivesItsLines) {
  const int k = GetParam().kind;
  // The mask holds a single bit, so the lines of one kind stand among the progress lines of checks
  // that must stay silent. Kind 2, for example, gives the mask 4.
  const kingen::Database db = make(300, -1, 1u << k, 5);
  ASSERT_EQ(db.injected.size(), 1u);
  RunResult r = check_db(dbdir.slash(), scratch.slash());
  EXPECT_EQ(r.body, expected_body(db));
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Generated, EachFault, ::testing::ValuesIn(every_fault()));

// The same set of faults in a small, a middle and a full-size database, so that the faults must
// find room beside each other at 60 individuals and still be reported correctly at the top of the
// range.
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
  // The second run on the same files is compared with the findings alone: under -q the record
  // counts, progress lines and name tree depth that expected_body adds must not be printed.
  RunResult q = check_db(dbdir.slash(), scratch.slash(), {"-q"});
  EXPECT_EQ(q.body, db.findings());
}

INSTANTIATE_TEST_SUITE_P(Generated, AllFaultsTogether, ::testing::ValuesIn(kAllFaultShapes));

const unsigned kAllDamage = (1u << kingen::kDamageKinds) - 1;

/// A kind of damage, shown by its name.
struct DamageRow {
  int kind;
};

void PrintTo(const DamageRow& d, std::ostream* os) {
  *os << kingen::kDamageInfo[d.kind].name;
}

std::vector<DamageRow> every_damage() {
  std::vector<DamageRow> rows;
  for (int k = 0; k < kingen::kDamageKinds; ++k) rows.push_back({k});
  return rows;
}

class EachDamage : public Generated, public ::testing::WithParamInterface<DamageRow> {};

// Each damage alone: its lines and nothing else, in a full run and with -q,
// on two databases.
TEST_P(EachDamage, GivesItsLines) {
  const int k = GetParam().kind;
  // Each round writes its database over the previous one in the same directory, so both runs of a
  // round have to come before the next make().
  for (const uint64_t seed : {5u, 8u}) {
    const kingen::Database db = make(300, -1, 0, seed, 1u << k);
    ASSERT_EQ(db.damaged.size(), 1u);
    // Damage recorded without lines would turn expected_body into the text of a clean database,
    // and the comparison below would then hold for a checker that overlooks it.
    ASSERT_FALSE(db.damaged[0].lines.empty());
    EXPECT_NE(db.findings(), "");
    RunResult r = check_db(dbdir.slash(), scratch.slash());
    EXPECT_EQ(r.body, expected_body(db)) << "seed " << seed;
    EXPECT_EQ(r.status, 1);
    RunResult q = check_db(dbdir.slash(), scratch.slash(), {"-q"});
    EXPECT_EQ(q.body, db.findings()) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, EachDamage, ::testing::ValuesIn(every_damage()));

/// A database with damage: its records, seed, faults and damage.
struct DamagedShape {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // characters that googletest accepts in names, in practice letters and digits.
  const char* name;
  uint32_t individuals;
  int64_t marriages;
  uint64_t seed;
  unsigned faults, damage;
};

void PrintTo(const DamagedShape& z, std::ostream* os) {
  *os << z.name;
}

const DamagedShape kDamagedShapes[] = {
    {"EveryDamage", 300, -1, 1, 0, kAllDamage},
    {"EveryDamageSmall", 60, -1, 2, 0, kAllDamage},
    {"EveryDamageAndEveryFault", 300, -1, 11, kAll, kAllDamage},
    {"EveryDamageAndEveryFaultLarge", 5000, 2000, 3, kAll, kAllDamage},
};

class DamageTogether : public Generated, public ::testing::WithParamInterface<DamagedShape> {};

// Lines of several damages and faults in one check come in kinlint's order.
TEST_P(DamageTogether, GivesTheLinesOfEach) {
  const DamagedShape& z = GetParam();
  const kingen::Database db = make(z.individuals, z.marriages, z.faults, z.seed, z.damage);
  // Fails early if the generator left out a kind that found no suitable record. Otherwise the
  // expected text would lack its lines too, and the missing combination would go unnoticed.
  ASSERT_EQ(db.damaged.size(), static_cast<size_t>(kingen::kDamageKinds));
  RunResult r = check_db(dbdir.slash(), scratch.slash());
  EXPECT_EQ(r.body, expected_body(db));
  EXPECT_EQ(r.status, 1);
  RunResult q = check_db(dbdir.slash(), scratch.slash(), {"-q"});
  EXPECT_EQ(q.body, db.findings());
}

INSTANTIATE_TEST_SUITE_P(Generated, DamageTogether, ::testing::ValuesIn(kDamagedShapes),
                         [](const ::testing::TestParamInfo<DamagedShape>& i) {
                           // Names the cases after their rows; without this function googletest
                           // numbers them by position, and inserting a row would rename those
                           // after it.
                           return std::string(i.param.name);
                         });

// Damage leaves the faults and the rest of the database as they were: only
// bytes of the damaged records differ.
TEST_F(Generated, DamageChangesNothingButItself) {
  // Both databases go to the same directory and the second replaces the first there. That does no
  // harm, since this test runs no checker and compares only the bytes in memory.
  const kingen::Database plain = make(300, -1, kAll, 4);
  const kingen::Database damaged = make(300, -1, kAll, 4, kAllDamage);
  ASSERT_EQ(plain.injected.size(), damaged.injected.size());
  // Equal descriptions and equal lines mean that the faults were put at the same records, so
  // asking for damage must not shift the random choices made for the faults.
  for (size_t i = 0; i < plain.injected.size(); ++i) {
    EXPECT_EQ(plain.injected[i].what, damaged.injected[i].what);
    EXPECT_EQ(plain.injected[i].lines, damaged.injected[i].lines);
  }
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    EXPECT_EQ(plain.counts[f], damaged.counts[f]) << dblayout::kFileNames[f];
    // Fatal, because the record comparison below takes its range from the plain file alone and
    // would read past the end of a shorter damaged one.
    ASSERT_EQ(plain.bytes[f].size(), damaged.bytes[f].size()) << dblayout::kFileNames[f];
  }
  // Each damage changes one record, othermarr two (the marriage and the
  // husband), and no two damages share one.
  int records = 0;
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    // Steps through the file one record at a time, starting with the slot of record 0, which comes
    // before the counted records. The step relies on a file being a whole number of records long.
    const auto len = static_cast<size_t>(dblayout::kRecLen[f]);
    for (size_t at = 0; at < plain.bytes[f].size(); at += len) {
      if (!std::equal(plain.bytes[f].begin() + at, plain.bytes[f].begin() + at + len,
                      damaged.bytes[f].begin() + at))
        ++records;
    }
  }
  // Two damages meeting in one record would make the count smaller, and a stray change in another
  // record would make it larger, so equality rules out both.
  EXPECT_EQ(records, kingen::kDamageKinds + 1);
}

TEST_F(Generated, SpillingSortsGiveTheSameLinesAsSortsThatFit) {
  const kingen::Database db = make(4000, -1, kAll, 3);
  // Computed once and compared with both runs: how much memory the sorts get must not show in the
  // output.
  const std::string expected = expected_body(db);
  {
    // The whole pool: every sort's keys fit.
    FaultDisk counting;
    // Declared after the disk it points to, so it is destroyed first, at the end of the block. The
    // order of the two declarations has to stay.
    FaultDisk::Installed guard(&counting);
    RunResult r = check_db(dbdir.slash(), scratch.slash());
    EXPECT_EQ(r.body, expected);
    // No file created means that no sort spilled. Without this count the first run might take the
    // same path as the second, and the test would compare spilling with spilling.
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
    // One creation for each of the three sorts named above. If the small pool stopped taking
    // effect the count would be 0, and the test fails instead of passing with sorts that fit.
    EXPECT_EQ(counting.calls(DiskOp::kCreate), 3);
  }
}

TEST_F(Generated, SameOptionsSameBytes) {
  for (const kingen::Layout layout : {kingen::Layout::kOrdered, kingen::Layout::kSpread}) {
    // Built anew for each layout, so the seed changed to 10 at the end of one round does not carry
    // over into the next.
    kingen::Options opt;
    opt.individuals = 500;
    opt.faults = kAll;
    opt.seed = 9;
    opt.layout = layout;
    const kingen::Database a = make_in(opt, dbdir);
    const kingen::Database b = make_in(opt, dbdir);
    opt.seed = 10;
    const kingen::Database c = make_in(opt, dbdir);
    for (int f = 0; f < dblayout::kFileCount; ++f) {
      EXPECT_EQ(a.bytes[f], b.bytes[f]) << dblayout::kFileNames[f];
    }
    // Another seed must change at least the individuals' file; a generator that ignored its seed
    // would pass the comparison of a with b.
    EXPECT_NE(a.bytes[0], c.bytes[0]);
  }
}

/// Reads a 16-bit field of record `n` of a file's bytes.
uint32_t field16(const std::vector<uint8_t>& file, int f, uint32_t n, size_t at) {
  // Records are numbered from 0 in the file, so record 2 of a file with 10-byte records has its
  // field at 4 at offset 24. The low byte comes first: 0x34 followed by 0x12 gives 0x1234. Neither
  // n nor at is checked against the file's size.
  const size_t p = static_cast<size_t>(n) * static_cast<size_t>(dblayout::kRecLen[f]) + at;
  return static_cast<uint32_t>(file[p]) | static_cast<uint32_t>(file[p + 1]) << 8;
}

/// The mean distance, in records, from each record of file `f` to the one
/// its 16-bit field at `at` names, over the records whose field is not 0.
double mean_jump(const kingen::Database& db, int f, size_t at) {
  double sum = 0;
  uint32_t links = 0;
  // Starts at 1 because 0 in a link field means no link, so record 0 cannot be the target of one.
  for (uint32_t n = 1; n <= db.counts[f]; ++n) {
    const uint32_t to = field16(db.bytes[f], f, n, at);
    if (to == 0) continue;
    // The numbers are unsigned, so the smaller is taken from the larger: from record 5 to record 3
    // is 2, where 3 - 5 would wrap around to 4294967294.
    sum += to > n ? to - n : n - to;
    ++links;
  }
  // Answers 0 when there are no links, which avoids dividing by zero. The caller requires a mean
  // above 0, so a database without such links fails there.
  return links ? sum / links : 0;
}

/// A JSON run's finding ids, each as often as it was found, in order.
std::vector<std::string> finding_ids(const std::string& db_dir, const std::string& scratch) {
  const RunResult j = run_checker({db_dir, "-s" + scratch, "--format=json"});
  JsonRun run;
  EXPECT_EQ(read_json_run(j.out, j.status, run), "") << j.out;
  std::vector<std::string> ids;
  // The pointers lead to values inside `run`, so the ids are copied out as strings before it goes
  // away.
  for (const JsonValue* v : objects_of(run, "finding")) ids.push_back(v->members.at("id").text);
  // Sorting drops the order in which records were visited, which differs between layouts, but
  // keeps repeats. Two runs compare equal only when they found each id equally often.
  std::sort(ids.begin(), ids.end());
  return ids;
}

/// A database to generate in both layouts.
struct LayoutShape {
  const char* name;
  uint32_t individuals;
  int64_t marriages;
  uint64_t seed;
  unsigned faults, damage;
  // Passed on as Options::full. It is set for the shapes of 65,535 individuals and marriages;
  // EveryFaultMaximal asks for the note fault there, which AllFaultsTogether has to leave out at
  // the same size with this option unset.
  bool full;
};

void PrintTo(const LayoutShape& z, std::ostream* os) {
  *os << z.name;
}

const LayoutShape kLayoutShapes[] = {
    {"Clean", 3000, -1, 1, 0, 0, false},
    {"CleanMaximal", 65535, 65535, 1, 0, 0, true},
    {"EveryFault", 2000, 700, 11, kAll, 0, false},
    {"EveryFaultMaximal", 65535, 65535, 1, kAll, 0, true},
    {"EveryFaultAndDamage", 3000, -1, 7, kAll, kAllDamage, false},
};

class SpreadLayout : public Generated, public ::testing::WithParamInterface<LayoutShape> {};

// The spread database gives the lines that the generator says, and the
// findings of the ordered one: as many of each kind, at other records.
TEST_P(SpreadLayout, FindsWhatTheOrderedLayoutFinds) {
  const LayoutShape& z = GetParam();
  kingen::Options opt;
  opt.seed = z.seed;
  opt.individuals = z.individuals;
  opt.marriages = z.marriages;
  opt.faults = z.faults;
  opt.damage = z.damage;
  opt.full = z.full;
  // A directory of its own, because both databases must be on disk at once: each is checked, and
  // then run again for its finding ids. The scratch directory can be shared, as the runs follow
  // one another.
  TempDir ordered_dir;
  const kingen::Database ordered = make_in(opt, ordered_dir);
  // Only the layout changes between the two calls. The first one relies on the ordered layout
  // being the default of kingen::Options.
  opt.layout = kingen::Layout::kSpread;
  const kingen::Database spread = make_in(opt, dbdir);
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    EXPECT_EQ(spread.counts[f], ordered.counts[f]) << dblayout::kFileNames[f];
  }
  // Shows that the layout took effect. Two identical databases would meet the remaining
  // comparisons without testing anything.
  EXPECT_NE(spread.bytes[dblayout::kIndiv], ordered.bytes[dblayout::kIndiv]);
  EXPECT_NE(spread.bytes[dblayout::kName], ordered.bytes[dblayout::kName]);
  EXPECT_EQ(spread.injected.size(), ordered.injected.size());
  EXPECT_EQ(spread.damaged.size(), ordered.damaged.size());

  const RunResult o = check_db(ordered_dir.slash(), scratch.slash());
  const RunResult r = check_db(dbdir.slash(), scratch.slash());
  EXPECT_EQ(r.body, expected_body(spread));
  EXPECT_EQ(r.status, o.status);
  // The condition groups as (faults or damage) ? 1 : 0. Comparing with the ordered run's status
  // alone would also accept two runs that were wrong in the same way.
  EXPECT_EQ(r.status, z.faults || z.damage ? 1 : 0);
  // The printed lines cannot be compared between layouts, since they name records and the records
  // have moved. The ids do not depend on where a record lies.
  const std::vector<std::string> ids = finding_ids(dbdir.slash(), scratch.slash());
  EXPECT_EQ(ids, finding_ids(ordered_dir.slash(), scratch.slash()));
  EXPECT_EQ(ids.empty(), !z.faults && !z.damage);
}

INSTANTIATE_TEST_SUITE_P(Generated, SpreadLayout, ::testing::ValuesIn(kLayoutShapes),
                         [](const ::testing::TestParamInfo<LayoutShape>& i) {
                           return std::string(i.param.name);
                         });

// Spread, the records that a check's walk goes from one to the next lie far
// apart: a husband's next marriage, a child's older sibling, a note's next
// note. Ordered, they are next to each other.
TEST_F(Generated, SpreadLayoutMovesTheRecordsApart) {
  kingen::Options opt;
  opt.individuals = 3000;
  const kingen::Database ordered = make_in(opt, dbdir);
  opt.layout = kingen::Layout::kSpread;
  const kingen::Database spread = make_in(opt, dbdir);
  // Each row gives a file and the offset of a 16-bit link in its records, which is what mean_jump
  // needs; the text only labels a failure.
  const struct {
    const char* link;
    int file;
    size_t at;
  } links[] = {{"husband's next marriage", dblayout::kMarr, dblayout::marr::kHusbandOther},
               {"older sibling", dblayout::kIndiv, dblayout::indiv::kOlderSibling},
               {"next note", dblayout::kNotes, dblayout::note::kNext}};
  for (const auto& l : links) {
    const double before = mean_jump(ordered, l.file, l.at);
    const double after = mean_jump(spread, l.file, l.at);
    EXPECT_GT(before, 0) << l.link;
    // A link to another record spans at least 1, so a mean below 2 says that most of the links
    // lead to a direct neighbour.
    EXPECT_LT(before, 2) << l.link;
    // The bound grows with the ordered mean: 1.2 there asks for more than 60 here. The check above
    // that the ordered mean is not 0 keeps this from shrinking to a comparison with 0.
    EXPECT_GT(after, 50 * before) << l.link;
  }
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
  // The same list that the command line carries is parsed by the library, so the program and this
  // test must come to the same mask for the bytes below to agree.
  ASSERT_EQ(kingen::parse_faults("sibling,spouse,indiv", &opt.faults), "");
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    // The string is built from iterators, so zero bytes within the records are kept and the whole
    // length is compared.
    EXPECT_EQ(read_file(dir + "/" + dblayout::kFileNames[f]),
              std::string(db.bytes[f].begin(), db.bytes[f].end()))
        << dblayout::kFileNames[f];
  }
  // With --expect the program prints the findings to come, and the file must hold them and nothing
  // more. The checker's own -q run is then held against the same text.
  EXPECT_EQ(read_file(scratch.file("kingen.out")), db.findings());
  RunResult r = check_db(dir + "/", scratch.slash(), {"-q"});
  EXPECT_EQ(r.body, db.findings());
  EXPECT_EQ(r.status, 1);
}

/// The options a command line of the tool stands for.
kingen::Options options(uint64_t seed, uint32_t individuals, int64_t marriages, unsigned faults,
                        bool full = false, unsigned damage = 0) {
  // The values follow the order of the parameters, with damage last, behind full; a call that
  // wants damage has to spell out full as well. The layout stays at its default, which
  // spread_out() changes.
  kingen::Options opt;
  opt.damage = damage;
  opt.seed = seed;
  opt.individuals = individuals;
  opt.marriages = marriages;
  opt.faults = faults;
  opt.full = full;
  return opt;
}

/// A command line of kinlint-gen, "@" standing for the directory, and what
/// it does: writes the database of `opt`, or is refused with status 2 and
/// the one line `refusal` ("@" again the directory) on standard error, and
/// writes nothing.
struct ToolForm {
  const char* name;
  std::vector<std::string> args;
  kingen::Options opt;
  // Only the middle of the message: the test puts "kinlint-gen: " before it and the hint about
  // --help after it.
  std::string refusal;
  // Decides which half of the test applies. When it is true `opt` is left at its defaults and not
  // looked at; when it is false `refusal` is empty and unused.
  bool refused;
};

void PrintTo(const ToolForm& f, std::ostream* os) {
  *os << f.name;
}

// These two are masks, whereas the kingen enumerators of the same names are bit positions. Code
// that drops or adds the kingen:: prefix changes the value without a compile error.
const unsigned kMarrFault = 1u << kingen::kMarrFault;
const unsigned kSiblingFault = 1u << kingen::kSiblingFault;

kingen::Options spread_out(kingen::Options opt) {
  opt.layout = kingen::Layout::kSpread;
  return opt;
}

ToolForm writes(const char* name, std::vector<std::string> args, kingen::Options opt) {
  return {name, std::move(args), opt, "", false};
}

ToolForm refused(const char* name, std::vector<std::string> args, std::string refusal) {
  return {name, std::move(args), {}, std::move(refusal), true};
}

// The largest value is 2^64 - 1; the rows LargestSeed and SeedBeyond64Bits stand on either side of
// that limit. Both strings must be defined above kToolForms, which joins them into its messages
// while it is being initialized.
const std::string kSeedRange = "a whole number from 0 to 18446744073709551615";
const std::string kIndividualsRange = "a whole number from 1 to 65535";

// An option given twice is replaced, not added to: --faults=all followed by --faults=marr leaves
// marr alone. Within one list the names do add up, "none" adding nothing and "all" setting each
// bit. Options may also follow the directory.
const ToolForm kToolForms[] = {
    writes("Defaults", {"@"}, options(1, 60, -1, 0)),
    writes("SeedApart", {"--seed", "5", "@"}, options(5, 60, -1, 0)),
    writes("SeedJoined", {"--seed=5", "@"}, options(5, 60, -1, 0)),
    writes("LargestSeed", {"--seed=18446744073709551615", "@"}, options(UINT64_MAX, 60, -1, 0)),
    writes("IndividualsJoined", {"--individuals=300", "@"}, options(1, 300, -1, 0)),
    writes("MarriagesJoinedAfterTheDirectory", {"@", "--marriages=0"}, options(1, 60, 0, 0)),
    writes("FaultsJoined", {"--faults=all", "@"}, options(1, 60, -1, kAll)),
    writes("AllInAList", {"--faults", "notes,all", "@"}, options(1, 60, -1, kAll)),
    writes("NoneInAList", {"--faults=none,marr,sibling", "@"},
           options(1, 60, -1, kMarrFault | kSiblingFault)),
    writes("LastValueCounts", {"--seed=3", "--seed", "4", "--faults=all", "--faults=marr", "@"},
           options(4, 60, -1, kMarrFault)),
    writes("EveryOption",
           {"--full", "--marriages", "50", "@", "--individuals=120", "--seed=9", "--faults=notes"},
           options(9, 120, 50, kNoteFault, true)),
    writes("DamageJoined", {"--individuals=300", "--damage=all", "@"},
           options(1, 300, -1, 0, false, kAllDamage)),
    writes("DamageApartWithFaults", {"--damage", "none,sex,ownmarr", "--faults=marr", "@"},
           options(1, 60, -1, kMarrFault, false,
                   1u << kingen::kSexDamage | 1u << kingen::kOwnMarrDamage)),
    writes("LastDamageCounts", {"--damage=all", "--damage=day", "@"},
           options(1, 60, -1, 0, false, 1u << kingen::kDayDamage)),
    writes("LayoutJoined", {"--layout=spread", "--faults=all", "@"},
           spread_out(options(1, 60, -1, kAll))),
    writes("LayoutApart", {"--layout", "spread", "@", "--full"},
           spread_out(options(1, 60, -1, 0, true))),
    writes("LastLayoutCounts", {"--layout=spread", "--layout=ordered", "@"}, options(1, 60, -1, 0)),
    refused("IndividualsZero", {"--individuals=0", "@"},
            "--individuals takes " + kIndividualsRange + ", not \"0\""),
    refused("IndividualsAboveTheRange", {"--individuals", "65536", "@"},
            "--individuals takes " + kIndividualsRange + ", not \"65536\""),
    refused("MarriagesNegative", {"--marriages=-1", "@"},
            "--marriages takes a whole number from 0 to 65535, not \"-1\""),
    refused("SeedBeyond64Bits", {"--seed=18446744073709551616", "@"},
            "--seed takes " + kSeedRange + ", not \"18446744073709551616\""),
    refused("NumberWithASign", {"--seed=+5", "@"}, "--seed takes " + kSeedRange + ", not \"+5\""),
    refused("NumberWithABlank", {"--seed", " 5", "@"},
            "--seed takes " + kSeedRange + ", not \" 5\""),
    refused("EmptyJoinedNumber", {"--seed=", "@"}, "--seed takes " + kSeedRange + ", not \"\""),
    // The directory is no number.
    refused("NumberLeftOut", {"--individuals", "@"},
            "--individuals takes " + kIndividualsRange + ", not \"@\""),
    refused("NumberMissingAtTheEnd", {"@", "--individuals"},
            "--individuals takes " + kIndividualsRange + "; none was given"),
    refused("UnknownFaultInAList", {"--faults=notes,bogus", "@"}, "unknown fault \"bogus\""),
    refused("FaultsMissingAtTheEnd", {"@", "--faults"},
            "--faults takes a list of faults; none was given"),
    refused("UnknownDamageInAList", {"--damage=sex,bogus", "@"}, "unknown damage kind \"bogus\""),
    refused("AFaultIsNoDamage", {"--damage", "marr", "@"}, "unknown damage kind \"marr\""),
    refused("DamageMissingAtTheEnd", {"@", "--damage"},
            "--damage takes a list of damage kinds; none was given"),
    refused("UnknownLayout", {"--layout=random", "@"},
            "--layout takes ordered or spread, not \"random\""),
    refused("LayoutMissingAtTheEnd", {"@", "--layout"},
            "--layout takes ordered or spread; none was given"),
    refused("FlagWithAValue", {"--full=yes", "@"}, "bad argument \"--full=yes\""),
    refused("UnknownOption", {"--colour", "@"}, "bad argument \"--colour\""),
    refused("SingleDashOption", {"-V", "@"}, "bad argument \"-V\""),
    refused("TwoDirectories", {"@", "other"}, "one directory only: \"@\" and \"other\""),
    refused("NoDirectory", {"--seed=5"}, "no directory was named"),
};

class ToolForms : public Generated, public ::testing::WithParamInterface<ToolForm> {};

TEST_P(ToolForms, WriteTheirDatabaseOrAreRefused) {
  const ToolForm& f = GetParam();
  // Only a path at this point: the program has to create the directory itself, and a refused
  // command line must leave it missing.
  const std::string dir = dbdir.file("db");
  auto at_dir = [&](std::string s) {
    // The search goes on behind the inserted path, so an '@' in the path itself is not replaced in
    // its turn, which would never end.
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size())) {
      s.replace(at, 1, dir);
    }
    return s;
  };
  std::vector<std::string> args;
  for (const std::string& a : f.args) args.push_back(at_dir(a));
  ProgramOptions tool;
  // run_program_with starts the checker unless another program is named, so each test of the
  // generator's command line sets this first.
  tool.program = KINGEN_BINARY;
  const RunResult r = run_program_with(args, tool);
  if (f.refused) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // One line that names what was wrong, no usage text.
    EXPECT_EQ(r.err, "kinlint-gen: " + at_dir(f.refusal) + " (kinlint-gen --help tells more)\n");
    EXPECT_FALSE(std::filesystem::exists(dir)) << "a refused command line writes nothing";
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  kingen::Database db;
  ASSERT_EQ(kingen::generate(f.opt, &db), "");
  for (int k = 0; k < dblayout::kFileCount; ++k) {
    // Compared inside EXPECT_TRUE so that a failure prints the name of the file and not two whole
    // binary files.
    EXPECT_TRUE(read_file(dir + "/" + dblayout::kFileNames[k]) ==
                std::string(db.bytes[k].begin(), db.bytes[k].end()))
        << dblayout::kFileNames[k] << " differs from the library's";
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, ToolForms, ::testing::ValuesIn(kToolForms),
                         [](const ::testing::TestParamInfo<ToolForm>& i) { return i.param.name; });

// A directory that holds any file is not written over unless --force is
// given; an empty one is written into as a missing one is made.
TEST_F(Generated, ADirectoryWithFilesIsWrittenOnlyWithForce) {
  const std::string dir = dbdir.file("db");
  ProgramOptions tool;
  tool.program = KINGEN_BINARY;
  std::filesystem::create_directory(dir);
  ASSERT_EQ(run_program_with({dir}, tool).status, 0) << "an empty directory is written into";
  // The individuals of a default run, kept as the reference for the forced runs below, which also
  // use default options.
  const std::string indiv = read_file(dir + "/indiv2.dat");
  // One name belongs to the database and the other does not; either must be enough to stop the
  // program.
  for (const char* kept : {"indiv2.dat", "notes.txt"}) {
    // The round before ended with a forced run that filled the directory, so it is emptied to hold
    // the one kept file again.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    { std::ofstream(dir + "/" + kept) << "keep me"; }
    // The stream above stood in its own braces and is closed by now, so its text is on disk before
    // the program looks.
    const RunResult r = run_program_with({"--faults=all", dir}, tool);
    EXPECT_EQ(r.status, 2) << kept;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kinlint-gen: \"" + dir +
                         "\" holds files already; --force writes over them (kinlint-gen --help "
                         "tells more)\n");
    EXPECT_EQ(read_file(dir + "/" + kept), "keep me");
    // The kept file alone would not show a partial write; the absence of a second database file
    // shows that the refusal came before anything was written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/marr2.dat")) << kept;
    const RunResult forced = run_program_with({"--force", dir}, tool);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_file(dir + "/indiv2.dat"), indiv) << kept;
  }
}

// --help and --version print and end with 0, wherever they stand, and write
// nothing; the version is kinlint's own.
TEST_F(Generated, HelpAndVersionWriteNothing) {
  const std::string dir = dbdir.file("db");
  const RunResult checker = run_program({"--version"});
  ASSERT_EQ(checker.out.rfind("kinlint ", 0), 0u) << checker.out;
  // "kinlint " is 8 characters long, so what remains is the version with its newline, ready to be
  // joined to the other program's name.
  const std::string version = checker.out.substr(8);
  ProgramOptions tool;
  tool.program = KINGEN_BINARY;
  // The first list names its type because the element type of the whole list is deduced from it;
  // inner braces alone would not compile. The last row has an unknown option after -h, which must
  // not turn the help into a refusal.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"--seed=3", dir, "--version", "--full"},
                                               {"--help"},
                                               {dir, "-h", "--bogus"}}) {
    const RunResult r = run_program_with(args, tool);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
      EXPECT_EQ(r.out, "kinlint-gen " + version);
    } else {
      EXPECT_EQ(r.out.rfind("usage: kinlint-gen ", 0), 0u) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
}

// The manual page tells what --help tells: the same options, the same
// ranges of numbers, and each fault with the same description.
TEST_F(Generated, ManualPageAgreesWithTheUsageText) {
  ProgramOptions tool;
  tool.program = KINGEN_BINARY;
  const std::string usage = run_program_with({"--help"}, tool).out;
  const std::string page = read_file(std::string(KINLINT_SOURCE_DIR) + "/kinlint-gen.1");
  ASSERT_NE(page, "");
  // The page writes a minus sign as \- and a quote as \(aq.
  auto roff = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      // Text from the usage has to pass through this before it is looked up in the page: "--seed"
      // stands there as "\-\-seed".
      out += c == '-' ? std::string("\\-") : c == '\'' ? std::string("\\(aq") : std::string(1, c);
    }
    return out;
  };
  // The words after each `lead` made of the letters a to z.
  auto words_after = [](const std::string& text, const std::string& lead) {
    std::vector<std::string> found;
    // For the lead "--", the text "--seed N" gives "seed". The word ends at the first character
    // outside a to z, and a lead with no letter behind it is skipped. Repeated words stay in the
    // list, which costs only repeated look-ups.
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
      size_t end = at + lead.size();
      while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
      if (end > at + lead.size())
        found.push_back(text.substr(at + lead.size(), end - at - lead.size()));
    }
    return found;
  };
  // The ranges "N to M".
  auto ranges_in = [](const std::string& text) {
    std::vector<std::string> found;
    const auto digit = [&](size_t i) {
      return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    // From " to " the digits are followed in both directions: in "from 1 to 65535" the result is
    // "1 to 65535". Ordinary phrases such as "up to date" have no digits on either side and are
    // dropped.
    for (size_t at = text.find(" to "); at != std::string::npos; at = text.find(" to ", at + 1)) {
      size_t from = at, to = at + 4;
      while (from > 0 && digit(from - 1)) --from;
      while (digit(to)) ++to;
      if (from < at && to > at + 4) found.push_back(text.substr(from, to - from));
    }
    return found;
  };
  std::vector<std::string> options;
  for (const std::string& w : words_after(usage, "--")) options.push_back("--" + w);
  // Added by hand, since words_after looks for two dashes and so cannot find the short form.
  if (usage.find(" -h") != std::string::npos) options.push_back("-h");
  // A lower bound, so that a usage text that is empty or laid out differently fails here instead
  // of leaving the loops below with nothing to compare.
  ASSERT_GE(options.size(), 8u) << usage;
  for (const std::string& o : options) {
    EXPECT_NE(page.find(roff(o)), std::string::npos) << o << " is not in the page";
  }
  // The opposite direction: an option removed from the program but still described in the page is
  // caught here.
  for (const std::string& o : words_after(page, "\\-\\-")) {
    EXPECT_NE(usage.find("--" + o), std::string::npos) << "--" << o << " is not in the usage";
  }
  const std::vector<std::string> ranges = ranges_in(usage);
  ASSERT_GE(ranges.size(), 3u) << usage;
  for (const std::string& r : ranges) {
    EXPECT_NE(page.find(r), std::string::npos) << r << " is not in the page";
  }
  for (const kingen::FaultInfo& f : kingen::kFaultInfo) {
    // The summary must follow the name on a single line of the page, since the newlines are part
    // of the text looked for; wrapping it in the page's source breaks the match.
    EXPECT_NE(page.find(std::string(".B ") + f.name + "\n" + roff(f.summary) + "\n"),
              std::string::npos)
        << f.name << ": " << f.summary;
  }
  // The page keeps groff from breaking a name with \%, which the usage has
  // no need of.
  std::string unbroken = page;
  // The search resumes at the same place and not one further, because erasing has moved the
  // following text there.
  for (size_t at = unbroken.find("\\%"); at != std::string::npos; at = unbroken.find("\\%", at))
    unbroken.erase(at, 2);
  for (const kingen::DamageInfo& d : kingen::kDamageInfo) {
    EXPECT_NE(usage.find(d.summary), std::string::npos) << d.name;
    EXPECT_NE(unbroken.find(std::string(".B ") + d.name + "\n" + roff(d.summary) + "\n"),
              std::string::npos)
        << d.name << ": " << d.summary;
  }
}

TEST_F(Generated, FaultListsAndRefusals) {
  // The mask is passed on from call to call without being cleared, so the checks also show that a
  // list replaces the old value: after "all", "notes,marr" leaves just two bits.
  unsigned mask = 0;
  EXPECT_EQ(kingen::parse_faults("none", &mask), "");
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(kingen::parse_faults("all", &mask), "");
  EXPECT_EQ(mask, kAll);
  EXPECT_EQ(kingen::parse_faults("notes,marr", &mask), "");
  EXPECT_EQ(mask, kNoteFault | 1u << kingen::kMarrFault);
  EXPECT_EQ(kingen::parse_faults("notes,all", &mask), "");
  EXPECT_EQ(mask, kAll);
  EXPECT_EQ(kingen::parse_faults("none,marr", &mask), "");
  EXPECT_EQ(mask, 1u << kingen::kMarrFault);
  EXPECT_EQ(kingen::parse_faults("notes,bogus", &mask), "unknown fault \"bogus\"");
  EXPECT_EQ(kingen::parse_damage("none", &mask), "");
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(kingen::parse_damage("all", &mask), "");
  EXPECT_EQ(mask, kAllDamage);
  EXPECT_EQ(kingen::parse_damage("freeloop,sex", &mask), "");
  EXPECT_EQ(mask, 1u << kingen::kFreeLoopDamage | 1u << kingen::kSexDamage);
  EXPECT_EQ(kingen::parse_damage("none,month", &mask), "");
  EXPECT_EQ(mask, 1u << kingen::kMonthDamage);
  // The trailing comma leaves an empty name behind it, which is refused like an unknown one.
  EXPECT_EQ(kingen::parse_damage("sex,", &mask), "unknown damage kind \"\"");

  kingen::Options opt;
  kingen::Database db;
  opt.individuals = 0;
  EXPECT_NE(kingen::generate(opt, &db), "");
  opt.individuals = 5;  // too few for a deleted record
  opt.faults = 1u << kingen::kRinFreeFault;
  EXPECT_NE(kingen::generate(opt, &db), "");
  // The same options object goes through the cases, so the fault is cleared first; otherwise
  // generation would still be refused because of it, and not because of the damage.
  opt.faults = 0;
  opt.damage = 1u << kingen::kFreeLoopDamage;
  EXPECT_EQ(kingen::generate(opt, &db),
            "the freeloop damage needs a deleted individual on the free list");
  opt.individuals = 1;  // nobody married
  opt.marriages = 0;
  opt.damage = 1u << kingen::kOwnMarrDamage;
  EXPECT_EQ(kingen::generate(opt, &db), "the ownmarr damage needs a husband with one marriage");
}

// The summary names each damage with what it damaged.
TEST_F(Generated, ToolTellsTheDamageItPutIn) {
  const std::string dir = dbdir.file("db");
  ProgramOptions tool;
  tool.program = KINGEN_BINARY;
  const RunResult r = run_program_with({"--individuals=300", "--damage=ownmarr,sex", dir}, tool);
  ASSERT_EQ(r.status, 0) << r.err;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(options(1, 300, -1, 0, false,
                                     1u << kingen::kSexDamage | 1u << kingen::kOwnMarrDamage),
                             &db),
            "");
  ASSERT_EQ(db.damaged.size(), 2u);
  // The command line names ownmarr before sex, yet sex is expected first: the lines follow the
  // order of `damaged`, not the order in which the kinds were given.
  const std::string tail =
      "damage sex: " + db.damaged[0].what + "\ndamage ownmarr: " + db.damaged[1].what + "\n";
  // Fatal, since with shorter output the subtraction below would wrap around and substr would
  // throw. Only the end of the output is compared, so the text before the damage lines may change
  // freely.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

}  // namespace
}  // namespace kltest
