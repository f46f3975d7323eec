// The command line and the check sequence around the end-of-file check.
#include "driver/args.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/config.h"
#include "driver/directories.h"
#include "driver/driver_state.h"
#include "support/db_test.h"
#include "support/run_text.h"

namespace kltest {
namespace {

// One command line and the settings it makes.
struct Form {
  // Both the test name suffix and the text PrintTo gives, so it must be unique in its list and
  // hold only letters, digits and underscores, as GoogleTest asks of parameter names.
  const char* name;
  std::vector<std::string> args;
  // Compared byte for byte with what parsing leaves behind. No separator is added at this stage:
  // "-sq" gives the scratch directory "q", not "q/".
  std::string data, scratch;
  // A flag and not a counter: "-q -q" still expects 1.
  int quiet;
  // Has a default so that rows about other options can leave it out. An empty string is a real
  // expectation: "--format" as the last argument leaves the format empty instead of falling back
  // to "text".
  std::string format = "text";
};

// Names the row in test listings.
void PrintTo(const Form& c, std::ostream* os) {
  *os << c.name;
}

// The scratch directory a run starts with, whatever the environment says.
const char* const kStartScratch = "START/";

// The settings start as a run starts them: the database directory of the
// settings record, and a scratch directory that shows whether the command
// line changed it.
template <class Row>
class DefaultSettings : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    // Rows that name no directory expect "./", so they rest on the settings record holding just
    // that.
    run_driver().data_dir = config_block.data_dir;
    // A marker and not an empty string, because a bare "-s" sets the scratch directory to "". With
    // the marker, "never touched" (START/) and "set to nothing" can be told apart.
    run_driver().scratch_dir = kStartScratch;
  }
};

using Args = DefaultSettings<Form>;

// parse_args has two outputs: directories and quiet go into the shared driver state, while the
// format comes back in the returned command_line. SetUp has to fill the state before the call,
// since an option that is absent leaves its field as it was.
TEST_P(Args, Forms) {
  const Form& c = GetParam();
  const command_line cl = parse_args(c.args);
  EXPECT_EQ(run_driver().data_dir, c.data);
  EXPECT_EQ(run_driver().scratch_dir, c.scratch);
  EXPECT_EQ(run_driver().quiet, c.quiet);
  EXPECT_EQ(cl.format, c.format);
}

// The rows pin how -s finds its value. Text joined to it is the value, so "-sq" means directory
// "q" and quiet stays 0. A bare "-s" takes the next argument unless that begins with a dash: in
// "-s -q d/" the scratch directory becomes "", -q still counts and d/ is the database. A second
// dash makes another option altogether, so "--s/tmp/" leaves START/ alone.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Args,
    ::testing::Values(
        Form{"nothing", {}, "./", "START/", 0}, Form{"upper_q", {"-Q"}, "./", "START/", 1},
        Form{"quiet_word", {"-quiet"}, "./", "START/", 1},
        Form{"long_quiet", {"--quiet"}, "./", "START/", 1},
        Form{"unknown_long_options", {"--quiet=no", "--s/tmp/", "--", "d/"}, "d/", "START/", 0},
        Form{"quiet_twice", {"-q", "-q"}, "./", "START/", 1},
        Form{"upper_s", {"-S/tmp/x/"}, "./", "/tmp/x/", 0}, Form{"s_alone", {"-s"}, "./", "", 0},
        Form{"s_alone_after_the_directory", {"d/", "-s"}, "d/", "", 0},
        Form{"s_then_its_directory", {"-s", "/tmp/x/", "d/"}, "d/", "/tmp/x/", 0},
        Form{"s_after_the_directory_then_its_own", {"d/", "-S", "/tmp/x/"}, "d/", "/tmp/x/", 0},
        Form{"s_takes_no_option", {"-s", "-q", "d/"}, "d/", "", 1},
        Form{"sq", {"-sq"}, "./", "q", 0},
        Form{"last_scratch_counts", {"-s1", "-s", "2"}, "./", "2", 0},
        Form{"last_directory_in_the_settings", {"one/", "two/"}, "two/", "START/", 0},
        Form{"ignored_before", {"-x", "-", "d/"}, "d/", "START/", 0},
        Form{"ignored_after", {"d/", "-x", "-"}, "d/", "START/", 0},
        Form{"empty_directory", {""}, "", "START/", 0},
        Form{"json", {"--format=json"}, "./", "START/", 0, "json"},
        Form{"last_format_counts", {"--format=json", "--format=text"}, "./", "START/", 0, "text"},
        Form{"format_as_two_arguments", {"--format", "json", "d/"}, "d/", "START/", 0, "json"},
        Form{"format_without_its_value", {"d/", "--format"}, "d/", "START/", 0, ""},
        Form{"double_dash_ends_the_options", {"--", "-q", "-sx"}, "-sx", "START/", 0},
        Form{"options_before_double_dash", {"-q", "-sx", "--", "d/"}, "d/", "x", 1}),
    [](const ::testing::TestParamInfo<Form>& i) { return i.param.name; });

