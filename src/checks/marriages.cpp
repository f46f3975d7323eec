#include "checks/marriages.h"

#include <cstdint>

#include "checks/code_char.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "ufile/finding_kinds.h"

namespace {

constexpr auto kBadDivorce = kind_line<kind_id::bad_divorce_code>;
constexpr auto kBadDate = kind_line<kind_id::marriage_bad_date>;
constexpr auto kPointerOutOfRange = kind_line<kind_id::marriage_pointer_out_of_range>;
constexpr auto kOtherWithoutHusband = kind_line<kind_id::other_marriage_without_husband>;
constexpr auto kOtherWithoutWife = kind_line<kind_id::other_marriage_without_wife>;

// Whether judge would find nothing in the marriage: the answer for almost
// every record, found from its bytes without decoding it.
bool clean(const uint8_t* raw, unsigned last_year) {
  bool bad = !divorce_code_ok(raw[kMarrDivorceAt]);
  bad |= !date_ok(date_at(raw + kMarrDateAt), last_year);
  bad |= !date_ok(date_at(raw + kMarrSealDateAt), last_year);
#pragma GCC unroll 6
  for (const ptr_field& f : marr_ptr_fields) bad |= field_value(raw, f) > *f.bound;
  const uint16_t husband = load_u16(raw + kMarrHusbandAt);
  const uint16_t wife = load_u16(raw + kMarrWifeAt);
  const uint16_t husb_other = load_u16(raw + kMarrHusbOtherAt);
  const uint16_t wife_other = load_u16(raw + kMarrWifeOtherAt);
  bad |= husb_other != 0 && husb_other <= marr_count && husband == 0;
  bad |= wife_other != 0 && wife_other <= marr_count && wife == 0;
  return !bad;
}

// The findings of one marriage, in their fixed order.
void judge(unsigned mrin, const marr_rec& r, unsigned last_year) {
  if (!divorce_code_ok(r.divorce)) {
    report(kBadDivorce, mrin, code_char(r.divorce), static_cast<unsigned>(r.divorce));
  }
  if (const char* text = date_check(r.marr_date, last_year)) {
    report(kBadDate, mrin, "marriage", text);
  }
  if (const char* text = date_check(r.seal_date, last_year)) {
    report(kBadDate, mrin, "sealing", text);
  }
  for (const ptr_field& f : marr_ptr_fields) {
    const uint16_t v = field_value(r.raw, f);
    if (v > *f.bound) {
      report(kPointerOutOfRange, mrin, f.label, static_cast<unsigned>(v));
    }
  }
  // An other-marriage pointer out of range has had its own line above.
  if (r.husb_other_marr != 0 && r.husb_other_marr <= marr_count && r.husband == 0) {
    report(kOtherWithoutHusband, mrin, static_cast<unsigned>(r.husb_other_marr));
  }
  if (r.wife_other_marr != 0 && r.wife_other_marr <= marr_count && r.wife == 0) {
    report(kOtherWithoutWife, mrin, static_cast<unsigned>(r.wife_other_marr));
  }
}

}  // namespace

int check_marriages(check_options& o) {
  if (!marr_open()) return 0;
  marr_rec r{};
  // 32 bits, so that the loop ends when marr_count is 65535.
  for (uint32_t mrin = 1; mrin <= marr_count; ++mrin) {
    // A deleted record, or one the library could not read (it has said so),
    // gives nothing more.
    uint8_t buf[kMarrLen];
    const uint8_t* raw = marr_bytes(static_cast<uint16_t>(mrin), buf);
    if (!raw || raw[kMarrDivorceAt] == 'D' || clean(raw, o.last_year)) continue;
    decode_marr(raw, r);
    judge(static_cast<unsigned>(mrin), r, o.last_year);
  }
  marr_close();
  return 1;
}
