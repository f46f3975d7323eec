// The time of the run object: the local time of the run's clock, with the
// local time zone's offset from UTC, ahead of it or behind it.
#include <gtest/gtest.h>

#include <string>

#include "support/fixed_clock.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

struct ZoneCase {
  const char* name;
  const char* tz;    // the local time zone
  const char* time;  // the run object's time at noon UTC on 15 June 2024
};

// Names the row in test listings.
void PrintTo(const ZoneCase& c, std::ostream* os) {
  *os << c.name;
}

// A value of TZ names its offset west of Greenwich: "<+0530>-5:30" is five
// and a half hours ahead of UTC.
const ZoneCase kZoneCases[] = {
    {"utc", "UTC0", "2024-06-15T12:00:00+00:00"},
    {"ahead", "<+0530>-5:30", "2024-06-15T17:30:00+05:30"},
    {"behind", "<-0330>3:30", "2024-06-15T08:30:00-03:30"},
    {"behind_by_less_than_an_hour", "<-0030>0:30", "2024-06-15T11:30:00-00:30"},
    {"ahead_into_the_next_day", "<+1245>-12:45", "2024-06-16T00:45:00+12:45"},
    {"behind_by_whole_hours", "<-10>10", "2024-06-15T02:00:00-10:00"},
};

class RunTime : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(RunTime, IsLocalWithItsOffsetFromUtc) {
  const ZoneCase& c = GetParam();
  TempDir d;
  RunResult r;
  {
    FixedClock clock(2024);
    FixedZone zone(c.tz);
    r = run_checker({d.slash(), "--format=json"});
  }
  JsonValue run;
  std::string error;
  ASSERT_TRUE(parse_json(r.out.substr(0, r.out.find('\n')), run, error)) << error << r.out;
  ASSERT_EQ(run.members["type"].text, "run") << r.out;
  EXPECT_EQ(run.members["time"].text, c.time);
}

INSTANTIATE_TEST_SUITE_P(Run, RunTime, ::testing::ValuesIn(kZoneCases),
                         [](const ::testing::TestParamInfo<ZoneCase>& i) { return i.param.name; });

}  // namespace
}  // namespace kltest
