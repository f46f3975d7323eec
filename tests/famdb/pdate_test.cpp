// Packed dates: unpacking and judging.
#include "famdb/pdate.h"

#include <gtest/gtest.h>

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

TEST(DateCheck, JudgesYearThenMonthThenDay) {
  const DateCase cases[] = {
      {0, 0, 0, 0, nullptr},  // empty date
      {99, 1, 1, 0, "year = 99"},
      {100, 1, 1, 0, nullptr},
      {2000, 12, 31, 0, nullptr},
      {2001, 1, 1, 0, nullptr},
      {2026, 12, 31, 0, nullptr},
      {2027, 1, 1, 0, "year = 2027"},
      {4095, 0, 0, 0, "year = 4095"},
      {0, 5, 10, 0, nullptr},  // year not given: month and day judged alone
      {0, 2, 30, 0, "day = 30 when month = 2"},
      {1900, 24, 31, 0, nullptr},
      {1900, 25, 1, 0, "month = 25"},
      {1900, 31, 0, 0, "month = 31"},
      {1900, 2, 29, 0, nullptr},  // February always has 29 days
      {1900, 2, 30, 0, "day = 30 when month = 2"},
      {1900, 4, 30, 0, nullptr},
      {1900, 4, 31, 0, "day = 31 when month = 4"},
      {1900, 11, 31, 0, "day = 31 when month = 11"},
      {1900, 12, 31, 0, nullptr},
      {1900, 0, 1, 0, "day = 1 when month = 0"},
      {1900, 0, 31, 0, "day = 31 when month = 0"},
      {1900, 0, 0, 0, nullptr},
      {1900, 13, 31, 0, nullptr},
      {50, 30, 31, 0, "year = 50"},     // a bad year hides a bad month
      {1900, 30, 31, 0, "month = 30"},  // a bad month hides a bad day
      {1970, 3, 15, 1, nullptr},        // the two low bits are never judged
      {1970, 3, 15, 2, nullptr},
      {1970, 3, 15, 3, nullptr},
      {0, 0, 0, 3, nullptr},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.year << "/" << c.month << "/" << c.day << " low " << c.low2);
    const char* got = date_check(make(c.year, c.month, c.day, c.low2), 2026);
    if (c.text) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.text);
    } else {
      EXPECT_EQ(got, nullptr) << got;
    }
  }
}

// The latest acceptable year is the one the run was given, whatever it is.
TEST(DateCheck, LatestYearIsTheRunsOwn) {
  for (unsigned last : {1999u, 2026u, 4094u}) {
    SCOPED_TRACE(last);
    EXPECT_EQ(date_check(make(last, 1, 1), last), nullptr);
    const char* got = date_check(make(last + 1, 1, 1), last);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), "year = " + std::to_string(last + 1));
  }
  EXPECT_EQ(date_check(make(4095, 1, 1), 4095), nullptr);
}

}  // namespace
}  // namespace kltest
