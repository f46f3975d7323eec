// The driver's part of a run's state: the settings the command line gives
// and what the run's notes have told. Only the driver reads it; the checks
// are told what they need through the check sequence.
#pragma once

#include <cstdint>
#include <string>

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

namespace globals_detail {
extern driver_state* driver_now;  // the state installed; null between runs
}  // namespace globals_detail

/// The state installed. Used with none installed, it dereferences null at
/// once rather than reach a stale one.
inline driver_state& run_driver() {
  return *globals_detail::driver_now;
}

/// Installs a state for the scope's length; the one before comes back at its
/// end.
class driver_scope {
 public:
  explicit driver_scope(driver_state& s) : before_(globals_detail::driver_now) {
    globals_detail::driver_now = &s;
  }
  ~driver_scope() { globals_detail::driver_now = before_; }
  driver_scope(const driver_scope&) = delete;
  driver_scope& operator=(const driver_scope&) = delete;

 private:
  driver_state* before_;
};
