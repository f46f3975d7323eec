// The platform's part of a run's state: the last failed file operation's
// error number and the output's first failure. A run makes one and installs
// it for its length; the file operations and the output use the one
// installed, and there is none between runs.
#pragma once

#include "platform/installed.h"

namespace platform {

/// What a run's file operations and output have come to.
struct platform_state {
  int last_err = 0;  ///< error number of the last failed file operation; 0: none failed
  int out_err = 0;   ///< error number of the first failed write of the output; 0: none
};

/// The state installed (see installed.h).
inline platform_state& run_platform() {
  return installed<platform_state>();
}

/// Installs a state for the scope's length.
using platform_scope = install_scope<platform_state>;

}  // namespace platform
