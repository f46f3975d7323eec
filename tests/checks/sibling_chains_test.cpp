// Older sibling chain check, end to end: each marriage's child chain against
// the individuals that name it as parents' marriage.
#include <gtest/gtest.h>

#include <functional>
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

/// Marriage `m` with the children `rins`, oldest first: each names `m`,
/// each but the oldest names the one before as older sibling, and the
/// marriage's child pointer names the youngest.
void family(DbBuilder& db, uint16_t m, const std::vector<uint16_t>& rins) {
  uint16_t older = 0;
  for (uint16_t rin : rins) {
    db.indiv(rin).sex('M').parents_marriage(m).older_sibling(older);
    older = rin;
  }
  db.marr(m).child(older);
}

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

const std::string kLimit =
    "*** kinlint internal limit reached. ***\n"
    "*** Only the first 100 RINs were displayed. ***\n";

// A child that is also the husband (2) or the wife (1) of its parents'
// marriage.
void child_and_spouse(DbBuilder& db) {
  family(db, 1, {1, 2});
  db.marr(1).husband(2).wife(1);
}

// 65,535 marriages, the last two with a child pointer to 1; 2 names the last.
void largest_marriage_file(DbBuilder& db) {
  db.indiv(1);
  db.file(kMarr).rec(65535);
  db.marr(65534).child(1);  // unnamed, judged by the range before the group
  db.indiv(2).parents_marriage(65535);
  db.marr(65535).child(1);  // named by 2 only
}

struct SiblingCase {
  const char* title;
  std::function<void(DbBuilder&)> build;
  std::string expected;  // the check's lines, a read error of marr2.dat as "<read error>"
  int status;
};

void PrintTo(const SiblingCase& c, std::ostream* os) {
  *os << c.title;
}

