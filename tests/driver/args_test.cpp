// The command line and the check sequence around the end-of-file check.
#include "driver/args.h"

#include <gtest/gtest.h>

#include "driver/config.h"
#include "driver/globals.h"
#include "support/db_test.h"
#include "support/run_text.h"

namespace kltest {
namespace {

TEST(Args, Forms) {
  struct {
    std::vector<std::string> args;
    std::string data, scratch;
    int quiet;
  } cases[] = {
      {{}, "B:", "A:", 0},
      {{"-Q"}, "B:", "A:", 1},
      {{"-quiet"}, "B:", "A:", 1},
      {{"--quiet"}, "B:", "A:", 1},
      {{"--quiet=no", "--s/tmp/", "--", "d/"}, "d/", "A:", 0},
      {{"-q", "-q"}, "B:", "A:", 1},
      {{"-S/tmp/x/"}, "B:", "/tmp/x/", 0},
      {{"-s"}, "B:", "", 0},
      {{"-sq"}, "B:", "q", 0},
      {{"-s1", "-s2"}, "B:", "2", 0},
      {{"one/", "two/"}, "two/", "A:", 0},
      {{"-x", "-", "d/"}, "d/", "A:", 0},
      {{"d/", "-x", "-"}, "d/", "A:", 0},
      {{""}, "", "A:", 0},
  };
  for (const auto& c : cases) {
    globals_reset();
    data_dir = config_block.data_dir;
    scratch_dir = config_block.scratch_dir;
    parse_args(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(data_dir, c.data) << shown;
    EXPECT_EQ(scratch_dir, c.scratch) << shown;
    EXPECT_EQ(quiet, c.quiet) << shown;
  }
}

TEST(Run, NoArgumentsLooksInTheDefaultDirectory) {
  RunResult r = run_checker({});
  EXPECT_TRUE(heading_matches(r.out.substr(0, r.out.find('\n')), "B:")) << r.out;
  EXPECT_EQ(r.body, std::string(kEofProgress) + "*** Could not open \"indiv2.dat\" ***\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Run, LastDirectoryArgumentIsShownInTheHeading) {
  RunResult r = run_checker({"first/", "-x", "second/"});
  EXPECT_TRUE(heading_matches(r.out.substr(0, r.out.find('\n')), "second/")) << r.out;
}

TEST(Run, ProgramForwardsArgumentsAndStatus) {
  TempDir d;
  RunResult r = run_program({"-Q", d.slash()});
  EXPECT_TRUE(heading_matches(r.heading, d.slash())) << r.out;
  EXPECT_EQ(r.body, "*** Could not open \"indiv2.dat\" ***\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Run, RepeatedRunsStartAfresh) {
  TempDir d;
  run_checker({d.slash(), "-q"});
  RunResult r = run_checker({d.slash()});
  EXPECT_EQ(r.body, std::string(kEofProgress) + "*** Could not open \"indiv2.dat\" ***\n")
      << "quiet does not carry over";
}

TEST(Run, RepeatedRunsStartTheirNotesAfresh) {
  TempDir d;
  RunResult first = run_checker({d.path(), d.slash()});
  EXPECT_EQ(first.err.rfind("kinlint: 2 directory arguments were given", 0), 0u) << first.err;
  RunResult r = run_checker({});
  EXPECT_EQ(r.err.rfind("kinlint: no directory was given, so the default \"B:\"", 0), 0u)
      << "the directory arguments of the run before do not count: " << r.err;
}

}  // namespace
}  // namespace kltest
