// The platform's part of a run's state: the last failed file operation's
// error number and the output's first failure. A run makes one and installs
// it for its length; the file operations and the output use the one
// installed, and there is none between runs.
#pragma once

namespace platform {

/// What a run's file operations and output have come to.
struct platform_state {
  int last_err = 0;  ///< error number of the last failed file operation; 0: none failed
  int out_err = 0;   ///< error number of the first failed write of the output; 0: none
};

namespace detail {
extern platform_state* platform_now;  // the state installed; null between runs
}  // namespace detail

/// The state installed. Used with none installed, it dereferences null at
/// once rather than reach a stale one.
inline platform_state& run_platform() {
  return *detail::platform_now;
}

/// Installs a state for the scope's length; the one before comes back at its
/// end.
class platform_scope {
 public:
  explicit platform_scope(platform_state& s) : before_(detail::platform_now) {
    detail::platform_now = &s;
  }
  ~platform_scope() { detail::platform_now = before_; }
  platform_scope(const platform_scope&) = delete;
  platform_scope& operator=(const platform_scope&) = delete;

 private:
  platform_state* before_;
};

}  // namespace platform
