#include "platform/cached_disk.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "platform/heap.h"

namespace platform {
namespace {

// Size of a cached block of a file, and of the write buffer.
constexpr size_t kBufferSize = 64 * 1024;
// Blocks kept of one open file: 2 MiB, more than the marriage or the name
// file holds, so that the walks that jump about those files read each block
// once.
constexpr int kBlocks = 32;
// Blocks found through an index rather than a search: the first 64 MiB of a
// file, more than any sound database file holds.
constexpr int64_t kIndexed = 1024;
// Address space a new buffer must leave free under a limit.
constexpr size_t kBufferHeadroom = 1u << 20;
// Space reserved ahead of the write buffer on a created file.
constexpr int64_t kReserveStep = 1024 * 1024;

// One open file. The position is kept here; every transfer names its offset
// (read_at, write_at), so the lower disk's own position is never used.
struct open_file {
  int handle = -1;  // the lower disk's handle, which is the cache's too
  bool created = false;
  int64_t pos = 0;
  // Cached blocks: block number (-1: unused), its bytes, how many of them the
  // file held, and when it was last used.
  struct Block {
    int64_t number = -1;
    std::unique_ptr<unsigned char[]> bytes;
    size_t len = 0;
    uint64_t used = 0;
  };
  Block blocks[kBlocks];
  uint64_t clock = 0;
  int last = 0;  // the block that served the last read
  // Where each of the first kIndexed blocks of the file is cached (-1: not).
  int8_t where[kIndexed];
  bool any_cached = false;  // some block holds bytes of the file
  // Write-behind (created files): bytes [wstart, wstart + wlen) not yet written.
  std::unique_ptr<unsigned char[]> wbuf;
  int64_t wstart = 0;
  size_t wlen = 0;
  int64_t reserved = 0;        // the file has room up to this offset
  bool write_through = false;  // no room could be reserved: write directly
  // The write room, open (next not null) from a write into the buffer up to
  // the next call for the file: bytes that follow the buffered ones, as far
  // as the buffer and the reserved room go. While it is open, its next marks
  // the end of the buffered bytes, which is the position.
  write_room room;
};

// A new directory's files are written straight through: they are never
// read back through the cache.
class cached_io : public new_directory_below {
 public:
  explicit cached_io(disk_io& lower) : new_directory_below(lower) {}

  int open(const std::string& path, int access) override {
    int h = lower_.open(path, access);
    if (h >= 0) add(h, false);
    return h;
  }

  int create(const std::string& path) override {
    int h = lower_.create(path);
    if (h >= 0) add(h, true);
    return h;
  }

  int create_private(const std::string& path) override {
    int h = lower_.create_private(path);
    if (h >= 0) add(h, true);
    return h;
  }

  long read(int handle, void* buf, size_t n) override {
    open_file* f = find(handle);
    if (!f) return lower_.read(handle, buf, n);
    if (f->wlen > 0) {
      if (long err = flush(*f); err < 0) return err;
    }
    auto* out = static_cast<unsigned char*>(buf);
    // Most reads are of one record in the block the last read used.
    const open_file::Block& hot = f->blocks[f->last];
    const int64_t hot_start = hot.number * static_cast<int64_t>(kBufferSize);
    if (hot.number >= 0 && f->pos >= hot_start &&
        f->pos + static_cast<int64_t>(n) <= hot_start + static_cast<int64_t>(hot.len)) {
      std::memcpy(out, hot.bytes.get() + (f->pos - hot_start), n);
      f->pos += static_cast<int64_t>(n);
      return static_cast<long>(n);
    }
    size_t done = 0;
    while (done < n) {
      const int64_t at = f->pos + static_cast<int64_t>(done);
      const open_file::Block* b = block(*f, at / static_cast<int64_t>(kBufferSize));
      if (!b) {
        // A block could not be read: read just the bytes wanted, so that the
        // answer is the one a direct read gives.
        long got = lower_.read_at(f->handle, out, n, f->pos);
        if (got < 0) return got;
        f->pos += got;
        return got;
      }
      const size_t off = static_cast<size_t>(at % static_cast<int64_t>(kBufferSize));
      if (off >= b->len) break;  // the end of the file
      const size_t take = std::min(n - done, b->len - off);
      std::memcpy(out + done, b->bytes.get() + off, take);
      done += take;
      if (b->len < kBufferSize && off + take == b->len) break;
    }
    f->pos += static_cast<int64_t>(done);
    return static_cast<long>(done);
  }

