// A new directory written whole or not at all: its files are made in a
// temporary directory beside it, each flushed to the disk, and the temporary
// directory is then renamed into place and its parent flushed. After a crash
// or a kill at any moment the target is either absent or whole; SIGINT and
// SIGTERM remove the temporary directory before they end the program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// A run of bytes that a file is written from.
struct byte_run {
  const uint8_t* data;
  size_t size;
};

/// Why `target` cannot receive a new directory, or empty when it can: it
/// must not exist or be an empty directory (not a symlink), and its parent
/// must be a directory that others cannot write unless it has the sticky bit.
std::string new_directory_problem(const std::string& target);

/// The real path of `dir` when a new directory `target` would lie in it or
/// below it, else empty (so too when `dir` is not there): the real path of
/// the target's parent (or of the nearest directory above it that is there)
/// is compared with it.
std::string lies_inside(const std::string& target, const std::string& dir);

class new_directory {
 public:
  new_directory() = default;
  ~new_directory();  // removes the temporary directory unless committed
  new_directory(const new_directory&) = delete;
  new_directory& operator=(const new_directory&) = delete;

  /// Makes the temporary directory beside `target` under a fresh name; it
  /// gets the permission bits `mode` when it is put in place (never a
  /// set-id or sticky bit). Answers an
  /// error text, empty on success.
  std::string begin(const std::string& target, mode_t mode);
  /// Writes one file into the temporary directory (never through a link,
  /// never over an existing name) from `runs`, one after another, with the
  /// read and write bits of `mode` (no execute, set-id or sticky bit); its
  /// flush to the disk is started.
  std::string add(const std::string& name, const std::vector<byte_run>& runs, mode_t mode);
  /// Waits for every file's flush, flushes the temporary directory, renames
  /// it to the target and flushes the parent.
  std::string commit();
  /// Removes the temporary directory and everything written into it.
  void abort();
  /// The temporary directory's path while the new directory is written;
  /// empty before begin and after commit or abort.
  const std::string& temp_path() const { return temp_; }

 private:
  std::string target_;
  std::string parent_;
  std::string temp_;  // the temporary directory's path; empty when none
  int dir_fd_ = -1;
  mode_t mode_ = 0755;
  std::vector<std::string> names_;
  // The files written, each open until commit flushes it, with its name.
  std::vector<std::pair<int, std::string>> unflushed_;

  std::string flush_files();
};

}  // namespace platform
