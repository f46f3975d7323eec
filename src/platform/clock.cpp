#include "platform/clock.h"

#include <cstdio>

namespace platform {
namespace {

// Process-wide, not run state: the fixed clock of tests.
std::optional<std::time_t> fixed;

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string format_time(const std::tm& t) {
  // Built by hand rather than with strftime so that the names are English
  // whatever locale the process runs in.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d", kDays[(t.tm_wday % 7 + 7) % 7],
                kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  return buf;
}

std::tm now() {
  std::time_t t = fixed ? *fixed : std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void set_fixed_time(std::optional<std::time_t> t) {
  fixed = t;
}

}  // namespace platform
