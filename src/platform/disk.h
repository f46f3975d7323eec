// The file services the checker runs on: an abstract disk with a POSIX
// implementation, and the last failed call's error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/in_view.h"

namespace platform {

// access_mode part of an open: read only, or read and write.
enum access_mode { kReadOnly = 0, kReadWrite = 2 };

/// Added to an access mode: the open refuses a symbolic link as the last
/// part of the path (ELOOP) instead of opening what it names.
constexpr int kNoFollow = 4;

/// The access mode of an open's `access`, without the bits added to it.
inline int access_of(int access) {
  return access & 3;
}

/// What the system tells of an open file: its kind and permission bits as
/// the system's st_mode holds them, and its size in bytes.
struct file_status {
  uint32_t mode = 0;
  int64_t size = 0;
};

// A read-only view of a whole open file: its bytes as they were when the view
// was made, or none (data null, size 0).
struct file_view {
  const unsigned char* data = nullptr;
  int64_t size = 0;
};

// A run of bytes that a file is written from.
struct byte_run {
  const uint8_t* data;
  size_t size;
};

// seek_origin of a seek.
enum seek_origin { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// Room in memory for the next bytes written to an open file: a write of n
// bytes at the file's position, when next is not null and n is at most
// end - next, is made by copying the bytes to next and moving next on by n.
// The disk would answer n to it and finds the file as if it had been written
// through it. An empty room (next null) takes no bytes.
struct write_room {
  unsigned char* next = nullptr;
  unsigned char* end = nullptr;
};

// The raw file operations. Every operation answers a non-negative value on
// success and minus the system error number on failure; the wrapper functions
// below turn that into the -1 answers and the last-error number the record
// file library works with.
//
// A handle is a small non-negative number (a file descriptor on the machine's
// disk). A disk that adds behaviour (a cache, a view) wraps a lower disk and
// answers the lower disk's handles as its own, so that it can pass a handle
// down unchanged; tests put a fault-injecting disk above or below such a layer.
class disk_io {
 public:
  virtual ~disk_io() = default;
  /// Opens an existing file; answers a handle. A directory is refused
  /// ("Is a directory") and a read-only open never waits for a writer.
  /// `access` is an access_mode, with kNoFollow added where a link must be
  /// refused.
  virtual int open(const std::string& path, int access) = 0;
  /// Creates or truncates a file (mode 0644, never through a symlink);
  /// answers a handle opened for reading and writing.
  virtual int create(const std::string& path) = 0;
  /// Creates a scratch file that no other process can reach, in the
  /// directory `path` lies in; answers a handle opened for reading and
  /// writing. Nothing is ever made, looked at or removed under `path` itself.
  virtual int create_private(const std::string& path) = 0;
  /// Reads up to n bytes at the current position; answers the count.
  virtual long read(int handle, void* buf, size_t n) = 0;
  /// Writes n bytes at the current position; answers the count.
  virtual long write(int handle, const void* buf, size_t n) = 0;
  /// Moves the position; answers the new position.
  virtual int64_t seek(int handle, int64_t offset, int origin) = 0;
  /// Closes a handle; answers 0.
  virtual int close(int handle) = 0;
  /// Deletes a file by name; answers 0.
  virtual int remove(const std::string& path) = 0;

  // The positioned operations, for layers that keep a position of their own.
  // Each has a plain form through the operations above; a disk that can do
  // one in a single call overrides it.

