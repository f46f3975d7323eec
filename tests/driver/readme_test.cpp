// The README's two sample runs are what the program prints on the sample it
// tells how to make: every line it shows, in its order ("..." standing for
// lines left out), the heading's and the run object's time aside.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kingen_lib.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// The lines the README shows after `command`, up to the end of its block
// or the next command.
std::vector<std::string> shown_after(const std::string& command) {
  std::ifstream in(KINLINT_SOURCE_DIR "/README.md");
  std::vector<std::string> lines;
  bool in_run = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "$ " + command) {
      in_run = true;
      continue;
    }
    if (in_run && (line == "```" || line.rfind("$ ", 0) == 0)) break;
    if (in_run) lines.push_back(line);
  }
  return lines;
}

// A line with its clock time taken out: the heading's 24 characters after
// its two blanks, the run object's "time" value.
std::string timeless(std::string line) {
  if (line.rfind("Checking Family Records in ", 0) == 0 && line.size() > 24) {
    line.replace(line.size() - 24, 24, "TIME");
  }
  const std::string key = "\"time\":\"";
  if (const size_t at = line.find(key); at != std::string::npos) {
    const size_t end = line.find('"', at + key.size());
    if (end != std::string::npos) line.replace(at + key.size(), end - at - key.size(), "T");
  }
  return line;
}

struct SampleRun {
  const char* name;
  const char* command;  // as the README shows it
  std::vector<std::string> args;
};

void PrintTo(const SampleRun& r, std::ostream* os) {
  *os << r.name;
}

class Readme : public ::testing::TestWithParam<SampleRun> {};

TEST_P(Readme, SampleRunIsWhatTheProgramPrints) {
  const std::vector<std::string> shown = shown_after(GetParam().command);
  ASSERT_GT(shown.size(), 3u) << "the README lost the run of " << GetParam().command;
  TempDir cwd;
  kingen::Options opt;
  opt.faults = (1u << kingen::kFaultKinds) - 1;  // the sample: --faults all
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(cwd.file("sample-db")), "");
  ProgramOptions o;
  o.cwd = cwd.path();
  const RunResult r = run_program_with(GetParam().args, o);
  std::vector<std::string> printed;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) printed.push_back(timeless(line));
  size_t at = 0;
  for (const std::string& line : shown) {
    if (line == "...") continue;
    if (line.rfind("$ echo $?", 0) == 0) break;
    const std::string want = timeless(line);
    while (at < printed.size() && printed[at] != want) ++at;
    EXPECT_LT(at, printed.size()) << "the README shows a line the run does not print, or not "
                                     "there:\n"
                                  << line << "\nthe run printed:\n"
                                  << r.out;
    if (at == printed.size()) break;
    ++at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sample, Readme,
    ::testing::Values(SampleRun{"Text", "build-min/kinlint sample-db/", {"sample-db/"}},
                      SampleRun{"Quiet", "build-min/kinlint -q sample-db/", {"-q", "sample-db/"}},
                      SampleRun{"Json",
                                "build-min/kinlint -q --format=json sample-db/",
                                {"-q", "--format=json", "sample-db/"}}),
    [](const ::testing::TestParamInfo<SampleRun>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kltest
