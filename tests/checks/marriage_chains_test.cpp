// Marriage chain check, end to end: the spouses who name a marriage as their
// own, their chains of other marriages, and the marriages no chain reached.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/db_test.h"
#include "support/report_lines.h"
#include "support/run_text.h"

namespace kltest {
namespace {

class MarriageChains : public DbTest {
 protected:
  MarriageChains() { db.name(1).name("Alder"); }

  /// The lines of this check in a run; the run's status in `status`.
  std::string run_lines(int* status = nullptr) {
    RunResult r = check();
    if (status) *status = r.status;
    return check_lines(r, kMarriageChainsProgress);
  }
};

/// A man or a woman who names `own` as own marriage.
void man(DbBuilder& db, uint16_t rin, uint16_t own) {
  db.indiv(rin).sex('M').own_marriage(own);
}
void woman(DbBuilder& db, uint16_t rin, uint16_t own) {
  db.indiv(rin).sex('F').own_marriage(own);
}

/// Husband 1 and wife 2 of marriage 1, with these sex codes.
void couple_of_sexes(DbBuilder& db, uint8_t husband_sex, uint8_t wife_sex) {
  db.indiv(1).sex(husband_sex).own_marriage(1);
  db.indiv(2).sex(wife_sex).own_marriage(1);
  db.marr(1).husband(1).wife(2);
}

struct ChainCase {
  const char* title;
  std::function<void(DbBuilder&)> build;
  std::string expected;  // the check's lines, a read error of marr2.dat as "<read error>"
  int status;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.title;
}

const ChainCase kChainCases[] = {
    {"both chains loop back to their start",
     [](DbBuilder& db) {
       man(db, 1, 1);
       woman(db, 2, 1);
       db.marr(1).husband(1).wife(2).husb_other(1).wife_other(1);
     },
     "Husband's other marriage chain from MRIN 1 is an endless loop.\n"
     "Wife's other marriage chain from MRIN 1 is an endless loop.\n",
     1},
    {"a wife's chain through another wife's marriage to a deleted one",
     // Wife 2: marriage 1, then 2 (another wife's), then 3 (deleted).
     [](DbBuilder& db) {
       man(db, 1, 1);
       man(db, 3, 2);
       woman(db, 2, 1);
       woman(db, 4, 2);
       db.marr(1).husband(1).wife(2).wife_other(2);
       db.marr(2).husband(3).wife(4).wife_other(3);
       db.marr(3);
       db.delete_marr(3);
     },
     "Multiple wifes in other marriage chain:\n"
     "    MRIN 1, wife = 2\n"
     "    MRIN 2, wife = 4\n"
     "MRIN 2 wife's other marriage ptr points to deleted MRIN 3\n"
     "Wife's other marriage chain from MRIN 2 cross-linked at MRIN 2\n"
     "MRIN 2 wife's other marriage ptr points to deleted MRIN 3\n",
     1},
    {"others who name the marriage are strays",
     // 1 and 2 are the spouses; 3 and 12 name the marriage too.
     [](DbBuilder& db) {
       man(db, 1, 1);
       woman(db, 2, 1);
       for (uint16_t rin = 3; rin <= 12; ++rin) man(db, rin, rin == 3 || rin == 12 ? 1 : 0);
       db.marr(1).husband(1).wife(2);
     },
     "Dangling individual marriage ptrs to MRIN 1 found in these RINs:\n"
     "        3    12 \n",
     1},
    {"only the ten lowest RINs are judged",
     // Eleven name marriage 1; the wife, 11, is dropped, so her side is
     // never walked and the final pass reports it.
     [](DbBuilder& db) {
       man(db, 1, 1);
       for (uint16_t rin = 2; rin <= 10; ++rin) man(db, rin, 1);
       woman(db, 11, 1);
       db.marr(1).husband(1).wife(11);
     },
     "Dangling individual marriage ptrs to MRIN 1 found in these RINs:\n"
     "        2     3     4     5     6     7     8     9    10 \n"
     "MRIN 1 has dangling wife ptr: 11\n",
     1},
    {"a deleted own marriage",
     [](DbBuilder& db) {
       man(db, 1, 1);
       woman(db, 2, 1);
       db.marr(1);
       db.delete_marr(1);
     },
     "MRIN 1 has been deleted.\n"
     "Dangling individual marriage ptrs to MRIN 1 found in these RINs:\n"
     "        1     2 \n",
     1},
    {"a husband of no sex", [](DbBuilder& db) { couple_of_sexes(db, 0, 'F'); },
     "Husband in MRIN 1 (RIN 1) not male, sex = '?'\n", 1},
    {"a male wife", [](DbBuilder& db) { couple_of_sexes(db, 'M', 'M'); },
     "Wife in MRIN 1 (RIN 2) not female, sex = 'M'\n", 1},
    {"a female husband and a wife of sex blank",
     [](DbBuilder& db) { couple_of_sexes(db, 'F', ' '); },
     "Husband in MRIN 1 (RIN 1) not male, sex = 'F'\n"
     "Wife in MRIN 1 (RIN 2) not female, sex = ' '\n",
     1},
    {"someone who is both husband and wife is taken as the husband",
     // His chain is walked as the husband's; the wife's side is never
     // walked, and the final pass finds her pointer dangling.
     [](DbBuilder& db) {
       man(db, 1, 1);
       db.marr(1).husband(1).wife(1);
     },
     "MRIN 1 has dangling wife ptr: 1\n", 1},
    {"marriages that no chain reached",
     // 1: husband and wife name other marriages and lead nowhere here.
     // 2: no husband at all, a wife who names it: nothing to say for the
     //    husband's side.
     [](DbBuilder& db) {
       db.indiv(1).sex('M');
       db.indiv(2).sex('F');
       woman(db, 3, 2);
       db.marr(1).husband(1).wife(2).husb_other(2).wife_other(2);
       db.marr(2).wife(3);
     },
     "MRIN 1 has dangling husband ptr: 1\n"
     "MRIN 1 has dangling husband's other marriage ptr: 2\n"
     "MRIN 1 has dangling wife ptr: 2\n"
     "MRIN 1 has dangling wife's other marriage ptr: 2\n",
     1},
    {"a marriage reached by a later husband's chain",
     // Husband 1 names marriage 2 as his own; his chain leads back to 1.
     [](DbBuilder& db) {
       man(db, 1, 2);
       woman(db, 2, 1);
       woman(db, 3, 2);
       db.marr(1).husband(1).wife(2);
       db.marr(2).husband(1).wife(3).husb_other(1);
     },
     "", 0},
    {"a failed read during a walk ends the check",
     // marr2.dat claims 3 marriages but holds 2; the husband's walk from 1
     // fails at 3. The sort stops there and the check judges nothing more:
     // no further group (marriage 2's husband 4 is never walked) and no
     // final pass, which would call the spouses of every unwalked marriage
     // dangling.
     [](DbBuilder& db) {
       man(db, 1, 1);
       woman(db, 2, 1);
       man(db, 4, 2);
       woman(db, 5, 2);
       db.marr(1).husband(1).wife(2).husb_other(3);
       db.marr(2).husband(4).wife(5);
       db.file(kMarr).count = 3;
     },
     "<read error>\n", 2},
};

class MarriageChainCases : public MarriageChains,
                           public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MarriageChainCases, Section) {
  const ChainCase& c = GetParam();
  c.build(db);
  RunResult r = check();
  const std::string lines = check_lines(r, kMarriageChainsProgress);
  EXPECT_EQ(mask_error_lines(lines, "marr2.dat (uread).", "<read error>"), c.expected) << r.body;
  EXPECT_EQ(r.status, c.status) << r.body;
}

INSTANTIATE_TEST_SUITE_P(MarriageChains, MarriageChainCases, ::testing::ValuesIn(kChainCases));

// What differs between the husband's side of the check and the wife's: the
// fields of a marriage, the sex, and the words of the texts.
struct Side {
  const char* name;
  uint8_t sex, partner_sex;
  Marr& (Marr::*spouse)(uint16_t);
  Marr& (Marr::*partner)(uint16_t);  // the spouse of the other side
  Marr& (Marr::*other)(uint16_t);    // the spouse's next other marriage
  const char* chain;                 // "Husband's" or "Wife's"
  const char* plural;                // "husbands" or "wifes", as the line prints it
  const char* role;                  // "husband" or "wife"
  const char* deleted_ptr;           // "husband other" or "wife's other"
};

// Names the row in test listings.
void PrintTo(const Side& c, std::ostream* os) {
  *os << c.name;
}

const Side kSides[] = {
    {"husband", 'M', 'F', &Marr::husband, &Marr::wife, &Marr::husb_other, "Husband's", "husbands",
     "husband", "husband other"},
    {"wife", 'F', 'M', &Marr::wife, &Marr::husband, &Marr::wife_other, "Wife's", "wifes", "wife",
     "wife's other"},
};

// Databases built for one side of the check.
class OneSide : public MarriageChains {
 protected:
  virtual const Side& side() = 0;
  /// Someone of this side's sex who names `own` as own marriage.
  void spouse_person(uint16_t rin, uint16_t own) {
    db.indiv(rin).sex(side().sex).own_marriage(own);
  }
  /// Someone of the other side's sex who names `own` as own marriage.
  void partner_person(uint16_t rin, uint16_t own) {
    db.indiv(rin).sex(side().partner_sex).own_marriage(own);
  }
  /// Marriage `m` of spouse `s` and partner `p`, leading on to `next`.
  void marriage(uint16_t m, uint16_t s, uint16_t p, uint16_t next = 0) {
    Marr r = db.marr(m);
    (r.*side().spouse)(s);
    (r.*side().partner)(p);
    (r.*side().other)(next);
  }
  /// A spouse `s` whose chain runs through marriages first..last, each with
  /// its own partner (RINs from `first_partner` up) who names it as own.
  void long_chain(uint16_t s, uint16_t first, uint16_t last, uint16_t first_partner) {
    spouse_person(s, first);
    for (uint32_t m = first; m <= last; ++m) {
      const auto p = static_cast<uint16_t>(first_partner + (m - first));
      partner_person(p, static_cast<uint16_t>(m));
      marriage(static_cast<uint16_t>(m), s, p, m < last ? static_cast<uint16_t>(m + 1) : 0);
    }
  }
};

class MarriageChainSides : public OneSide, public ::testing::WithParamInterface<Side> {
 protected:
  const Side& side() override { return GetParam(); }
};

TEST_P(MarriageChainSides, SoundSpouseWithTwoMarriages) {
  spouse_person(1, 1);
  partner_person(2, 1);
  partner_person(3, 2);
  marriage(1, 1, 2, 2);
  marriage(2, 1, 3);
  int status = -1;
  EXPECT_EQ(run_lines(&status), "");
  EXPECT_EQ(status, 0);
}

TEST_P(MarriageChainSides, MultipleSpousesInOneChain) {
  // Spouse 1's chain leads on to marriage 2, whose spouse is 4.
  spouse_person(1, 1);
  partner_person(2, 1);
  partner_person(3, 2);
  db.indiv(4).sex(side().sex);
  marriage(1, 1, 2, 2);
  marriage(2, 4, 3);
  EXPECT_EQ(run_lines(), std::string("Multiple ") + side().plural + " in other marriage chain:\n" +
                             "    MRIN 1, " + side().role + " = 1\n" + "    MRIN 2, " +
                             side().role + " = 4\n");
}

TEST_P(MarriageChainSides, CrossLinkBetweenTwoSpousesChains) {
  // Spouses 1 (marriages 1, 3) and 4 (marriage 2, then 3, which is not theirs).
  spouse_person(1, 1);
  spouse_person(4, 2);
  partner_person(2, 1);
  partner_person(3, 2);
  partner_person(5, 3);
  marriage(1, 1, 2, 3);
  marriage(2, 4, 3, 3);
  marriage(3, 1, 5);
  EXPECT_EQ(run_lines(), std::string("Multiple ") + side().plural + " in other marriage chain:\n" +
                             "    MRIN 2, " + side().role + " = 4\n" + "    MRIN 3, " +
                             side().role + " = 1\n" + side().chain +
                             " other marriage chain from MRIN 2 cross-linked at MRIN 3\n");
}

TEST_P(MarriageChainSides, ChainToADeletedMarriage) {
  spouse_person(1, 1);
  partner_person(2, 1);
  marriage(1, 1, 2, 2);
  db.marr(2);
  db.delete_marr(2);
  EXPECT_EQ(run_lines(), std::string("MRIN 1 ") + side().deleted_ptr +
                             " marriage ptr points to deleted MRIN 2\n");
}

TEST_P(MarriageChainSides, MarriageWithoutThisSpouseEndsWithStatusZero) {
  partner_person(1, 1);
  marriage(1, 0, 1);
  int status = -1;
  EXPECT_EQ(run_lines(&status), "");
  EXPECT_EQ(status, 0);
}

// A chain of 60 marriages is in order, one of 61 is long, and the 121st is
// beyond the visited set: the walk ends there and the marriage it did not
// reach is left to the final pass.
class MarriageChainLengths : public OneSide,
                             public ::testing::WithParamInterface<std::tuple<Side, uint16_t>> {
 protected:
  const Side& side() override { return std::get<0>(GetParam()); }
};

TEST_P(MarriageChainLengths, LongChains) {
  const uint16_t marriages = std::get<1>(GetParam());
  long_chain(1, 1, marriages, 2);
  const std::string role = side().role;
  std::string expected;
  if (marriages == 121) {
    expected = "*** kinlint internal limit reached ***\n*** Out of memory to store " + role +
               "'s other marriage chain. ***\n";
  }
  if (marriages > 60) {
    expected += "Found " + std::to_string(marriages > 120 ? 120 : marriages) + " marriages in " +
                role + "'s other marriage chain from MRIN 1.\n";
  }
  if (marriages == 121) expected += "MRIN 121 has dangling " + role + " ptr: 1\n";
  EXPECT_EQ(run_lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(BothSides, MarriageChainLengths,
                         ::testing::Combine(::testing::ValuesIn(kSides),
                                            ::testing::Values(uint16_t{60}, uint16_t{61},
                                                              uint16_t{121})),
                         [](const ::testing::TestParamInfo<std::tuple<Side, uint16_t>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  std::to_string(std::get<1>(i.param));
                         });

INSTANTIATE_TEST_SUITE_P(BothSides, MarriageChainSides, ::testing::ValuesIn(kSides),
                         [](const ::testing::TestParamInfo<Side>& i) { return i.param.name; });

}  // namespace
}  // namespace kltest
