// The checks after the end-of-file check run beside each other, one thread
// each, and print their output in their order: a run prints byte for byte
// what a run of one check after another prints (KINLINT_JOBS=1), whatever
// the database, the format and the heap; a run in which a check did more
// than report is checked again one check after another.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/beside.h"
#include "driver/sequence.h"
#include "kingen_lib.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/output.h"
#include "support/child.h"
#include "support/dbbuilder.h"
#include "support/fixed_clock.h"
#include "support/fresh_state.h"
#include "support/generated_db.h"
#include "support/heap_setting.h"
#include "support/runner.h"
#include "support/tempdir.h"
#include "ufile/finding_kinds.h"
#include "ufile/report.h"

namespace kltest {
namespace {

// How many checks may run at once, for one part of a test; the default
// again afterwards.
class Jobs {
 public:
  explicit Jobs(unsigned n) { set_checks_at_once(n); }
  ~Jobs() { set_checks_at_once(0); }
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
};

// A run of the program with KINLINT_JOBS=1: one check after another.
RunResult run_in_turn(const std::vector<std::string>& args) {
  const Jobs one(1);
  return run_checker(args);
}

// A run prints what a run of one check after another prints, and ends alike.
void expect_same_run(const RunResult& beside, const RunResult& in_turn) {
  EXPECT_EQ(beside.status, in_turn.status);
  EXPECT_EQ(beside.out, in_turn.out);
  EXPECT_EQ(beside.err, in_turn.err);
}

// The default disk with views of the files, where the checks may run beside
// each other, for one test, even when the tests run on the direct disk; the
// disk chosen from the environment comes back afterwards.
class ViewsDisk {
 public:
  ViewsDisk() { platform::use_direct_disk(false); }
  ~ViewsDisk() { platform::use_direct_disk(platform::direct_disk_asked()); }
  ViewsDisk(const ViewsDisk&) = delete;
  ViewsDisk& operator=(const ViewsDisk&) = delete;
};

struct Shape {
  const char* name;
  uint32_t individuals;
  bool every_fault;
  bool every_damage;
  kingen::Layout layout;
};

const Shape kShapes[] = {
    // Large enough to be checked beside each other: 32,768 individuals and
    // marriages or more.
    {"Clean", 25000, false, false, kingen::Layout::kOrdered},
    {"EveryFault", 25000, true, false, kingen::Layout::kOrdered},
    {"EveryDamageAndFault", 25000, true, true, kingen::Layout::kOrdered},
    {"SpreadEveryFault", 25000, true, false, kingen::Layout::kSpread},
};

struct Case {
  Shape shape;
  const char* format;  // "text", "quiet", "json" or "names" (text with --names)
  uint16_t heap;       // 8000: the sorts spill; 1200: too little for a sort, a failure
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.shape.name << "/" << c.format << "/" << c.heap;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Shape& s : kShapes) {
    for (const char* f : {"text", "quiet", "json"}) {
      for (uint16_t heap : {uint16_t{65535}, uint16_t{8000}, uint16_t{1200}}) {
        all.push_back({s, f, heap});
      }
    }
    // The names are looked up beside the checks through the shared disk.
    all.push_back({s, "names", 65535});
  }
  return all;
}

class Beside : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Shape& s = GetParam().shape;
    kingen::Options opt;
    opt.seed = 5;
    opt.individuals = s.individuals;
    if (s.every_fault) opt.faults = (1u << kingen::kFaultKinds) - 1;
    if (s.every_damage) opt.damage = (1u << kingen::kDamageKinds) - 1;
    opt.layout = s.layout;
    ASSERT_EQ(write_generated(opt, dbdir.path()), "");
  }
  std::vector<std::string> args() const {
    std::vector<std::string> a = {dbdir.slash(), "-s" + scratch.slash()};
    const std::string f = GetParam().format;
    if (f == "quiet") a.push_back("-q");
    if (f == "json") a.push_back("--format=json");
    if (f == "names") a.push_back("--names");
    return a;
  }

  TempDir dbdir;
  TempDir scratch;
};

