/*
 * Routes each call either to byte ranges held in memory or to the lower disk. Calls that take a
 * path look it up in `files_` and `absent_`; `open` then records a handle in `open_`, and the
 * calls on handles go by whether that map holds theirs.
 */
#include "platform/memory_disk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

int memory_io::open(const std::string& path, int access) {
  // Checked before `files_`, so a path in both counts as missing.
  if (absent_.count(path)) return -ENOENT;
  const auto it = files_.find(path);
  if (it == files_.end()) return lower_.open(path, access);
  if (access_of(access) != kReadOnly) return -EROFS;
  // Each open gets its own position over the same bytes, and a number is not reused after `close`.
  open_[next_] = open_file{it->second, 0};
  return next_++;
}

int memory_io::create(const std::string& path) {
  return files_.count(path) || absent_.count(path) ? -EROFS : lower_.create(path);
}

int memory_io::create_private(const std::string& path) {
  return lower_.create_private(path);
}

long memory_io::read(int handle, void* buf, size_t n) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return lower_.read(handle, buf, n);
  open_file& f = it->second;
  const int64_t size = f.bytes.size;
  // A seek may leave the position past the end; without this test the difference below would go
  // negative and turn into a huge size_t.
  if (f.pos >= size) return 0;
  // With 100 bytes, position 90 and n = 32, this takes 10; the next read returns 0.
  const size_t take = std::min(n, static_cast<size_t>(size - f.pos));
  std::memcpy(buf, f.bytes.data + f.pos, take);
  f.pos += static_cast<int64_t>(take);
  return static_cast<long>(take);
}

long memory_io::write(int handle, const void* buf, size_t n) {
  return open_.count(handle) ? -EBADF : lower_.write(handle, buf, n);
}

// A file in memory takes no write, and so no room either: the write that
// the caller falls back to is refused as it is.
long memory_io::take_room(int handle, size_t n) {
  return open_.count(handle) ? -EOPNOTSUPP : lower_.take_room(handle, n);
}

int64_t memory_io::seek(int handle, int64_t offset, int origin) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return lower_.seek(handle, offset, origin);
  open_file& f = it->second;
  const int64_t base = origin == kFromStart ? 0 : origin == kFromCurrent ? f.pos : f.bytes.size;
  // Refused before the position changes, so a failed seek leaves it where it was.
  if (base + offset < 0) return -EINVAL;
  f.pos = base + offset;
  return f.pos;
}

int memory_io::close(int handle) {
  if (open_.erase(handle)) return 0;
  return lower_.close(handle);
}

file_view memory_io::view(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return lower_.view(handle);
  return it->second.bytes;
}

int memory_io::status(int handle, file_status& out) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return lower_.status(handle, out);
  out.mode = S_IFREG | 0444;
  out.size = it->second.bytes.size;
  return 0;
}

int memory_io::remove(const std::string& path) {
  if (absent_.count(path)) return -ENOENT;
  return files_.count(path) ? -EROFS : lower_.remove(path);
}

}  // namespace platform
