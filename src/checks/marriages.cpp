#include "checks/marriages.h"

#include <cstdint>

#include "checks/code_char.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "ufile/bytes.h"
#include "ufile/report.h"

namespace {

// The code shown as a character is left out of the fields: its value is
// there, followed by its character when that is printable.
constexpr report_kind kBadDivorce = {.id = "bad-divorce-code",
                                     .check = "marriages",
                                     .file = "marr2.dat",
                                     .record = "mrin",
                                     .fields = "mrin,,code",
                                     .code = "code"};
constexpr report_kind kBadDate = {.id = "bad-date",
                                  .check = "marriages",
                                  .file = "marr2.dat",
                                  .record = "mrin",
                                  .fields = "mrin,date,problem"};
constexpr report_kind kPointerOutOfRange = {.id = "pointer-out-of-range",
                                            .check = "marriages",
                                            .file = "marr2.dat",
                                            .record = "mrin",
                                            .fields = "mrin,field,value"};
constexpr report_kind kOtherWithoutHusband = {.id = "other-marriage-without-husband",
                                              .check = "marriages",
                                              .file = "marr2.dat",
                                              .record = "mrin",
                                              .fields = "mrin,other_mrin"};
constexpr report_kind kOtherWithoutWife = {.id = "other-marriage-without-wife",
                                           .check = "marriages",
                                           .file = "marr2.dat",
                                           .record = "mrin",
                                           .fields = "mrin,other_mrin"};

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
    report(kBadDivorce, "MRIN = %u, incorrect divorce code: '%c' (%02x hex).\n", mrin,
           code_char(r.divorce), static_cast<unsigned>(r.divorce));
  }
  if (const char* text = date_check(r.marr_date, last_year)) {
    report(kBadDate, "MRIN = %u, bad %s date: %s.\n", mrin, "marriage", text);
  }
  if (const char* text = date_check(r.seal_date, last_year)) {
    report(kBadDate, "MRIN = %u, bad %s date: %s.\n", mrin, "sealing", text);
  }
  for (const ptr_field& f : marr_ptr_fields) {
    const uint16_t v = field_value(r.raw, f);
    if (v > *f.bound) {
      report(kPointerOutOfRange, "MRIN = %u, %s pointer out of range: %u.\n", mrin, f.label,
             static_cast<unsigned>(v));
    }
  }
  // An other-marriage pointer out of range has had its own line above.
  if (r.husb_other_marr != 0 && r.husb_other_marr <= marr_count && r.husband == 0) {
    report(kOtherWithoutHusband, "MRIN %u has husband's other marriage ptr (%u) but no husband.\n",
           mrin, static_cast<unsigned>(r.husb_other_marr));
  }
  if (r.wife_other_marr != 0 && r.wife_other_marr <= marr_count && r.wife == 0) {
    report(kOtherWithoutWife, "MRIN %u has wife's other marriage ptr (%u) but no wife.\n", mrin,
           static_cast<unsigned>(r.wife_other_marr));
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
