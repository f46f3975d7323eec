// The platform layer: clock text, heap setting and reserve, last error, the
// named fallback of the scratch file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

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
  const std::string s = platform::format_time(platform::now());
  platform::set_fixed_time(std::nullopt);
  EXPECT_EQ(s.size(), 24u);
  EXPECT_EQ(s.substr(4, 6), "Jan 04") << s;
}

TEST(LastError, KeptUntilTheNextFailure) {
  platform::reset_last_error();
  EXPECT_EQ(platform::file_open("/nonexistent/kinlint", platform::kReadWrite), -1);
  EXPECT_EQ(platform::last_error(), ENOENT);
  TempDir d;
  std::FILE* made = std::fopen(d.file("x").c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  int h = platform::file_open(d.file("x"), platform::kReadOnly);
  ASSERT_GE(h, 0);
  EXPECT_EQ(platform::last_error(), ENOENT) << "a success does not reset it";
  platform::file_close(h);
  EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory");
}

// The named fallback of the private scratch file: made or not, it leaves no
// name behind, and the caller's signal mask comes back as it was.
struct UnlinkedCase {
  const char* name;
  std::string dir;  // where the file is made, under the test's directory
  int err;          // the error answered; 0 when the file is made
};

const UnlinkedCase kUnlinkedCases[] = {
    {"Made", "", 0},
    {"DirectoryMissing", "nodir/", ENOENT},
    {"NameTooLong", std::string(PATH_MAX, 'd') + "/", ENAMETOOLONG},
};

void PrintTo(const UnlinkedCase& c, std::ostream* os) {
  *os << c.name;
}

class CreateUnlinked : public ::testing::TestWithParam<UnlinkedCase> {};

TEST_P(CreateUnlinked, LeavesNoNameAndTheSignalMaskAsItWas) {
  const UnlinkedCase& c = GetParam();
  TempDir d;
  sigset_t usr1, before, want, after;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
  pthread_sigmask(SIG_SETMASK, nullptr, &want);
  const int fd = platform::sys_create_unlinked(d.slash() + c.dir + "merge.tmp");
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (c.err == 0) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    close(fd);
  } else {
    EXPECT_EQ(fd, -c.err);
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    EXPECT_EQ(sigismember(&after, sig), sigismember(&want, sig)) << "signal " << sig;
  }
  EXPECT_TRUE(snapshot(d.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(disk_io, CreateUnlinked, ::testing::ValuesIn(kUnlinkedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a signal handler finds in the scratch directory while the fallback
// makes file after file there.
int storm_dir = -1;
std::atomic<int> storm_handled{0};
std::atomic<int> storm_names_seen{0};

void storm_handler(int) {
  storm_handled.fetch_add(1, std::memory_order_relaxed);
  alignas(dirent64) char buf[4096];
  lseek(storm_dir, 0, SEEK_SET);
  for (ssize_t n; (n = getdents64(storm_dir, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        storm_names_seen.fetch_add(1, std::memory_order_relaxed);
      }
      at += e->d_reclen;
    }
  }
}

// A signal that comes while the file still has its name waits until the name
// is gone: under a storm of signals, no handler ever finds it. (A signal that
// ended the run there would leave the file behind.)
TEST(CreateUnlinkedUnderSignals, NoHandlerFindsTheName) {
  TempDir d;
  storm_dir = open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(storm_dir, 0);
  struct sigaction sa = {}, old = {};
  sa.sa_handler = storm_handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  const pthread_t self = pthread_self();
  std::atomic<bool> stop{false};
  std::thread storm([&] {
    while (!stop.load()) {
      pthread_kill(self, SIGUSR2);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  // File after file, until many signals came in the middle of the creates.
  const std::string path = d.file("merge.tmp");
  int made = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((made < 200 || storm_handled.load() < 1000) &&
         std::chrono::steady_clock::now() < give_up) {
    const int fd = platform::sys_create_unlinked(path);
    if (fd < 0) break;
    ++made;
    close(fd);
  }
  stop.store(true);
  storm.join();
  // A signal still pending is dropped before the old action comes back.
  signal(SIGUSR2, SIG_IGN);
  sigaction(SIGUSR2, &old, nullptr);
  close(storm_dir);
  EXPECT_GE(made, 200);
  EXPECT_GE(storm_handled.load(), 1000) << "the storm reached the creates";
  EXPECT_EQ(storm_names_seen.load(), 0);
  EXPECT_TRUE(snapshot(d.path()).empty());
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
    EXPECT_EQ(r.status, 2);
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

// A note follows the output printed before it when both streams go to one
// file: the output, buffered, is flushed before the note is written.
TEST(Notes, FollowTheOutputBeforeThemInOneFile) {
  TempDir d;
  TempDir out;
  ProgramOptions o;
  o.env = {{"KINLINT_HEAP_FREE", "999"}};
  o.stdout_path = out.file("both");
  o.stderr_with_stdout = true;
  const RunResult r = run_program_with({d.slash()}, o);
  EXPECT_EQ(r.status, 2);
  const std::string both = read_file(out.file("both"));
  const size_t nl = both.find('\n');
  ASSERT_NE(nl, std::string::npos) << both;
  EXPECT_TRUE(heading_matches(both.substr(0, nl), d.slash())) << both;
  const std::string note = "kinlint: too little memory to work in: ";
  EXPECT_EQ(both.substr(nl + 1, note.size()), note) << both;
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2) << both;
}

TEST(HeapSetting, ValueThatIsNoNumberIsIgnored) {
  TempDir d;
  for (const char* v : {"lots", "70000", "", "-5"}) {
    RunResult r = run_program({d.slash(), "-q"}, {{"KINLINT_HEAP_FREE", v}});
    EXPECT_EQ(r.status, 2) << v;  // the default heap: the checks run and miss the files
    EXPECT_EQ(r.body, "*** Could not open \"indiv2.dat\" ***\n") << v;
    const std::string note = "kinlint: KINLINT_HEAP_FREE=\"" + std::string(v) +
                             "\" is not a number from 0 to 65535; using 65535\n";
    EXPECT_EQ(r.err.substr(0, note.size()), note);
  }
}

}  // namespace
}  // namespace kltest
