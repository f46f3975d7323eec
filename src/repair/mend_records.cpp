#include <cctype>
#include <cstdio>
#include <iterator>

#include "checks/individuals.h"
#include "checks/marriages.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {
namespace {

// The smallest change that makes a date acceptable, its sound parts kept: a
// bad year empties it, a bad month clears month and day (no day stands
// without a month), a bad day clears the day. The two low bits stay.
pdate mended_date(const uint8_t* b, unsigned last_year) {
  // The bits of a date's value (date_value) that hold its month and its day.
  constexpr unsigned kMonthBits = 31u << 7;
  constexpr unsigned kDayBits = 31u << 2;
  const unsigned v = date_value(date_at(b));
  const unsigned year = v >> 12;
  const unsigned month = (v & kMonthBits) >> 7;
  unsigned keep;
  if (year != 0 && (year < kFirstYear || year > last_year)) {
    return pdate{{0, 0, 0}};
  } else if (month > kLastMonth) {
    keep = v & ~(kMonthBits | kDayBits);  // month and day cleared
  } else {
    keep = v & ~kDayBits;  // day cleared
  }
  return pdate{{static_cast<uint8_t>(keep >> 16), static_cast<uint8_t>(keep >> 8),
                static_cast<uint8_t>(keep)}};
}

constexpr int kIndivPtrs = static_cast<int>(std::size(indiv_ptr_fields));
constexpr int kMarrPtrs = static_cast<int>(std::size(marr_ptr_fields));

// The check that judges the records of `file`.
check_id check_of(int file) {
  return file == kIndivFile ? check_id::individuals : check_id::marriages;
}

// The findings each mend of a record prefers to answer.
constexpr kind_set kBadCode = {kind_id::bad_sex_code, kind_id::bad_divorce_code};
constexpr kind_set kBadDate = {kind_id::individual_bad_date, kind_id::marriage_bad_date};
constexpr kind_set kPointerOut = {kind_id::individual_pointer_out_of_range,
                                  kind_id::marriage_pointer_out_of_range};
constexpr kind_set kWithoutHusband = {kind_id::other_marriage_without_husband};
constexpr kind_set kWithoutWife = {kind_id::other_marriage_without_wife};

void mend_code(plan& p, const mend_context& c, int file, uint32_t n, int at, const char* what) {
  const kept_finding* finding = c.of_kind(check_of(file), file, n, kBadCode);
  if (!finding) return;
  const uint8_t blank = ' ';
  p.change(file, n, p.image().files[file].offset(n) + static_cast<uint64_t>(at), &blank, 1,
           mend_id::code_blanked, *finding, what);
}

void mend_date(plan& p, const mend_context& c, int file, uint32_t n, int at,
               const std::string& what) {
  const uint8_t* rec = p.image().files[file].record(n);
  const pdate d = date_at(rec + at);
  if (date_ok(d, c.last_year)) return;
  const kept_finding* finding = c.of_kind(check_of(file), file, n, kBadDate);
  if (!finding) return;
  const pdate m = mended_date(rec + at, c.last_year);
  p.change(file, n, p.image().files[file].offset(n) + static_cast<uint64_t>(at), m.b, 3,
           mend_id::date_cut, *finding, what);
}

// The file whose count bounds a pointer.
int bound_file(uint16_t famdb_state::*bound) {
  for (int i = 0; i < kDbFiles; ++i) {
    if (db_files[i].count == bound) return i;
  }
  return -1;
}

void mend_pointers(plan& p, const mend_context& c, int file, uint32_t n, const ptr_field* fields,
                   int count) {
  const famdb_state& db = c.db;
  for (int i = 0; i < count; ++i) {
    const ptr_field& f = fields[i];
    const uint8_t* rec = p.image().files[file].record(n);
    if (field_value(rec, f) <= db.*f.bound) continue;
    // A count the run did not read bounds nothing: the pointer may well be
    // sound.
    const int into = bound_file(f.bound);
    if (into < 0 || !c.bound_known(into)) {
      std::string what = f.label;
      for (char& ch : what) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      p.withhold(what + " pointers were left as they are: " +
                 (into < 0 ? std::string("their file") : std::string(db_files[into].name)) +
                 " could not be read");
      continue;
    }
    const kept_finding* finding = c.of_kind(check_of(file), file, n, kPointerOut);
    if (!finding) continue;
    p.set_u16(file, n, f.offset, 0, mend_id::pointer_cleared, *finding,
              std::string(f.label) + " pointer");
  }
}

// Calls `visit` for each record from 1 to `records` that a mend of `check`
// may change, ascending: the records its findings are about, for a mend
// changes no other; every record where a pointer of `fields` is bounded by
// a count the run did not read, for such a pointer is told of in a note
// whether a finding is about its record or not.
template <typename Visit>
void each_record(const mend_context& c, check_id check, int file, uint32_t records,
                 const ptr_field* fields, int count, Visit visit) {
  bool all_known = true;
  for (int i = 0; i < count; ++i) {
    const int into = bound_file(fields[i].bound);
    all_known = all_known && into >= 0 && c.bound_known(into);
  }
  if (!all_known) {
    for (uint32_t n = 1; n <= records; ++n) visit(n);
    return;
  }
  for (const uint32_t n : c.named(check, file)) {
    if (n >= 1 && n <= records) visit(n);
  }
}

}  // namespace

