// Free list checks: the free lists of individuals and marriages against the
// deletion marks, the list layout, loops and the size of the visited set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "checks/free_lists.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "sort/pool.h"
#include "support/db_test.h"
#include "support/heap_setting.h"
#include "support/run_text.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

namespace kltest {
namespace {

// A deleted individual or marriage whose free-list link is `link`.
void dead_indiv(DbBuilder& db, uint32_t rin, uint32_t link) {
  db.indiv(rin).sex('D').u32(0, link);
}
void dead_marr(DbBuilder& db, uint32_t mrin, uint32_t link) {
  db.marr(mrin).divorce('D').u32(0, link);
}

// A list line of record numbers first..last, as the checks lay it out.
std::string numbers(uint32_t first, uint32_t last) {
  std::string s;
  for (uint32_t n = first; n <= last; ++n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%5u ", (n - first) % 10 == 0 ? "\n    " : "",
                  static_cast<unsigned>(n));
    s += buf;
  }
  return s + "\n";
}

struct ListCase {
  const char* title;
  const char* progress;  // the check whose part is compared
  std::function<void(DbBuilder&)> build;
  std::string expected;  // after the progress line; "@DIR@" stands for the database directory
  int status;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.title;
}

const ListCase kListCases[] = {
    {"an empty list and no marks", kRinsProgress,
     [](DbBuilder& db) {
       for (uint32_t n = 1; n <= 3; ++n) db.indiv(n).sex('M');
     },
     "", 0},
    {"a head equal to the record count", kRinsProgress,
     [](DbBuilder& db) {
       db.indiv(1).sex('F');
       db.indiv(2).sex('M');
       db.delete_indiv(3);
     },
     "", 0},
    {"a head above the record count walks nothing", kRinsProgress,
     [](DbBuilder& db) {
       db.indiv(1).sex('M');
       dead_indiv(db, 2, 0);
       db.file(kIndiv).free_head = 3;
     },
     "Bad RIN free list header: 3\n"
     "The following RINs are deleted but not on the free list:" +
         numbers(2, 2),
     1},
    {"a negative head names the record of its low 16 bits", kRinsProgress,
     [](DbBuilder& db) {
       db.indiv(1).sex('M');
       dead_indiv(db, 2, 0);
       db.indiv(3).sex('M');
       db.file(kIndiv).raw_header = " 3         -65534";
     },
     "", 1},  // the end-of-file check reports the header
    {"a negative link names the record of its low 16 bits", kRinsProgress,
     [](DbBuilder& db) {
       dead_indiv(db, 1, 0xFFFF0003u);
       db.indiv(2).sex('M');
       dead_indiv(db, 3, 0);
       db.file(kIndiv).free_head = 1;
     },
     "", 0},
    {"a negative link naming record 0 ends the check, the list's line ended before the error",
     kRinsProgress,
     [](DbBuilder& db) {
       db.indiv(1).sex('M').u32(0, 0xFFFF0000u);
       dead_indiv(db, 2, 0);
       db.file(kIndiv).free_head = 1;
     },
     "The following RINs are on the free list but not deleted:\n"
     "        1 \nError: Bad record number (0), file: @DIR@indiv2.dat (ubread).\n",
     2},
    {"a negative link naming a record beyond the count ends the check", kRinsProgress,
     [](DbBuilder& db) {
       dead_indiv(db, 1, 0xFFFF0009u);
       dead_indiv(db, 2, 0);
       db.file(kIndiv).free_head = 1;
     },
     "Error: Bad record number (9), file: @DIR@indiv2.dat (ubread).\n",
     2},  // the library's report: the check could not be made whole
    {"a link of 65536 or more is bad whatever its low 16 bits", kRinsProgress,
     [](DbBuilder& db) {
       dead_indiv(db, 1, 0);
       dead_indiv(db, 2, 0x00010001u);
       db.file(kIndiv).free_head = 2;
     },
     "RIN #2 has bad free list pointer: 65537\n"
     "The following RINs are deleted but not on the free list:" +
         numbers(1, 1),
     1},
    {"a loop through a record that is not deleted", kRinsProgress,
     [](DbBuilder& db) {
       // 3 -> 5 -> 2 -> 5; record 5 is not deleted and its first bytes are
       // followed all the same; record 4 is deleted and off the list.
       db.indiv(1).sex('M');
       dead_indiv(db, 2, 5);
       dead_indiv(db, 3, 5);
       dead_indiv(db, 4, 0);
       db.indiv(5).sex('F').u32(0, 2);
       db.indiv(6).sex('M');
       db.file(kIndiv).free_head = 3;
     },
     "The following RINs are on the free list but not deleted:" + numbers(5, 5) +
         "Deleted RIN chain is an endless loop.\n"
         "The following RINs are deleted but not on the free list:" +
         numbers(4, 4),
     1},
    {"eleven records on the list that are not deleted", kRinsProgress,
     [](DbBuilder& db) {
       for (uint32_t n = 1; n <= 11; ++n) db.indiv(n).sex('M').u32(0, n < 11 ? n + 1 : 0);
       db.file(kIndiv).free_head = 1;
     },
     "The following RINs are on the free list but not deleted:\n"
     "        1     2     3     4     5     6     7     8     9    10 \n"
     "       11 \n",
     1},
    {"marriages: a clean list", kMrinsProgress,
     [](DbBuilder& db) {
       db.marr(1).divorce('N');
       db.delete_marr(2);
       db.delete_marr(3);
     },
     "", 0},
    {"marriages: eleven deleted records off the list", kMrinsProgress,
     [](DbBuilder& db) {
       for (uint32_t n = 1; n <= 11; ++n) dead_marr(db, n, 0);
     },
     "The following MRINs are deleted but not on the free list:\n"
     "        1     2     3     4     5     6     7     8     9    10 \n"
     "       11 \n",
     1},
    {"marriages: records on the list but not deleted, and a bad link", kMrinsProgress,
     [](DbBuilder& db) {
       db.marr(1).divorce('Y').u32(0, 2);
       db.marr(2).divorce(' ').u32(0, 70000);
       dead_marr(db, 3, 0);
       db.file(kMarr).free_head = 1;
     },
     "The following MRINs are on the free list but not deleted:" + numbers(1, 2) +
         "MRIN #2 has bad free list pointer: 70000\n"
         "The following MRINs are deleted but not on the free list:" +
         numbers(3, 3),
     1},
    {"marriages: a head above the record count", kMrinsProgress,
     [](DbBuilder& db) {
       dead_marr(db, 1, 0);
       db.file(kMarr).free_head = 2;
     },
     "Bad MRIN free list header: 2\n"
     "The following MRINs are deleted but not on the free list:" +
         numbers(1, 1),
     1},
    // The loop line of either file makes the status 1 on its own: nothing else
    // in these databases is reported.
    {"marriages: a loop alone sets the status", kMrinsProgress,
     [](DbBuilder& db) {
       dead_marr(db, 1, 2);
       dead_marr(db, 2, 1);
       db.file(kMarr).free_head = 2;
     },
     "Deleted MRIN chain is an endless loop.\n", 1},
    {"individuals: a loop alone sets the status", kRinsProgress,
     [](DbBuilder& db) {
       dead_indiv(db, 1, 2);
       dead_indiv(db, 2, 1);
       db.file(kIndiv).free_head = 2;
     },
     "Deleted RIN chain is an endless loop.\n", 1},
};

class FreeListCases : public DbTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FreeListCases, Section) {
  const ListCase& c = GetParam();
  db.name(1);  // a name tree to walk: an empty one is a read error of its own
  c.build(db);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, c.progress), with_dir(c.expected, dbdir.slash())) << r.body;
  EXPECT_EQ(r.status, c.status) << r.body;
}

