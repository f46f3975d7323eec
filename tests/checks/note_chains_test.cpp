// Note chain check, end to end: pointer ranges, cross-links, unreached note
// records, the order of equal keys, and a database whose keys spill.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>

#include "platform/heap.h"
#include "support/db_test.h"
#include "support/fault_disk.h"
#include "support/heap_setting.h"
#include "support/run_text.h"

namespace kltest {
namespace {

class NoteChains : public DbTest {
 protected:
  // A name tree of one record, so that the name check has nothing to say.
  void SetUp() override { db.name(1).name("A"); }

  // Note records 1..n, each ending its chain.
  void notes(uint32_t n) {
    for (uint32_t i = 1; i <= n; ++i) db.note(i).next(0);
  }
};

struct FindingCase {
  const char* name;
  std::function<void(DbBuilder&)> build;
  const char* lines;
};

void PrintTo(const FindingCase& c, std::ostream* os) {
  *os << c.name;
}

const FindingCase kFindingCases[] = {
    {"sound chain; note record 1 counts as seen",
     [](DbBuilder& d) {
       d.indiv(5).notepad(2);
       d.note(1).next(0);
       d.note(2).next(3);
       d.note(3).next(0);
     },
     ""},
    {"records above the highest target are not reported",
     [](DbBuilder& d) {
       d.indiv(5).notepad(2);
       d.note(1).next(0);
       d.note(2).next(3);
       d.note(3).next(0);
       d.note(4).next(0);
     },
     ""},
    {"a single record and a range left out",
     [](DbBuilder& d) {
       d.indiv(1).notepad(3);
       d.indiv(2).notepad(6);
       d.note(6).next(0);
     },
     "Note record 2 is not linked into any note chain.\n"
     "Note records 4 through 5 are not linked into any note chain.\n"},
    {"note 7 reached from note 9 and RINs 12 and 30",
     [](DbBuilder& d) {
       for (uint16_t r = 1; r <= 5; ++r) d.indiv(r).notepad(static_cast<uint16_t>(r + 1));
       d.indiv(12).notepad(7);
       d.indiv(30).notepad(7);
       d.note(9).next(7);
     },
     "Note 9 is cross-linked to note 7.\n"
     "Individual 12 is cross-linked to note 7.\n"
     "Individual 30 is cross-linked to note 7.\n"},
    {"references to note record 1",
     [](DbBuilder& d) {
       d.indiv(1).notepad(1);
       d.indiv(2).notepad(1);
       d.note(1).next(0);
     },
     "Individual 0 is cross-linked to note 1.\n"
     "Individual 1 is cross-linked to note 1.\n"
     "Individual 2 is cross-linked to note 1.\n"},
    {"pointers one past notes_count, then the consumer's lines",
     [](DbBuilder& d) {
       d.indiv(1).notepad(3);
       d.indiv(2).notepad(4);
       d.note(2).next(4);
       d.note(3).next(0);
     },
     "RIN = 2, notepad pointer out of range: 4.\n"
     "Note record = 2, notepad pointer out of range: 4.\n"
     "Note record 2 is not linked into any note chain.\n"},
    {"a deleted individual is no referrer",
     [](DbBuilder& d) {
       d.indiv(1).notepad(3);
       d.indiv(2).notepad(2);
       d.delete_indiv(2);
       d.note(3).next(0);
     },
     "Note record 2 is not linked into any note chain.\n"},
};

class NoteChainFindings : public NoteChains, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(NoteChainFindings, Section) {
  const FindingCase& c = GetParam();
  c.build(db);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNotesProgress), c.lines);
  EXPECT_EQ(r.status, std::string(c.lines).empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(NoteChains, NoteChainFindings, ::testing::ValuesIn(kFindingCases));

TEST_F(NoteChains, EmptyNoteFileMakesEveryPointerOutOfRange) {
  db.indiv(1).notepad(1);
  db.indiv(3).notepad(7);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNotesProgress),
            "RIN = 1, notepad pointer out of range: 1.\n"
            "RIN = 3, notepad pointer out of range: 7.\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(NoteChains, MissingNoteFileSkipsTheCheck) {
  db.indiv(1).notepad(1);
  db.remove(kNotes);
  RunResult r = check();
  EXPECT_EQ(r.body.find(kNotesProgress), std::string::npos) << r.body;
}

// RIN 3 and note record 3 both point to note 8, so their keys compare equal.
// The keys arrive as A (9, RIN 1), B (8, RIN 3), C (10, RIN 4), D (8, note 3),
// E (11, note 4). By hand through the partition scheme, pivot A: from the
// top E >= A, D < A: swap -> D B C A E; from D up, C > A: swap -> D B A C E;
// A is placed at 2. Left part D B: B >= D, so D stays first. The note's line
// therefore comes before the individual's.
TEST_F(NoteChains, EqualKeysComeInTheSortsOrder) {
  db.indiv(1).notepad(9);
  db.indiv(2).notepad(0);
  db.indiv(3).notepad(8);
  db.indiv(4).notepad(10);
  notes(11);
  db.note(3).next(8);
  db.note(4).next(11);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNotesProgress),
            "Note records 2 through 7 are not linked into any note chain.\n"
            "Note 3 is cross-linked to note 8.\n"
            "Individual 3 is cross-linked to note 8.\n");
  EXPECT_EQ(r.status, 1);
}