  long write(int handle, const void* buf, size_t n) override {
    open_file* f = find(handle);
    if (!f) return lower_.write(handle, buf, n);
    // Most writes are of one record after the last, into room the file has
    // already: a copy into the buffer is all they take.
    if (f->wlen > 0 && !f->any_cached && f->pos == f->wstart + static_cast<int64_t>(f->wlen) &&
        f->wlen + n <= kBufferSize && f->pos + static_cast<int64_t>(n) <= f->reserved) {
      std::memcpy(f->wbuf.get() + f->wlen, buf, n);
      f->wlen += n;
      f->pos += static_cast<int64_t>(n);
      open_room(*f);
      return static_cast<long>(n);
    }
    drop_cached_blocks(*f);
    if (!f->created || f->write_through || n >= kBufferSize) return write_direct(*f, buf, n);
    const int64_t end = f->pos + static_cast<int64_t>(n);
    // Bytes join the buffer only where the file has room for them already,
    // so that writing the buffer out later cannot fail for want of space.
    if (end > f->reserved && !make_room(*f, end)) return write_direct(*f, buf, n);
    if (f->wlen > 0 &&
        (f->pos != f->wstart + static_cast<int64_t>(f->wlen) || f->wlen + n > kBufferSize)) {
      if (long err = flush(*f); err < 0) return err;
    }
    if (f->wlen == 0) f->wstart = f->pos;
    std::memcpy(f->wbuf.get() + f->wlen, buf, n);
    f->wlen += n;
    f->pos = end;
    open_room(*f);
    return static_cast<long>(n);
  }

  // Bytes taken where the file has room for them, or can be given it as a
  // write would be, are not written at all: a write of them could not have
  // failed for want of space. A file written straight through has no room
  // of its own, and its bytes must meet the disk as a write meets it.
  long take_room(int handle, size_t n) override {
    open_file* f = find(handle);
    if (!f || !f->created || f->write_through) return -EOPNOTSUPP;
    const int64_t end = f->pos + static_cast<int64_t>(n);
    if (end > f->reserved && !make_room(*f, end)) return -EOPNOTSUPP;
    drop_cached_blocks(*f);
    f->pos = end;
    return static_cast<long>(n);
  }

  int64_t seek(int handle, int64_t offset, int origin) override {
    open_file* f = find(handle);
    if (!f) return lower_.seek(handle, offset, origin);
    int64_t base = f->pos;
    if (origin == kFromStart) {
      base = 0;
    } else if (origin == kFromEnd) {
      if (long err = flush(*f); err < 0) return err;
      base = lower_.size(f->handle);
      if (base < 0) return base;
    } else if (origin != kFromCurrent) {
      return -EINVAL;
    }
    const int64_t to = base + offset;
    if (to < 0) return -EINVAL;
    f->pos = to;
    return to;
  }

  int close(int handle) override {
    open_file* f = find(handle);
    long err = f ? flush(*f) : 0;
    if (f) {
      for (open_file::Block& b : f->blocks) {
        if (b.bytes) keep_spare(b.bytes);
      }
      if (f->wbuf) keep_spare(f->wbuf);
      files_[static_cast<size_t>(handle)].reset();
    }
    // When both the flush and the close fail, the close's error is answered.
    if (int closed = lower_.close(handle); closed < 0) return closed;
    return err < 0 ? static_cast<int>(err) : 0;
  }

  int remove(const std::string& path) override { return lower_.remove(path); }
  // The system's word on the file: its kind and permissions are the lower
  // disk's, and only files opened for reading are asked, whose size no
  // buffered write changes.
  int status(int handle, file_status& out) override { return lower_.status(handle, out); }

  write_room* room(int handle) override {
    if (handle < 0 || static_cast<size_t>(handle) >= files_.size()) return nullptr;
    open_file* f = files_[static_cast<size_t>(handle)].get();
    return f ? &f->room : nullptr;
  }

 private:
  // Gives an open file its entry. Where there is no memory for one, the file
  // has none, and every call for it goes to the lower disk as it stands: its
  // answers are the ones the cache would give.
  void add(int handle, bool created) {
    std::unique_ptr<open_file> f(new (std::nothrow) open_file);
    if (!f) return;
    std::fill(std::begin(f->where), std::end(f->where), -1);
    f->handle = handle;
    f->created = created;
    if (created) {
      f->wbuf = buffer();
      f->write_through = !f->wbuf;
    }
    const size_t at = static_cast<size_t>(handle);
    if (files_.size() <= at) {
      try {
        files_.resize(at + 1);
      } catch (const std::bad_alloc&) {
        if (f->wbuf) keep_spare(f->wbuf);
        return;
      }
    }
    files_[at] = std::move(f);
  }

  // Keeps a buffer of a closed file for the next one; where the list of
  // spare buffers cannot grow, the buffer is freed.
  void keep_spare(std::unique_ptr<unsigned char[]>& b) {
    try {
      spare_.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
      b.reset();
    }
  }

  // The open file of a handle, or null. Its write room is closed first, and
  // the bytes written into it taken into the buffer and the position, so
  // that every call finds the file as the writes left it.
  open_file* find(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= files_.size()) return nullptr;
    open_file* f = files_[static_cast<size_t>(handle)].get();
    if (f && f->room.next) {
      f->wlen = static_cast<size_t>(f->room.next - f->wbuf.get());
      f->pos = f->wstart + static_cast<int64_t>(f->wlen);
      f->room = write_room{};
    }
    return f;
  }

