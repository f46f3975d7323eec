/*
 * Turns a check's name into its enumerator, and a field's raw bytes into text: plan::fixes calls
 * the show function of a mend's row on both the old and the new bytes.
 */
#include "repair/mend_table.h"

#include <cstdio>
#include <cstring>

#include "famdb/pdate.h"
#include "ufile/bytes.h"
#include "ufile/uheader.h"

namespace repair {

check_id check_named(const char* name) {
  // A null name skips the loop and gives other; "notes", at index 6, gives check_id::notes.
  for (size_t i = 0; name && i < kChecks; ++i) {
    if (std::strcmp(kCheckNames[i], name) == 0) return static_cast<check_id>(i);
  }
  return check_id::other;
}

std::string show_u16(const uint8_t* bytes) {
  return std::to_string(load_u16(bytes));
}

std::string show_u32(const uint8_t* bytes) {
  return std::to_string(load_u32(bytes));
}

std::string show_code(const uint8_t* b) {
  char s[24];
  if (b[0] >= ' ' && b[0] <= '~') {
    std::snprintf(s, sizeof s, "'%c' (%02x hex)", b[0], b[0]);
  } else {
    std::snprintf(s, sizeof s, "%02x hex", b[0]);
  }
  return s;
}

std::string show_date(const uint8_t* b) {
  date_parts d{};
  date_unpack(pdate{{b[0], b[1], b[2]}}, d);
  // A date with only some parts zero is still told in full, zeros included.
  if (d.year == 0 && d.month == 0 && d.day == 0) return "empty";
  char s[48];
  std::snprintf(s, sizeof s, "year %u month %u day %u", static_cast<unsigned>(d.year),
                static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  return s;
}

std::string show_head(const uint8_t* b) {
  char s[kHeaderField + 1];
  std::memcpy(s, b, kHeaderField);
  s[kHeaderField] = '\0';
  // The terminator stops this scan when the field is all spaces; start then equals end, which
  // gives "blank".
  size_t start = 0;
  while (s[start] == ' ') ++start;
  size_t end = std::strlen(s);
  while (end > start && s[end - 1] == ' ') --end;
  return end > start ? std::string(s + start, end - start) : "blank";
}

}  // namespace repair
