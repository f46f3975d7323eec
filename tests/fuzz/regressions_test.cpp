// Replays the fuzzer inputs kept in tests/fuzz/regressions (each once found a
// crash, hang or sanitizer report) and the seed corpus: every run must end
// with status 0, 1 or 2, leave the database as it was and no scratch file, and
// say the same in JSON as in text.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fuzz_input.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

void replay_dir(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = read_file(e.path().string());
    TempDir root;
    FuzzOutcome o = run_fuzz_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   root.path(), false);
    EXPECT_TRUE(o.status >= 0 && o.status <= 2) << e.path();
    EXPECT_TRUE(o.unchanged) << e.path();
    EXPECT_TRUE(o.scratch_clean) << e.path();
    EXPECT_EQ(fuzz_json_problem(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                root.path()),
              "")
        << e.path();
    EXPECT_EQ(fuzz_repair_problem(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  root.path()),
              "")
        << e.path();
  }
}

TEST(FuzzReplay, Regressions) {
  replay_dir(KINLINT_SOURCE_DIR "/tests/fuzz/regressions");
}
TEST(FuzzReplay, SeedCorpus) {
  replay_dir(KINLINT_SOURCE_DIR "/fuzz/corpus");
}

}  // namespace
}  // namespace kltest