  // Opens the write room after a write into the buffer: what the next write
  // may take the way the first test of write() lets it, up to the end of the
  // buffer and of the reserved room.
  static void open_room(open_file& f) {
    if (f.wlen == 0 || f.any_cached || f.pos != f.wstart + static_cast<int64_t>(f.wlen)) return;
    const int64_t reserved_here = f.reserved - f.wstart;
    const size_t limit = reserved_here < static_cast<int64_t>(kBufferSize)
                             ? static_cast<size_t>(reserved_here)
                             : kBufferSize;
    if (limit < f.wlen) return;
    f.room.next = f.wbuf.get() + f.wlen;
    f.room.end = f.wbuf.get() + limit;
  }

  static void drop_cached_blocks(open_file& f) {
    if (!f.any_cached) return;
    for (open_file::Block& b : f.blocks) b.number = -1;
    std::fill(std::begin(f.where), std::end(f.where), -1);
    f.any_cached = false;
  }

  // Block `number` of a file, read when it is not cached (into the block
  // used longest ago); null when the read failed.
  const open_file::Block* block(open_file& f, int64_t number) {
    ++f.clock;
    if (f.blocks[f.last].number == number) {
      f.blocks[f.last].used = f.clock;
      return &f.blocks[f.last];
    }
    const int known = number < kIndexed ? f.where[number] : -1;
    if (known >= 0) {
      f.blocks[known].used = f.clock;
      f.last = known;
      return &f.blocks[known];
    }
    int victim = 0;
    for (int i = 0; i < kBlocks; ++i) {
      if (number >= kIndexed && f.blocks[i].number == number) {
        f.blocks[i].used = f.clock;
        f.last = i;
        return &f.blocks[i];
      }
      if (f.blocks[i].used < f.blocks[victim].used) victim = i;
    }
    open_file::Block& b = f.blocks[victim];
    if (b.number >= 0 && b.number < kIndexed) f.where[b.number] = -1;
    b.number = -1;
    if (!b.bytes) b.bytes = buffer();
    if (!b.bytes) return nullptr;  // read directly, as after a failed block read
    const long got = lower_.read_at(f.handle, b.bytes.get(), kBufferSize,
                                    number * static_cast<int64_t>(kBufferSize));
    if (got < 0) {
      b.number = -1;
      return nullptr;
    }
    b.number = number;
    b.len = static_cast<size_t>(got);
    b.used = f.clock;
    f.last = victim;
    if (number < kIndexed) f.where[number] = static_cast<int8_t>(victim);
    f.any_cached = true;
    return &b;
  }

  // Makes room in the file up to at least `end`, without changing its size.
  // Not possible near the process's file size limit, where every write must
  // meet the limit exactly as a direct write does.
  bool make_room(open_file& f, int64_t end) {
    struct rlimit lim;
    int64_t want = f.reserved + kReserveStep;
    if (want < end) want = end;
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<int64_t>(lim.rlim_cur) < want) {
      f.write_through = true;
      return false;
    }
    if (lower_.reserve(f.handle, f.reserved, want - f.reserved) < 0) {
      f.write_through = true;
      return false;
    }
    f.reserved = want;
    return true;
  }

  long write_direct(open_file& f, const void* buf, size_t n) {
    if (long err = flush(f); err < 0) return err;
    long put = lower_.write_at(f.handle, buf, n, f.pos);
    if (put < 0) return put;
    f.pos += put;
    return put;
  }

  // Writes the buffer out; minus the error number when that failed.
  // The bytes of a failed flush are dropped: the failure is answered once.
  long flush(open_file& f) {
    size_t done = 0;
    while (done < f.wlen) {
      const long put = lower_.write_at(f.handle, f.wbuf.get() + done, f.wlen - done,
                                       f.wstart + static_cast<int64_t>(done));
      if (put <= 0) {
        f.wlen = 0;
        return put < 0 ? put : -ENOSPC;
      }
      done += static_cast<size_t>(put);
    }
    f.wlen = 0;
    return 0;
  }

  // A buffer of kBufferSize bytes, one given back by a closed file when
  // there is one: the files are opened again and again during a run, and
  // fresh memory costs a page fault for every page touched. Null when there
  // is no memory for one, or under an address-space limit that it would leave
  // with less than 1 MiB free for the rest of the run: the file is then read
  // or written directly, as the direct disk does.
  std::unique_ptr<unsigned char[]> buffer() {
    if (spare_.empty()) {
      if (!address_space_leaves(kBufferSize, kBufferHeadroom)) return nullptr;
      return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kBufferSize]);
    }
    std::unique_ptr<unsigned char[]> b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }

  std::vector<std::unique_ptr<open_file>> files_;  // by handle
  std::vector<std::unique_ptr<unsigned char[]>> spare_;
};

}  // namespace

std::unique_ptr<disk_io> make_cached_disk(disk_io& lower) {
  return std::make_unique<cached_io>(lower);
}

disk_io& cached_disk() {
  static cached_io d(posix_disk());
  return d;
}

}  // namespace platform
