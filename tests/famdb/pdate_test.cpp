// Packed dates: unpacking and judging.
#include "famdb/pdate.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/dbbuilder.h"

namespace kltest {
namespace {

pdate make(unsigned year, unsigned month, unsigned day, unsigned low2 = 0) {
  std::vector<uint8_t> b = pack_date(year, month, day, low2);
  return pdate{{b[0], b[1], b[2]}};
}

TEST(DateUnpack, TakesTheBytesApartFirstByteMostSignificant) {
  date_parts p;
  date_unpack(pdate{{0x7B, 0x21, 0xBC}}, p);
  EXPECT_EQ(p.year, 1970);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 15);
  EXPECT_EQ(p.extra, 2);

  date_unpack(pdate{{0xFF, 0xFF, 0xFF}}, p);
  EXPECT_EQ(p.year, 4095);
  EXPECT_EQ(p.month, 31);
  EXPECT_EQ(p.day, 31);
  EXPECT_EQ(p.extra, 1);

  // The stored two bits are unpacked XORed with 2: an empty date gives 2.
  date_unpack(pdate{{0, 0, 0}}, p);
  EXPECT_EQ(p.year + p.month + p.day, 0);
  EXPECT_EQ(p.extra, 2);
  date_unpack(pdate{{0, 0, 2}}, p);
  EXPECT_EQ(p.extra, 0);
}

struct DateCase {
  unsigned year, month, day, low2;
  const char* text;  // nullptr: acceptable
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << c.year << "/" << c.month << "/" << c.day << " low " << c.low2;
}

// Judged in a run of 2026: year, then month, then day.
class DateJudge : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateJudge, YearThenMonthThenDay) {
  char text[kDateText];
  const DateCase& c = GetParam();
  const char* got = date_check(make(c.year, c.month, c.day, c.low2), 2026, text);
  if (c.text) {
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.text);
  } else {
    EXPECT_EQ(got, nullptr) << got;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dates, DateJudge,
    ::testing::Values(
        DateCase{0, 0, 0, 0, nullptr},  // empty date
        DateCase{99, 1, 1, 0, "year = 99"}, DateCase{100, 1, 1, 0, nullptr},
        DateCase{2000, 12, 31, 0, nullptr}, DateCase{2001, 1, 1, 0, nullptr},
        DateCase{2026, 12, 31, 0, nullptr}, DateCase{2027, 1, 1, 0, "year = 2027"},
        DateCase{4095, 0, 0, 0, "year = 4095"},
        DateCase{0, 5, 10, 0, nullptr},  // year not given: month and day alone
        DateCase{0, 2, 30, 0, "day = 30 when month = 2"}, DateCase{1900, 24, 31, 0, nullptr},
        DateCase{1900, 25, 1, 0, "month = 25"}, DateCase{1900, 31, 0, 0, "month = 31"},
        DateCase{1900, 2, 29, 0, nullptr},  // February always has 29 days
        DateCase{1900, 2, 30, 0, "day = 30 when month = 2"}, DateCase{1900, 4, 30, 0, nullptr},
        DateCase{1900, 4, 31, 0, "day = 31 when month = 4"},
        DateCase{1900, 11, 31, 0, "day = 31 when month = 11"}, DateCase{1900, 12, 31, 0, nullptr},
        DateCase{1900, 0, 1, 0, "day = 1 when month = 0"},
        DateCase{1900, 0, 31, 0, "day = 31 when month = 0"}, DateCase{1900, 0, 0, 0, nullptr},
        DateCase{1900, 13, 31, 0, nullptr},
        DateCase{50, 30, 31, 0, "year = 50"},     // a bad year hides a bad month
        DateCase{1900, 30, 31, 0, "month = 30"},  // a bad month hides a bad day
        DateCase{1970, 3, 15, 1, nullptr},        // the two low bits are never judged
        DateCase{1970, 3, 15, 2, nullptr}, DateCase{1970, 3, 15, 3, nullptr},
        DateCase{0, 0, 0, 3, nullptr}));

// The latest acceptable year is the one the run was given, whatever it is.
TEST(DateCheck, LatestYearIsTheRunsOwn) {
  char text[kDateText];
  for (unsigned last : {1999u, 2026u, 4094u}) {
    SCOPED_TRACE(last);
    EXPECT_EQ(date_check(make(last, 1, 1), last, text), nullptr);
    const char* got = date_check(make(last + 1, 1, 1), last, text);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), "year = " + std::to_string(last + 1));
  }
  EXPECT_EQ(date_check(make(4095, 1, 1), 4095, text), nullptr);
}

// The rules of a date, written out here apart from the code's tables: a
// year not given, or from 100 to the year of the run; a month not given, one
// of the twelve, or 13 to 24, which have no days to judge; a day not given,
// or one of its month's. The dates know no leap years: February has 29 days
// in every year.
bool acceptable(unsigned year, unsigned month, unsigned day, unsigned last_year) {
  //                                        Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec
  static const unsigned kDaysOfMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year != 0 && (year < 100 || year > last_year)) return false;
  if (month > 24) return false;
  if (day == 0 || month > 12) return true;
  return month != 0 && day <= kDaysOfMonth[month - 1];
}

// The quick test the record checks use, and the judge, agree with the rules
// on every month and day a date can hold, in good and bad years, leap years
// of the calendar and years that are not among them.
TEST(DateOk, AgreesWithTheRulesOnEveryMonthAndDay) {
  char text[kDateText];
  for (unsigned year : {0u, 99u, 100u, 1900u, 2000u, 2023u, 2024u, 2026u, 2027u, 4095u}) {
    for (unsigned month = 0; month < 32; ++month) {
      for (unsigned day = 0; day < 32; ++day) {
        const pdate d = make(year, month, day, (month + day) & 3);
        const bool expected = acceptable(year, month, day, 2026);
        EXPECT_EQ(date_ok(d, 2026), expected) << year << "/" << month << "/" << day;
        EXPECT_EQ(date_check(d, 2026, text) == nullptr, expected)
            << year << "/" << month << "/" << day;
      }
    }
  }
}

}  // namespace
}  // namespace kltest
