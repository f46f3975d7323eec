// The platform layer: clock text, heap setting and reserve, last error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/heap.h"
#include "support/child.h"
#include "support/runner.h"
#include "support/starve.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

TEST(Clock, FormatsTheHeadingDate) {
  std::tm t{};
  t.tm_year = 70;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_wday = 4;
  EXPECT_EQ(platform::format_time(t), "Thu Jan 01 00:00:00 1970");
  t = std::tm{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 22;
  t.tm_wday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(platform::format_time(t), "Tue Dec 22 09:05:07 2026");
}

TEST(Clock, FixedTimeIsTheLocalTimeOfThatMoment) {
  platform::set_fixed_time(86400 * 3 + 12 * 3600);  // 4 January 1970, noon UTC
  std::string s = platform::now_text();
  platform::set_fixed_time(std::nullopt);
  EXPECT_EQ(s.size(), 24u);
  EXPECT_EQ(s.substr(4, 6), "Jan 04") << s;
}

TEST(LastError, KeptUntilTheNextFailure) {
  platform::reset_last_error();
  EXPECT_EQ(platform::file_open("/nonexistent/kinlint", platform::kReadWrite), -1);
  EXPECT_EQ(platform::last_error(), ENOENT);
  TempDir d;
  int h = platform::file_create(d.file("x"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(platform::last_error(), ENOENT) << "a success does not reset it";
  platform::file_close(h);
  EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory");
}

// The heap setting is read by the program from its environment. With no more
// than 500 bytes to work in the run ends after the heading, with one line on
// standard error that tells how much there was, and status 1: nothing was
// checked.
TEST(HeapSetting, SmallHeapEndsTheRunAfterTheHeading) {
  TempDir d;
  for (const char* v : {"999", "1000", "0"}) {
    SCOPED_TRACE(v);
    RunResult r = run_program({d.slash()}, {{"KINLINT_HEAP_FREE", v}});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.heading.empty()) << r.out;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.err.rfind("kinlint: too little memory to work in: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::string(" with ") + v + " free"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// With the reserve held, an allocation that finds the heap used up lets the
// reserve go before it throws, so that the code that catches the failure has
// memory to work with; held again once memory came back, the reserve does
// the same for the next failure. (Without it, the allocation in the catch
// fails as well.)
TEST(HeapReserve, LeavesRoomForTheCodeThatCatchesAFailure) {
  if (kBuiltWithAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run out of memory";
  EXPECT_TRUE(run_in_child([] {
    if (!platform::heap_hold_reserve()) return false;
    int caught = 0;
    for (int round = 0; round < 2; ++round) {
      if (!starve_memory()) return false;
      try {
        std::string big(100000, 'x');
        return false;
      } catch (const std::bad_alloc&) {
        const std::string room(600, 'y');
        caught += room.size() == 600 ? 1 : 0;
      }
      if (!platform::heap_hold_reserve()) return false;
    }
    platform::heap_drop_reserve();
    return caught == 2;
  }));
}

TEST(HeapSetting, ValueThatIsNoNumberIsIgnored) {
  TempDir d;
  for (const char* v : {"lots", "70000", "", "-5"}) {
    RunResult r = run_program({d.slash(), "-q"}, {{"KINLINT_HEAP_FREE", v}});
    EXPECT_EQ(r.status, 1) << v;  // the default heap: the checks run and miss the files
    EXPECT_EQ(r.body, "*** Could not open \"indiv2.dat\" ***\n") << v;
    const std::string note = "kinlint: KINLINT_HEAP_FREE=\"" + std::string(v) +
                             "\" is not a number from 0 to 65535; using 65535\n";
    EXPECT_EQ(r.err.substr(0, note.size()), note);
  }
}

}  // namespace
}  // namespace kltest
