#include "checks/marriages.h"

#include <cstdint>

#include "checks/code_char.h"
#include "driver/globals.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "platform/output.h"

using platform::out_printf;

namespace {

bool divorce_ok(uint8_t c) {
  return c == 0 || c == ' ' || c == 'Y' || c == 'N';
}

// The findings of the marriage in marr_buf, in their fixed order.
void judge(unsigned mrin) {
  const marr_rec& r = marr_buf;
  if (!divorce_ok(r.divorce)) {
    errors_found = 1;
    out_printf("MRIN = %u, incorrect divorce code: '%c' (%02x hex).\n", mrin, code_char(r.divorce),
               static_cast<unsigned>(r.divorce));
  }
  if (const char* text = date_check(r.marr_date)) {
    errors_found = 1;
    out_printf("MRIN = %u, bad marriage date: %s.\n", mrin, text);
  }
  if (const char* text = date_check(r.seal_date)) {
    errors_found = 1;
    out_printf("MRIN = %u, bad sealing date: %s.\n", mrin, text);
  }
  for (const ptr_field* f = marr_ptr_fields; f->field; ++f) {
    if (*f->field > *f->bound) {
      errors_found = 1;
      out_printf("MRIN = %u, %s pointer out of range: %u.\n", mrin, f->label,
                 static_cast<unsigned>(*f->field));
    }
  }
  // An other-marriage pointer out of range has had its own line above.
  if (r.husb_other_marr != 0 && r.husb_other_marr <= marr_count && r.husband == 0) {
    errors_found = 1;
    out_printf("MRIN %u has husband's other marriage ptr (%u) but no husband.\n", mrin,
               static_cast<unsigned>(r.husb_other_marr));
  }
  if (r.wife_other_marr != 0 && r.wife_other_marr <= marr_count && r.wife == 0) {
    errors_found = 1;
    out_printf("MRIN %u has wife's other marriage ptr (%u) but no wife.\n", mrin,
               static_cast<unsigned>(r.wife_other_marr));
  }
}

}  // namespace

int check_marriages() {
  if (!marr_open()) return 0;
  // 32 bits, so that the loop ends when marr_count is 65535.
  for (uint32_t mrin = 1; mrin <= marr_count; ++mrin) {
    // A deleted record, or one the library could not read (it has said so),
    // gives nothing more.
    if (!marr_read(static_cast<uint16_t>(mrin), 0)) continue;
    judge(static_cast<unsigned>(mrin));
  }
  marr_close();
  return 1;
}
