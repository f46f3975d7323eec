// A run state made fresh and installed for a scope's length: what each test
// works in (see fresh_state_listener.cpp), and what a test makes again where
// it needs a second start from nothing.
#pragma once

#include <memory>

#include "driver/run_state.h"

namespace kltest {

class FreshState {
 public:
  FreshState() : state_(std::make_unique<run_state>()), scope_(*state_) {}
  FreshState(const FreshState&) = delete;
  FreshState& operator=(const FreshState&) = delete;

  run_state& state() { return *state_; }

 private:
  std::unique_ptr<run_state> state_;
  run_scope scope_;
};

}  // namespace kltest