TEST_P(Beside, PrintsWhatOneCheckAfterAnotherPrints) {
  const ViewsDisk views;
  const FixedClock clock(2026);
  const HeapSetting heap(GetParam().heap);
  RunResult in_turn;
  {
    const Jobs one(1);
    const unsigned long before = sequences_run_beside();
    in_turn = run_checker(args());
    EXPECT_EQ(sequences_run_beside(), before) << "KINLINT_JOBS=1 runs one check after another";
  }
  const Jobs many(4);
  const unsigned long before = sequences_run_beside();
  const RunResult beside = run_checker(args());
  // A sort without the memory it needs is a failure: those runs are checked
  // again one check after another.
  const bool failed = GetParam().heap == 1200;
  ASSERT_EQ(in_turn.out.find("Not enough memory to perform sort") != std::string::npos, failed);
  EXPECT_EQ(sequences_run_beside(), before + (failed ? 0 : 1));
  expect_same_run(beside, in_turn);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Beside, ::testing::ValuesIn(cases()), [](const auto& info) {
  return std::string(info.param.shape.name) + "_" + info.param.format + "_" +
         std::to_string(info.param.heap);
});

// Couples in their own marriages, 20,000 of them: 60,000 records, so the
// checks run beside each other and the marriage chain check takes its
// groups in two parts, the second from about marriage 10,000 on.
void write_couples(DbBuilder& db) {
  constexpr uint32_t kCouples = 20000;
  for (uint32_t k = 1; k <= kCouples; ++k) {
    const auto husband = static_cast<uint16_t>(2 * k - 1), wife = static_cast<uint16_t>(2 * k);
    db.indiv(husband).sex('M').own_marriage(static_cast<uint16_t>(k));
    db.indiv(wife).sex('F').own_marriage(static_cast<uint16_t>(k));
    db.marr(k).husband(husband).wife(wife);
  }
}

// On a database this large the marriage chain check judges its groups in two
// parts, the second on a thread of its own with marks of its own. A walk of
// the second part that reaches a marriage a walk of the first reached is a
// cross-link only after the first part: the second part is judged again
// there, and the run prints what a run of one check after another prints.
TEST(BesideChains, WalkIntoTheFirstPartIsJudgedAfterIt) {
  const ViewsDisk views;
  const FixedClock clock(2026);
  TempDir dbdir, scratch;
  DbBuilder db(dbdir.path());
  write_couples(db);
  // Marriage 3's husband is the husband of 4 too; 18,000's husband names 3
  // as his next marriage, which the walk from 3 reached first.
  db.marr(3).husb_other(4);
  db.marr(18000).husb_other(3);
  db.write();
  const std::vector<std::string> args = {dbdir.slash(), "-s" + scratch.slash()};
  const RunResult in_turn = run_in_turn(args);
  ASSERT_NE(in_turn.out.find("chain from MRIN 18000 cross-linked at MRIN 3\n"), std::string::npos)
      << in_turn.out;
  const Jobs many(4);
  const unsigned long before = sequences_run_beside();
  const RunResult beside = run_checker(args);
  EXPECT_EQ(sequences_run_beside(), before + 1);
  expect_same_run(beside, in_turn);
}

// The default number of checks at once follows the processors the process
// may run on and the threads running elsewhere: pinned to one, a large
// database is checked one check after another; on two or more (where the
// machine has them), beside each other, unless the threads running
// elsewhere keep all but one of them busy.
TEST(BesideByDefault, FollowsTheProcessorsTheProcessMayRunOn) {
  const ViewsDisk views;
  const FixedClock clock(2026);
  TempDir dbdir, scratch;
  kingen::Options opt;
  opt.individuals = 25000;  // enough to run beside each other
  ASSERT_EQ(write_generated(opt, dbdir.path()), "");
  const std::vector<std::string> args = {dbdir.slash(), "-s" + scratch.slash(), "-q"};
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  const RunResult in_turn = run_in_turn(args);
  // Each row in a child of its own, whose mask is its own.
  struct Row {
    int processors;  // how many of the mask to keep
    int elsewhere;   // threads running elsewhere
    bool beside;
  };
  for (const Row row :
       {Row{1, 0, false}, Row{2, 0, true}, Row{2, 1, false}, Row{4, 2, true}, Row{4, 3, false}}) {
    if (CPU_COUNT(&all) < row.processors) continue;
    const auto pinned = [&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (int c = first, kept = 0; kept < row.processors; ++c) {
        if (CPU_ISSET(c, &all)) {
          CPU_SET(c, &some);
          ++kept;
        }
      }
      if (sched_setaffinity(0, sizeof some, &some) != 0) return false;
      const Jobs by_default(0);
      set_running_elsewhere(row.elsewhere);
      const unsigned long before = sequences_run_beside();
      const RunResult r = run_checker(args);
      return sequences_run_beside() == before + (row.beside ? 1 : 0) && r.out == in_turn.out &&
             r.status == in_turn.status;
    };
    EXPECT_TRUE(run_in_child(pinned))
        << row.processors << " processor(s), " << row.elsewhere << " thread(s) elsewhere";
  }
}

