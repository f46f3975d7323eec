// Older sibling chain check, end to end: each marriage's child chain against
// the individuals that name it as parents' marriage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_test.h"
#include "support/report_lines.h"
#include "support/run_text.h"

namespace kltest {
namespace {

/// RINs first..last, oldest first.
std::vector<uint16_t> range(uint16_t first, uint16_t last) {
  std::vector<uint16_t> v;
  for (uint32_t r = first; r <= last; ++r) v.push_back(static_cast<uint16_t>(r));
  return v;
}

class SiblingChains : public DbTest {
 protected:
  SiblingChains() { db.name(1).name("Alder"); }

  /// The lines of this check in a run of the database.
  std::string run_lines() { return check_lines(check(), kSiblingsProgress); }

  /// Marriage `m` with the children `rins`, oldest first: each names `m`,
  /// each but the oldest names the one before as older sibling, and the
  /// marriage's child pointer names the youngest.
  void family(uint16_t m, const std::vector<uint16_t>& rins) {
    uint16_t older = 0;
    for (uint16_t rin : rins) {
      db.indiv(rin).sex('M').parents_marriage(m).older_sibling(older);
      older = rin;
    }
    db.marr(m).child(older);
  }
};

/// The list layout of this check: ten to a line, "%5u" each.
std::string list(const std::vector<uint16_t>& rins) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < rins.size(); ++i) {
    if (i % 10 == 0) s += "\n    ";
    std::snprintf(buf, sizeof buf, "%5u", static_cast<unsigned>(rins[i]));
    s += buf;
  }
  return s + "\n";
}

TEST_F(SiblingChains, ThreeChildrenLinkedYoungestToOldestAreSilent) {
  family(1, {1, 2, 3});
  db.marr(2);  // no children, child pointer 0
  EXPECT_EQ(run_lines(), "");
}

TEST_F(SiblingChains, ChildPointerZeroWithOneChild) {
  db.indiv(1).parents_marriage(1);
  db.marr(1);
  EXPECT_EQ(run_lines(),
            "MRIN 1 has dangling child ptr: 0\n"
            "The following RINs have parent's marriage ptrs to MRIN 1:" +
                list({1}));
}

TEST_F(SiblingChains, MarriagesThatNobodyNames) {
  db.indiv(1);
  db.marr(1).child(1);  // in range: dangling
  db.marr(2);           // child 0: silent
  db.marr(3).child(1);
  db.delete_marr(3);    // deleted: silent
  db.marr(4).child(9);  // beyond the individuals: the marriage record check's
  EXPECT_EQ(run_lines(), "MRIN 1 has dangling child ptr: 1\n");
}

TEST_F(SiblingChains, DeletedMarriageStillNamed) {
  family(1, {1, 2});
  db.delete_marr(1);
  EXPECT_EQ(run_lines(),
            "Found dangling ptrs pointing to deleted MRIN 1\n"
            "The following RINs have parent's marriage ptrs to MRIN 1:" +
                list({1, 2}));
}

struct GroupSize {
  uint16_t members;
  std::string expected;
};

void PrintTo(const GroupSize& c, std::ostream* os) {
  *os << c.members << " children";
}

const std::string kLimit =
    "*** kinlint internal limit reached. ***\n"
    "*** Only the first 100 RINs were displayed. ***\n";

