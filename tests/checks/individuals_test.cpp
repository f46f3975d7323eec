// Individual record check, end to end on built databases.
#include <gtest/gtest.h>

#include "support/db_test.h"
#include "support/fixed_clock.h"
#include "support/labels.h"
#include "support/run_text.h"

namespace kltest {
namespace {

// Each test fills db, runs check() and compares the output up to the marriage progress line.
// Expected text that ends there therefore also fixes what is not printed: a record without a line
// must have passed in silence.
class IndividualCheck : public DbTest {
 protected:
  // Every one of the 24 pointers into name2.dat set to v.
  static void name_ptrs(Indiv r, uint16_t v) {
    // Five pointers here, twelve in the first loop, four burial places and three temples make the
    // 24. The record is passed by value, yet the setters must reach the database, as the bounds
    // test expects a line for each of them.
    r.surname(v).given(1, v).given(2, v).given(3, v).title(v);
    for (int i = 1; i <= 4; ++i) r.birth_place(i, v).chr_place(i, v).death_place(i, v);
    for (int i = 1; i <= 4; ++i) r.burial_place(i, v);
    r.bapt_temple(v).endow_temple(v).seal_temple(v);
  }
};

// Record 2 breaks the sex-independent rules, while record 3 has a bad sex code. The line for RIN 3
// proves that the check skips the deleted record and goes on, rather than stopping there.
TEST_F(IndividualCheck, DeletedRecordIsSilentWhateverItHolds) {
  db.indiv(1).sex('M');
  Indiv gone = db.indiv(2);
  // The database has no names, marriages or notes and only three individuals, so 999 is beyond
  // every bound.
  name_ptrs(gone, 999);
  gone.older_sibling(999).own_marriage(5).parents_marriage(5).notepad(999);
  gone.birth(3000, 30, 31).death(99, 2, 30);
  db.delete_indiv(2);
  db.indiv(3).sex('x');
  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body), eof_part(3, 0, 0) + kIndivProgress +
                                               "RIN = 3, incorrect sex code: 'x' (78 hex).\n" +
                                               kMarrProgress);
  EXPECT_EQ(r.status, 1);
}

TEST_F(IndividualCheck, SexCodesOutsideTheFourAreShownWithTheirValue) {
  // The codes go to RINs 1 to 11 in this order, and the first four must give no line. The values
  // 7, 200 and 127 are expected as a blank, so only the hex tells them apart; '!' and '~', the
  // outermost visible ASCII characters, are shown as themselves.
  const uint8_t codes[] = {'M', 'F', ' ', 0, 'm', 7, 200, '!', '~', 127, 'f'};
  uint32_t rin = 0;
  for (uint8_t c : codes) db.indiv(++rin).sex(c);
  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body), eof_part(11, 0, 0) + kIndivProgress +
                                               "RIN = 5, incorrect sex code: 'm' (6d hex).\n"
                                               "RIN = 6, incorrect sex code: ' ' (07 hex).\n"
                                               "RIN = 7, incorrect sex code: ' ' (c8 hex).\n"
                                               "RIN = 8, incorrect sex code: '!' (21 hex).\n"
                                               "RIN = 9, incorrect sex code: '~' (7e hex).\n"
                                               "RIN = 10, incorrect sex code: ' ' (7f hex).\n"
                                               "RIN = 11, incorrect sex code: 'f' (66 hex).\n" +
                                               kMarrProgress);
  EXPECT_EQ(r.status, 1);
}

// Counts chosen apart from each other so that a pointer bounded by the wrong
// count shows: 5 individuals, 3 marriages, 2 names, 4 notes.
TEST_F(IndividualCheck, PointerEqualToItsBoundPassesOneAboveIsReported) {
  db.name(2);
  db.marr(3);
  db.note(4);
  Indiv at = db.indiv(1);
  name_ptrs(at, 2);
  at.older_sibling(5).parents_marriage(3).notepad(4);
  // Own marriage 3 sits in a record of its own, because beside parents marriage 3 in record 1 it
  // would be reported as one marriage in both roles.
  db.indiv(2).own_marriage(3);
  Indiv above = db.indiv(3);
  name_ptrs(above, 3);
  // Own and parents marriage are equal here too, but both exceed the count of 3, so only the range
  // lines are expected.
  above.older_sibling(6).own_marriage(4).parents_marriage(4).notepad(5);
  Indiv top = db.indiv(4);
  name_ptrs(top, 65535);
  // 65535 would be -1 if read as a signed 16-bit number and would slip under every upper bound.
  // Parents marriage 1 is in range, so RIN 4 has no line for it.
  top.older_sibling(65535).own_marriage(65535).parents_marriage(1).notepad(65535);
  // This record brings the count to 5, which makes sibling 5 the last valid one and 6 the first
  // bad one.
  db.indiv(5);

  std::string lines;
  const auto& labels = kIndivNameLabels;
  // The name pointers are reported in label order, ahead of the sibling, marriage and notepad
  // pointers of the same record.
  for (const char* l : labels)
    lines += std::string("RIN = 3, ") + l + " pointer out of range: 3.\n";
  lines +=
      "RIN = 3, Older sibling pointer out of range: 6.\n"
      "RIN = 3, Own marriage pointer out of range: 4.\n"
      "RIN = 3, Parents marriage pointer out of range: 4.\n"
      "RIN = 3, Notepad pointer out of range: 5.\n";
  for (const char* l : labels) {
    lines += std::string("RIN = 4, ") + l + " pointer out of range: 65535.\n";
  }
  lines +=
      "RIN = 4, Older sibling pointer out of range: 65535.\n"
      "RIN = 4, Own marriage pointer out of range: 65535.\n"
      "RIN = 4, Notepad pointer out of range: 65535.\n";

  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body),
            eof_part(5, 3, 2, 4) + kIndivProgress + lines + kMarrProgress);
  EXPECT_EQ(r.status, 1);
}

