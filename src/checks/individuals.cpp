#include "checks/individuals.h"

#include <cstdint>

#include "checks/code_char.h"
#include "driver/globals.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "platform/output.h"

using platform::out_printf;

namespace {

bool sex_ok(uint8_t c) {
  return c == 0 || c == ' ' || c == 'M' || c == 'F';
}

// The findings of the individual in indiv_buf, in their fixed order.
void judge(unsigned rin) {
  const indiv_rec& r = indiv_buf;
  if (!sex_ok(r.sex)) {
    errors_found = 1;
    out_printf("RIN = %u, incorrect sex code: '%c' (%02x hex).\n", rin, code_char(r.sex),
               static_cast<unsigned>(r.sex));
  }
  for (const date_field* f = indiv_date_fields; f->field; ++f) {
    if (const char* text = date_check(*f->field)) {
      errors_found = 1;
      out_printf("RIN = %u, bad %s date: %s.\n", rin, f->label, text);
    }
  }
  for (const ptr_field* f = indiv_ptr_fields; f->field; ++f) {
    if (*f->field > *f->bound) {
      errors_found = 1;
      out_printf("RIN = %u, %s pointer out of range: %u.\n", rin, f->label,
                 static_cast<unsigned>(*f->field));
    }
  }
  // Relations are judged only on pointers that are in range; one out of
  // range has had its own line above.
  if (r.older_sibling != 0 && r.older_sibling <= indiv_count && r.parents_marriage == 0) {
    errors_found = 1;
    out_printf("RIN %u has older sibling %u, but no parent's marriage.\n", rin,
               static_cast<unsigned>(r.older_sibling));
  }
  if (r.own_marriage != 0 && r.own_marriage <= marr_count && r.own_marriage == r.parents_marriage) {
    errors_found = 1;
    out_printf("RIN %u has same ptr for individual and parent's marriage: %u\n", rin,
               static_cast<unsigned>(r.own_marriage));
  }
}

}  // namespace

int check_individuals() {
  if (!indiv_open()) return 0;
  // 32 bits, so that the loop ends when indiv_count is 65535.
  for (uint32_t rin = 1; rin <= indiv_count; ++rin) {
    // A deleted record, or one the library could not read (it has said so),
    // gives nothing more.
    if (!indiv_read(static_cast<uint16_t>(rin), 0)) continue;
    judge(static_cast<unsigned>(rin));
  }
  indiv_close();
  return 1;
}
