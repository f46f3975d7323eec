// Everything a run changes, one part for each layer: made fresh at the start
// of each run, installed for its length, and let go of at its end, so that a
// second run in one process starts as the first did. The check of a
// repaired copy gets a check_state of its own.
#pragma once

#include <memory>

#include "checks/check_context.h"
#include "driver/driver_state.h"
#include "famdb/dbfiles.h"
#include "platform/platform_state.h"
#include "sort/sort_state.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

/// What one check of a database changes: the record file library, the
/// reporter, the sort and the pool's visited set, the record counts and the
/// accessors' slots and the name walk's stack.
struct check_state {
  check_state() = default;
  /// A state whose sort has only the arrays its check uses (see sort_state),
  /// with the name walk's stack where it `walks_names`.
  check_state(bool sorts, bool visits, bool walks_names)
      : sort(sorts, visits), name_frames(walks_names ? new name_frame[kNameFrames] : nullptr) {}

  ufile_state ufile;
  report_state report;
  sort_state sort;
  famdb_state famdb;
  /// Taken with the rest of the run's state, before the views of the files
  /// take their room, and touched only as the walk goes deep.
  std::unique_ptr<name_frame[]> name_frames{new name_frame[kNameFrames]};
};

/// Makes `to`, a fresh state, start as a check of the run whose states are
/// given would: the record counts (with no file open), the current and saved
/// directories, and the report's settings.
inline void start_as(check_state& to, const famdb_state& famdb, const ufile_state& ufile,
                     const report_state& report) {
  to.famdb = famdb;
  to.famdb.indiv_slot = to.famdb.marr_slot = -1;
  to.ufile.ucurdir = ufile.ucurdir;
  to.ufile.usavedir = ufile.usavedir;
  report_state_copy_settings(to.report, report);
}

/// Installs a check_state for the scope's length: its parts, and itself for
/// the check sequence, where the run's checks are handed it.
class check_scope {
 public:
  explicit check_scope(check_state& s)
      : self_(s), ufile_(s.ufile), report_(s.report), sort_(s.sort), famdb_(s.famdb) {}

 private:
  platform::install_scope<check_state> self_;
  ufile_scope ufile_;
  report_scope report_;
  sort_scope sort_;
  famdb_scope famdb_;
};

/// What a run changes: the platform's errors, the driver's settings and
/// the check's state.
struct run_state {
  platform::platform_state platform;
  driver_state driver;
  check_state check;
};

/// Installs a run_state for the scope's length.
class run_scope {
 public:
  explicit run_scope(run_state& s) : platform_(s.platform), driver_(s.driver), check_(s.check) {}

 private:
  platform::platform_scope platform_;
  driver_scope driver_;
  check_scope check_;
};
