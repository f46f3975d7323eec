#include "famdb/dbfiles.h"

#include <cerrno>
#include <cstring>

#include "ufile/finding_kinds.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"
#include "ufile/uheader.h"

const db_file db_files[kDbFiles] = {
    {"indiv2.dat", 92, &famdb_state::indiv_count},
    {"marr2.dat", 28, &famdb_state::marr_count},
    {"name2.dat", 21, &famdb_state::name_count},
    {"notes2.dat", 256, &famdb_state::notes_count},
    {"namadd2.dat", 224, &famdb_state::namadd_count},
    {"reptitl2.dat", 92, &famdb_state::reptitl_count},
};

namespace {

// Rows below this one are essential: without them the run cannot go on.
constexpr int kEssentialRows = 3;

constexpr auto kCount = kind_line<kind_id::record_count>;
// The file's checks cannot be made: the run is not whole.
constexpr auto kCannotOpen = kind_line<kind_id::file_cannot_open>;
constexpr auto kTooManyRecords = kind_line<kind_id::too_many_records>;
constexpr auto kBadHeader = kind_line<kind_id::bad_file_header>;
constexpr auto kSizeMismatch = kind_line<kind_id::file_size_mismatch>;

// One header field, copied out and NUL-ended.
struct header_field {
  char text[kHeaderField + 1];
  explicit header_field(const unsigned char* p) {
    std::memcpy(text, p, kHeaderField);
    text[kHeaderField] = '\0';
  }
};

}  // namespace

void set_open_failure_hook(open_failure_hook hook) {
  run_famdb().failure_hook = hook;
}

int header_ok(const unsigned char* hdr) {
  if (hdr[0] != ' ') return 0;
  for (int i = 0; i < kHeaderText; ++i) {
    if (hdr[i] != ' ' && (hdr[i] < '0' || hdr[i] > '9')) return 0;
  }
  const header_field count_field(hdr + kHeaderCountAt);
  const header_field head_field(hdr + kHeaderHeadAt);
  // Digits beyond 32 bits would read as a wrapped value that may well pass
  // the tests below.
  if (!ub_number_fits(count_field.text) || !ub_number_fits(head_field.text)) return 0;
  const int32_t count = ub_parse_number(count_field.text);
  const int32_t head = ub_parse_number(head_field.text);
  return count <= 65535 && head <= count ? 1 : 0;
}

int check_eof_markers(famdb_state& db, check_options& o) {
  const open_failure_hook failure_hook = db.failure_hook;
  for (int i = 0; i < kDbFiles; ++i) {
    const db_file& row = db_files[i];
    // The files after notes2.dat go with the note check.
    if (i > kNotesFile && !o.check_notes) continue;

    const int slot = uopen(row.name, U_MISSING_OK | U_HEADER | U_RDONLY, row.reclen);
    if (slot < 0) {
      if (i == kNotesFile) {
        // Without notepads the note check is left out; a notes file that is
        // there but cannot be opened leaves it unmade.
        o.check_notes = false;
        const int err = ulast_open_error();
        if (err != ENOENT) report_not_whole();
        if (failure_hook) failure_hook(row, upath(row.name), err);
      } else {
        report(kCannotOpen, row.name);
        if (failure_hook) failure_hook(row, upath(row.name), ulast_open_error());
      }
      if (i < kEssentialRows) return 0;
      continue;
    }

    int32_t claimed = static_cast<int32_t>(static_cast<uint32_t>(ubeof(slot)) - 1u);
    if (claimed > 65535) {
      report(kTooManyRecords, row.name, static_cast<long>(claimed), 65535L);
      claimed = 65535;
    } else {
      report(kCount, row.name, static_cast<long>(claimed));
    }
    db.*row.count = static_cast<uint16_t>(claimed);
    db.counted[i] = true;

    unsigned char hdr[kHeaderText];
    useek(slot, 0, U_FROM_START);
    // The open has just read these bytes: a second read that falls short
    // is a failure of the disk, told like any other.
    if (uread(slot, hdr, kHeaderText) < kHeaderText) {
      uerror();
    } else {
      if (!header_ok(hdr)) report(kBadHeader, row.name);
      // Measured in full, however large the file: only whole records count.
      const int64_t size = usize(slot);
      const int64_t by_size = size / row.reclen - ub_header_records(row.reclen);
      if (by_size != claimed) {
        report(kSizeMismatch, row.name, static_cast<long>(by_size));
      }
    }
    uclose(slot);
  }
  return 1;
}
