#include "checks/free_lists.h"

#include <cstdint>

#include "driver/globals.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/output.h"
#include "sort/pool.h"
#include "ufile/ufile.h"

using platform::out_printf;

namespace {

// What differs between the two files; the walk is the same.
struct free_list_kind {
  int (*open)();
  int (*read)(uint16_t number, int allow_deleted);
  void (*close)();
  const int* slot;        // slot of the file while open
  const uint16_t* count;  // bound of a link
  const uint8_t* mark;    // deletion mark in the record buffer ('D')
  const uint8_t* raw;     // the record buffer's bytes; the link is the first four
  const char* header_line;
  const char* bad_link_line;
  const char* overflow_line;
  const char* cycle_line;
  const char* on_list_heading;
  const char* off_list_heading;
};

const free_list_kind rins = {
    indiv_open,
    indiv_read,
    indiv_close,
    &indiv_slot,
    &indiv_count,
    &indiv_buf.sex,
    indiv_buf.raw,
    "Bad RIN free list header: %ld\n",
    "RIN #%u has bad free list pointer: %ld\n",
    "Deleted RIN chain too big for available memory.\n",
    "Deleted RIN chain is an endless loop.\n",
    "The following RINs are on the free list but not deleted:",
    "The following RINs are deleted but not on the free list:",
};

const free_list_kind mrins = {
    marr_open,
    marr_read,
    marr_close,
    &marr_slot,
    &marr_count,
    &marr_buf.divorce,
    marr_buf.raw,
    "Bad MRIN free list header: %ld\n",
    "MRIN #%u has bad free list pointer: %ld\n",
    "Deleted MRIN chain too big for available memory.\n",
    "Deleted MRIN chain is an endless loop.\n",
    "The following MRINs are on the free list but not deleted:",
    "The following MRINs are deleted but not on the free list:",
};

// Prints one entry of a list of record numbers, the heading before the
// first, ten to a line.
void list_entry(const char* heading, int32_t& entries, uint16_t number) {
  if (entries == 0) {
    errors_found = 1;
    out_printf("%s", heading);
  }
  if (entries % 10 == 0) out_printf("\n    ");
  out_printf("%5u ", static_cast<unsigned>(number));
  ++entries;
}

// Ends the walk with one line, closing the list of records on the free list
// but not deleted first when it is open.
void stop_walk(int32_t on_list, const char* line) {
  if (on_list != 0) out_printf("\n");
  errors_found = 1;
  out_printf("%s", line);
}

int check_free_list(const free_list_kind& k) {
  if (!k.open()) return 0;
  // No sort runs now, so the whole pool holds the set of records walked.
  idset_init(reinterpret_cast<uint16_t*>(work_pool), static_cast<int>(pool_size / 2));
  const int32_t count = *k.count;

  // A head above the count has already failed the end-of-file check's header
  // test, which set errors_found; this line only says why nothing is walked.
  const int32_t head = ufiles[*k.slot].free_head;
  int32_t link = head;
  if (head > count) {
    out_printf(k.header_line, static_cast<long>(head));
    link = 0;
  }

  uint16_t prev = 0;
  int32_t on_list = 0;
  while (link != 0) {
    if (link > count) {
      if (on_list != 0) out_printf("\n");
      errors_found = 1;
      out_printf(k.bad_link_line, static_cast<unsigned>(prev), static_cast<long>(link));
      break;
    }
    // A negative link passes the range test; its low 16 bits name the record.
    const auto number = static_cast<uint16_t>(link);
    const int added = idset_add(number);
    if (added == -1) {
      stop_walk(on_list, k.overflow_line);
      break;
    }
    if (added == 1) {
      stop_walk(on_list, k.cycle_line);
      break;
    }
    prev = number;
    if (!k.read(number, 1)) return 0;
    if (*k.mark != 'D') list_entry(k.on_list_heading, on_list, number);
    link = free_link(k.raw);
    if (link == 0 && on_list != 0) out_printf("\n");
  }

  int32_t off_list = 0;
  for (uint32_t n = 1; n <= static_cast<uint32_t>(count); ++n) {
    const auto number = static_cast<uint16_t>(n);
    if (!k.read(number, 1)) return 0;
    if (*k.mark == 'D' && !idset_contains(number)) {
      list_entry(k.off_list_heading, off_list, number);
    }
  }
  if (off_list != 0) out_printf("\n");
  k.close();
  return 1;
}

}  // namespace

int check_deleted_rins() {
  return check_free_list(rins);
}

int check_deleted_mrins() {
  return check_free_list(mrins);
}
