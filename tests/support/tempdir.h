// A directory of its own for one test, removed with everything in it.
#pragma once

#include <string>

namespace kltest {

/// Creates a fresh directory under the system's temporary directory and
/// removes it, with its contents, when destroyed.
class TempDir {
 public:
  TempDir();
  /// The same under `base` rather than the system's temporary directory.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory, without a trailing separator.
  const std::string& path() const { return path_; }
  /// The directory with a trailing '/', as the checker is given it.
  std::string slash() const { return path_ + "/"; }
  /// A path inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

/// True when a path exists (as anything, a dangling symlink included).
bool path_exists(const std::string& path);

}  // namespace kltest
