// The repair of a database: its image read from the original, the mends
// that the findings of the check just made allow, in the order of the
// checks, and the plan of every byte they change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "repair/image.h"
#include "repair/plan.h"
#include "ufile/report.h"

struct famdb_state;

namespace repair {

/// A planned repair.
struct outcome {
  db_image image;          ///< the database as mended
  std::vector<fix> fixes;  ///< every changed range, in file and offset order
  /// When findings blocked every mend: the line that names them and says
  /// why ("Repair: no mend was made: ...", newline included), and their
  /// ids, each once. Empty when the mends were allowed.
  std::string blocked;
  std::vector<std::string> blocked_by;
  /// Set before planning: the mends left unmade are not told in notes (a
  /// plan only counted, never shown).
  bool quiet = false;
};

/// How many findings of the run the fixes of `o` answer, each once.
size_t findings_answered(const outcome& o);

/// Reads the database in `dir` and plans the mends. Called after the check
/// of `dir`, whose findings (by check) and record counts it goes by; nothing
/// is mended where that check was not made whole or where the end-of-file
/// check found the files themselves in doubt (which `blocked` then tells).
/// A mend that would follow from a count the run did not read is left
/// unmade, with a note that says why.
/// Told of files (by index) that the mends are done with, while the mends of
/// the others go on: their bytes in the image are final from then on.
using files_done_fn = std::function<void(const std::vector<int>& files)>;

/// What the repair is told of the check just made of the database: its
/// record counts, its report (the tallies of the checks and the findings
/// kept) and the latest year a date may hold.
struct checked_run {
  const famdb_state& counts;
  const report_state& report;
  unsigned last_year = 0;
};

void plan_repair(const std::string& dir, const checked_run& run, outcome& out,
                 const files_done_fn& done = nullptr);

}  // namespace repair