const GroupSize kGroupSizes[] = {
    {30, ""},
    {31,
     "Too many parent's marriage ptrs point to MRIN 1\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list(range(1, 31))},
    {100,
     "Too many parent's marriage ptrs point to MRIN 1\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list(range(1, 100)) + kLimit},
};

class GroupSizes : public SiblingChains, public ::testing::WithParamInterface<GroupSize> {};

TEST_P(GroupSizes, OneFamily) {
  const GroupSize& c = GetParam();
  family(1, range(1, c.members));
  EXPECT_EQ(run_lines(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SiblingChains, GroupSizes, ::testing::ValuesIn(kGroupSizes));

TEST_F(SiblingChains, MembersBeyondTheTableAreDropped) {
  // 150 children linked from the lowest RIN up: the table keeps RINs 1..100,
  // so the link from 100 to 101 leaves the group.
  for (uint16_t rin = 1; rin <= 150; ++rin) {
    db.indiv(rin).parents_marriage(1).older_sibling(rin < 150 ? rin + 1 : 0);
  }
  db.marr(1).child(1);
  EXPECT_EQ(run_lines(),
            "Too many parent's marriage ptrs point to MRIN 1\n"
            "Bad sibling chain starting at MRIN 1, child ptr 1\n"
            "RIN 101 parent's marriage ptr does not point back.\n"
            "The following RINs have parent's marriage ptrs to MRIN 1:" +
                list(range(1, 100)) +
                "*** kinlint internal limit reached. ***\n"
                "*** Only the first 100 RINs were displayed. ***\n");
}

TEST_F(SiblingChains, TwoChildrenPointingAtEachOther) {
  db.indiv(1).parents_marriage(1).older_sibling(2);
  db.indiv(2).parents_marriage(1).older_sibling(1);
  db.marr(1).child(2);
  EXPECT_EQ(run_lines(),
            "Bad sibling chain starting at MRIN 1, child ptr 2\n"
            "The chain is an endless loop.\n"
            "The following RINs have parent's marriage ptrs to MRIN 1:" +
                list({1, 2}));
}

TEST_F(SiblingChains, ChainLeavingTheGroup) {
  // 4 -> 2, but 2 is a child of marriage 2; 3 names marriage 1 and is not
  // reached. Marriage 2's own chain is sound.
  db.indiv(4).parents_marriage(1).older_sibling(2);
  db.indiv(3).parents_marriage(1);
  db.indiv(2).parents_marriage(2);
  db.indiv(1);
  db.marr(1).child(4);
  db.marr(2).child(2);
  EXPECT_EQ(run_lines(),
            "Bad sibling chain starting at MRIN 1, child ptr 4\n"
            "RIN 2 parent's marriage ptr does not point back.\n"
            "The following RINs were not found in the children chain:" +
                list({3}) +
                "The following RINs have parent's marriage ptrs to MRIN 1:" + list({3, 4}));
}

TEST_F(SiblingChains, ChainReachingADeletedIndividual) {
  family(1, {2, 3});
  db.indiv(2).older_sibling(1);
  db.delete_indiv(1);
  EXPECT_EQ(run_lines(),
            "Bad sibling chain starting at MRIN 1, child ptr 3\n"
            "RIN 1 parent's marriage ptr does not point back.\n"
            "The following RINs have parent's marriage ptrs to MRIN 1:" +
                list({2, 3}));
}

TEST_F(SiblingChains, OlderSiblingWithoutParentsComesFirstAndGivesNoKey) {
  // RIN 3 names an older sibling but no parents; it gives no key, so marriage
  // 1, which points at it, has a dangling child pointer. The producer's line
  // comes before every marriage's.
  db.indiv(1).parents_marriage(1);
  db.indiv(2);
  db.indiv(3).older_sibling(2);
  db.marr(1).child(3);
  EXPECT_EQ(run_lines(),
            "RIN 3 has older sibling ptr but no parent's marriage ptr.\n"
            "MRIN 1 has dangling child ptr: 3\n"
            "The following RINs have parent's marriage ptrs to MRIN 1:" +
                list({1}));
}

TEST_F(SiblingChains, OlderSiblingBeyondTheCountEndsTheChain) {
  db.indiv(1).parents_marriage(1).older_sibling(99);
  db.marr(1).child(1);
  EXPECT_EQ(run_lines(), "");
}

TEST_F(SiblingChains, ChildThatIsAlsoHusbandOrWife) {
  // The walk's lines come first and do not by themselves start a report.
  family(1, {1, 2});
  db.marr(1).husband(2).wife(1);
  EXPECT_EQ(run_lines(),
            "MRIN 1 has a child that is also the husband: 2\n"
            "MRIN 1 has a child that is also the wife: 1\n");

  db.indiv(3).parents_marriage(1);  // not in the chain: now there is a report
  EXPECT_EQ(run_lines(),
            "MRIN 1 has a child that is also the husband: 2\n"
            "MRIN 1 has a child that is also the wife: 1\n"
            "Bad sibling chain starting at MRIN 1, child ptr 2\n"
            "The following RINs were not found in the children chain:" +
                list({3}) +
                "The following RINs have parent's marriage ptrs to MRIN 1:" + list({1, 2, 3}));
}

TEST_F(SiblingChains, LastOfTheLargestMarriageFileIsJudged) {
  // 65,535 marriages: the range after the last group ends at 65535 and the
  // final call neither wraps to marriage 0 nor stops short.
  db.indiv(1);
  db.file(kMarr).rec(65535);
  db.marr(65534).child(1);  // unnamed, judged by the range before the group
  db.indiv(2).parents_marriage(65535);
  db.marr(65535).child(1);  // named by 2 only
  EXPECT_EQ(run_lines(),
            "MRIN 65534 has dangling child ptr: 1\n"
            "MRIN 65535 has dangling child ptr: 1\n"
            "The following RINs have parent's marriage ptrs to MRIN 65535:" +
                list({2}));

  db.indiv(2).parents_marriage(0);  // nobody named: the final range reaches it
  EXPECT_EQ(run_lines(),
            "MRIN 65534 has dangling child ptr: 1\n"
            "MRIN 65535 has dangling child ptr: 1\n");
}

TEST_F(SiblingChains, FailedMarriageReadEndsTheCheck) {
  // marr2.dat claims 5 marriages but holds 2: the range after marriage 1
  // fails at marriage 3 and the sort stops. The check judges nothing more:
  // marriage 1 is not judged a second time, and marriage 5 and the range
  // after it are left alone.
  family(1, {2, 3});
  db.indiv(1).parents_marriage(1);  // not on the chain
  db.indiv(4).parents_marriage(5);
  db.marr(2);
  db.file(kMarr).count = 5;
  const std::string report =
      "Bad sibling chain starting at MRIN 1, child ptr 3\n"
      "The following RINs were not found in the children chain:" +
      list({1}) + "The following RINs have parent's marriage ptrs to MRIN 1:" + list({1, 2, 3});
  const std::string got = mask_error_lines(run_lines(), "marr2.dat (uread).", "<read error>");
  EXPECT_EQ(got, report + "<read error>\n");
}

}  // namespace
}  // namespace kltest
