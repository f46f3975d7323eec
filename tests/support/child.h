// Runs test code in a child process, for what must not reach the test
// process itself: a file size limit, a different user.
#pragma once

#include <functional>

namespace kltest {

/// Runs `body` in a forked child and waits for it; true when the child
/// answered true and ended normally (an exception or a signal counts as
/// false). The child's expectations do not reach the calling test: the body
/// answers whether everything held.
bool run_in_child(const std::function<bool()>& body);

}  // namespace kltest
