// The command line as a user meets it, through the real program: the usage
// text, the version, the long options, and the notes on standard error that
// explain a failing run without changing its report or its status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "kingen_lib.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// What the database directory of a row holds.
enum class Db {
  sample,           // a consistent database
  indiv_directory,  // the sample, with a directory in place of indiv2.dat
  short_indiv,      // the sample, with an indiv2.dat shorter than its header
  prefixed,         // the sample's files named @/xindiv2.dat and so on, beside a directory @/x
};

// One command line. In every text of a row "@" stands for the database
// directory, without its trailing separator.
struct Row {
  std::string name;
  Db db;
  std::vector<std::string> args;
  std::string heading;                // the directory of the heading; empty: no heading
  std::optional<std::string> report;  // the output after the heading, or the start of the
                                      // output when it has no heading; nullopt: not looked at
  std::string err;                    // the notes, exactly
  int status;
  std::optional<std::vector<std::string>> plain;  // a command line that must print the same
                                                  // report and end with the same status
};

// Names the row in test listings.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

const std::string kUsageStart = "Usage: kinlint [DIRECTORY] [-sSCRATCH] [-q] [--format=json]\n";
const std::string kMissingIndiv =
    "Checking end of file markers ...\n*** Could not open \"indiv2.dat\" ***\n";

const Row kRows[] = {
    {"Help", Db::sample, {"--help", "@/"}, "", kUsageStart, "", 0, std::nullopt},
    {"HelpLetter",
     Db::sample,
     {"@/", "-h"},
     "",
     kUsageStart,
     "",
     0,
     std::vector<std::string>{"--help"}},
    {"HelpLetterUpperCase",
     Db::sample,
     {"-H", "@/"},
     "",
     kUsageStart,
     "",
     0,
     std::vector<std::string>{"--help"}},
    {"HelpBeforeVersion",
     Db::sample,
     {"--help", "--version"},
     "",
     kUsageStart,
     "",
     0,
     std::nullopt},
    {"Version", Db::sample, {"--version", "@/"}, "", "kinlint ", "", 0, std::nullopt},
    {"QuietLong",
     Db::sample,
     {"--quiet", "@/"},
     "@/",
     "",
     "",
     0,
     std::vector<std::string>{"-q", "@/"}},
    {"UnknownLongOption",
     Db::sample,
     {"--frobnicate", "@/"},
     "@/",
     std::nullopt,
     "kinlint: ignoring the unknown option \"--frobnicate\"\n",
     0,
     std::vector<std::string>{"@/"}},
    {"UnknownLettersAreIgnoredWithANote",
     Db::sample,
     {"-x", "-V", "-", "@/"},
     "@/",
     std::nullopt,
     "kinlint: ignoring the unknown option \"-x\"\n"
     "kinlint: ignoring the unknown option \"-V\"\n"
     "kinlint: ignoring the unknown option \"-\"\n",
     0,
     std::vector<std::string>{"@/"}},
    {"ScratchLetterAloneBeforeAnotherArgument",
     Db::sample,
     {"-s", "@/"},
     "@/",
     std::nullopt,
     "kinlint: -s alone makes the current directory the scratch directory: -s takes its "
     "directory in the same argument, as in -s/tmp/\n",
     0,
     std::vector<std::string>{"@/"}},
    {"DirectoryWithoutSeparatorIsUsedAsTheDirectory",
     Db::sample,
     {"@"},
     "@/",
     std::nullopt,
     "",
     0,
     std::vector<std::string>{"@/"}},
    {"ScratchDirectoryWithoutSeparator",
     Db::sample,
     {"-s@", "@/"},
     "@/",
     std::nullopt,
     "",
     0,
     std::vector<std::string>{"-s@/", "@/"}},
    {"PrefixFormStaysWhereItsFilesExist",
     Db::prefixed,
     {"@/x"},
     "@/x",
     std::nullopt,
     "",
     0,
     std::nullopt},
    {"DefaultDirectory",
     Db::sample,
     {"-q"},
     "B:",
     "*** Could not open \"indiv2.dat\" ***\n",
     "kinlint: no directory was given, so the default \"B:\" was put in front of the file "
     "names: \"B:indiv2.dat\": No such file or directory\n"
     "kinlint: usage: kinlint [DIRECTORY] [-sSCRATCH] [-q] [--format=json] (kinlint --help tells "
     "more)\n",
     2,
     std::nullopt},
    {"DirectoryThatDoesNotExist",
     Db::sample,
     {"@/nowhere/"},
     "@/nowhere/",
     kMissingIndiv,
     "kinlint: could not open \"@/nowhere/indiv2.dat\": No such file or directory\n",
     2,
     std::nullopt},
    {"FileTheSystemRefuses",
     Db::indiv_directory,
     {"@/"},
     "@/",
     "Checking end of file markers ...\n"
     "Error: Is a directory, file: @/indiv2.dat (uopen).\n"
     "*** Could not open \"indiv2.dat\" ***\n",
     "kinlint: could not open \"@/indiv2.dat\": Is a directory\n",
     2,
     std::nullopt},
    {"FileShorterThanItsHeader",
     Db::short_indiv,
     {"@/"},
     "@/",
     kMissingIndiv,
     "kinlint: could not open \"@/indiv2.dat\": its record file header could not be read\n",
     2,
     std::nullopt},
    {"SeveralDirectories",
     Db::sample,
     {"@/nowhere/", "@/"},
     "@/",
     std::nullopt,
     "kinlint: 2 directory arguments were given; only the last one, \"@/\", is checked\n",
     0,
     std::vector<std::string>{"@/"}},
};

