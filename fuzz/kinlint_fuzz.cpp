// Coverage-guided fuzz target: every input is a database directory, checked
// by the whole check sequence in process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fuzz_input.h"
#include "support/tempdir.h"

namespace {

const std::string& root() {
  static kltest::TempDir dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kltest::FuzzOutcome o = kltest::run_fuzz_input(data, size, root(), false);
  // A run must leave the database as it was and no scratch file behind.
  if (!o.unchanged || !o.scratch_clean) std::abort();
  // The same input in JSON: valid JSON Lines that say what the text says.
  const std::string problem = kltest::fuzz_json_problem(data, size, root());
  if (!problem.empty()) {
    std::fprintf(stderr, "JSON output: %s\n", problem.c_str());
    std::abort();
  }
  // Its repair: the original untouched, the copy the original with every
  // fix applied, the copy's findings what is left, a second repair idle.
  const std::string repair = kltest::fuzz_repair_problem(data, size, root());
  if (!repair.empty()) {
    std::fprintf(stderr, "repair: %s\n", repair.c_str());
    std::abort();
  }
  return 0;
}
