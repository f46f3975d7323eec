// Marriage record check, end to end on built databases.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/db_test.h"
#include "support/fixed_clock.h"
#include "support/run_text.h"

namespace kltest {
namespace {

// Builds small damaged databases, runs the whole check on them and compares the marriage section
// of the output literally, so wording, order and silence are all pinned. The tests fill records
// through the builder, call check(), then pass the result to marriage_lines together with the
// individual, marriage and name counts. Those counts must match what was built, because they form
// the expected text that is cut off in front of the section.
class MarriageCheck : public DbTest {
 protected:
  // The marriage check's lines: what follows its progress line, up to the
  // name tree check. The runs here find nothing among the individuals.
  std::string marriage_lines(const RunResult& r, long indiv, long marr, long name) {
    const std::string head = eof_part(indiv, marr, name) + kIndivProgress + kMarrProgress;
    std::string out = through_record_checks(r.body);
    // A mismatch here is recorded but does not stop the helper, so the caller's comparison still
    // runs on whatever text is left.
    EXPECT_EQ(out.substr(0, head.size()), head);
    // substr throws when its start lies past the end; the min turns output shorter than the head
    // into an empty result instead.
    return out.substr(std::min(head.size(), out.size()));
  }
};

TEST_F(MarriageCheck, DeletedRecordIsSilentWhateverItHolds) {
  db.marr(1).divorce('Y');
  Marr gone = db.marr(2);
  gone.child(99).seal_temple(99).husb_other(99).wife_other(1).marriage(3000, 1, 1);
  gone.sealing(1900, 2, 30);
  db.delete_marr(2);
  // A bad code after the deleted record shows that the loop skips record 2 and does not end there.
  db.marr(3).divorce('n');
  RunResult r = check();
  EXPECT_EQ(marriage_lines(r, 0, 3, 0), "MRIN = 3, incorrect divorce code: 'n' (6e hex).\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(MarriageCheck, DivorceCodesOutsideTheFourAreShownWithTheirValue) {
  const uint8_t codes[] = {'Y', 'N', ' ', 0, 'y', 1, 0x80, 'M'};
  uint32_t mrin = 0;
  // The increment comes first, so codes[0] goes to MRIN 1; the four accepted codes fill 1 to 4 and
  // 'y' lands on 5.
  for (uint8_t c : codes) db.marr(++mrin).divorce(c);
  RunResult r = check();
  EXPECT_EQ(marriage_lines(r, 0, 8, 0),
            "MRIN = 5, incorrect divorce code: 'y' (79 hex).\n"
            "MRIN = 6, incorrect divorce code: ' ' (01 hex).\n"
            "MRIN = 7, incorrect divorce code: ' ' (80 hex).\n"
            "MRIN = 8, incorrect divorce code: 'M' (4d hex).\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(MarriageCheck, FindingsOfOneRecordComeInTheirFixedOrder) {
  FixedClock clock(2000);  // the run's year is the latest a date may hold
  // With no individuals, husband 1 is already out of range, while wife_other 1 is within the 3
  // marriages and so gets only the missing-wife line.
  db.marr(1).divorce('d').marriage(1900, 4, 31).sealing(2001, 1, 1).husband(1).wife_other(1);
  db.marr(2).marriage(1900, 2, 29).sealing(0, 24, 31);  // both acceptable
  db.marr(3).sealing(1900, 26, 0);
  RunResult r = check();
  EXPECT_EQ(marriage_lines(r, 0, 3, 0),
            "MRIN = 1, incorrect divorce code: 'd' (64 hex).\n"
            "MRIN = 1, bad marriage date: day = 31 when month = 4.\n"
            "MRIN = 1, bad sealing date: year = 2001.\n"
            "MRIN = 1, Husband pointer out of range: 1.\n"
            "MRIN 1 has wife's other marriage ptr (1) but no wife.\n"
            "MRIN = 3, bad sealing date: month = 26.\n");
  EXPECT_EQ(r.status, 1);
}

// Counts apart from each other: 4 individuals, 3 marriages, 2 names.
TEST_F(MarriageCheck, PointerEqualToItsBoundPassesOneAboveIsReported) {
  db.indiv(4);
  db.name(2);
  // The unequal counts expose a test against the wrong file: in record 2, temple 3 exceeds the 2
  // names but would pass against the 3 marriages.
  db.marr(1).husband(4).wife(4).child(4).seal_temple(2).husb_other(3).wife_other(3);
  db.marr(2).husband(5).wife(5).child(5).seal_temple(3).husb_other(4).wife_other(4);
  db.marr(3).husband(65535).wife(1).child(65535).seal_temple(65535).husb_other(65535);
  RunResult r = check();
  EXPECT_EQ(marriage_lines(r, 4, 3, 2),
            "MRIN = 2, Husband pointer out of range: 5.\n"
            "MRIN = 2, Wife pointer out of range: 5.\n"
            "MRIN = 2, Child pointer out of range: 5.\n"
            "MRIN = 2, W to H sealing temple pointer out of range: 3.\n"
            "MRIN = 2, Husband's other marriage pointer out of range: 4.\n"
            "MRIN = 2, Wife's other marriage pointer out of range: 4.\n"
            "MRIN = 3, Husband pointer out of range: 65535.\n"
            "MRIN = 3, Child pointer out of range: 65535.\n"
            "MRIN = 3, W to H sealing temple pointer out of range: 65535.\n"
            "MRIN = 3, Husband's other marriage pointer out of range: 65535.\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(MarriageCheck, OtherMarriageNeedsItsSpouse) {
  db.indiv(2);
  db.marr(1).husb_other(4).wife_other(3);  // neither spouse: both, husband's first
  db.marr(2).husband(1).wife(2).husb_other(3).wife_other(1);  // both spouses: fine
  // Record 3 has no husband either, yet its husb_other of 5 exceeds the 4 marriages, and the range
  // line replaces the missing-husband line.
  db.marr(3).husb_other(5).wife(1).wife_other(5);             // out of range: pointer lines only
  db.marr(4).husband(2).wife_other(4);                        // no wife, pointer at its bound
  RunResult r = check();
  EXPECT_EQ(marriage_lines(r, 2, 4, 0),
            "MRIN 1 has husband's other marriage ptr (4) but no husband.\n"
            "MRIN 1 has wife's other marriage ptr (3) but no wife.\n"
            "MRIN = 3, Husband's other marriage pointer out of range: 5.\n"
            "MRIN = 3, Wife's other marriage pointer out of range: 5.\n"
            "MRIN 4 has wife's other marriage ptr (4) but no wife.\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kltest