std::string fill(std::string s, const std::string& dir) {
  for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size())) {
    s.replace(at, 1, dir);
  }
  return s;
}

std::vector<std::string> fill(std::vector<std::string> v, const std::string& dir) {
  for (std::string& s : v) s = fill(s, dir);
  return v;
}

class CommandLine : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    kingen::Database db;
    ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
    ASSERT_EQ(db.write(dir.path()), "");
    const std::string indiv = dir.file("indiv2.dat");
    if (GetParam().db == Db::indiv_directory) {
      std::filesystem::remove(indiv);
      std::filesystem::create_directory(indiv);
    } else if (GetParam().db == Db::short_indiv) {
      std::ofstream(indiv, std::ios::binary | std::ios::trunc) << " 12";
    } else if (GetParam().db == Db::prefixed) {
      for (const char* name : dblayout::kFileNames) {
        std::filesystem::rename(dir.file(name), dir.file(std::string("x") + name));
      }
      std::filesystem::create_directory(dir.file("x"));
    }
  }

  TempDir dir;
};

TEST_P(CommandLine, Row) {
  const Row& row = GetParam();
  const std::string& d = dir.path();
  const RunResult r = run_program(fill(row.args, d));
  EXPECT_EQ(r.status, row.status) << r.out << r.err;
  EXPECT_EQ(without_summary(r.err), fill(row.err, d));
  if (row.heading.empty()) {
    EXPECT_EQ(r.heading, "") << "a run that checks nothing prints no heading";
    if (row.report) {
      const std::string start = fill(*row.report, d);
      EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
    }
  } else {
    EXPECT_TRUE(heading_matches(r.heading, fill(row.heading, d))) << r.out;
    if (row.report) {
      EXPECT_EQ(r.body, fill(*row.report, d));
    }
  }
  if (row.plain) {
    const RunResult p = run_program(fill(*row.plain, d));
    EXPECT_EQ(r.body, p.body) << "the report is that of the plain command line";
    EXPECT_EQ(r.status, p.status);
    EXPECT_EQ(r.heading.empty(), p.heading.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The usual ways of naming the directory one stands in or one beside it, and
// "--" before a directory whose name begins with '-'.
TEST(CommandLineDirectories, DotDotDotAndDoubleDash) {
  TempDir root;
  const std::string db = root.file("-db");
  kingen::Database sample;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &sample), "");
  ASSERT_EQ(sample.write(db), "");
  std::filesystem::create_directory(db + "/sub");
  struct Case {
    std::vector<std::string> args;
    std::string cwd, heading;
  };
  const Case cases[] = {
      {{"."}, db, "./"},
      {{"-q", ".."}, db + "/sub", "../"},
      {{"--", "-db"}, root.path(), "-db/"},
      {{"-q", "--", "-db/", "-q"}, root.path(), "-q"},  // after "--" no option
  };
  for (const Case& c : cases) {
    ProgramOptions o;
    o.cwd = c.cwd;
    const RunResult r = run_program_with(c.args, o);
    SCOPED_TRACE(c.heading);
    EXPECT_TRUE(heading_matches(r.heading, c.heading)) << r.out;
    if (c.heading == "-q") {
      EXPECT_EQ(r.status, 2) << "there is no database in -q: " << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(without_summary(r.err), "");
    }
  }
}

// Help and version that cannot be written end with the status of a run that
// could not be made whole.
TEST(CommandLineOutput, UnwritableHelpAndVersionEndWithStatusTwo) {
  for (const char* arg : {"--help", "--version"}) {
    ProgramOptions o;
    o.stdout_path = "/dev/full";
    const RunResult r = run_program_with({arg}, o);
    EXPECT_EQ(r.status, 2) << arg;
    EXPECT_EQ(r.err.rfind("kinlint: cannot write the output: ", 0), 0u) << r.err;
  }
}

// The version printed is the one on the title line of both manual pages.
TEST(CommandLineVersion, IsTheManualPages) {
  const RunResult r = run_program({"--version"});
  EXPECT_EQ(r.status, 0);
  for (const char* page : {"kinlint.1", "kinlint-gen.1"}) {
    std::ifstream in(std::string(KINLINT_SOURCE_DIR) + "/" + page);
    std::string title;
    // The title line, after a preprocessor line such as the one that asks for tbl.
    while (std::getline(in, title) && title.rfind(".TH", 0) != 0) {
    }
    const size_t at = title.find("\"kinlint ");
    ASSERT_NE(at, std::string::npos) << page << ": " << title;
    const std::string shown = title.substr(at + 1, title.find('"', at + 1) - at - 1);
    EXPECT_EQ(r.out, shown + "\n") << page;
  }
}

}  // namespace
}  // namespace kltest
