// The driver's part of a run's state: the settings the command line gives
// and what the run's notes have told. Only the driver reads it; the checks
// are told what they need through the check sequence.
#pragma once

#include <cstdint>
#include <string>

#include "platform/installed.h"

struct driver_state {
  /// Set by -q: no progress lines, record counts or tree depth.
  uint8_t quiet = 0;
  /// Directory of the six database files, put in front of their names.
  std::string data_dir;
  /// Directory of the sort's scratch file.
  std::string scratch_dir;
  /// The heading (the JSON run object) was printed, so an end object follows.
  bool heading_printed = false;
  /// The command line named the database directory; else the default is used.
  bool dir_given = false;
  /// A failure to make the scratch file was told already.
  bool scratch_told = false;
};

/// The state installed (see platform/installed.h).
inline driver_state& run_driver() {
  return platform::installed<driver_state>();
}

/// Installs a state for the scope's length.
using driver_scope = platform::install_scope<driver_state>;
