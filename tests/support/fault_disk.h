// A disk that passes every call to a lower disk, except the calls that a test
// told it to fail or to cut short. Above the cache (the default) it stands
// where the checker's disk stands; below one it drives the cache's own
// failure paths.
#pragma once

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"

namespace kltest {

/// The kinds of call a fault can be aimed at. A positioned read counts as a
/// read and a positioned write as a write; asking the size of a file and
/// reserving room in it are kinds of their own, and so is asking its
/// status (kStatus). A new directory's calls:
/// making its temporary directory (kMakeDirectory), opening a directory
/// (kOpenDirectory), the exclusive create of a file in it (kCreateNew),
/// setting permission bits (kSetMode), a flush to the disk (kSync), the
/// rename (kRename) and removing a directory (kRemoveDirectory); its writes
/// count as writes, and the removal of a file in it as a remove.
enum class DiskOp {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kRemove,
  kSize,
  kReserve,
  kStatus,
  kMakeDirectory,
  kOpenDirectory,
  kCreateNew,
  kSetMode,
  kSync,
  kRename,
  kRemoveDirectory,
};

/// One planned fault.
struct Fault {
  DiskOp op;
  int nth = 1;            ///< the n-th matching call (1-based) is hit
  bool sticky = false;    ///< every matching call from the n-th on is hit
  int err = 0;            ///< fail with this error number (when short_to < 0)
  long short_to = -1;     ///< instead of failing, transfer at most this many bytes
  std::string path_part;  ///< only calls on paths containing this text count ("" = all)

  /// The n-th matching call fails with `err` (and every later one when sticky).
  static Fault fail(DiskOp op, int nth, int err, std::string path_part = "", bool sticky = false) {
    return Fault{op, nth, sticky, err, -1, std::move(path_part)};
  }
  /// The n-th matching transfer moves at most `bytes` (every later one when sticky).
  static Fault cut(DiskOp op, int nth, long bytes, std::string path_part = "",
                   bool sticky = false) {
    return Fault{op, nth, sticky, 0, bytes, std::move(path_part)};
  }
};

/// The fault-injecting disk. Install it with platform::set_disk for the
/// duration of a test (the Installed guard does it), or put a cache over it.
class FaultDisk : public platform::disk_io {
 public:
  /// Over the disk the checker would use: platform::default_disk() as it is
  /// at each call.
  FaultDisk() = default;
  /// Over `lower`, which the caller keeps alive.
  explicit FaultDisk(platform::disk_io& lower) : lower_(&lower) {}

  /// Plans a fault.
  void add(const Fault& f) { faults_.push_back({f, 0}); }
  /// Number of calls of a kind made so far.
  int calls(DiskOp op) const;
  /// Number of calls that a planned fault hit so far.
  int hits() const { return hits_; }

  int open(const std::string& path, int access) override;
  int create(const std::string& path) override;
  /// Counted and hit as a create (DiskOp::kCreate) of `path`.
  int create_private(const std::string& path) override;
  long read(int handle, void* buf, size_t n) override;
  long write(int handle, const void* buf, size_t n) override;
  int64_t seek(int handle, int64_t offset, int origin) override;
  int close(int handle) override;
  int remove(const std::string& path) override;
  long read_at(int handle, void* buf, size_t n, int64_t offset) override;
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override;
  int64_t size(int handle) override;
  int reserve(int handle, int64_t offset, int64_t len) override;
  int status(int handle, platform::file_status& out) override;
  int make_temp_directory(std::string& templ) override;
  int open_directory(const std::string& path) override;
  /// Known by the path of its directory, a '/' and `name`.
  int create_new(int dir, const std::string& name) override;
  long write_runs(int handle, const platform::byte_run* runs, int count) override;
  int set_mode(int handle, unsigned mode) override;
  int start_sync(int handle) override;
  int sync(int handle) override;
  /// Known by `from`.
  int rename(const std::string& from, const std::string& to) override;
  /// Counted and hit as a remove of the directory's path, a '/' and `name`.
  int remove_in(int dir, const std::string& name) override;
  int remove_directory(const std::string& path) override;

  /// Installs a disk for the lifetime of the guard.
  struct Installed {
    explicit Installed(platform::disk_io* d) { platform::set_disk(d); }
    ~Installed() { platform::set_disk(nullptr); }
  };

 protected:
  /// The path a handle was opened or created with ("" when unknown).
  std::string path_of(int handle) const;

 private:
  struct Planned {
    Fault f;
    int seen;
  };
  // The fault that hits this call, if any (counting the call for each plan).
  const Fault* hit(DiskOp op, const std::string& path);
  // The fault that fails this transfer, if any; one that cuts it short
  // lowers n instead.
  const Fault* failing(DiskOp op, int handle, size_t& n);
  platform::disk_io& lower() const { return lower_ ? *lower_ : platform::default_disk(); }

  platform::disk_io* lower_ = nullptr;  // null: the default disk
  std::vector<Planned> faults_;
  std::map<int, std::string> paths_;
  std::map<DiskOp, int> counts_;
  int hits_ = 0;
};

/// A fault-injecting disk whose file system holds `room` bytes for the
/// files whose path contains `path_part` ("" = every file): a write beyond
/// them is cut short, and one with nothing left fails for want of space.
/// A room of -1 has no end.
class RoomyDisk : public FaultDisk {
 public:
  RoomyDisk(long room, std::string path_part) : left_(room), part_(std::move(path_part)) {}
  long write(int handle, const void* buf, size_t n) override {
    if (!counted(handle)) return FaultDisk::write(handle, buf, n);
    return count(FaultDisk::write(handle, buf, fit(n)));
  }
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override {
    if (!counted(handle)) return FaultDisk::write_at(handle, buf, n, offset);
    return count(FaultDisk::write_at(handle, buf, fit(n), offset));
  }

 private:
  bool counted(int handle) const { return path_of(handle).find(part_) != std::string::npos; }
  size_t fit(size_t n) const { return left_ < 0 ? n : std::min(n, static_cast<size_t>(left_)); }
  long count(long put) {
    if (left_ < 0) return put;
    if (put == 0) return -ENOSPC;
    if (put > 0) left_ -= put;
    return put;
  }
  long left_;
  std::string part_;
};

}  // namespace kltest