// Runs that give up or tell something on standard error: the checks are run
// again one after another, and the run prints what such a run prints.
TEST(BesideFallsBack, WhenAScratchDirectoryIsMissing) {
  const ViewsDisk views;
  const FixedClock clock(2026);
  TempDir dbdir;
  kingen::Options opt;
  opt.individuals = 25000;  // enough to run beside each other and to spill
  ASSERT_EQ(write_generated(opt, dbdir.path()), "");
  const std::vector<std::string> args = {dbdir.slash(), "-s" + dbdir.slash() + "no/such/"};
  const RunResult in_turn = run_in_turn(args);
  ASSERT_NE(in_turn.err, "") << "the missing directory is told of";
  const unsigned long before = sequences_run_beside();
  const RunResult r = run_checker(args);
  EXPECT_EQ(sequences_run_beside(), before);
  expect_same_run(r, in_turn);
}

// A scratch file system of 128 KiB (mounted when running as root, where the
// machine allows it) that holds the scratch file of any one sort of the run
// but not those of the three at once: the run prints what a run of one check
// after another prints, which finds room for each, however the sorts beside
// each other meet.
TEST(BesideFallsBack, WhenTheScratchDiskCannotHoldTheSortsAtOnce) {
  const ViewsDisk views;
  const FixedClock clock(2026);
  const HeapSetting heap(8000);
  TempDir dbdir, scratch;
  kingen::Options opt;
  opt.individuals = 25000;
  ASSERT_EQ(write_generated(opt, dbdir.path()), "");
  const std::string mnt = scratch.file("small");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=128k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  const std::vector<std::string> args = {dbdir.slash(), "-s" + mnt + "/"};
  const RunResult in_turn = run_in_turn(args);
  const RunResult beside = run_checker(args);
  umount(mnt.c_str());
  EXPECT_EQ(in_turn.out.find("OUT OF ROOM"), std::string::npos) << in_turn.out;
  expect_same_run(beside, in_turn);
}

// KINLINT_JOBS, as the program reads it: a whole number from 1 to 64 sets
// how many checks run at once and changes no byte of the output; any other
// value is told of on standard error and the run goes on with the default;
// an empty one is the default without a word, as an unset one is.
TEST(KinlintJobs, ChangesNothingButIsToldOfWhenItIsNoNumber) {
  TempDir dbdir, scratch;
  kingen::Options opt;
  opt.individuals = 3000;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  ASSERT_EQ(write_generated(opt, dbdir.path()), "");
  const std::vector<std::string> args = {dbdir.slash(), "-s" + scratch.slash()};
  const RunResult plain = run_program(args);
  ASSERT_EQ(without_summary(plain.err), "");
  struct Row {
    const char* value;
    bool told;
  };
  for (const Row& row :
       {Row{"1", false}, Row{"3", false}, Row{"64", false}, Row{"0", true}, Row{"65", true},
        Row{"x", true}, Row{" 4", true}, Row{"", false}, Row{"007", true}}) {
    const RunResult r = run_program(args, {{"KINLINT_JOBS", row.value}});
    EXPECT_EQ(r.status, plain.status) << row.value;
    EXPECT_EQ(r.body, plain.body) << row.value;
    const std::string note = std::string("kinlint: KINLINT_JOBS=\"") + row.value +
                             "\" is not a number from 1 to 64; using the default\n";
    EXPECT_EQ(without_summary(r.err), row.told ? note : "") << row.value;
  }
}

// The redos of every run so far, by reason.
struct Redos {
  unsigned long by_reason[kRedoReasons] = {};
  static Redos now() {
    Redos r;
    for (size_t k = 0; k < kRedoReasons; ++k)
      r.by_reason[k] = redos_so_far(static_cast<redo_reason>(k));
    return r;
  }
  unsigned long since(const Redos& before, redo_reason k) const {
    const auto i = static_cast<size_t>(k);
    return by_reason[i] - before.by_reason[i];
  }
  unsigned long total_since(const Redos& before) const {
    unsigned long n = 0;
    for (size_t k = 0; k < kRedoReasons; ++k) n += by_reason[k] - before.by_reason[k];
    return n;
  }
};

