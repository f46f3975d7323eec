// Turns one fuzzer input into a database directory and runs the whole check
// sequence on it in process.
//
// Input layout: byte 0 is the file mask (bit i: file i of the database is
// present; bit 6: notes2.dat is a directory instead); byte 1 sets the heap's
// free memory (1000 + 250 x the byte, so small pools that make the sorts
// spill are common); then, for each present file in database order, a 16-bit
// little-endian length and that many bytes of content (cut at the end of the
// input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kltest {

/// What one fuzz run did.
struct FuzzOutcome {
  int status = -1;
  std::string out;
  bool unchanged = false;      ///< every database file byte-identical afterwards
  bool scratch_clean = false;  ///< no merge.tmp left in the scratch directory
};

/// Builds the database under `root` (which must exist) and runs the checker
/// on it, with `extra_args` after the directories; when `keep_output` is
/// false the output is thrown away.
FuzzOutcome run_fuzz_input(const uint8_t* data, size_t size, const std::string& root,
                           bool keep_output, const std::vector<std::string>& extra_args = {});

/// Runs the input quietly as text and as JSON; answers "" when the JSON run
/// is valid JSON Lines framed by its run and end objects, ends with the same
/// status and says the same as the text, or else what is wrong.
std::string fuzz_json_problem(const uint8_t* data, size_t size, const std::string& root);

/// Repairs the input's database into a new directory under `root`, in JSON;
/// answers "" when the original is unchanged, the copy (when one was
/// written) is the original with every fix applied and no fix overlapping
/// another, the copy's own check finds what the left objects say, and a
/// repair of the copy changes nothing; or else what is wrong.
std::string fuzz_repair_problem(const uint8_t* data, size_t size, const std::string& root);

/// Encodes a database directory's six files (missing ones left out) as an
/// input of the layout above, with heap byte `heap`.
std::vector<uint8_t> encode_fuzz_input(const std::string& dir, uint8_t heap);

}  // namespace kltest
