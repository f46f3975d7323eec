// The clock: the current local date and time as the heading prints it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace platform {

/// Formats a broken-down time as "Www Mmm DD hh:mm:ss YYYY" (24 characters,
/// English names).
std::string format_time(const std::tm& t);

/// The current local date and time, broken down.
std::tm now();

/// Makes now() report a fixed moment (local time of `t`), or the real
/// clock again when empty. For tests.
void set_fixed_time(std::optional<std::time_t> t);

}  // namespace platform