INSTANTIATE_TEST_SUITE_P(FreeLists, FreeListCases, ::testing::ValuesIn(kListCases));

class FreeLists : public DbTest {
 protected:
  void SetUp() override { db.name(1); }  // a name tree that reads without an error
  // Deletes individuals 1..n in turn, so the list runs n, n-1, ..., 1.
  void delete_indivs(uint32_t n) {
    for (uint32_t rin = 1; rin <= n; ++rin) db.delete_indiv(rin);
  }
};

// A heap of 1,040 bytes gives a pool of 540 bytes: a set of 270 entries.
constexpr uint16_t kSmallHeap = 1040;
constexpr uint32_t kSmallSet = 270;

TEST_F(FreeLists, ListThatFillsTheSetExactly) {
  HeapSetting heap(kSmallHeap);
  delete_indivs(kSmallSet);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kRinsProgress), "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FreeLists, OverflowComesBeforeTheLoopTest) {
  HeapSetting heap(kSmallHeap);
  delete_indivs(kSmallSet);
  // The last record of the list (1) leads back to the head: the set is full
  // before the repeat is looked for.
  db.indiv(1).u32(0, kSmallSet);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kRinsProgress), "Deleted RIN chain too big for available memory.\n");
  EXPECT_EQ(r.status, 2);
}