// What the checks beside each other must not lose: a redo a lane asked
// for, the counts of a second part that stands, and the run's "not whole"
// when a lane of its own was whole. Each database against a run of one
// check after another, with the redos it must (and must not) need.
TEST(BesideOutcomes, EachRunPrintsAndEndsAsOneCheckAfterAnother) {
  struct Row {
    const char* name;
    void (*records)(DbBuilder& db);  // changes the couples' database
    bool notes_unopenable;           // notes2.dat a link to itself
    uint16_t heap;                   // 8000: a free list of 4,000 is too long to follow
    bool missing_scratch;
    bool redo;              // some lane is done again
    int status;             // of one check after another
    const char* must_read;  // in its output
  };
  const Row rows[] = {
      {"clean", [](DbBuilder&) {}, false, 65535, false, false, 0, "Checking marriage chains ...\n"},
      // Only the second part of the marriage chains finds anything: its
      // counts make the status and the summary.
      {"finding in the second part only", [](DbBuilder& db) { db.indiv(2 * 18000 - 1).sex('F'); },
       false, 65535, false, false, 1, "Husband in MRIN 18000 (RIN 35999) not male"},
      // A lane's notes go to standard error: it is done again in turn.
      {"scratch directory missing", [](DbBuilder&) {}, false, 65535, true, true, 2, "(ucreat)"},
      // The run's notes file cannot be opened: the run is not whole, however
      // whole each lane is.
      {"notes file cannot be opened", [](DbBuilder&) {}, true, 65535, false, false, 2,
       "Checking marriage chains ...\n"},
      // A lane that leaves its check unmade with a finding, no failure: the
      // lanes after it, each whole, leave the run not whole.
      {"free list too long to follow",
       [](DbBuilder& db) {
         for (uint32_t rin = 36001; rin <= 40000; ++rin) db.delete_indiv(rin);
       },
       false, 8000, false, false, 2, "Deleted RIN chain too big for available memory.\n"},
  };
  const ViewsDisk views;
  const FixedClock clock(2026);
  for (const Row& row : rows) {
    TempDir dbdir, scratch;
    DbBuilder db(dbdir.path());
    write_couples(db);
    row.records(db);
    db.write();
    if (row.notes_unopenable) {
      const std::filesystem::path notes = std::filesystem::path(dbdir.path()) / "notes2.dat";
      std::filesystem::remove(notes);
      std::filesystem::create_symlink("notes2.dat", notes);
    }
    const std::vector<std::string> args = {
        dbdir.slash(), "-s" + (row.missing_scratch ? dbdir.slash() + "no/such/" : scratch.slash())};
    const HeapSetting heap(row.heap);
    const RunResult in_turn = run_in_turn(args);
    ASSERT_EQ(in_turn.status, row.status) << row.name;
    ASSERT_NE(in_turn.out.find(row.must_read), std::string::npos) << row.name << "\n"
                                                                  << in_turn.out;
    const Jobs many(4);
    const unsigned long runs_before = sequences_run_beside();
    const Redos before = Redos::now();
    const RunResult beside = run_checker(args);
    const Redos after = Redos::now();
    EXPECT_EQ(beside.status, in_turn.status) << row.name;
    EXPECT_EQ(beside.out, in_turn.out) << row.name;
    EXPECT_EQ(beside.err, in_turn.err) << row.name;
    EXPECT_EQ(sequences_run_beside(), runs_before + (row.redo ? 0 : 1)) << row.name;
    EXPECT_EQ(after.total_since(before) != 0, row.redo) << row.name;
  }
}

// A piece run beside the rest is plain only when it ran to its end and
// reported findings alone; anything else is done again, and says why.
TEST(HeldRun, TellsWhyAPieceIsDoneAgain) {
  struct Row {
    const char* name;
    bool (*work)();
    bool redo;
    redo_reason reason;
  };
  const Row rows[] = {
      {"findings only",
       [] {
         report(kind_line<kind_id::name_multiple_path>, 7u);
         return true;
       },
       false, redo_reason::no_room},
      {"gave up", [] { return false; }, true, redo_reason::gave_up},
      {"a note",
       [] {
         platform::note_printf("told");
         return true;
       },
       true, redo_reason::noted},
      {"a failure",
       [] {
         report(kind_line<kind_id::sort_no_memory>);
         return true;
       },
       true, redo_reason::failed},
      {"text that goes on from before",
       [] {
         report_item(7);
         return true;
       },
       true, redo_reason::goes_on},
  };
  for (const Row& row : rows) {
    FreshState fresh;
    report_set_check("names");
    char* text = nullptr;
    size_t len = 0;
    const outcome o = run_holding_output(fresh.state().platform, &text, &len, row.work);
    const std::string held(text ? text : "", len);
    std::free(text);
    EXPECT_EQ(o.redo, row.redo) << row.name;
    if (row.redo) {
      EXPECT_EQ(o.reason, row.reason) << row.name;
    } else {
      EXPECT_NE(held.find("7"), std::string::npos) << row.name << ": " << held;
    }
  }
}