// One command line of a repair, or one that is refused, and what it means.
struct RepairForm {
  const char* name;
  std::vector<std::string> args;
  // The verdict on the whole command line. The other fields are expected to be filled in even when
  // it is refused.
  run_action action;
  // Tells that --repair was given, not that it was usable: it is true in refused rows such as
  // "--repair -q d/".
  bool repair;
  std::string repair_dir;  // as given, without a separator added
  // Independent of repair: "--dry-run d/" sets this one alone, and the action is still a plain
  // check.
  bool dry_run;
  std::string data;                       // the database directory
  // Each entry is the argument as typed, value included, such as "--repiar=x".
  std::vector<std::string> unknown_long;  // the long options that mean nothing
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the type.
void PrintTo(const RepairForm& c, std::ostream* os) {
  *os << c.name;
}

using RepairArgs = DefaultSettings<RepairForm>;

// Parsing does not stop at the first thing it refuses. In "--repair=new --dryrun d/" the typo is
// recorded, yet NEWDIR is "new" and the database directory is still read as "d/".
TEST_P(RepairArgs, Forms) {
  const RepairForm& c = GetParam();
  const command_line cl = parse_args(c.args);
  EXPECT_EQ(cl.action, c.action);
  EXPECT_EQ(cl.repair, c.repair);
  // Empty both for a refused --repair and for an accepted dry run without NEWDIR; only the action
  // tells the two apart.
  EXPECT_EQ(cl.repair_dir, c.repair_dir);
  EXPECT_EQ(cl.dry_run, c.dry_run);
  EXPECT_EQ(run_driver().data_dir, c.data);
  EXPECT_EQ(cl.unknown_long, c.unknown_long);
}

constexpr run_action kCheck = run_action::check;
constexpr run_action kRefused = run_action::refused;

// A separate NEWDIR may be neither empty nor begin with a dash, while the equals form takes "-new"
// as it is. In "--repair --dry-run d/" the directory is thus missing, but the dry run makes up for
// it, even when it comes before --repair. An unknown long option wins over an earlier --help,
// whereas unknown single letters are let through.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RepairArgs,
    ::testing::Values(
        // Accepted: the two forms of NEWDIR, and a dry run with or without one.
        RepairForm{"equals_form", {"--repair=new", "d/"}, kCheck, true, "new", false, "d/", {}},
        RepairForm{
            "separate_form", {"--repair", "new", "d/"}, kCheck, true, "new", false, "d/", {}},
        RepairForm{"equals_form_takes_a_dash",
                   {"--repair=-new", "d/"},
                   kCheck,
                   true,
                   "-new",
                   false,
                   "d/",
                   {}},
        RepairForm{"last_repair_counts",
                   {"--repair", "one", "--repair=two", "d/"},
                   kCheck,
                   true,
                   "two",
                   false,
                   "d/",
                   {}},
        RepairForm{"dry_run_after_newdir",
                   {"--repair", "new", "--dry-run", "d/"},
                   kCheck,
                   true,
                   "new",
                   true,
                   "d/",
                   {}},
        // The separate form takes no option: a dry run needs no NEWDIR.
        RepairForm{"dry_run_not_taken_as_newdir",
                   {"--repair", "--dry-run", "d/"},
                   kCheck,
                   true,
                   "",
                   true,
                   "d/",
                   {}},
        RepairForm{"dry_run_without_newdir_last",
                   {"--dry-run", "d/", "--repair"},
                   kCheck,
                   true,
                   "",
                   true,
                   "d/",
                   {}},
        RepairForm{"dry_run_alone_checks", {"--dry-run", "d/"}, kCheck, false, "", true, "d/", {}},
        // Refused: --repair without a NEWDIR it may take, unknown long options.
        RepairForm{"quiet_not_taken_as_newdir",
                   {"--repair", "-q", "d/"},
                   kRefused,
                   true,
                   "",
                   false,
                   "d/",
                   {}},
        RepairForm{"double_dash_not_taken_as_newdir",
                   {"--repair", "--", "d/"},
                   kRefused,
                   true,
                   "",
                   false,
                   "d/",
                   {}},
        RepairForm{"empty_argument_not_taken_as_newdir",
                   {"--repair", "", "d/"},
                   kRefused,
                   true,
                   "",
                   false,
                   "d/",
                   {}},
        RepairForm{"repair_last_of_all", {"d/", "--repair"}, kRefused, true, "", false, "d/", {}},
        RepairForm{"typo_of_dry_run",
                   {"--repair=new", "--dryrun", "d/"},
                   kRefused,
                   true,
                   "new",
                   false,
                   "d/",
                   {"--dryrun"}},
        RepairForm{"typo_of_repair",
                   {"--repiar=x", "d/"},
                   kRefused,
                   false,
                   "",
                   false,
                   "d/",
                   {"--repiar=x"}},
        RepairForm{
            "typo_of_quiet", {"--quite", "d/"}, kRefused, false, "", false, "d/", {"--quite"}},
        RepairForm{"refused_before_help",
                   {"--help", "--frobnicate"},
                   kRefused,
                   false,
                   "",
                   false,
                   "./",
                   {"--frobnicate"}},
        RepairForm{"long_options_after_double_dash_are_directories",
                   {"--", "--quite"},
                   kCheck,
                   false,
                   "",
                   false,
                   "--quite",
                   {}},
        RepairForm{"unknown_letters_are_not_refused",
                   {"-x", "-", "d/"},
                   kCheck,
                   false,
                   "",
                   false,
                   "d/",
                   {}}),
    [](const ::testing::TestParamInfo<RepairForm>& i) { return i.param.name; });

