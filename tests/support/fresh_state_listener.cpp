// Gives every test a fresh run state of its own for its length, so that no
// test sees what another left behind, and none can use a layer whose state
// nobody installed (between tests there is none).
#include <gtest/gtest.h>

#include <memory>

#include "support/fresh_state.h"

namespace kltest {
namespace {

class FreshStatePerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { state_ = std::make_unique<FreshState>(); }
  void OnTestEnd(const ::testing::TestInfo&) override { state_.reset(); }

  std::unique_ptr<FreshState> state_;
};

const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStatePerTest);
  return true;
}();

}  // namespace
}  // namespace kltest
