/*
 * Takes packed dates apart and words what is wrong with them. date_check lets date_ok's table
 * decide first and unpacks only a date that failed, to find its first bad part.
 */
#include "famdb/pdate.h"

#include <cstdio>

void date_unpack(const pdate& d, date_parts& out) {
  const unsigned b0 = d.b[0], b1 = d.b[1], b2 = d.b[2];
  // The bytes 76 C2 B2 (hex) give year 0x76C = 1900, month 2 << 1 | 1 = 5, day 12 and extra 0.
  out.year = static_cast<uint16_t>(b0 << 4 | b1 >> 4);
  out.month = static_cast<uint8_t>((b1 & 15) << 1 | b2 >> 7);
  out.day = static_cast<uint8_t>(b2 >> 2 & 31);
  out.extra = static_cast<uint8_t>((b2 & 3) ^ 2);
}

const char* date_check(const pdate& d, unsigned last_year, char (&date_text)[kDateText]) {
  if (date_ok(d, last_year)) return nullptr;
  date_parts p;
  date_unpack(d, p);
  if (p.year != 0 && (p.year < kFirstYear || p.year > last_year)) {
    std::snprintf(date_text, sizeof date_text, "year = %u", static_cast<unsigned>(p.year));
  } else if (p.month > kLastMonth) {
    std::snprintf(date_text, sizeof date_text, "month = %d", static_cast<int>(p.month));
  } else if (p.day != 0 && p.month <= kMonthsWithDays && p.day > month_days[p.month]) {
    std::snprintf(date_text, sizeof date_text, "day = %d when month = %d", static_cast<int>(p.day),
                  static_cast<int>(p.month));
  } else {
    return nullptr;
  }
  return date_text;
}
