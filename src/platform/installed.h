// The state of one layer for the run under way: each layer's state type has
// one place where the run puts the state it made, for the run's length, and
// every function of the layer reaches it there. The place is the thread's
// own, so that checks run beside each other on threads of their own each
// reach the state of their own check. Used with none installed, it
// dereferences null at once rather than reach a stale one.
#pragma once

namespace platform {

namespace detail {
template <typename State>
inline thread_local State* installed_now = nullptr;  // null between runs
}  // namespace detail

/// The state of type `State` installed now.
template <typename State>
inline State& installed() {
  return *detail::installed_now<State>;
}

/// Installs a state for the scope's length; the one before comes back at its
/// end.
template <typename State>
class install_scope {
 public:
  explicit install_scope(State& s) : before_(detail::installed_now<State>) {
    detail::installed_now<State> = &s;
  }
  ~install_scope() { detail::installed_now<State> = before_; }
  install_scope(const install_scope&) = delete;
  install_scope& operator=(const install_scope&) = delete;

 private:
  State* before_;
};

}  // namespace platform
