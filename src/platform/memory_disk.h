// A disk that serves some files, read only, from memory and passes every
// other call to a lower disk: what a check of a database that exists only in
// memory (a repair's copy that is not written) reads through, its sorts'
// scratch file still on the machine's disk.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace platform {

class memory_io : public new_directory_below {
 public:
  explicit memory_io(disk_io& lower) : new_directory_below(lower) {}

  /// Adds a file of `size` bytes under its full path; the bytes must
  /// outlive the disk.
  void add(const std::string& path, const uint8_t* bytes, size_t size) {
    files_[path] = file_view{bytes, static_cast<int64_t>(size)};
  }

  /// Makes the file at `path` one that does not exist, whatever the lower
  /// disk holds there: a file of a database in memory that it lacks.
  void add_absent(const std::string& path) { absent_.insert(path); }

  int open(const std::string& path, int access) override;
  int create(const std::string& path) override;
  int create_private(const std::string& path) override;
  long read(int handle, void* buf, size_t n) override;
  long write(int handle, const void* buf, size_t n) override;
  long take_room(int handle, size_t n) override;
  int64_t seek(int handle, int64_t offset, int origin) override;
  int close(int handle) override;
  int remove(const std::string& path) override;
  /// The bytes in memory of a file served from there; the lower disk's view
  /// of any other.
  file_view view(int handle) override;
  /// A file in memory is a regular file that may only be read; any other
  /// is the lower disk's.
  int status(int handle, file_status& out) override;

 private:
  struct open_file {
    file_view bytes;
    int64_t pos = 0;
  };
  std::map<std::string, file_view> files_;
  std::set<std::string> absent_;
  std::map<int, open_file> open_;
  int next_ = 1 << 24;  // handles of the files in memory, well above the machine's own
};

}  // namespace platform
