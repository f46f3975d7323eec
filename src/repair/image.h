// The database as the repair mends it: the bytes of each of the six files,
// read once from the original (opened for reading only), and the records in
// them by number.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

namespace repair {

/// One file of the database, whole.
struct file_image {
  bool present = false;  ///< the file could be read
  std::vector<uint8_t> bytes;
  mode_t mode = 0644;  ///< the original's permission bits
  int reclen = 0;
  int hdr_recs = 1;    ///< record positions the header takes
  uint32_t count = 0;  ///< records as the end-of-file check counts them

  /// Record `n` (from 1), or null when the file does not hold it whole.
  uint8_t* record(uint32_t n) {
    const uint64_t at = offset(n);
    return n >= 1 && at + static_cast<uint64_t>(reclen) <= bytes.size() ? bytes.data() + at
                                                                        : nullptr;
  }
  const uint8_t* record(uint32_t n) const { return const_cast<file_image*>(this)->record(n); }
  /// Byte offset of record `n` in the file.
  uint64_t offset(uint32_t n) const {
    return (static_cast<uint64_t>(n) + static_cast<uint64_t>(hdr_recs) - 1) *
           static_cast<uint64_t>(reclen);
  }
};

/// The six files, in the database's order.
struct db_image {
  file_image files[6];
  std::string error;  ///< why a file that is there could not be read; empty when none
};

/// Reads the six files of the database in `dir` (the directory as the run
/// uses it, a prefix of the file names). The record counts are those the
/// end-of-file check has set for this run.
db_image load_image(const std::string& dir);

}  // namespace repair
