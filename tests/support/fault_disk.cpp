#include "support/fault_disk.h"

#include <algorithm>

namespace kltest {

// Calls that no fault hits go to the disk the checker would use anyway.
platform::Disk& posix_disk() {
  return platform::default_disk();
}

int FaultDisk::calls(DiskOp op) const {
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

const Fault* FaultDisk::hit(DiskOp op, const std::string& path) {
  ++counts_[op];
  const Fault* found = nullptr;
  for (Planned& p : faults_) {
    if (p.f.op != op || path.find(p.f.path_part) == std::string::npos) continue;
    ++p.seen;
    if (p.seen == p.f.nth || (p.f.sticky && p.seen > p.f.nth)) found = found ? found : &p.f;
  }
  return found;
}

std::string FaultDisk::path_of(int handle) const {
  auto it = paths_.find(handle);
  return it == paths_.end() ? "" : it->second;
}

int FaultDisk::open(const std::string& path, int access) {
  if (const Fault* f = hit(DiskOp::kOpen, path)) return -f->err;
  int h = posix_disk().open(path, access);
  if (h >= 0) paths_[h] = path;
  return h;
}

int FaultDisk::create(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kCreate, path)) return -f->err;
  int h = posix_disk().create(path);
  if (h >= 0) paths_[h] = path;
  return h;
}

int FaultDisk::create_private(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kCreate, path)) return -f->err;
  int h = posix_disk().create_private(path);
  if (h >= 0) paths_[h] = path;
  return h;
}

long FaultDisk::read(int handle, void* buf, size_t n) {
  if (const Fault* f = hit(DiskOp::kRead, path_of(handle))) {
    if (f->short_to < 0) return -f->err;
    n = std::min(n, static_cast<size_t>(f->short_to));
  }
  return posix_disk().read(handle, buf, n);
}

long FaultDisk::write(int handle, const void* buf, size_t n) {
  if (const Fault* f = hit(DiskOp::kWrite, path_of(handle))) {
    if (f->short_to < 0) return -f->err;
    n = std::min(n, static_cast<size_t>(f->short_to));
  }
  return posix_disk().write(handle, buf, n);
}

int64_t FaultDisk::seek(int handle, int64_t offset, int origin) {
  if (const Fault* f = hit(DiskOp::kSeek, path_of(handle))) return -f->err;
  return posix_disk().seek(handle, offset, origin);
}

int FaultDisk::close(int handle) {
  std::string path = path_of(handle);
  paths_.erase(handle);
  if (const Fault* f = hit(DiskOp::kClose, path)) {
    posix_disk().close(handle);
    return -f->err;
  }
  return posix_disk().close(handle);
}

int FaultDisk::remove(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kRemove, path)) return -f->err;
  return posix_disk().remove(path);
}

}  // namespace kltest
