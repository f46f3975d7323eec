/*
 * Decodes the fixed-width text header; parsing wraps silently, so detecting overflow takes a
 * separate range test on the same text.
 */
#include "ufile/uheader.h"

#include <cstring>

int8_t ub_header_records(int16_t reclen) {
  if (reclen < 1) reclen = 1;
  // Rounds up: length 10 gives 2 + 1 = 3; the largest result, 21, fits int8_t.
  return static_cast<int8_t>(kHeaderText / reclen + (kHeaderText % reclen ? 1 : 0));
}

int32_t ub_parse_number(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // Unsigned, so overflow wraps with defined behaviour: 4294967297 reads as 1.
  uint32_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

bool ub_number_fits(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '+' || *s == '-') ++s;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10u + static_cast<uint64_t>(*s - '0');
    // Stopping here keeps v itself from overflowing, however many digits follow.
    if (v > 2147483647u) return false;
  }
  return true;
}

void ub_parse_header(const char* hdr, int32_t& count, int32_t& free_head) {
  // Each field is read within its own bytes.
  char field[kHeaderField + 1];
  // Parsed in place, a ten-digit count could run on into the adjoining head field.
  std::memcpy(field, hdr + kHeaderHeadAt, kHeaderField);
  field[kHeaderField] = '\0';
  free_head = ub_parse_number(field);
  std::memcpy(field, hdr + kHeaderCountAt, kHeaderField);
  field[kHeaderField] = '\0';
  count = ub_parse_number(field);
}
