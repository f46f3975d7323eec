#include "famdb/dbfiles.h"

#include <cstring>

#include "ufile/report.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

uint16_t indiv_count = 0;
uint16_t marr_count = 0;
uint16_t name_count = 0;
uint16_t notes_count = 0;
uint16_t namadd_count = 0;
uint16_t reptitl_count = 0;

const db_file db_files[kDbFiles] = {
    {"indiv2.dat", 92, &indiv_count},    {"marr2.dat", 28, &marr_count},
    {"name2.dat", 21, &name_count},      {"notes2.dat", 256, &notes_count},
    {"namadd2.dat", 224, &namadd_count}, {"reptitl2.dat", 92, &reptitl_count},
};

namespace {

// Row of notes2.dat, whose absence turns the note check off.
constexpr int kNotesRow = 3;
// Rows below this one are essential: without them the run cannot go on.
constexpr int kEssentialRows = 3;

constexpr report_kind kCount = {"record-count", "eof", "file,records"};
constexpr report_kind kCannotOpen = {"file-cannot-open", "eof", "file"};
constexpr report_kind kTooManyRecords = {"too-many-records", "eof", "file,records,assumed"};
constexpr report_kind kBadHeader = {"bad-file-header", "eof", "file"};
constexpr report_kind kSizeMismatch = {"file-size-mismatch", "eof", "file,records"};

open_failure_hook failure_hook = nullptr;

// Reads one 10-byte header field, copied out and NUL-ended first.
int32_t field_value(const unsigned char* p) {
  char field[11];
  std::memcpy(field, p, 10);
  field[10] = '\0';
  return ub_parse_number(field);
}

}  // namespace

void set_open_failure_hook(open_failure_hook hook) {
  failure_hook = hook;
}

void dbfiles_reset() {
  for (const db_file& f : db_files) *f.count = 0;
}

int header_ok(const unsigned char* hdr) {
  if (hdr[0] != ' ') return 0;
  for (int i = 0; i < kHeaderText; ++i) {
    if (hdr[i] != ' ' && (hdr[i] < '0' || hdr[i] > '9')) return 0;
  }
  const int32_t count = field_value(hdr + 1);
  const int32_t head = field_value(hdr + 11);
  return count <= 65535 && head <= count ? 1 : 0;
}

int check_eof_markers(check_options& o) {
  for (int i = 0; i < kDbFiles; ++i) {
    const db_file& row = db_files[i];
    if (!((o.check_family || i >= 4) && (o.check_notes || i < 4))) continue;

    const int slot = uopen(row.name, U_MISSING_OK | U_HEADER | U_RDONLY, row.reclen);
    if (slot < 0) {
      if (i == kNotesRow) {
        o.check_notes = false;
      } else {
        report(kCannotOpen, "*** Could not open \"%s\" ***\n", row.name);
        if (failure_hook) failure_hook(row, upath(row.name), ulast_open_error());
      }
      if (i < kEssentialRows) return 0;
      continue;
    }

    int32_t claimed = static_cast<int32_t>(static_cast<uint32_t>(ubeof(slot)) - 1u);
    if (claimed > 65535) {
      report(kTooManyRecords, "%s: Invalid number of records (%ld) - %ld assumed.\n", row.name,
             static_cast<long>(claimed), 65535L);
      claimed = 65535;
    } else {
      report_note(kCount, "%s: Contains %ld record(s).\n", row.name, static_cast<long>(claimed));
    }
    *row.count = static_cast<uint16_t>(claimed);

    unsigned char hdr[kHeaderText];
    useek(slot, 0, U_FROM_START);
    if (uread(slot, hdr, kHeaderText) == kHeaderText) {
      if (!header_ok(hdr)) report(kBadHeader, "%s: File header may be corrupted.\n", row.name);
      const int32_t size = useek(slot, 0, U_FROM_END);
      const int32_t by_size = size / row.reclen - ub_header_records(row.reclen);
      if (by_size != claimed) {
        report(kSizeMismatch, "%s: File size indicates there are %ld record(s).\n", row.name,
               static_cast<long>(by_size));
      }
    }
    uclose(slot);
  }
  return 1;
}
