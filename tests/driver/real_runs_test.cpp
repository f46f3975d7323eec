// The real program in the situations of ordinary use: runs at the same time
// sharing one scratch directory, a database the user may only read, a run
// interrupted during a spill, too little memory, output that cannot be
// written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kingen_lib.h"
#include "support/generated_db.h"
#include "support/run_text.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

const unsigned kAllFaults = (1u << kingen::kFaultKinds) - 1;

// A heap whose pool makes the note, sibling and marriage chain sorts of
// 2,000 individuals spill to the scratch file.
const std::map<std::string, std::string> kSpillingHeap = {{"KINLINT_HEAP_FREE", "8000"}};

// Writes a generated database into `dir`; fails the test when it cannot.
void generate(const std::string& dir, uint32_t individuals, unsigned faults) {
  kingen::Options opt;
  opt.seed = 7;
  opt.individuals = individuals;
  opt.faults = faults;
  ASSERT_EQ(write_generated(opt, dir), "");
}

ProgramOptions with_env(const std::map<std::string, std::string>& env,
                        const std::string& cwd = "") {
  ProgramOptions o;
  o.env = env;
  o.cwd = cwd;
  return o;
}

class RealRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    generate(clean.path(), 2000, 0);
    generate(faulty.path(), 2000, kAllFaults);
  }

  // Runs on both databases alone and then four at once (two on each), with
  // `scratch_args` and in `cwd`; each run at once must print what it printed
  // alone.
  void four_at_once(const std::vector<std::string>& scratch_args, const std::string& cwd) {
    const std::string dbs[2] = {clean.slash(), faulty.slash()};
    RunResult alone[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = {dbs[i]};
      args.insert(args.end(), scratch_args.begin(), scratch_args.end());
      alone[i] = run_program_with(args, with_env(kSpillingHeap, cwd));
      EXPECT_EQ(without_summary(alone[i].err), "");
    }
    EXPECT_EQ(alone[0].status, 0) << alone[0].body;
    EXPECT_EQ(alone[1].status, 1);
    for (int round = 0; round < 3; ++round) {
      Child runs[4];
      for (int i = 0; i < 4; ++i) {
        std::vector<std::string> args = {dbs[i % 2]};
        args.insert(args.end(), scratch_args.begin(), scratch_args.end());
        runs[i] = start_program(args, with_env(kSpillingHeap, cwd));
      }
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("round " + std::to_string(round) + ", run " + std::to_string(i));
        RunResult r = finish_program(runs[i]);
        EXPECT_EQ(r.body, alone[i % 2].body);
        EXPECT_EQ(r.status, alone[i % 2].status);
        EXPECT_EQ(r.err, alone[i % 2].err);
      }
    }
  }

  TempDir clean;
  TempDir faulty;
  TempDir scratch;
};

TEST_F(RealRuns, FourRunsShareOneScratchDirectory) {
  four_at_once({"-s" + scratch.slash()}, "");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// Without -s the scratch directory is the default A:, a prefix that puts the
// scratch file in the working directory.
TEST_F(RealRuns, FourRunsWithTheDefaultScratchFromOneWorkingDirectory) {
  four_at_once({}, scratch.path());
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// A copy of the database that its user may only read, on a run as an
// ordinary user (nobody, when the tests run as root), prints what the
// writable copy prints, and stays as it was. That user may not reach the
// checkout, wherever it lies (a clone into a private directory, say), nor
// the test's own directories: the program, the database and the scratch
// directory it needs are copied into a directory of their own under /tmp.
TEST_F(RealRuns, ReadOnlyDatabaseIsCheckedLikeAWritableOne) {
  TempDir stage("/tmp");
  ASSERT_EQ(chmod(stage.path().c_str(), 0755), 0);
  const std::string program = stage.file("kinlint");
  const std::string db = stage.file("db");
  const std::string work = stage.file("scratch");
  namespace fs = std::filesystem;
  fs::copy_file(built_program(), program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  fs::copy(faulty.path(), db, fs::copy_options::recursive);
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(chmod(work.c_str(), 0777), 0);
  const std::vector<std::string> args = {db + "/", "-s" + work + "/"};
  ProgramOptions o = with_env(kSpillingHeap, stage.path());
  o.program = program;
  const RunResult writable = run_program_with(args, o);
  const auto before = snapshot(db);
  for (const auto& e : fs::directory_iterator(db)) {
    ASSERT_EQ(chmod(e.path().c_str(), 0444), 0);
  }
  ASSERT_EQ(chmod(db.c_str(), 0555), 0);
  o.as_nobody = true;
  const RunResult ro = run_program_with(args, o);
  EXPECT_EQ(ro.body, writable.body);
  EXPECT_EQ(ro.status, writable.status);
  EXPECT_EQ(without_summary(ro.err), "");
  EXPECT_NE(ro.body.find(kMarriageChainsProgress), std::string::npos) << ro.body;
  EXPECT_TRUE(before == snapshot(db));
  EXPECT_TRUE(fs::is_empty(work));
}

// True while the process holds a file of the scratch directory open.
bool holds_scratch_file(int pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

// SIGINT while the sort is spilling: the run ends at once and nothing of it
// is left in the scratch directory.
TEST_F(RealRuns, InterruptedSpillLeavesNothing) {
  TempDir big;
  generate(big.path(), 65535, 0);
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    Child c = start_program({big.slash(), "-q", "-s" + scratch.slash()},
                            with_env({{"KINLINT_HEAP_FREE", "20000"}}));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      if (holds_scratch_file(c.pid, scratch.path())) {
        kill(c.pid, SIGINT);
        caught = true;
        break;
      }
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == c.pid) {
        break;  // it ended before it was seen spilling
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    RunResult r = finish_program(c);
    if (caught) {
      EXPECT_EQ(r.status, -1) << "the signal ended the run";
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  }
  EXPECT_TRUE(caught) << "no run was seen with its scratch file open";
}

// A pool that is too small for any sort: each sorting check prints its
// memory line, and the run ends with status 2 although no finding was made.
TEST_F(RealRuns, SortsWithoutMemoryEndWithStatusTwo) {
  const RunResult r = run_program_with({clean.slash(), "-q", "-s" + scratch.slash()},
                                       with_env({{"KINLINT_HEAP_FREE", "1001"}}));
  EXPECT_EQ(r.body,
            "Not enough memory to perform sort.\n"
            "Not enough memory to perform sort.\n"
            "Not enough memory to perform sort.\n");
  EXPECT_EQ(r.status, 2);
}

// Output that cannot be written is a failure of the run.
TEST_F(RealRuns, OutputToAFullDiskEndsWithStatusTwo) {
  ProgramOptions o;
  o.stdout_path = "/dev/full";
  const RunResult r = run_program_with({clean.slash(), "-s" + scratch.slash()}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(without_summary(r.err),
            "kinlint: cannot write the output: " + std::string(std::strerror(ENOSPC)) + "\n");
}

}  // namespace
}  // namespace kltest
