#include "checks/free_lists.h"

#include <cstdint>

#include "checks/record_list.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "sort/pool.h"
#include "ufile/finding_kinds.h"

namespace {

// What differs between the two files; the walk is the same.
struct free_list_kind {
  int (*open)(famdb_state& db);
  void (*close)(famdb_state& db);
  int32_t (*free_head)(const famdb_state& db);
  // Reads record `number`, deleted or not, and hands back its deletion mark
  // and its first four bytes, the link; 0 when the read failed.
  int (*read)(const famdb_state& db, uint16_t number, uint8_t& mark, int32_t& link);
  uint16_t famdb_state::*count;  // bound of a link
  report_line<0, long> header;
  report_line<0, unsigned, long> bad_link;
  report_line<0> overflow, cycle, on_list, off_list;
};

// Only the link and the mark are read: the mark is the sex code of an
// individual and the divorce code of a marriage.
int read_indiv(const famdb_state& db, uint16_t number, uint8_t& mark, int32_t& link) {
  uint8_t buf[kIndivLen];
  const uint8_t* raw = indiv_bytes(db, number, buf);
  if (!raw) return 0;
  mark = raw[kIndivSexAt];
  link = free_link(raw);
  return 1;
}

int read_marr(const famdb_state& db, uint16_t number, uint8_t& mark, int32_t& link) {
  uint8_t buf[kMarrLen];
  const uint8_t* raw = marr_bytes(db, number, buf);
  if (!raw) return 0;
  mark = raw[kMarrDivorceAt];
  link = free_link(raw);
  return 1;
}

// The header line leaves the status alone: a head above the count has
// already failed the end-of-file check's header test. Every other line of
// both files makes it 1; a list too long to follow leaves the check unmade.
constexpr free_list_kind rins = {
    indiv_open,
    indiv_close,
    indiv_free_head,
    read_indiv,
    &famdb_state::indiv_count,
    kind_line<kind_id::rin_free_list_bad_head>,
    kind_line<kind_id::rin_free_list_bad_link>,
    kind_line<kind_id::rin_free_list_too_long>,
    kind_line<kind_id::rin_free_list_loop>,
    kind_line<kind_id::rin_on_free_list_not_deleted>,
    kind_line<kind_id::rin_deleted_not_on_free_list>,
};

constexpr free_list_kind mrins = {
    marr_open,
    marr_close,
    marr_free_head,
    read_marr,
    &famdb_state::marr_count,
    kind_line<kind_id::mrin_free_list_bad_head>,
    kind_line<kind_id::mrin_free_list_bad_link>,
    kind_line<kind_id::mrin_free_list_too_long>,
    kind_line<kind_id::mrin_free_list_loop>,
    kind_line<kind_id::mrin_on_free_list_not_deleted>,
    kind_line<kind_id::mrin_deleted_not_on_free_list>,
};

// Ends the walk with one line, closing the list of records on the free list
// but not deleted first when it is open.
void stop_walk(record_list& on_list, const report_line<0>& line) {
  on_list.end();
  report(line);
}

int check_free_list(check_context& ctx, const free_list_kind& k) {
  famdb_state& db = ctx.famdb;
  if (!k.open(db)) return 0;
  // No sort runs now, so the whole pool holds the set of records walked.
  sort_state& pool = ctx.sort;
  idset_state& walked = pool.idset;
  idset_init(walked, reinterpret_cast<uint16_t*>(pool.work_pool),
             static_cast<int>(pool.pool_size / 2));
  const int32_t count = db.*k.count;

  // The header line only says why nothing is walked.
  const int32_t head = k.free_head(db);
  int32_t link = head;
  if (head > count) {
    report(k.header, static_cast<long>(head));
    link = 0;
  }

  uint16_t prev = 0;
  uint8_t mark = 0;
  record_list on_list{k.on_list};
  while (link != 0) {
    if (link > count) {
      on_list.end();
      report(k.bad_link, static_cast<unsigned>(prev), static_cast<long>(link));
      break;
    }
    // A negative link passes the range test; its low 16 bits name the record.
    const auto number = static_cast<uint16_t>(link);
    const int added = idset_add(walked, number);
    if (added == -1) {
      // The records the second pass would name may well stand on the part
      // of the list that was not followed: it names none.
      stop_walk(on_list, k.overflow);
      k.close(db);
      return 1;
    }
    if (added == 1) {
      stop_walk(on_list, k.cycle);
      break;
    }
    prev = number;
    // A failed read ends the check at once, an open list unclosed.
    if (!k.read(db, number, mark, link)) return 0;
    if (mark != 'D') on_list.add(number);
    if (link == 0) on_list.end();
  }

  record_list off_list{k.off_list};
  for (uint32_t n = 1; n <= static_cast<uint32_t>(count); ++n) {
    const auto number = static_cast<uint16_t>(n);
    int32_t ignored;
    if (!k.read(db, number, mark, ignored)) return 0;
    if (mark == 'D' && !idset_contains(walked, number)) off_list.add(number);
  }
  off_list.end();
  k.close(db);
  return 1;
}

}  // namespace

int check_deleted_rins(check_context& ctx) {
  return check_free_list(ctx, rins);
}

int check_deleted_mrins(check_context& ctx) {
  return check_free_list(ctx, mrins);
}