// The lines the check must give for a database, worked out without the sort:
// range lines in number order, then the keys by target and source (the
// database below has no two keys with the same target and source).
std::string expected_lines(const std::vector<uint16_t>& notepads,
                           const std::vector<uint16_t>& nexts) {
  const uint32_t notes_count = static_cast<uint32_t>(nexts.size());
  std::string out;
  char line[128];
  std::vector<std::tuple<uint32_t, uint32_t, bool>> keys;
  for (size_t i = 0; i < notepads.size(); ++i) {
    if (notepads[i] > notes_count) {
      std::snprintf(line, sizeof line, "RIN = %zu, notepad pointer out of range: %u.\n", i + 1,
                    static_cast<unsigned>(notepads[i]));
      out += line;
    } else if (notepads[i] != 0) {
      keys.emplace_back(notepads[i], i + 1, false);
    }
  }
  for (size_t i = 0; i < nexts.size(); ++i) {
    if (nexts[i] > notes_count) {
      std::snprintf(line, sizeof line, "Note record = %zu, notepad pointer out of range: %u.\n",
                    i + 1, static_cast<unsigned>(nexts[i]));
      out += line;
    } else if (nexts[i] != 0) {
      keys.emplace_back(nexts[i], i + 1, true);
    }
  }
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  uint32_t seen = 1;  // note record 1 counts as reached
  bool first_reported = false;
  std::tuple<uint32_t, uint32_t, bool> first{0, 0, false};
  auto cross = [&](const std::tuple<uint32_t, uint32_t, bool>& k) {
    std::snprintf(line, sizeof line, "%s %u is cross-linked to note %u.\n",
                  std::get<2>(k) ? "Note" : "Individual", std::get<1>(k), seen);
    out += line;
  };
  for (const auto& k : keys) {
    const uint32_t target = std::get<0>(k);
    if (target == seen) {
      if (!first_reported) cross(first);
      first_reported = true;
      cross(k);
      continue;
    }
    if (target == seen + 2) {
      std::snprintf(line, sizeof line, "Note record %u is not linked into any note chain.\n",
                    seen + 1);
      out += line;
    } else if (target != seen + 1) {
      std::snprintf(line, sizeof line,
                    "Note records %u through %u are not linked into any note chain.\n", seen + 1,
                    target - 1);
      out += line;
    }
    seen = target;
    first = k;
    first_reported = false;
  }
  return out;
}

// More keys than the largest pool holds (9,290): the keys go through
// merge.tmp, and the lines are those worked out above. A smaller pool makes
// more runs and must give the same lines; a database with fewer keys, sorted
// in memory, is held to the same reckoning.
struct SpillCase {
  uint32_t indivs, notes;
  uint16_t heap_free;
  bool spills;
};

void PrintTo(const SpillCase& c, std::ostream* os) {
  *os << c.indivs << " individuals, " << c.notes << " notes, heap " << c.heap_free;
}

const SpillCase kSpillCases[] = {
    {7000, 7000, platform::kDefaultHeapFree, true},
    {7000, 7000, 12000, true},
    {3000, 3000, platform::kDefaultHeapFree, false},
};

class SpilledKeys : public NoteChains, public ::testing::WithParamInterface<SpillCase> {};

TEST_P(SpilledKeys, GiveTheSameLines) {
  const SpillCase& c = GetParam();
  std::mt19937 rng(c.indivs + c.heap_free);
  std::vector<uint16_t> notepads(c.indivs), nexts(c.notes);
  auto pointer = [&](unsigned zero_in_ten) {
    const unsigned roll = rng() % 1000;
    if (roll < zero_in_ten * 100) return uint16_t{0};
    if (roll >= 995) return static_cast<uint16_t>(c.notes + 1 + rng() % 3);  // out of range
    return static_cast<uint16_t>(1 + rng() % c.notes);
  };
  for (uint32_t i = 0; i < c.indivs; ++i) notepads[i] = pointer(1);
  for (uint32_t i = 0; i < c.notes; ++i) {
    nexts[i] = pointer(4);
    // Keep RIN n and note n from naming the same target: their keys would
    // compare equal, and their order belongs to the sort's own tests.
    if (i < c.indivs && nexts[i] == notepads[i]) nexts[i] = 0;
  }
  for (uint32_t i = 0; i < c.indivs; ++i) db.indiv(i + 1).notepad(notepads[i]);
  for (uint32_t i = 0; i < c.notes; ++i) db.note(i + 1).next(nexts[i]);

  HeapSetting heap(c.heap_free);
  FaultDisk disk;
  FaultDisk::Installed installed(&disk);
  RunResult r = check();
  EXPECT_EQ(disk.calls(DiskOp::kCreate), c.spills ? 1 : 0);
  const std::string lines = check_lines(r, kNotesProgress);
  EXPECT_EQ(lines, expected_lines(notepads, nexts));
  EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 1000);
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(NoteChains, SpilledKeys, ::testing::ValuesIn(kSpillCases));

// indiv_count + notes_count = 70,000: the last individual and the last note
// records are reached all the same.
TEST_F(NoteChains, CountsAddingUpPast65535) {
  db.indiv(40000).notepad(3);
  notes(30000);
  db.note(29000).next(3);
  db.note(30000).next(30001);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNotesProgress),
            "Note record = 30000, notepad pointer out of range: 30001.\n"
            "Note record 2 is not linked into any note chain.\n"
            "Note 29000 is cross-linked to note 3.\n"
            "Individual 40000 is cross-linked to note 3.\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kltest
