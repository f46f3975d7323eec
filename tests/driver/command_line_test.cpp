// The command line as a user meets it, through the real program: the usage
// text, the version, the long options, and the notes on standard error that
// explain a failing run without changing its report or its status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/run.h"
#include "kingen_lib.h"
#include "platform/output.h"
#include "support/child.h"
#include "support/json_lines.h"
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

const std::string kUsageStart = "Usage: kinlint [DIRECTORY...] [-sSCRATCH] [-q] [--format=json]\n";
const std::string kUsageNote =
    "kinlint: usage: kinlint [DIRECTORY...] [-sSCRATCH] [-q] [--format=json] (kinlint --help "
    "tells more); nothing was checked or written\n";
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
    {"UnknownLongOptionIsRefused",
     Db::sample,
     {"--frobnicate", "@/"},
     "",
     std::nullopt,
     "kinlint: unknown option \"--frobnicate\"\n" + kUsageNote,
     2,
     std::nullopt},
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
    {"ScratchLetterThenItsDirectory",
     Db::sample,
     {"@/", "-s", "@/"},
     "@/",
     std::nullopt,
     "",
     0,
     std::vector<std::string>{"@/", "-s@/"}},
    {"ScratchLetterAloneAtTheEnd",
     Db::sample,
     {"@/", "-s"},
     "@/",
     std::nullopt,
     "kinlint: -s alone makes the current directory the scratch directory: -s takes its "
     "directory in the same argument or the next, as in -s/tmp/ or -s /tmp/\n",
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
     "./",
     "*** Could not open \"indiv2.dat\" ***\n",
     "kinlint: no directory was given, so the current directory \"./\" was checked: "
     "\"./indiv2.dat\": No such file or directory\n"
     "kinlint: usage: kinlint [DIRECTORY...] [-sSCRATCH] [-q] [--format=json] (kinlint --help "
     "tells more)\n",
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
    {"RepairOfSeveralDirectoriesIsRefused",
     Db::sample,
     {"--repair=@/new", "@/", "@/"},
     "",
     "",
     "kinlint: --repair mends one database, and 2 directories were named; nothing was checked "
     "or written\n",
     2,
     std::nullopt},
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
      {{"-q", "--", "-q"}, root.path(), "-q"},  // after "--" no option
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

// Every database named is checked, in the order given, each as a run of its
// own: the output is that of the runs one after another, each with its
// heading (or its run and end objects), one -s and -q serving all, and the
// status the highest of theirs. Notes on the command line come once.
TEST(CommandLineDirectories, EveryDirectoryNamedIsARunOfItsOwn) {
  TempDir root, scratch;
  kingen::Options faulty;
  faulty.faults = (1u << kingen::kFaultKinds) - 1;
  const struct {
    const char* name;
    kingen::Options opt;
  } dbs[] = {{"clean", kingen::Options{}}, {"faulty", faulty}, {"-dash", kingen::Options{}}};
  for (const auto& d : dbs) {
    kingen::Database db;
    ASSERT_EQ(kingen::generate(d.opt, &db), "");
    ASSERT_EQ(db.write(root.file(d.name)), "");
  }
  ProgramOptions o;
  o.cwd = root.path();
  auto alone = [&](const std::vector<std::string>& args) { return run_program_with(args, o); };
  for (const std::string format : {"--format=text", "--format=json"}) {
    SCOPED_TRACE(format);
    const std::string s = "-s" + scratch.slash();
    const RunResult clean = alone({format, "-s", scratch.slash(), "clean/"});
    const RunResult bad = alone({format, "-q", "faulty/", s});
    const RunResult missing = alone({format, s, "nowhere/"});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(bad.status, 1);
    ASSERT_EQ(missing.status, 2);
    struct Case {
      std::vector<std::string> args;
      std::vector<const RunResult*> runs;  // their output, as plain -q runs
      int status;
    };
    const RunResult quiet_clean = alone({format, "-q", s, "clean/"});
    const RunResult quiet_missing = alone({format, "-q", s, "nowhere/"});
    const RunResult quiet_dash = alone({format, "-q", s, "--", "-dash/"});
    const Case cases[] = {
        {{format, "-q", "clean/", "faulty/", "-s", scratch.slash()}, {&quiet_clean, &bad}, 1},
        {{format, "faulty/", "-q", s, "clean/", "clean/"}, {&bad, &quiet_clean, &quiet_clean}, 1},
        {{format, "-q", "nowhere/", "clean/", s}, {&quiet_missing, &quiet_clean}, 2},
        {{format, "-x", "-q", "clean/", s, "faulty/", "--", "-dash/"},
         {&quiet_clean, &bad, &quiet_dash},
         1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      const RunResult r = alone(c.args);
      EXPECT_EQ(r.status, c.status);
      // The output is the runs' output one after another, but for the
      // times of the headings.
      std::string want;
      for (const RunResult* run : c.runs) want += run->out;
      auto without_times = [](std::string s) {
        for (const std::string key : {"\"time\":\"", "\".  "}) {
          for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
            const size_t end = s.find('\n', at);
            s.erase(at + key.size(), end - at - key.size());
          }
        }
        return s;
      };
      EXPECT_EQ(without_times(r.out), without_times(want));
      const std::string note =
          c.args[1] == "-x" ? "kinlint: ignoring the unknown option \"-x\"\n" : "";
      if (c.status != 2) {
        EXPECT_EQ(r.err, note) << "the note on -x comes once";
      }
    }
  }
}

// A command line that is refused checks nothing and writes nothing, in the
// current directory or beside the database: a mistyped option or a --repair
// whose NEWDIR would be an option.
TEST(CommandLineRefused, ChecksAndWritesNothing) {
  TempDir root;
  const std::string db = root.file("db");
  kingen::Database sample;
  kingen::Options faulty;
  faulty.faults = 1u << kingen::kIndivFault;  // a repair would have a fix to write
  ASSERT_EQ(kingen::generate(faulty, &sample), "");
  ASSERT_EQ(sample.write(db), "");
  const std::string repair_needs_newdir =
      "kinlint: --repair needs NEWDIR, the new directory of the copy: --repair=NEWDIR, or "
      "--repair NEWDIR with a NEWDIR that does not begin with '-'\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--repair=new", "--dryrun", "db/"}, "kinlint: unknown option \"--dryrun\"\n"},
      {{"--repiar=new", "db/"}, "kinlint: unknown option \"--repiar=new\"\n"},
      {{"--quite", "--repair=new", "db/"}, "kinlint: unknown option \"--quite\"\n"},
      {{"--repair", "-q", "db/"}, repair_needs_newdir},
      {{"--repair", "--", "db/"}, repair_needs_newdir},
      {{"db/", "--repair"}, repair_needs_newdir},
      {{"--repair", "--format=json", "db/"}, repair_needs_newdir},
      {{"--format=json", "--dryrun", "db/"}, "kinlint: unknown option \"--dryrun\"\n"},
  };
  const auto before = snapshot(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramOptions o;
    o.cwd = root.path();
    const RunResult r = run_program_with(c.args, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "nothing is checked";
    EXPECT_EQ(r.err, c.err + kUsageNote);
    for (const auto& e : std::filesystem::directory_iterator(root.path())) {
      EXPECT_EQ(e.path().filename(), "db") << "written beside the database";
    }
    EXPECT_TRUE(before == snapshot(db)) << "the database is as it was";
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

// A standard output whose first `failing` writes fail for want of room and
// whose later ones go through, as a disk that had room again would take them.
struct FlakyOutput {
  int failing = 1;
  std::string kept;

  static ssize_t write(void* cookie, const char* buf, size_t n) {
    auto* self = static_cast<FlakyOutput*>(cookie);
    if (self->failing > 0) {
      --self->failing;
      errno = ENOSPC;
      return -1;
    }
    self->kept.append(buf, n);
    return static_cast<ssize_t>(n);
  }
};

// A run whose output failed on the way ends with status 2, and the end
// object that could be written after all says so: a reader of the output
// and the caller of the program are told the same.
TEST(CommandLineOutput, EndObjectAfterAFailedWriteGivesStatusTwo) {
  TempDir clean, faulty, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(clean.path()), "");
  kingen::Options opt;
  opt.faults = 1u << kingen::kIndivFault;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(faulty.path()), "");
  struct Case {
    std::vector<std::string> args;
    int status_when_written;  // what the run answers with its output whole
    bool repair;
  };
  const Case cases[] = {
      {{clean.slash(), "--format=json"}, 0, false},
      {{faulty.slash(), "--format=json"}, 1, false},
      {{faulty.slash(), "--format=json", "--repair=" + out.file("new")}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run_checker(c.args).status, c.status_when_written);
    std::filesystem::remove_all(out.file("new"));
    FlakyOutput sink;
    std::FILE* const f = fopencookie(&sink, "w", {nullptr, &FlakyOutput::write, nullptr, nullptr});
    char* note_buf = nullptr;
    size_t note_len = 0;
    std::FILE* const notes = open_memstream(&note_buf, &note_len);
    platform::set_output(f);
    platform::set_note_output(notes);
    const int status = run(c.args);
    platform::set_output(nullptr);
    platform::set_note_output(nullptr);
    std::fclose(f);
    std::fclose(notes);
    const std::string err(note_buf, note_len);
    std::free(note_buf);

    EXPECT_EQ(status, 2);
    // A repair whose list of fixes was lost puts no copy in place.
    const std::string lost = c.repair ? "kinlint: the list of the fixes could not be written (" +
                                            std::string(std::strerror(ENOSPC)) +
                                            "), so the repaired copy was not put in place\n"
                                      : "";
    EXPECT_EQ(err, lost + "kinlint: cannot write the output: " +
                       std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_FALSE(std::filesystem::exists(out.file("new")));
    ASSERT_FALSE(sink.kept.empty()) << "the end object was written once there was room";
    ASSERT_EQ(sink.kept.back(), '\n');
    const size_t start = sink.kept.rfind('\n', sink.kept.size() - 2) + 1;
    JsonValue end;
    std::string why;
    ASSERT_TRUE(parse_json(sink.kept.substr(start, sink.kept.size() - 1 - start), end, why))
        << why << sink.kept;
    EXPECT_EQ(end.members["type"].text, "end");
    EXPECT_EQ(end.members["status"].number, 2);
    EXPECT_FALSE(end.members["complete"].boolean);
    EXPECT_EQ(end.members.count("fixes"), c.repair ? 1u : 0u);
  }
}

// Output that cannot be written at all, to a full disk or a pipe whose
// reader has gone, ends the run with status 2 and a note, in either format.
TEST(CommandLineOutput, UnwritableOutputEndsWithStatusTwoAndANote) {
  TempDir dir;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  for (const char* format : {"--format=text", "--format=json"}) {
    SCOPED_TRACE(format);
    ProgramOptions o;
    o.stdout_path = "/dev/full";
    const RunResult full = run_program_with({dir.slash(), format}, o);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err,
              "kinlint: cannot write the output: " + std::string(std::strerror(ENOSPC)) + "\n");
    // A pipe closed before the run, in a child that lets the broken pipe be
    // an error rather than the end of the process.
    EXPECT_TRUE(run_in_child([&] {
      std::signal(SIGPIPE, SIG_IGN);
      int fds[2];
      if (::pipe(fds) != 0) return false;
      ::close(fds[0]);
      std::FILE* const f = ::fdopen(fds[1], "w");
      char* note_buf = nullptr;
      size_t note_len = 0;
      std::FILE* const notes = open_memstream(&note_buf, &note_len);
      platform::set_output(f);
      platform::set_note_output(notes);
      const int status = run({dir.slash(), format});
      platform::set_output(nullptr);
      platform::set_note_output(nullptr);
      std::fclose(notes);
      const std::string err(note_buf, note_len);
      return status == 2 &&
             err == "kinlint: cannot write the output: " + std::string(std::strerror(EPIPE)) + "\n";
    }));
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
