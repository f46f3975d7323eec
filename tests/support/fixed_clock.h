// A clock that stands still at noon UTC on 15 June of a chosen year while
// the guard lives, so that the year a date may reach is fixed.
#pragma once

#include <ctime>

#include "platform/clock.h"

namespace kltest {

class FixedClock {
 public:
  explicit FixedClock(int year) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_hour = 12;
    platform::set_fixed_time(timegm(&t));
  }
  ~FixedClock() { platform::set_fixed_time(std::nullopt); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace kltest
