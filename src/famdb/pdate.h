// Packed dates: unpacking the three stored bytes into year, month, day and
// the two-bit field, and judging whether the parts are acceptable.
#pragma once

#include <cstdint>

#include "famdb/bytes.h"

/// A packed date taken apart.
struct date_parts {
  uint16_t year;  ///< 12 bits; 0 when not given
  uint8_t month;  ///< 0 to 31; 0 when not given
  uint8_t day;    ///< 0 to 31; 0 when not given
  uint8_t extra;  ///< the two low bits XORed with 2; nothing judges it
};

/// Days of each month, indexed by the month; entry 0 is 0 so that no day is
/// valid without a month, and February always has 29.
extern const uint16_t month_days[13];

/// Room of the text that date_check answers.
constexpr int kDateText = 40;

/// The answer of date_check; each call that finds a problem overwrites it.
extern char date_text[kDateText];

/// Unpacks `d` (first byte most significant) into `out`.
void date_unpack(const pdate& d, date_parts& out);

/// Whether `d` is acceptable, the question date_check answers, inline for
/// the checks that judge every date of a file.
inline bool date_ok(const pdate& d, unsigned last_year) {
  const unsigned b0 = d.b[0], b1 = d.b[1], b2 = d.b[2];
  const unsigned year = b0 << 4 | b1 >> 4;
  const unsigned month = (b1 & 15) << 1 | b2 >> 7;
  const unsigned day = b2 >> 2 & 31;
  if (year != 0 && (year < 100 || year > last_year)) return false;
  if (month > 24) return false;
  return day == 0 || month > 12 || day <= month_days[month];
}

/// Judges `d`: nullptr when it is acceptable, else date_text describing the
/// first problem found (year, then month, then day). A year is acceptable
/// when it is 0 (not given) or from 100 to `last_year`, the year of the run.
/// The text stays valid until the next call.
const char* date_check(const pdate& d, unsigned last_year);
