// A disk that passes every call to the machine's own disk, except the calls
// that a test told it to fail or to cut short.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"

namespace kltest {

/// The kinds of call a fault can be aimed at.
enum class DiskOp { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kRemove };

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
/// duration of a test (the Installed guard does it).
class FaultDisk : public platform::Disk {
 public:
  /// Plans a fault.
  void add(const Fault& f) { faults_.push_back({f, 0}); }
  /// Number of calls of a kind made so far.
  int calls(DiskOp op) const;

  int open(const std::string& path, int access) override;
  int create(const std::string& path) override;
  /// Counted and hit as a create (DiskOp::kCreate) of `path`.
  int create_private(const std::string& path) override;
  long read(int handle, void* buf, size_t n) override;
  long write(int handle, const void* buf, size_t n) override;
  int64_t seek(int handle, int64_t offset, int origin) override;
  int close(int handle) override;
  int remove(const std::string& path) override;

  /// Installs a disk for the lifetime of the guard.
  struct Installed {
    explicit Installed(platform::Disk* d) { platform::set_disk(d); }
    ~Installed() { platform::set_disk(nullptr); }
  };

 private:
  struct Planned {
    Fault f;
    int seen;
  };
  // The fault that hits this call, if any (counting the call for each plan).
  const Fault* hit(DiskOp op, const std::string& path);
  std::string path_of(int handle) const;

  std::vector<Planned> faults_;
  std::map<int, std::string> paths_;
  std::map<DiskOp, int> counts_;
};

}  // namespace kltest
