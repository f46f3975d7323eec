// The six files of a database, their record counts, and the end-of-file
// check that opens and sizes each of them.
#pragma once

#include <cstdint>
#include <string>

#include "famdb/check_options.h"
#include "platform/installed.h"

struct famdb_state;

/// One file of the database.
struct db_file {
  const char* name;              ///< bare file name, looked for in the data directory
  int16_t reclen;                ///< record length in bytes
  uint16_t famdb_state::*count;  ///< the record count that the check sets
};

/// Number of files in a database.
constexpr int kDbFiles = 6;

/// The files in their fixed order: individuals, marriages, names, notes,
/// names and addresses, report titles.
extern const db_file db_files[kDbFiles];

/// Rows of the files in db_files. notes2.dat's absence turns the note check
/// off.
constexpr int kIndivFile = 0;
constexpr int kMarrFile = 1;
constexpr int kNameFile = 2;
constexpr int kNotesFile = 3;

/// 1 when the 21 header bytes pass the four header tests: a blank first,
/// only blanks and digits, a count of at most 65535, and a free-list head
/// not above the count.
int header_ok(const unsigned char* hdr);

/// Told of each file whose could-not-open line the end-of-file check prints,
/// and of a notes2.dat that could not be opened (which has no such line):
/// its row, the full path tried and the system's error number (0 when the
/// open failed otherwise, as for a header that could not be read).
using open_failure_hook = void (*)(const db_file& row, const std::string& path, int err);

/// Makes `hook` the one told of open failures (nullptr: none).
void set_open_failure_hook(open_failure_hook hook);

/// The database layer's part of a run's state: the record counts, the two
/// accessors' slots and the hook of open failures.
/// A run makes one and installs it for its length (see famdb_scope).
struct famdb_state {
  // Record counts, 0 until the end-of-file check sets them; they bound
  // every record number of the later checks.
  uint16_t indiv_count = 0;
  uint16_t marr_count = 0;
  uint16_t name_count = 0;
  uint16_t notes_count = 0;
  uint16_t namadd_count = 0;
  uint16_t reptitl_count = 0;
  /// Whether the end-of-file check read each file's count (by row): a file
  /// it skipped or could not open leaves its count 0, which bounds nothing.
  bool counted[kDbFiles] = {};
  /// Told of open failures (set by the driver).
  open_failure_hook failure_hook = nullptr;
  /// Slots of indiv2.dat and marr2.dat; -1 while closed.
  int indiv_slot = -1;
  int marr_slot = -1;
};

/// The state installed (see platform/installed.h).
inline famdb_state& run_famdb() {
  return platform::installed<famdb_state>();
}

/// Installs a state for the scope's length.
using famdb_scope = platform::install_scope<famdb_state>;

/// Opens, counts and sizes each file, and sets the counts of `db`; answers
/// 0 when individuals, marriages or names cannot be opened, else 1. Clears
/// o.check_notes when notes2.dat cannot be opened.
int check_eof_markers(famdb_state& db, check_options& o);
