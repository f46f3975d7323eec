// Two runs in one process: whatever the first leaves behind lives in its own
// run state, so the second starts as a first run does.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kingen_lib.h"
#include "support/fault_disk.h"
#include "support/fixed_clock.h"
#include "support/generated_db.h"
#include "support/heap_setting.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

void generate(const TempDir& dir, uint32_t individuals, unsigned faults) {
  kingen::Options opt;
  opt.seed = 11;
  opt.individuals = individuals;
  opt.faults = faults;
  ASSERT_EQ(write_generated(opt, dir.path()), "");
}

class SecondRun : public ::testing::TestWithParam<const char*> {};

// The run between the two leaves every kind of state dirty: it is quiet, its
// record counts are set, its sorts spill to the scratch file for want of
// memory, and a read near its end fails, so that it stops with an error
// reported and files open. The clean run after it prints byte for byte what
// the same run printed before it, and what the program prints as its own
// first run.
TEST_P(SecondRun, PrintsWhatAFirstRunPrints) {
  const std::string format = GetParam();
  const FixedClock clock(2024);
  TempDir clean_db, dirty_db, scratch;
  generate(clean_db, 40, (1u << kingen::kFaultKinds) - 1);
  generate(dirty_db, 2000, (1u << kingen::kFaultKinds) - 1);
  const std::vector<std::string> clean_args = {clean_db.slash(), "-s" + scratch.slash(),
                                               "--format=" + format};
  const std::vector<std::string> dirty_args = {dirty_db.slash(), "-s" + scratch.slash(), "-q",
                                               "--format=" + format};

  const RunResult first = run_checker(clean_args);
  ASSERT_EQ(first.status, 1) << first.err;

  int reads = 0;
  {
    const HeapSetting heap(8000);
    FaultDisk counting;
    const FaultDisk::Installed guard(&counting);
    const RunResult sound = run_checker(dirty_args);
    ASSERT_EQ(sound.status, 1) << sound.err;
    ASSERT_GE(counting.calls(DiskOp::kCreate), 1) << "the sorts spill";
    reads = counting.calls(DiskOp::kRead);
    ASSERT_GT(reads, 10);
  }
  {
    const HeapSetting heap(8000);
    FaultDisk failing;
    failing.add(Fault::fail(DiskOp::kRead, reads - 1, EIO));
    const FaultDisk::Installed guard(&failing);
    const RunResult dirty = run_checker(dirty_args);
    ASSERT_EQ(failing.hits(), 1);
    EXPECT_EQ(dirty.status, 2);
    EXPECT_NE(dirty.out.find(format == "json" ? "\"type\":\"error\"" : "Error: "),
              std::string::npos)
        << dirty.out;
  }

  const RunResult second = run_checker(clean_args);
  EXPECT_EQ(second.status, first.status);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, first.err);

  // The program's own first run differs only in the time of its first line.
  const RunResult program = run_program(clean_args);
  EXPECT_EQ(program.status, first.status);
  EXPECT_EQ(program.err, first.err);
  const auto after_first_line = [](const std::string& s) { return s.substr(s.find('\n') + 1); };
  EXPECT_EQ(after_first_line(program.out), after_first_line(first.out));
}

INSTANTIATE_TEST_SUITE_P(Formats, SecondRun, ::testing::Values("text", "json"));

}  // namespace
}  // namespace kltest