  /// Reads up to n bytes at `offset`; answers the count. The position
  /// afterwards is the disk's own affair (the plain form leaves it after the
  /// bytes read, the machine's disk does not move it).
  virtual long read_at(int handle, void* buf, size_t n, int64_t offset);
  /// Writes n bytes at `offset`; answers the count. The position afterwards
  /// is the disk's own affair, as for read_at.
  virtual long write_at(int handle, const void* buf, size_t n, int64_t offset);
  /// The size of an open file in bytes; the position is kept.
  virtual int64_t size(int handle);
  /// Makes room for `len` bytes at `offset` without changing the file's size,
  /// so that writing them later cannot fail for want of space; answers 0. A
  /// disk that cannot answers minus EOPNOTSUPP, as the plain form does.
  virtual int reserve(int handle, int64_t offset, int64_t len);
  /// Takes the next n bytes at the position as a write of them would, with
  /// room made for them in the file and the position moved past them, but
  /// without their contents, for bytes that are never read back (the file's
  /// size may stay short of them); answers n. Where the disk cannot be sure
  /// that a write of them would have found room, it answers minus EOPNOTSUPP
  /// and changes nothing, as the plain form does: the caller writes them.
  virtual long take_room(int handle, size_t n);
  /// The kind, permission bits and size of an open file, as the system
  /// tells them of the open file itself (never of a path looked up again);
  /// answers 0. The plain form cannot tell them: it answers minus
  /// EOPNOTSUPP.
  virtual int status(int handle, file_status& out);
  /// A read-only view of the file, made at the first ask; none where the
  /// disk has no views (the plain form) or the file cannot be mapped. It
  /// stays valid until the file is closed or a read finds it shrank.
  virtual file_view view(int handle);
  /// The write room of an open file, which the disk opens and closes as it
  /// goes; it stays where it is until the file is closed. None (null) where
  /// the disk keeps no bytes back (the plain form) or the handle is not one
  /// of its files.
  virtual write_room* room(int handle);

  // The operations of a new directory written whole or not at all (see
  // new_directory.h). The plain forms answer minus EOPNOTSUPP, but for
  // write_runs, which writes run by run, and start_sync, which does nothing.

  /// Makes a directory that only its owner can enter under a fresh name:
  /// the disk replaces the "XXXXXX" that `templ` ends in; answers 0.
  virtual int make_temp_directory(std::string& templ);
  /// Opens a directory (never through a symbolic link) for the calls that
  /// take one; answers a handle, closed with close.
  virtual int open_directory(const std::string& path);
  /// Creates `name` in the directory open as `dir` for writing, with the
  /// permission bits 0600: never over an existing name, never through a
  /// link; answers a handle.
  virtual int create_new(int dir, const std::string& name);
  /// Writes the `count` runs one after another at the current position in
  /// as few calls as the disk takes; answers the bytes written, which may be
  /// fewer than asked (the caller goes on from where it stopped).
  virtual long write_runs(int handle, const byte_run* runs, int count);
  /// Sets the permission bits of an open file or directory; answers 0.
  virtual int set_mode(int handle, unsigned mode);
  /// Starts writing a file's bytes to the disk without waiting; answers 0.
  virtual int start_sync(int handle);
  /// Writes an open file or directory to the disk and waits until the disk
  /// has it; answers 0.
  virtual int sync(int handle);
  /// Renames `from` to `to` in one step; answers 0.
  virtual int rename(const std::string& from, const std::string& to);
  /// Removes the file `name` from the directory open as `dir`; answers 0.
  virtual int remove_in(int dir, const std::string& name);
  /// Removes an empty directory; answers 0.
  virtual int remove_directory(const std::string& path);
};

/// A disk whose calls of a new directory are a lower disk's: the base of a
/// layer that adds nothing to them (a cache, files in memory, a forwarding
/// disk). Its other calls are its own to make.
class new_directory_below : public disk_io {
 public:
  explicit new_directory_below(disk_io& lower) : lower_(lower) {}
  int make_temp_directory(std::string& templ) override { return lower_.make_temp_directory(templ); }
  int open_directory(const std::string& path) override { return lower_.open_directory(path); }
  int create_new(int dir, const std::string& name) override { return lower_.create_new(dir, name); }
  long write_runs(int handle, const byte_run* runs, int count) override {
    return lower_.write_runs(handle, runs, count);
  }
  int set_mode(int handle, unsigned mode) override { return lower_.set_mode(handle, mode); }
  int start_sync(int handle) override { return lower_.start_sync(handle); }
  int sync(int handle) override { return lower_.sync(handle); }
  int rename(const std::string& from, const std::string& to) override {
    return lower_.rename(from, to);
  }
  int remove_in(int dir, const std::string& name) override { return lower_.remove_in(dir, name); }
  int remove_directory(const std::string& path) override { return lower_.remove_directory(path); }