// With 8 individuals and 2 marriages, records 6 and 7 would each break a relation if their
// pointers were valid, yet they get range lines only. Record 4 shows that two zeros do not count
// as the same marriage.
TEST_F(IndividualCheck, FamilyRelationsAreJudgedOnlyOnPointersInRange) {
  db.marr(2);
  db.indiv(1).older_sibling(2);                      // no parents: reported
  db.indiv(2).older_sibling(1).parents_marriage(1);  // fine
  db.indiv(3).own_marriage(2).parents_marriage(2);   // one marriage in both roles
  db.indiv(4);                                       // both 0: fine
  db.indiv(5).own_marriage(1).parents_marriage(2);   // fine
  db.indiv(6).own_marriage(3).parents_marriage(3);   // both out of range
  db.indiv(7).older_sibling(9);                      // out of range, no parents
  db.indiv(8).older_sibling(7).own_marriage(1).parents_marriage(
      1);  // sibling with parents; one marriage twice
  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body),
            eof_part(8, 2, 0) + kIndivProgress +
                "RIN 1 has older sibling 2, but no parent's marriage.\n"
                "RIN 3 has same ptr for individual and parent's marriage: 2\n"
                "RIN = 6, Own marriage pointer out of range: 3.\n"
                "RIN = 6, Parents marriage pointer out of range: 3.\n"
                "RIN = 7, Older sibling pointer out of range: 9.\n"
                "RIN 8 has same ptr for individual and parent's marriage: 1\n" +
                kMarrProgress);
  EXPECT_EQ(r.status, 1);
}

TEST_F(IndividualCheck, FindingsOfOneRecordComeInTheirFixedOrder) {
  FixedClock clock(2000);  // the run's year is the latest a date may hold
  Indiv r1 = db.indiv(1);
  // No names or notes exist, so title 1 and notepad 1 are out of range. Sibling 1 is the record
  // itself, which is in range and draws only the line about missing parents. Notepad is set before
  // title here but reported after it, so the order of the setters does not matter.
  r1.sex('d').notepad(1).title(1).older_sibling(1);
  // Each date breaks one rule: year, month, then day against month. The burial year of 0 is not
  // reported, but day 31 in month 4 still is.
  r1.birth(2001, 1, 1).christen(1900, 25, 1).death(1900, 2, 30).burial(0, 4, 31);
  // Endowment has both a bad year and day 31 in month 30, and only the year is expected: a date
  // gives one line, with the year judged first.
  r1.baptism(1900, 0, 1).endowment(99, 30, 31).sealing(4095, 0, 0);
  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body),
            eof_part(1, 0, 0) + kIndivProgress +
                "RIN = 1, incorrect sex code: 'd' (64 hex).\n"
                "RIN = 1, bad birth date: year = 2001.\n"
                "RIN = 1, bad christen date: month = 25.\n"
                "RIN = 1, bad death date: day = 30 when month = 2.\n"
                "RIN = 1, bad burial date: day = 31 when month = 4.\n"
                "RIN = 1, bad baptism date: day = 1 when month = 0.\n"
                "RIN = 1, bad endowment date: year = 99.\n"
                "RIN = 1, bad sealing date: year = 4095.\n"
                "RIN = 1, Title pointer out of range: 1.\n"
                "RIN = 1, Notepad pointer out of range: 1.\n"
                "RIN 1 has older sibling 1, but no parent's marriage.\n" +
                kMarrProgress);
  EXPECT_EQ(r.status, 1);
}

// Years up to the one of the run's clock are accepted, the next is not.
TEST_F(IndividualCheck, YearsReachTheRunsOwnYear) {
  FixedClock clock(2026);
  // The last day of the clock's year passes and the first day of the next one fails, so the limit
  // is the year alone.
  db.indiv(1).birth(2026, 12, 31).death(2027, 1, 1);
  db.indiv(2).birth(2005, 3, 1);
  RunResult r = check();
  // Finding the year in the heading shows that the run really used the fixed clock.
  EXPECT_NE(r.heading.find(" 2026"), std::string::npos) << r.heading;
  EXPECT_EQ(through_record_checks(r.body), eof_part(2, 0, 0) + kIndivProgress +
                                               "RIN = 1, bad death date: year = 2027.\n" +
                                               kMarrProgress);
}

TEST_F(IndividualCheck, EveryNotepadIsOutOfRangeWithoutTheNotesFile) {
  db.remove(kNotes);
  db.indiv(1).notepad(1);
  // Record 2 names no notepad and must stay silent, so a missing notes file is no finding for
  // records that do not point into it.
  db.indiv(2).sex('F');
  db.indiv(3).notepad(65535);
  RunResult r = check();
  // The last argument is -1 for the removed file, not the 0 of a notes file without records.
  EXPECT_EQ(through_record_checks(r.body), eof_part(3, 0, 0, -1) + kIndivProgress +
                                               "RIN = 1, Notepad pointer out of range: 1.\n"
                                               "RIN = 3, Notepad pointer out of range: 65535.\n" +
                                               kMarrProgress);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kltest