// A list too long to follow leaves the check unmade: the records that were
// not reached may stand on the part of the list that was not followed, so
// none is named, on a sound database or on one with a record that truly is
// off the list.
TEST_F(FreeLists, NothingIsNamedAfterAnOverflow) {
  HeapSetting heap(kSmallHeap);
  delete_indivs(kSmallSet + 2);
  // Walked: 272 down to 3; records 2 and 1 never made it into the set.
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kRinsProgress), "Deleted RIN chain too big for available memory.\n");
  EXPECT_EQ(r.status, 2);

  db.indiv(kSmallSet + 3).sex('D');  // deleted, and truly off the list
  r = check();
  EXPECT_EQ(check_lines(r, kRinsProgress), "Deleted RIN chain too big for available memory.\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(FreeLists, MarriageOverflowAloneLeavesTheRunUnmade) {
  HeapSetting heap(kSmallHeap);
  for (uint32_t mrin = 1; mrin <= kSmallSet + 1; ++mrin) db.delete_marr(mrin);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kMrinsProgress), "Deleted MRIN chain too big for available memory.\n");
  EXPECT_EQ(r.status, 2);
}

// The default heap gives a pool of 65,035 bytes, so a set of 32,517 entries.
TEST_F(FreeLists, SetSpansTheWholeDefaultPool) {
  delete_indivs(32517);
  EXPECT_EQ(check_lines(check(), kRinsProgress), "");
  delete_indivs(32518);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kRinsProgress), "Deleted RIN chain too big for available memory.\n");
}

// The header line is the only one of the check that leaves the status alone
// (the end-of-file check has reported the header in a run). Run the checks
// on their own to see it.
TEST_F(FreeLists, HeaderLineLeavesTheStatusAlone) {
  db.indiv(1).sex('M');
  db.file(kIndiv).free_head = 2;
  db.marr(1).divorce('N');
  db.file(kMarr).free_head = 5;
  db.write();

  OutputCapture out;
  upushdir(db.dir());
  uinit(kUfileSlots);
  ASSERT_EQ(pool_take(), 1);
  run_famdb().indiv_count = 1;
  run_famdb().marr_count = 1;
  check_options opts;
  check_context ctx{opts, run_famdb(), run_sort()};
  const int rins = check_deleted_rins(ctx);
  const int mrins = check_deleted_mrins(ctx);
  const int counted = report_findings() + report_failures();
  ucloseall();
  pool_release();
  const std::string printed = out.text();

  EXPECT_EQ(printed, "Bad RIN free list header: 2\nBad MRIN free list header: 5\n");
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(rins, 1);
  EXPECT_EQ(mrins, 1);
}

}  // namespace
}  // namespace kltest