 protected:
  disk_io& lower_;
};

/// A disk that passes every call to a lower disk, handles and all: the base
/// of a layer that changes only some of them.
class forwarding_io : public new_directory_below {
 public:
  explicit forwarding_io(disk_io& lower) : new_directory_below(lower) {}
  int open(const std::string& path, int access) override { return lower_.open(path, access); }
  int create(const std::string& path) override { return lower_.create(path); }
  int create_private(const std::string& path) override { return lower_.create_private(path); }
  long read(int handle, void* buf, size_t n) override { return lower_.read(handle, buf, n); }
  long write(int handle, const void* buf, size_t n) override {
    return lower_.write(handle, buf, n);
  }
  int64_t seek(int handle, int64_t offset, int origin) override {
    return lower_.seek(handle, offset, origin);
  }
  int close(int handle) override { return lower_.close(handle); }
  int remove(const std::string& path) override { return lower_.remove(path); }
  long read_at(int handle, void* buf, size_t n, int64_t offset) override {
    return lower_.read_at(handle, buf, n, offset);
  }
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override {
    return lower_.write_at(handle, buf, n, offset);
  }
  int64_t size(int handle) override { return lower_.size(handle); }
  int reserve(int handle, int64_t offset, int64_t len) override {
    return lower_.reserve(handle, offset, len);
  }
  long take_room(int handle, size_t n) override { return lower_.take_room(handle, n); }
  int status(int handle, file_status& out) override { return lower_.status(handle, out); }
  file_view view(int handle) override { return lower_.view(handle); }
  write_room* room(int handle) override { return lower_.room(handle); }

 protected:
  disk_io& lower() const { return lower_; }
};

// The fallback of the machine's disk for a private scratch file where the
// file system cannot make one without a name; minus the error number on
// failure.
/// Creates a file under a unique name beside `path` (exclusive, mode 0600,
/// never through a symlink) and removes the name at once, with every signal
/// that can be blocked held off in between; the caller's signal mask is as
/// it was afterwards.
int sys_create_unlinked(const std::string& path);

/// The disk of the real machine, one system call for every operation.
disk_io& posix_disk();

/// The disk the checker uses unless told otherwise: the machine's disk with
/// views of the files it reads and buffering (see mapped_disk.h and
/// cached_disk.h), or the direct one after use_direct_disk.
disk_io& default_disk();

/// Chooses the direct disk (true) or the buffered one (false) as default.
void use_direct_disk(bool direct);

/// Prepares the process: a write beyond the process's file size limit fails
/// with "File too large" instead of ending the program, the allocator serves
/// large blocks from its heaps (allocator_setup), and the environment
/// setting KINLINT_DIRECT_IO=1 chooses the direct disk.
void process_setup();

/// Makes `d` the disk that the file operations below use (nullptr: the
/// default disk). The caller keeps `d` alive while it is in use.
void set_disk(disk_io* d);

/// Makes `d` the disk in use for the scope's length (nullptr: leaves the
/// one in use); the one before comes back at its end, however it ends.
class disk_scope {
 public:
  explicit disk_scope(disk_io* d) : before_(detail::current) {
    if (d) set_disk(d);
  }
  ~disk_scope() { set_disk(before_); }
  disk_scope(const disk_scope&) = delete;
  disk_scope& operator=(const disk_scope&) = delete;

 private:
  disk_io* const before_;
};

/// Whether the disk in use is the default one with views of the files: no
/// disk is set and the direct one is not chosen.
bool disk_is_default_with_views();

/// The disk now in use.
inline disk_io& disk() {
  disk_io* d = detail::current ? detail::current : detail::chosen;
  return d ? *d : default_disk();
}

// File operations through the current disk. Each answers -1 on failure and
// records the error number as the last error.
int file_open(const std::string& path, int access);
int file_create_private(const std::string& path);
long file_read(int handle, void* buf, size_t n);
long file_write(int handle, const void* buf, size_t n);
int64_t file_seek(int handle, int64_t offset, int origin);
int file_close(int handle);

/// Error number of the last failed file operation of the run; 0 when none
/// has failed. A call that succeeds never resets it.
int last_error();

/// Sets the last error number back to 0, as each operation of the record
/// file library does before its call.
void reset_last_error();

/// The system's standard text for an error number.
std::string error_text(int err);

}  // namespace platform
