// The scheme of the two record checks, individuals and marriages: every
// record that is not deleted is judged by itself, for its code byte, its
// dates, its pointers and two relations between its pointers, in that
// order. Whether a record gives any finding at all, the answer for almost
// every record, is found first without a branch per field; only a record
// that gives one is judged field by field. What differs between the two is
// a table of rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checks/check_context.h"
#include "checks/code_char.h"
#include "famdb/check_options.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "ufile/bytes.h"
#include "ufile/report.h"

/// A relation between two pointers of a record, judged only when the
/// pointer at `at` is set and in range (one out of range has had its own
/// line): the finding is its partner at `partner_at` being 0 or, for
/// `same`, being the pointer itself.
struct record_relation {
  uint8_t at;
  uint16_t famdb_state::*bound;
  uint8_t partner_at;
  bool same;
  report_line<0, unsigned, unsigned> line;  // given the record and the pointer
};

/// What one record check judges, and how it reaches its file.
struct record_rules {
  int (*open)(famdb_state& db);
  void (*close)(famdb_state& db);
  uint16_t famdb_state::*count;
  const uint8_t* (*bytes)(const famdb_state& db, uint16_t number, uint8_t* buf);
  size_t len;  ///< of a record
  /// The code byte, which also marks a deleted record with 'D'.
  uint8_t code_at;
  bool (*code_ok)(uint8_t code);
  report_line<0, unsigned, int, unsigned> bad_code;
  const date_field* dates;
  size_t date_count;
  report_line<0, unsigned, const char*, const char*> bad_date;
  const ptr_field* pointers;
  size_t pointer_count;
  report_line<0, unsigned, const char*, unsigned> bad_pointer;
  record_relation relations[2];
};

namespace record_check {

// Whether the relation gives a finding on the record's bytes.
inline bool broken(const famdb_state& db, const record_relation& r, const uint8_t* raw) {
  const uint16_t p = load_u16(raw + r.at);
  const uint16_t partner = load_u16(raw + r.partner_at);
  return p != 0 && p <= db.*r.bound && partner == (r.same ? p : 0);
}

// Whether judge would find nothing in the record, the run's counts in `db`.
// Inlined where it is called, the repair's test included, so that the loops
// over the constant tables unroll in every caller.
template <const record_rules& R>
[[gnu::always_inline]] inline bool clean(const famdb_state& db, const uint8_t* raw,
                                         unsigned last_year) {
  bool bad = !R.code_ok(raw[R.code_at]);
#pragma GCC unroll 7
  for (size_t i = 0; i < R.date_count; ++i) {
    bad |= !date_ok(field_date(raw, R.dates[i]), last_year);
  }
#pragma GCC unroll 28
  for (size_t i = 0; i < R.pointer_count; ++i) {
    bad |= field_value(raw, R.pointers[i]) > db.*R.pointers[i].bound;
  }
  for (const record_relation& r : R.relations) bad |= broken(db, r, raw);
  return !bad;
}

// The findings of record `n`, in their fixed order, from its bytes.
template <const record_rules& R>
void judge(const famdb_state& db, unsigned n, const uint8_t* raw, unsigned last_year) {
  const uint8_t code = raw[R.code_at];
  if (!R.code_ok(code)) report(R.bad_code, n, code_char(code), code);
  for (size_t i = 0; i < R.date_count; ++i) {
    const date_field& f = R.dates[i];
    char date_text[kDateText];
    if (const char* text = date_check(field_date(raw, f), last_year, date_text)) {
      report(R.bad_date, n, f.label, text);
    }
  }
  for (size_t i = 0; i < R.pointer_count; ++i) {
    const ptr_field& f = R.pointers[i];
    const uint16_t v = field_value(raw, f);
    if (v > db.*f.bound) report(R.bad_pointer, n, f.label, v);
  }
  for (const record_relation& r : R.relations) {
    if (broken(db, r, raw)) report(r.line, n, load_u16(raw + r.at));
  }
}

}  // namespace record_check

/// Checks every record from 1 to the file's count; answers 0 when the file
/// cannot be opened (the library has reported why), else 1.
template <const record_rules& R>
int check_records(check_context& ctx) {
  famdb_state& db = ctx.famdb;
  if (!R.open(db)) return 0;
  const unsigned last_year = ctx.opts.last_year;
  // 32 bits, so that the loop ends when the count is 65535.
  for (uint32_t n = 1; n <= db.*R.count; ++n) {
    // A deleted record, or one the library could not read (it has said so),
    // gives nothing more.
    uint8_t buf[R.len];
    const uint8_t* raw = R.bytes(db, static_cast<uint16_t>(n), buf);
    if (!raw || raw[R.code_at] == 'D' || record_check::clean<R>(db, raw, last_year)) continue;
    record_check::judge<R>(db, static_cast<unsigned>(n), raw, last_year);
  }
  R.close(db);
  return 1;
}
