// A clock that stands still at noon UTC on 15 June of a chosen year while
// the guard lives, so that the year a date may reach is fixed; and a local
// time zone chosen for as long as its guard lives.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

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

/// The process's local time zone is `tz` (a value of TZ, such as
/// "<+0530>-5:30") while the guard lives; TZ is put back afterwards.
class FixedZone {
 public:
  explicit FixedZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~FixedZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  FixedZone(const FixedZone&) = delete;
  FixedZone& operator=(const FixedZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace kltest
