// A failure of any one open or read of a whole run, injected call by call:
// it is never silent. Either the run prints what a sound disk gives, or it
// prints the record file library's error line; and it never ends with 0.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kingen_lib.h"
#include "support/fault_disk.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// One way of hurting a call.
struct Injury {
  const char* name;
  DiskOp op;
  bool cut;  // cut the transfer to nothing instead of failing it with EIO
};

const Injury kInjuries[] = {
    {"OpenFails", DiskOp::kOpen, false},
    {"ReadFails", DiskOp::kRead, false},
    {"ReadFindsTheEnd", DiskOp::kRead, true},
};

void PrintTo(const Injury& i, std::ostream* os) {
  *os << i.name;
}

// What a run tells of a file it could not open or read: the library's error
// line, or the end-of-file check's own line for a file it could not open, or
// for notes2.dat, which has no such line, a note on standard error.
bool tells_of_a_failure(const RunResult& r) {
  return r.body.find("Error: ") != std::string::npos ||
         r.body.find("*** Could not open \"") != std::string::npos ||
         r.err.find("notes2.dat\": ") != std::string::npos;
}

class InjectedFaults : public ::testing::TestWithParam<Injury> {
 protected:
  // A small database: clean, or with a finding in every check.
  void make(unsigned faults) {
    kingen::Options opt;
    opt.individuals = 30;
    opt.faults = faults;
    kingen::Database db;
    ASSERT_EQ(kingen::generate(opt, &db), "");
    ASSERT_EQ(db.write(dbdir.path()), "");
  }
  RunResult run_with(FaultDisk& disk) {
    FaultDisk::Installed guard(&disk);
    return run_checker({dbdir.slash(), "-s" + scratch.slash()});
  }
  void sweep(int sound_status);

  TempDir dbdir;
  TempDir scratch;
};

// Hurts each call of the injury's kind in turn.
void InjectedFaults::sweep(int sound_status) {
  const Injury& injury = GetParam();
  FaultDisk counting;
  const RunResult sound = run_with(counting);
  ASSERT_EQ(sound.status, sound_status) << sound.body;
  ASSERT_EQ(sound.body.find("Error:"), std::string::npos) << sound.body;
  const int calls = counting.calls(injury.op);
  ASSERT_GT(calls, 10) << "every check opens or reads something";
  // Without the summary (-q), the run makes the check's calls only.
  FaultDisk counting_quiet;
  {
    FaultDisk::Installed guard(&counting_quiet);
    run_checker({dbdir.slash(), "-s" + scratch.slash(), "-q"});
  }
  const int check_calls = counting_quiet.calls(injury.op);
  EXPECT_EQ(check_calls < calls, sound_status != 0) << "only findings are counted for mends";

  for (int n = 1; n <= calls; ++n) {
    FaultDisk disk;
    disk.add(injury.cut ? Fault::cut(injury.op, n, 0) : Fault::fail(injury.op, n, EIO));
    const RunResult r = run_with(disk);
    ASSERT_EQ(disk.hits(), 1) << "call " << n;
    // The calls after the check's are those of the repair planned in memory
    // to count its mends for the summary: the check stays as it was, and
    // the count is either the sound one or left untold with the reason.
    if (n > check_calls) {
      EXPECT_EQ(r.body, sound.body) << "call " << n;
      EXPECT_EQ(r.status, sound.status) << "call " << n;
      if (r.err != sound.err) {
        EXPECT_NE(r.err.find("kinlint: the mends of --repair=NEWDIR could not be counted: "),
                  std::string::npos)
            << "call " << n << ": " << r.err;
        EXPECT_EQ(summary_of(r.err).find("--repair"), std::string::npos) << r.err;
      }
      continue;
    }
    EXPECT_EQ(r.status, 2) << "call " << n << ":\n" << r.body;
    if (r.body != sound.body) {
      EXPECT_TRUE(tells_of_a_failure(r))
          << "call " << n << " changed the output without an error line:\n"
          << r.body;
    }
    // An error line starts a line of its own, a list's line that was open
    // ended before it, and the output goes on from it on a line of its own.
    for (size_t at = r.body.find("Error: "); at != std::string::npos;
         at = r.body.find("Error: ", at + 1)) {
      EXPECT_TRUE(at == 0 || r.body[at - 1] == '\n') << "call " << n << ":\n" << r.body;
    }
    if (!injury.cut && r.body.find("Error: ") != std::string::npos) {
      // The reason given is the failure's own.
      EXPECT_NE(r.body.find("Error: Input/output error, file: "), std::string::npos)
          << "call " << n << ":\n"
          << r.body;
    }
  }
}

TEST_P(InjectedFaults, EveryCallOfARunOnACleanDatabase) {
  make(0);
  sweep(0);
}

TEST_P(InjectedFaults, EveryCallOfARunWithAFindingInEveryCheck) {
  make((1u << kingen::kFaultKinds) - 1);
  sweep(1);
}

INSTANTIATE_TEST_SUITE_P(Run, InjectedFaults, ::testing::ValuesIn(kInjuries),
                         [](const ::testing::TestParamInfo<Injury>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kltest
