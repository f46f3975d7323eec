#include "driver/heading.h"

#include "platform/clock.h"
#include "platform/output.h"

void print_text_heading(const std::string& dir, const std::tm& now) {
  // The time is formatted first, so that the line is printed whole or not at
  // all.
  const std::string when = platform::format_time(now);
  platform::out_printf("Checking Family Records in \"%s\".", dir.c_str());
  platform::out_printf("  %s\n", when.c_str());
}