void mend_records(plan& p, const mend_context& c) {
  const famdb_state& db = c.db;
  if (c.whole(check_id::individuals) && c.found(check_id::individuals)) {
    file_image& f = p.image().files[kIndivFile];
    each_record(c, check_id::individuals, kIndivFile, db.indiv_count, indiv_ptr_fields, kIndivPtrs,
                [&](uint32_t rin) {
                  const uint8_t* rec = f.record(rin);
                  // Almost every record is sound, and found so at once, as the check
                  // finds it.
                  if (!rec || rec[kIndivSexAt] == 'D' || individual_clean(db, rec, c.last_year))
                    return;
                  if (!sex_code_ok(rec[kIndivSexAt])) {
                    mend_code(p, c, kIndivFile, rin, kIndivSexAt, "sex code");
                  }
                  for (const date_field& d : indiv_date_fields) {
                    mend_date(p, c, kIndivFile, rin, d.offset, std::string(d.label) + " date");
                  }
                  mend_pointers(p, c, kIndivFile, rin, indiv_ptr_fields, kIndivPtrs);
                  // A parents' marriage pointer just cleared leaves an older sibling
                  // without parents, which the check of the copy would find: the older
                  // sibling pointer goes with it, for the same finding.
                  rec = f.record(rin);
                  const uint8_t* was = f.original_record(rin);
                  if (was && load_u16(was + kIndivParentsMarriageAt) != 0 &&
                      load_u16(rec + kIndivParentsMarriageAt) == 0 &&
                      load_u16(rec + kIndivOlderSiblingAt) != 0) {
                    if (const kept_finding* finding =
                            c.of_kind(check_id::individuals, kIndivFile, rin, kPointerOut)) {
                      p.set_u16(kIndivFile, rin, kIndivOlderSiblingAt, 0, mend_id::pointer_cleared,
                                *finding, "Older sibling pointer");
                    }
                  }
                });
  }
  if (c.whole(check_id::marriages) && c.found(check_id::marriages)) {
    file_image& f = p.image().files[kMarrFile];
    each_record(c, check_id::marriages, kMarrFile, db.marr_count, marr_ptr_fields, kMarrPtrs,
                [&](uint32_t mrin) {
                  const uint8_t* rec = f.record(mrin);
                  if (!rec || rec[kMarrDivorceAt] == 'D' || marriage_clean(db, rec, c.last_year))
                    return;
                  if (!divorce_code_ok(rec[kMarrDivorceAt])) {
                    mend_code(p, c, kMarrFile, mrin, kMarrDivorceAt, "divorce code");
                  }
                  mend_date(p, c, kMarrFile, mrin, kMarrDateAt, "marriage date");
                  mend_date(p, c, kMarrFile, mrin, kMarrSealDateAt, "sealing date");
                  mend_pointers(p, c, kMarrFile, mrin, marr_ptr_fields, kMarrPtrs);
                  // No chain of other marriages passes a side without a spouse (the
                  // record as just mended: a spouse out of range is no spouse now).
                  // Its finding is the record's own, or the one of the spouse pointer
                  // just cleared.
                  rec = f.record(mrin);
                  struct side {
                    int spouse_at, other_at;
                    const kind_set* finding;
                    const char* field;
                  };
                  for (const side& sd : {side{kMarrHusbandAt, kMarrHusbOtherAt, &kWithoutHusband,
                                              "Husband's other marriage pointer"},
                                         side{kMarrWifeAt, kMarrWifeOtherAt, &kWithoutWife,
                                              "Wife's other marriage pointer"}}) {
                    if (load_u16(rec + sd.spouse_at) != 0 || load_u16(rec + sd.other_at) == 0)
                      continue;
                    if (const kept_finding* without =
                            c.about(check_id::marriages, kMarrFile, mrin, sd.finding)) {
                      p.set_u16(kMarrFile, mrin, sd.other_at, 0, mend_id::pointer_cleared, *without,
                                sd.field);
                    }
                  }
                });
  }
}

}  // namespace repair
