#include "checks/free_lists.h"

#include <cstdint>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "sort/pool.h"
#include "ufile/report.h"

namespace {

// What differs between the two files; the walk is the same.
struct free_list_kind {
  int (*open)();
  void (*close)();
  int32_t (*free_head)();
  // Reads record `number`, deleted or not, and hands back its deletion mark
  // and its first four bytes, the link; 0 when the read failed.
  int (*read)(uint16_t number, uint8_t& mark, int32_t& link);
  const uint16_t* count;  // bound of a link
  report_kind header, bad_link, overflow, cycle, on_list, off_list;
  const char* header_line;
  const char* bad_link_line;
  const char* overflow_line;
  const char* cycle_line;
  const char* on_list_heading;
  const char* off_list_heading;
};

// Only the link and the mark are read: the mark is the sex code at byte 10
// of an individual and the divorce code, its last byte, of a marriage.
int read_indiv(uint16_t number, uint8_t& mark, int32_t& link) {
  uint8_t buf[kIndivLen];
  const uint8_t* raw = indiv_bytes(number, buf);
  if (!raw) return 0;
  mark = raw[10];
  link = free_link(raw);
  return 1;
}

int read_marr(uint16_t number, uint8_t& mark, int32_t& link) {
  uint8_t buf[kMarrLen];
  const uint8_t* raw = marr_bytes(number, buf);
  if (!raw) return 0;
  mark = raw[kMarrLen - 1];
  link = free_link(raw);
  return 1;
}

// The header line leaves the status alone: a head above the count has
// already failed the end-of-file check's header test. Every other line of
// both files makes it 1; a list too long to follow leaves the check unmade.
const free_list_kind rins = {
    indiv_open,
    indiv_close,
    indiv_free_head,
    read_indiv,
    &indiv_count,
    {.id = "free-list-bad-head",
     .check = "deleted-rins",
     .file = "indiv2.dat",
     .fields = "head",
     .counts = false},
    {.id = "free-list-bad-link",
     .check = "deleted-rins",
     .file = "indiv2.dat",
     .record = "rin",
     .fields = "rin,link"},
    {.id = "free-list-too-long",
     .check = "deleted-rins",
     .file = "indiv2.dat",
     .stops_whole = true},
    {.id = "free-list-loop", .check = "deleted-rins", .file = "indiv2.dat"},
    {.id = "on-free-list-not-deleted",
     .check = "deleted-rins",
     .file = "indiv2.dat",
     .list = "rins"},
    {.id = "deleted-not-on-free-list",
     .check = "deleted-rins",
     .file = "indiv2.dat",
     .list = "rins"},
    "Bad RIN free list header: %ld\n",
    "RIN #%u has bad free list pointer: %ld\n",
    "Deleted RIN chain too big for available memory.\n",
    "Deleted RIN chain is an endless loop.\n",
    "The following RINs are on the free list but not deleted:",
    "The following RINs are deleted but not on the free list:",
};

const free_list_kind mrins = {
    marr_open,
    marr_close,
    marr_free_head,
    read_marr,
    &marr_count,
    {.id = "free-list-bad-head",
     .check = "deleted-mrins",
     .file = "marr2.dat",
     .fields = "head",
     .counts = false},
    {.id = "free-list-bad-link",
     .check = "deleted-mrins",
     .file = "marr2.dat",
     .record = "mrin",
     .fields = "mrin,link"},
    {.id = "free-list-too-long",
     .check = "deleted-mrins",
     .file = "marr2.dat",
     .stops_whole = true},
    {.id = "free-list-loop", .check = "deleted-mrins", .file = "marr2.dat"},
    {.id = "on-free-list-not-deleted",
     .check = "deleted-mrins",
     .file = "marr2.dat",
     .list = "mrins"},
    {.id = "deleted-not-on-free-list",
     .check = "deleted-mrins",
     .file = "marr2.dat",
     .list = "mrins"},
    "Bad MRIN free list header: %ld\n",
    "MRIN #%u has bad free list pointer: %ld\n",
    "Deleted MRIN chain too big for available memory.\n",
    "Deleted MRIN chain is an endless loop.\n",
    "The following MRINs are on the free list but not deleted:",
    "The following MRINs are deleted but not on the free list:",
};

// One list of record numbers, printed as it grows: the heading before the
// first entry, ten to a line; end() closes it when it was opened.
struct number_list {
  const report_kind& kind;
  const char* heading;
  int32_t entries = 0;

  void add(uint16_t number) {
    if (entries == 0) report_begin(kind, "%s", heading);
    if (entries % 10 == 0) report_more("\n    ");
    report_more("%5u ", static_cast<unsigned>(number));
    ++entries;
  }
  void end() {
    if (entries == 0) return;
    report_more("\n");
    report_end();
  }
};

// Ends the walk with one line, closing the list of records on the free list
// but not deleted first when it is open.
void stop_walk(number_list& on_list, const report_kind& k, const char* line) {
  on_list.end();
  report(k, "%s", line);
}

int check_free_list(const free_list_kind& k) {
  if (!k.open()) return 0;
  // No sort runs now, so the whole pool holds the set of records walked.
  idset_init(reinterpret_cast<uint16_t*>(work_pool), static_cast<int>(pool_size / 2));
  const int32_t count = *k.count;

  // The header line only says why nothing is walked.
  const int32_t head = k.free_head();
  int32_t link = head;
  if (head > count) {
    report(k.header, k.header_line, static_cast<long>(head));
    link = 0;
  }

  uint16_t prev = 0;
  uint8_t mark = 0;
  number_list on_list{k.on_list, k.on_list_heading};
  while (link != 0) {
    if (link > count) {
      on_list.end();
      report(k.bad_link, k.bad_link_line, static_cast<unsigned>(prev), static_cast<long>(link));
      break;
    }
    // A negative link passes the range test; its low 16 bits name the record.
    const auto number = static_cast<uint16_t>(link);
    const int added = idset_add(number);
    if (added == -1) {
      // The records the second pass would name may well stand on the part
      // of the list that was not followed: it names none.
      stop_walk(on_list, k.overflow, k.overflow_line);
      k.close();
      return 1;
    }
    if (added == 1) {
      stop_walk(on_list, k.cycle, k.cycle_line);
      break;
    }
    prev = number;
    // A failed read ends the check at once, an open list unclosed.
    if (!k.read(number, mark, link)) return 0;
    if (mark != 'D') on_list.add(number);
    if (link == 0) on_list.end();
  }

  number_list off_list{k.off_list, k.off_list_heading};
  for (uint32_t n = 1; n <= static_cast<uint32_t>(count); ++n) {
    const auto number = static_cast<uint16_t>(n);
    int32_t ignored;
    if (!k.read(number, mark, ignored)) return 0;
    if (mark == 'D' && !idset_contains(number)) off_list.add(number);
  }
  off_list.end();
  k.close();
  return 1;
}

}  // namespace

int check_deleted_rins(check_options&) {
  return check_free_list(rins);
}

int check_deleted_mrins(check_options&) {
  return check_free_list(mrins);
}
