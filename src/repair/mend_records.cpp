#include <cctype>
#include <cstdio>

#include "checks/individuals.h"
#include "checks/marriages.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {
namespace {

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
  if (d.year == 0 && d.month == 0 && d.day == 0) return "empty";
  char s[48];
  std::snprintf(s, sizeof s, "year %u month %u day %u", static_cast<unsigned>(d.year),
                static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  return s;
}

// The smallest change that makes a date acceptable, its sound parts kept: a
// bad year empties it, a bad month clears month and day (no day stands
// without a month), a bad day clears the day. The two low bits stay.
pdate mended_date(const uint8_t* b, unsigned last_year) {
  const unsigned v = date_value(date_at(b));
  const unsigned year = v >> 12;
  const unsigned month = v >> 7 & 31;
  unsigned keep;
  if (year != 0 && (year < 100 || year > last_year)) {
    return pdate{{0, 0, 0}};
  } else if (month > 24) {
    keep = v & ~0xFFCu;  // month and day cleared
  } else {
    keep = v & ~0x7Cu;  // day cleared
  }
  return pdate{{static_cast<uint8_t>(keep >> 16), static_cast<uint8_t>(keep >> 8),
                static_cast<uint8_t>(keep)}};
}

// The check that judges the records of `file`.
const char* check_of(int file) {
  return file == kIndivFile ? "individuals" : "marriages";
}

void mend_code(plan& p, const mend_context& c, int file, uint32_t n, int at, const char* id,
               const char* what) {
  const char* finding = c.about(check_of(file), file, n, id);
  if (!finding) return;
  const uint8_t blank = ' ';
  p.change(file, n, p.image().files[file].offset(n) + static_cast<uint64_t>(at), &blank, 1,
           "code-blanked", finding, what, show_code);
}

void mend_date(plan& p, const mend_context& c, int file, uint32_t n, int at,
               const std::string& what) {
  const uint8_t* rec = p.image().files[file].record(n);
  const pdate d = date_at(rec + at);
  if (date_ok(d, c.last_year)) return;
  const char* finding = c.about(check_of(file), file, n, "bad-date");
  if (!finding) return;
  const pdate m = mended_date(rec + at, c.last_year);
  p.change(file, n, p.image().files[file].offset(n) + static_cast<uint64_t>(at), m.b, 3, "date-cut",
           finding, what, show_date);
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
  const famdb_state& db = run_famdb();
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
    const char* finding = c.about(check_of(file), file, n, "pointer-out-of-range");
    if (!finding) continue;
    p.set_u16(file, n, f.offset, 0, "pointer-cleared", finding, std::string(f.label) + " pointer");
  }
}

// Calls `visit` for each record from 1 to `records` that a mend of `check`
// may change, ascending: the records its findings are about, for a mend
// changes no other; every record where a pointer of `fields` is bounded by
// a count the run did not read, for such a pointer is told of in a note
// whether a finding is about its record or not.
template <typename Visit>
void each_record(const mend_context& c, const char* check, int file, uint32_t records,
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
  const famdb_state& db = run_famdb();
  if (c.whole("individuals") && c.found("individuals")) {
    file_image& f = p.image().files[kIndivFile];
    each_record(c, "individuals", kIndivFile, db.indiv_count, indiv_ptr_fields, 28,
                [&](uint32_t rin) {
                  const uint8_t* rec = f.record(rin);
                  // Almost every record is sound, and found so at once, as the check
                  // finds it.
                  if (!rec || rec[kIndivSexAt] == 'D' || individual_clean(rec, c.last_year)) return;
                  if (!sex_code_ok(rec[kIndivSexAt])) {
                    mend_code(p, c, kIndivFile, rin, kIndivSexAt, "bad-sex-code", "sex code");
                  }
                  for (const date_field& d : indiv_date_fields) {
                    mend_date(p, c, kIndivFile, rin, d.offset, std::string(d.label) + " date");
                  }
                  mend_pointers(p, c, kIndivFile, rin, indiv_ptr_fields, 28);
                  // A parents' marriage pointer just cleared leaves an older sibling
                  // without parents, which the check of the copy would find: the older
                  // sibling pointer goes with it, for the same finding.
                  rec = f.record(rin);
                  const uint8_t* was = f.original_record(rin);
                  if (was && load_u16(was + kIndivParentsMarriageAt) != 0 &&
                      load_u16(rec + kIndivParentsMarriageAt) == 0 &&
                      load_u16(rec + kIndivOlderSiblingAt) != 0) {
                    if (const char* finding =
                            c.about("individuals", kIndivFile, rin, "pointer-out-of-range")) {
                      p.set_u16(kIndivFile, rin, kIndivOlderSiblingAt, 0, "pointer-cleared",
                                finding, "Older sibling pointer");
                    }
                  }
                });
  }
  if (c.whole("marriages") && c.found("marriages")) {
    file_image& f = p.image().files[kMarrFile];
    each_record(c, "marriages", kMarrFile, db.marr_count, marr_ptr_fields, 6, [&](uint32_t mrin) {
      const uint8_t* rec = f.record(mrin);
      if (!rec || rec[kMarrDivorceAt] == 'D' || marriage_clean(rec, c.last_year)) return;
      if (!divorce_code_ok(rec[kMarrDivorceAt])) {
        mend_code(p, c, kMarrFile, mrin, kMarrDivorceAt, "bad-divorce-code", "divorce code");
      }
      mend_date(p, c, kMarrFile, mrin, kMarrDateAt, "marriage date");
      mend_date(p, c, kMarrFile, mrin, kMarrSealDateAt, "sealing date");
      mend_pointers(p, c, kMarrFile, mrin, marr_ptr_fields, 6);
      // No chain of other marriages passes a side without a spouse (the
      // record as just mended: a spouse out of range is no spouse now).
      // Its finding is the record's own, or the one of the spouse pointer
      // just cleared.
      rec = f.record(mrin);
      struct side {
        int spouse_at, other_at;
        const char* finding;
        const char* field;
      };
      for (const side& sd :
           {side{kMarrHusbandAt, kMarrHusbOtherAt, "other-marriage-without-husband",
                 "Husband's other marriage pointer"},
            side{kMarrWifeAt, kMarrWifeOtherAt, "other-marriage-without-wife",
                 "Wife's other marriage pointer"}}) {
        const char* without = c.about("marriages", kMarrFile, mrin, sd.finding);
        if (without && load_u16(rec + sd.spouse_at) == 0 && load_u16(rec + sd.other_at) != 0) {
          p.set_u16(kMarrFile, mrin, sd.other_at, 0, "pointer-cleared", without, sd.field);
        }
      }
    });
  }
}

}  // namespace repair