const SiblingCase kSiblingCases[] = {
    {"three children linked youngest to oldest are silent",
     [](DbBuilder& db) {
       family(db, 1, {1, 2, 3});
       db.marr(2);  // no children, child pointer 0
     },
     "", 0},
    {"a child pointer of 0 with one child",
     [](DbBuilder& db) {
       db.indiv(1).parents_marriage(1);
       db.marr(1);
     },
     "MRIN 1 has dangling child ptr: 0\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list({1}),
     1},
    {"marriages that nobody names",
     [](DbBuilder& db) {
       db.indiv(1);
       db.marr(1).child(1);  // in range: dangling
       db.marr(2);           // child 0: silent
       db.marr(3).child(1);
       db.delete_marr(3);    // deleted: silent
       db.marr(4).child(9);  // beyond the individuals: the marriage record check's
     },
     "MRIN 1 has dangling child ptr: 1\n", 1},
    {"a deleted marriage still named",
     [](DbBuilder& db) {
       family(db, 1, {1, 2});
       db.delete_marr(1);
     },
     "Found dangling ptrs pointing to deleted MRIN 1\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list({1, 2}),
     1},
    {"a family of 30 children", [](DbBuilder& db) { family(db, 1, range(1, 30)); }, "", 0},
    {"a family of 31 children is too many", [](DbBuilder& db) { family(db, 1, range(1, 31)); },
     "Too many parent's marriage ptrs point to MRIN 1\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list(range(1, 31)),
     1},
    {"a family of 100 children fills the list", [](DbBuilder& db) { family(db, 1, range(1, 100)); },
     "Too many parent's marriage ptrs point to MRIN 1\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list(range(1, 100)) + kLimit,
     1},
    {"members beyond the table are dropped",
     // 150 children linked from the lowest RIN up: the table keeps RINs
     // 1..100, so the link from 100 to 101 leaves the group.
     [](DbBuilder& db) {
       for (uint16_t rin = 1; rin <= 150; ++rin) {
         db.indiv(rin).parents_marriage(1).older_sibling(rin < 150 ? rin + 1 : 0);
       }
       db.marr(1).child(1);
     },
     "Too many parent's marriage ptrs point to MRIN 1\n"
     "Bad sibling chain starting at MRIN 1, child ptr 1\n"
     "RIN 101 parent's marriage ptr does not point back.\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list(range(1, 100)) + kLimit,
     1},
    {"two children pointing at each other",
     [](DbBuilder& db) {
       db.indiv(1).parents_marriage(1).older_sibling(2);
       db.indiv(2).parents_marriage(1).older_sibling(1);
       db.marr(1).child(2);
     },
     "Bad sibling chain starting at MRIN 1, child ptr 2\n"
     "The chain is an endless loop.\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list({1, 2}),
     1},
    {"a chain leaving the group",
     // 4 -> 2, but 2 is a child of marriage 2; 3 names marriage 1 and is not
     // reached. Marriage 2's own chain is sound.
     [](DbBuilder& db) {
       db.indiv(4).parents_marriage(1).older_sibling(2);
       db.indiv(3).parents_marriage(1);
       db.indiv(2).parents_marriage(2);
       db.indiv(1);
       db.marr(1).child(4);
       db.marr(2).child(2);
     },
     "Bad sibling chain starting at MRIN 1, child ptr 4\n"
     "RIN 2 parent's marriage ptr does not point back.\n"
     "The following RINs were not found in the children chain:" +
         list({3}) + "The following RINs have parent's marriage ptrs to MRIN 1:" + list({3, 4}),
     1},
    {"a chain reaching a deleted individual",
     [](DbBuilder& db) {
       family(db, 1, {2, 3});
       db.indiv(2).older_sibling(1);
       db.delete_indiv(1);
     },
     "Bad sibling chain starting at MRIN 1, child ptr 3\n"
     "RIN 1 parent's marriage ptr does not point back.\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list({2, 3}),
     1},
    {"an older sibling without parents comes first and gives no key",
     // RIN 3 names an older sibling but no parents; it gives no key, so
     // marriage 1, which points at it, has a dangling child pointer. The
     // producer's line comes before every marriage's.
     [](DbBuilder& db) {
       db.indiv(1).parents_marriage(1);
       db.indiv(2);
       db.indiv(3).older_sibling(2);
       db.marr(1).child(3);
     },
     "RIN 3 has older sibling ptr but no parent's marriage ptr.\n"
     "MRIN 1 has dangling child ptr: 3\n"
     "The following RINs have parent's marriage ptrs to MRIN 1:" +
         list({1}),
     1},
    {"an older sibling beyond the count ends the chain",
     [](DbBuilder& db) {
       db.indiv(1).parents_marriage(1).older_sibling(99);
       db.marr(1).child(1);
     },
     "", 1},  // the pointer is the individual record check's finding
    {"a child that is also husband or wife: the walk's lines start no report", child_and_spouse,
     "MRIN 1 has a child that is also the husband: 2\n"
     "MRIN 1 has a child that is also the wife: 1\n",
     1},
    {"a child that is also husband or wife, and one not in the chain: a report",
     [](DbBuilder& db) {
       child_and_spouse(db);
       db.indiv(3).parents_marriage(1);
     },
     "MRIN 1 has a child that is also the husband: 2\n"
     "MRIN 1 has a child that is also the wife: 1\n"
     "Bad sibling chain starting at MRIN 1, child ptr 2\n"
     "The following RINs were not found in the children chain:" +
         list({3}) + "The following RINs have parent's marriage ptrs to MRIN 1:" + list({1, 2, 3}),
     1},
    // The range after the last group ends at 65535 and the final call
    // neither wraps to marriage 0 nor stops short.
    {"the last of the largest marriage file is judged after its group", largest_marriage_file,
     "MRIN 65534 has dangling child ptr: 1\n"
     "MRIN 65535 has dangling child ptr: 1\n"
     "The following RINs have parent's marriage ptrs to MRIN 65535:" +
         list({2}),
     1},
    {"the last of the largest marriage file is judged by the final range",
     [](DbBuilder& db) {
       largest_marriage_file(db);
       db.indiv(2).parents_marriage(0);  // nobody named
     },
     "MRIN 65534 has dangling child ptr: 1\n"
     "MRIN 65535 has dangling child ptr: 1\n",
     1},
    {"a failed marriage read ends the check",
     // marr2.dat claims 5 marriages but holds 2: the range after marriage 1
     // fails at marriage 3 and the sort stops. The check judges nothing
     // more: marriage 1 is not judged a second time, and marriage 5 and the
     // range after it are left alone.
     [](DbBuilder& db) {
       family(db, 1, {2, 3});
       db.indiv(1).parents_marriage(1);  // not on the chain
       db.indiv(4).parents_marriage(5);
       db.marr(2);
       db.file(kMarr).count = 5;
     },
     "Bad sibling chain starting at MRIN 1, child ptr 3\n"
     "The following RINs were not found in the children chain:" +
         list({1}) + "The following RINs have parent's marriage ptrs to MRIN 1:" + list({1, 2, 3}) +
         "<read error>\n",
     2},
};

class SiblingChainCases : public DbTest, public ::testing::WithParamInterface<SiblingCase> {};

TEST_P(SiblingChainCases, Section) {
  const SiblingCase& c = GetParam();
  db.name(1).name("Alder");
  c.build(db);
  RunResult r = check();
  const std::string lines = check_lines(r, kSiblingsProgress);
  EXPECT_EQ(mask_error_lines(lines, "marr2.dat (uread).", "<read error>"), c.expected) << r.body;
  EXPECT_EQ(r.status, c.status) << r.body;
}

INSTANTIATE_TEST_SUITE_P(SiblingChains, SiblingChainCases, ::testing::ValuesIn(kSiblingCases));

}  // namespace
}  // namespace kltest