TEST(Run, NoArgumentsLooksInTheCurrentDirectory) {
  // Depends on the directory the tests are started in: an indiv2.dat there would change the
  // result.
  RunResult r = run_checker({});
  EXPECT_TRUE(heading_matches(r.out.substr(0, r.out.find('\n')), "./")) << r.out;
  EXPECT_EQ(r.body, std::string(kEofProgress) + "*** Could not open \"indiv2.dat\" ***\n");
  EXPECT_EQ(r.status, 2);
}

// The scratch directory of a run that names none: $TMPDIR with its
// separator, or /tmp/.
TEST(Run, DefaultScratchDirectoryComesFromTheEnvironment) {
  const char* const before = std::getenv("TMPDIR");
  // Copied before the loop, because setenv and unsetenv may invalidate the pointer getenv
  // returned. Afterwards that pointer serves only as a test for null.
  const std::string kept = before ? before : "";
  struct Row {
    const char* tmpdir;  // null: unset
    const char* scratch;
  };
  // The last row shows that the directory is not looked for: a path that does not exist is still
  // returned, with its separator added.
  for (const Row& row : {Row{nullptr, "/tmp/"}, Row{"", "/tmp/"}, Row{"/var/tmp", "/var/tmp/"},
                         Row{"/var/tmp/", "/var/tmp/"}, Row{"/no/such/dir", "/no/such/dir/"}}) {
    if (row.tmpdir) {
      ::setenv("TMPDIR", row.tmpdir, 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // EXPECT and not ASSERT: a fatal failure would return from the test here and leave TMPDIR
    // changed for the tests after it.
    EXPECT_EQ(default_scratch_directory(), row.scratch) << (row.tmpdir ? row.tmpdir : "unset");
  }
  // An unset variable is unset again, not set to an empty string.
  if (before) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(Run, ProgramForwardsArgumentsAndStatus) {
  TempDir d;
  RunResult r = run_program({"-Q", d.slash()});
  EXPECT_TRUE(heading_matches(r.heading, d.slash())) << r.out;
  // With -Q the progress line is gone and the error is all that follows the heading, which shows
  // that the option reached the checker.
  EXPECT_EQ(r.body, "*** Could not open \"indiv2.dat\" ***\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Run, RepeatedRunsStartAfresh) {
  TempDir d;
  // Its result is not looked at; it runs only to leave quiet switched on. Were that kept, the next
  // run's body would lack the progress text.
  run_checker({d.slash(), "-q"});
  RunResult r = run_checker({d.slash()});
  EXPECT_EQ(r.body, std::string(kEofProgress) + "*** Could not open \"indiv2.dat\" ***\n")
      << "quiet does not carry over";
}

TEST(Run, RepeatedRunsStartTheirNotesAfresh) {
  TempDir d;
  // Gives a directory and an unknown option, so two things could leak into the next run: the count
  // of directories and the note about "-x".
  RunResult first = run_checker({d.slash(), "-x"});
  EXPECT_NE(first.err.find("kinlint: ignoring the unknown option \"-x\""), std::string::npos)
      << first.err;
  RunResult r = run_checker({});
  // Searching backwards from position 0 matches only at the very start, so a note left over from
  // the first run and printed ahead of this one would fail the test too.
  EXPECT_EQ(r.err.rfind("kinlint: no directory was given, so the current directory \"./\"", 0), 0u)
      << "the directory arguments of the run before do not count: " << r.err;
}

}  // namespace
}  // namespace kltest
