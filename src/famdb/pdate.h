// Packed dates: unpacking the three stored bytes into year, month, day and
// the two-bit field, and judging whether the parts are acceptable.
#pragma once

#include <cstdint>

/// A packed date: three bytes in file order, the first most significant.
struct pdate {
  uint8_t b[3];
};

/// A packed date taken apart.
struct date_parts {
  uint16_t year;  ///< 12 bits; 0 when not given
  uint8_t month;  ///< 0 to 31; 0 when not given
  uint8_t day;    ///< 0 to 31; 0 when not given
  uint8_t extra;  ///< the two low bits XORed with 2; nothing judges it
};

/// Days of each month, indexed by the month; entry 0 is 0 so that no day is
/// valid without a month, and February always has 29.
inline constexpr uint16_t month_days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/// Acceptable years: not given, or from this one to the year of the run.
constexpr unsigned kFirstYear = 100;
/// Months above kMonthsWithDays up to this one are accepted without a day
/// test.
constexpr unsigned kLastMonth = 24;
constexpr unsigned kMonthsWithDays = 12;

/// Room of the text that date_check answers.
constexpr int kDateText = 40;

/// Unpacks `d` (first byte most significant) into `out`.
void date_unpack(const pdate& d, date_parts& out);

namespace pdate_detail {
// Bit (month << 5 | day) is set when that month and day pass: day 0 in any
// month up to 24, days up to month_days in months 1 to 12, any day in months
// 13 to 24.
struct month_day_table {
  uint64_t bits[16];
};
constexpr month_day_table make_month_day_table() {
  month_day_table t{};
  for (unsigned month = 0; month <= kLastMonth; ++month) {
    for (unsigned day = 0; day < 32; ++day) {
      if (day == 0 || month > kMonthsWithDays || day <= month_days[month]) {
        const unsigned i = month << 5 | day;
        t.bits[i >> 6] |= uint64_t{1} << (i & 63);
      }
    }
  }
  return t;
}
inline constexpr month_day_table kMonthDayOk = make_month_day_table();
}  // namespace pdate_detail

/// The three bytes of `d` as one number, the first byte highest: the year in
/// bits 12 to 23, the month in 7 to 11, the day in 2 to 6.
inline unsigned date_value(const pdate& d) {
  return static_cast<unsigned>(d.b[0]) << 16 | static_cast<unsigned>(d.b[1]) << 8 | d.b[2];
}

/// Whether `d` is acceptable, the question date_check answers, inline for
/// the checks that judge every date of a file: the year, then the month and
/// day together in one table.
inline bool date_ok(const pdate& d, unsigned last_year) {
  const unsigned v = date_value(d);
  const unsigned year = v >> 12;
  const unsigned month_day = v >> 2 & 1023;
  const bool year_ok = year == 0 || (year >= kFirstYear && year <= last_year);
  return year_ok && (pdate_detail::kMonthDayOk.bits[month_day >> 6] >> (month_day & 63) & 1) != 0;
}

/// Judges `d`: nullptr when it is acceptable, else `text`, the caller's,
/// describing the first problem found (year, then month, then day). A year
/// is acceptable when it is 0 (not given) or from 100 to `last_year`, the
/// year of the run.
const char* date_check(const pdate& d, unsigned last_year, char (&text)[kDateText]);