// A consumer in two parts for a lane's runner: each record is a finding; a
// part's state may stop or report a failure, and the first part's state
// may refuse to take the second's.
struct PartFeed {
  bool is_part = false;
  bool stop = false;    // the part's consumer stops at its first record
  bool fail = false;    // the part reports a failure of the run
  bool stands = true;   // join's answer
  unsigned joined = 0;  // parts taken
};

int part_consume(void* ctx, const uint8_t* rec) {
  auto& f = *static_cast<PartFeed*>(ctx);
  if (f.is_part && f.stop) return 0;
  if (f.is_part && f.fail) {
    report(kind_line<kind_id::sort_no_memory>);
    f.fail = false;
  }
  report(kind_line<kind_id::name_multiple_path>, static_cast<unsigned>(rec[0] | rec[1] << 8));
  return 1;
}
void* part_fork(void* ctx) {
  auto* p = new PartFeed(*static_cast<PartFeed*>(ctx));
  p->is_part = true;
  return p;
}
int part_end(void*) {
  return 1;
}
bool part_join(void* ctx, void* part) {
  auto& f = *static_cast<PartFeed*>(ctx);
  if (!f.stands) return false;
  f.joined += 1 + static_cast<PartFeed*>(part)->joined;
  return true;
}
void part_drop(void* part) {
  delete static_cast<PartFeed*>(part);
}

// The second part beside the first prints and counts what one pass over
// the records does, whether it stands or is done again on the lane's
// thread, and tells why it was done again.
TEST(LaneParts, PrintAndCountAsOnePassDoes) {
  constexpr uint32_t kRecords = 40000;  // two parts of 16,384 or more
  std::vector<uint8_t> records(4u * kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    const uint32_t key = i / 4 + 1;
    records[4 * i] = static_cast<uint8_t>(key);
    records[4 * i + 1] = static_cast<uint8_t>(key >> 8);
  }
  const sort_parts parts{part_fork, part_end, part_join, part_drop};
  std::string alone;
  {
    FreshState fresh;
    report_set_check("names");
    OutputCapture out;
    PartFeed f;
    for (uint32_t i = 0; i < kRecords; ++i) ASSERT_EQ(part_consume(&f, &records[4 * i]), 1);
    report_end();
    alone = out.text();
    ASSERT_NE(alone.find("\n"), std::string::npos);
    ASSERT_EQ(report_findings(), static_cast<int>(kRecords));
  }
  struct Row {
    const char* name;
    PartFeed feed;
    bool redo;
    redo_reason reason;
  };
  const Row rows[] = {
      {"stands", {}, false, redo_reason::no_room},
      {"crosses the first part", {false, false, false, false, 0}, true, redo_reason::part_crossed},
      {"stops", {false, true, false, true, 0}, true, redo_reason::part_stopped},
      {"fails", {false, false, true, true, 0}, true, redo_reason::failed},
  };
  for (const Row& row : rows) {
    FreshState fresh;
    report_set_check("names");
    OutputCapture out;
    PartFeed f = row.feed;
    redo_tally redos;
    const auto runner = make_lane_parts(fresh.state().check, fresh.state().driver, redos);
    EXPECT_TRUE(runner->consume(records.data(), kRecords, 4, part_consume, &f, parts)) << row.name;
    report_end();
    EXPECT_EQ(out.text(), alone) << row.name;
    EXPECT_EQ(report_findings(), static_cast<int>(kRecords)) << row.name;
    EXPECT_EQ(report_failures(), 0) << row.name;
    EXPECT_EQ(f.joined, row.redo ? 0u : 1u) << row.name;
    EXPECT_EQ(redos.total(), row.redo ? 1u : 0u) << row.name;
    if (row.redo) {
      EXPECT_EQ(redos.by_reason[static_cast<size_t>(row.reason)], 1u) << row.name;
    }
  }
}

}  // namespace
}  // namespace kltest
