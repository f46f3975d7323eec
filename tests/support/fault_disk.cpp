/*
 * Counts each call by kind, matches it against the planned faults, and then either returns a
 * negated error number or forwards the call to the lower disk. The decision is made in hit(),
 * which the transfers reach through failing() so that a planned cut can shrink their byte count
 * first. Calls that carry only a handle are matched by the path stored when that handle was opened
 * or created, so the handle must come from this object for a path filter to work. start_sync()
 * alone bypasses the counting.
 */
#include "support/fault_disk.h"

#include <algorithm>

namespace kltest {

// Includes calls that were failed or cut, on whatever path; a kind not met yet gives 0.
int FaultDisk::calls(DiskOp op) const {
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

// The returned pointer points into faults_, so it holds only until the next add().
const Fault* FaultDisk::hit(DiskOp op, const std::string& path) {
  ++counts_[op];
  const Fault* found = nullptr;
  for (Planned& p : faults_) {
    // An empty path_part is found at position 0 of any path, so such a plan matches on kind alone.
    if (p.f.op != op || path.find(p.f.path_part) == std::string::npos) continue;
    ++p.seen;
    // The first matching plan wins, but the loop runs on so that later plans count this call too.
    // With plans for reads 2 and 3, read 2 moves both to seen = 2, and read 3 then hits the second
    // plan.
    if (p.seen == p.f.nth || (p.f.sticky && p.seen > p.f.nth)) found = found ? found : &p.f;
  }
  if (found) ++hits_;
  return found;
}

// Null means go ahead with the n now in place. A cut still counts in hits(), and it never raises
// n: short_to 100 leaves a 40-byte transfer at 40.
const Fault* FaultDisk::failing(DiskOp op, int handle, size_t& n) {
  const Fault* f = hit(op, path_of(handle));
  if (!f || f->short_to < 0) return f;
  n = std::min(n, static_cast<size_t>(f->short_to));
  return nullptr;
}

// An unknown handle gives "", which only plans with an empty path_part match.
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
  // Taken before the erase, since the fault is matched by path. The entry goes even when the close
  // is made to fail, as the lower disk may hand out the same number again.
  std::string path = path_of(handle);
  paths_.erase(handle);
  if (const Fault* f = hit(DiskOp::kClose, path)) {
    // The lower handle is really closed, so an injected failure leaks nothing.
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

int FaultDisk::make_temp_directory(std::string& templ) {
  // Matched against the template as passed in, before the lower disk can change it.
  if (const Fault* f = hit(DiskOp::kMakeDirectory, templ)) return -f->err;
  return lower().make_temp_directory(templ);
}

int FaultDisk::open_directory(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kOpenDirectory, path)) return -f->err;
  int h = lower().open_directory(path);
  if (h >= 0) paths_[h] = path;
  return h;
}

int FaultDisk::create_new(int dir, const std::string& name) {
  const std::string path = path_of(dir) + "/" + name;
  if (const Fault* f = hit(DiskOp::kCreateNew, path)) return -f->err;
  int h = lower().create_new(dir, name);
  if (h >= 0) paths_[h] = path;
  return h;
}

// The whole batch counts as one write, and a cut applies to the sum of its runs.
long FaultDisk::write_runs(int handle, const platform::byte_run* runs, int count) {
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += runs[i].size;
  const size_t asked = n;
  if (const Fault* f = failing(DiskOp::kWrite, handle, n)) return -f->err;
  if (n == asked) return lower().write_runs(handle, runs, count);
  // Cut short: the runs up to n bytes, the last of them cut.
  std::vector<platform::byte_run> cut;
  // Runs of 10 and 20 bytes cut to 15 become runs of 10 and 5; a cut to 0 passes on no runs.
  for (int i = 0; i < count && n > 0; ++i) {
    cut.push_back({runs[i].data, std::min(n, runs[i].size)});
    n -= cut.back().size;
  }
  return lower().write_runs(handle, cut.data(), static_cast<int>(cut.size()));
}

int FaultDisk::set_mode(int handle, unsigned mode) {
  if (const Fault* f = hit(DiskOp::kSetMode, path_of(handle))) return -f->err;
  return lower().set_mode(handle, mode);
}

int FaultDisk::start_sync(int handle) {
  return lower().start_sync(handle);
}

int FaultDisk::sync(int handle) {
  if (const Fault* f = hit(DiskOp::kSync, path_of(handle))) return -f->err;
  return lower().sync(handle);
}

int FaultDisk::rename(const std::string& from, const std::string& to) {
  // Handles already open keep the path they were stored with, so later faults on them still match
  // the old name.
  if (const Fault* f = hit(DiskOp::kRename, from)) return -f->err;
  return lower().rename(from, to);
}

int FaultDisk::remove_in(int dir, const std::string& name) {
  if (const Fault* f = hit(DiskOp::kRemove, path_of(dir) + "/" + name)) return -f->err;
  return lower().remove_in(dir, name);
}

int FaultDisk::remove_directory(const std::string& path) {
  if (const Fault* f = hit(DiskOp::kRemoveDirectory, path)) return -f->err;
  return lower().remove_directory(path);
}

}  // namespace kltest
