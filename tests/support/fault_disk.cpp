#include "support/fault_disk.h"

#include <algorithm>

namespace kltest {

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
  if (found) ++hits_;
  return found;
}

const Fault* FaultDisk::failing(DiskOp op, int handle, size_t& n) {
  const Fault* f = hit(op, path_of(handle));
  if (!f || f->short_to < 0) return f;
  n = std::min(n, static_cast<size_t>(f->short_to));
  return nullptr;
}

std::string FaultDisk::path_of(int handle) const {
  auto it = paths_.find(handle);
  return it == paths_.end() ? "" : it->second;
}

int FaultDisk::open(const std::string& path, int access) {
  if (const Fault* f = hit(DiskOp::kOpen, path)) return -f->err;
  int h = lower().open(path, access);
  if (h >= 0) paths_[h] = path;
  return h;
}

int FaultDisk::create(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kCreate, path)) return -f->err;
  int h = lower().create(path);
  if (h >= 0) paths_[h] = path;
  return h;
}

int FaultDisk::create_private(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kCreate, path)) return -f->err;
  int h = lower().create_private(path);
  if (h >= 0) paths_[h] = path;
  return h;
}

long FaultDisk::read(int handle, void* buf, size_t n) {
  if (const Fault* f = failing(DiskOp::kRead, handle, n)) return -f->err;
  return lower().read(handle, buf, n);
}

long FaultDisk::write(int handle, const void* buf, size_t n) {
  if (const Fault* f = failing(DiskOp::kWrite, handle, n)) return -f->err;
  return lower().write(handle, buf, n);
}

int64_t FaultDisk::seek(int handle, int64_t offset, int origin) {
  if (const Fault* f = hit(DiskOp::kSeek, path_of(handle))) return -f->err;
  return lower().seek(handle, offset, origin);
}

int FaultDisk::close(int handle) {
  std::string path = path_of(handle);
  paths_.erase(handle);
  if (const Fault* f = hit(DiskOp::kClose, path)) {
    lower().close(handle);
    return -f->err;
  }
  return lower().close(handle);
}

int FaultDisk::remove(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kRemove, path)) return -f->err;
  return lower().remove(path);
}

long FaultDisk::read_at(int handle, void* buf, size_t n, int64_t offset) {
  if (const Fault* f = failing(DiskOp::kRead, handle, n)) return -f->err;
  return lower().read_at(handle, buf, n, offset);
}

long FaultDisk::write_at(int handle, const void* buf, size_t n, int64_t offset) {
  if (const Fault* f = failing(DiskOp::kWrite, handle, n)) return -f->err;
  return lower().write_at(handle, buf, n, offset);
}

int64_t FaultDisk::size(int handle) {
  if (const Fault* f = hit(DiskOp::kSize, path_of(handle))) return -f->err;
  return lower().size(handle);
}

int FaultDisk::reserve(int handle, int64_t offset, int64_t len) {
  if (const Fault* f = hit(DiskOp::kReserve, path_of(handle))) return -f->err;
  return lower().reserve(handle, offset, len);
}

int FaultDisk::status(int handle, platform::file_status& out) {
  if (const Fault* f = hit(DiskOp::kStatus, path_of(handle))) return -f->err;
  return lower().status(handle, out);
}

}  // namespace kltest
