#include "platform/disk.h"

#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/mapped_disk.h"
#include "platform/platform_state.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The directory a path lies in, as the system takes it, in `dir`: the text
// up to its last '/', or the current directory when it has none. False when
// it is longer than any path the system takes. It takes no memory, so that a
// scratch file can be made whatever the heap has left.
bool directory_of(const std::string& path, char (&dir)[PATH_MAX]) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::strcpy(dir, ".");
    return true;
  }
  const size_t len = slash == 0 ? 1 : slash;
  if (len >= sizeof dir) return false;
  std::memcpy(dir, path.data(), len);
  dir[len] = '\0';
  return true;
}

// The system calls of the machine's disk; each answers minus the error
// number on failure.

// Opens an existing file (see disk_io::open).
int sys_open(const std::string& path, int access) {
  const int mode = access_of(access);
  int flags = mode == kReadOnly ? O_RDONLY : O_RDWR;
  // A read-only open of a FIFO would wait for a writer; without waiting it
  // opens at once and fails at its first positioned read like any file that
  // cannot be read.
  if (mode == kReadOnly) flags |= O_NONBLOCK;
  if (access & kNoFollow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat st;
  if (::fstat(fd, &st) < 0) {
    const int err = errno;
    ::close(fd);
    return -err;
  }
  // A directory opens for reading on this system; it is no record file.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -EISDIR;
  }
  if ((flags & O_NONBLOCK) && S_ISREG(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

// Creates or truncates a file (see disk_io::create).
int sys_create(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  return fd < 0 ? -errno : fd;
}

// Creates a private scratch file (see disk_io::create_private): without a name
// where the file system can do that, else by sys_create_unlinked.
int sys_create_private(const std::string& path) {
  char dir[PATH_MAX];
  if (!directory_of(path, dir)) return -ENAMETOOLONG;
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files answer one of these.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return sys_create_unlinked(path);
  return -errno;
}

class posix_io : public disk_io {
 public:
  int open(const std::string& path, int access) override { return sys_open(path, access); }
  int create(const std::string& path) override { return sys_create(path); }
  int create_private(const std::string& path) override { return sys_create_private(path); }
  long read(int handle, void* buf, size_t n) override {
    ssize_t r = ::read(handle, buf, n);
    return r < 0 ? -errno : static_cast<long>(r);
  }
  long write(int handle, const void* buf, size_t n) override {
    ssize_t r = ::write(handle, buf, n);
    return r < 0 ? -errno : static_cast<long>(r);
  }
  int64_t seek(int handle, int64_t offset, int origin) override {
    int whence = origin == kFromStart ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
    return r < 0 ? -errno : static_cast<int64_t>(r);
  }
  int close(int handle) override { return ::close(handle) < 0 ? -errno : 0; }
  int remove(const std::string& path) override { return ::unlink(path.c_str()) < 0 ? -errno : 0; }
  long read_at(int handle, void* buf, size_t n, int64_t offset) override {
    ssize_t r = ::pread(handle, buf, n, static_cast<off_t>(offset));
    return r < 0 ? -errno : static_cast<long>(r);
  }
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override {
    ssize_t r = ::pwrite(handle, buf, n, static_cast<off_t>(offset));
    return r < 0 ? -errno : static_cast<long>(r);
  }
  int64_t size(int handle) override {
    struct stat st;
    return ::fstat(handle, &st) < 0 ? -errno : static_cast<int64_t>(st.st_size);
  }
  int status(int handle, file_status& out) override {
    struct stat st;
    if (::fstat(handle, &st) < 0) return -errno;
    out.mode = static_cast<uint32_t>(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    return 0;
  }
  int reserve(int handle, int64_t offset, int64_t len) override {
    const int r = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                              static_cast<off_t>(len));
    return r != 0 ? -errno : 0;
  }
  int make_temp_directory(std::string& templ) override {
    return ::mkdtemp(templ.data()) ? 0 : -errno;
  }
  int open_directory(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
  }
  int create_new(int dir, const std::string& name) override {
    const int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd < 0 ? -errno : fd;
  }
  long write_runs(int handle, const byte_run* runs, int count) override {
    // Up to kRunsAtOnce runs a call, taken on the stack: the caller goes on
    // with the rest as after any short write.
    constexpr int kRunsAtOnce = 64;
    iovec v[kRunsAtOnce];
    int n = 0;
    for (int i = 0; i < count && n < kRunsAtOnce; ++i) {
      if (runs[i].size > 0) v[n++] = {const_cast<uint8_t*>(runs[i].data), runs[i].size};
    }
    if (n == 0) return 0;
    ssize_t r;
    do {
      r = ::writev(handle, v, n);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : static_cast<long>(r);
  }
  int set_mode(int handle, unsigned mode) override {
    return ::fchmod(handle, static_cast<mode_t>(mode)) != 0 ? -errno : 0;
  }
  int start_sync(int handle) override {
    // A file system that cannot start early is flushed by sync all the same.
    (void)::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
    return 0;
  }
  int sync(int handle) override { return ::fsync(handle) != 0 ? -errno : 0; }
  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) != 0 ? -errno : 0;
  }
  int remove_in(int dir, const std::string& name) override {
    return ::unlinkat(dir, name.c_str(), 0) != 0 ? -errno : 0;
  }
  int remove_directory(const std::string& path) override {
    return ::rmdir(path.c_str()) != 0 ? -errno : 0;
  }
};

// Process-wide, not run state: whether the direct disk is the default.
bool direct = false;

// Records a failure and answers -1, or passes a success through.
template <typename T>
T checked(T r) {
  if (r < 0) {
    run_platform().last_err = static_cast<int>(-r);
    return -1;
  }
  return r;
}

}  // namespace

long disk_io::read_at(int handle, void* buf, size_t n, int64_t offset) {
  if (int64_t at = seek(handle, offset, kFromStart); at < 0) return static_cast<long>(at);
  return read(handle, buf, n);
}

long disk_io::write_at(int handle, const void* buf, size_t n, int64_t offset) {
  if (int64_t at = seek(handle, offset, kFromStart); at < 0) return static_cast<long>(at);
  return write(handle, buf, n);
}

int64_t disk_io::size(int handle) {
  const int64_t pos = seek(handle, 0, kFromCurrent);
  if (pos < 0) return pos;
  const int64_t end = seek(handle, 0, kFromEnd);
  if (end < 0) return end;
  if (int64_t back = seek(handle, pos, kFromStart); back < 0) return back;
  return end;
}

int disk_io::reserve(int, int64_t, int64_t) {
  return -EOPNOTSUPP;
}

long disk_io::take_room(int, size_t) {
  return -EOPNOTSUPP;
}

int disk_io::status(int, file_status&) {
  return -EOPNOTSUPP;
}

file_view disk_io::view(int) {
  return file_view{};
}

write_room* disk_io::room(int) {
  return nullptr;
}

int disk_io::make_temp_directory(std::string&) {
  return -EOPNOTSUPP;
}
int disk_io::open_directory(const std::string&) {
  return -EOPNOTSUPP;
}
int disk_io::create_new(int, const std::string&) {
  return -EOPNOTSUPP;
}
long disk_io::write_runs(int handle, const byte_run* runs, int count) {
  long done = 0;
  for (int i = 0; i < count; ++i) {
    if (runs[i].size == 0) continue;
    const long n = write(handle, runs[i].data, runs[i].size);
    if (n < 0) return done > 0 ? done : n;
    done += n;
    if (static_cast<size_t>(n) < runs[i].size) break;
  }
  return done;
}
int disk_io::set_mode(int, unsigned) {
  return -EOPNOTSUPP;
}
int disk_io::start_sync(int) {
  return 0;
}
int disk_io::sync(int) {
  return -EOPNOTSUPP;
}
int disk_io::rename(const std::string&, const std::string&) {
  return -EOPNOTSUPP;
}
int disk_io::remove_in(int, const std::string&) {
  return -EOPNOTSUPP;
}
int disk_io::remove_directory(const std::string&) {
  return -EOPNOTSUPP;
}

int sys_create_unlinked(const std::string& path) {
  // The name is made in place, without memory of its own, like the
  // directory of sys_create_private.
  static const char kUnique[] = ".XXXXXX";
  char name[PATH_MAX];
  if (path.size() + sizeof kUnique > sizeof name) return -ENAMETOOLONG;
  std::memcpy(name, path.data(), path.size());
  std::memcpy(name + path.size(), kUnique, sizeof kUnique);
  // A signal that ended the process between the create and the unlink would
  // leave the file behind under its name: every signal that can be blocked
  // waits until the name is gone, and nothing else happens in between.
  // SIGKILL cannot be blocked (see CAVEATS in the manual page).
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  const bool blocked = ::pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
  int fd = ::mkostemp(name, O_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && ::unlink(name) < 0) {
    err = errno;
    ::close(fd);
    fd = -1;
  }
  if (blocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return fd < 0 ? -err : fd;
}

// Process-wide, not run state: the disk in use (set_disk) and the default
// one once chosen.
namespace detail {
disk_io* current = nullptr;
disk_io* chosen = nullptr;
}  // namespace detail

using detail::chosen;
using detail::current;

disk_io& posix_disk() {
  static posix_io d;
  return d;
}

disk_io& default_disk() {
  if (!chosen) chosen = direct ? &posix_disk() : &mapped_disk();
  return *chosen;
}
void use_direct_disk(bool d) {
  direct = d;
  chosen = nullptr;
}
void process_setup() {
  std::signal(SIGXFSZ, SIG_IGN);
  allocator_setup();
  use_direct_disk(direct_disk_asked());
}

void set_disk(disk_io* d) {
  current = d;
}

bool disk_is_default_with_views() {
  return current == nullptr && !direct;
}

int file_open(const std::string& path, int access) {
  return checked(disk().open(path, access));
}
int file_create_private(const std::string& path) {
  return checked(disk().create_private(path));
}
long file_read(int h, void* buf, size_t n) {
  return checked(disk().read(h, buf, n));
}
long file_write(int h, const void* buf, size_t n) {
  return checked(disk().write(h, buf, n));
}
int64_t file_seek(int h, int64_t off, int origin) {
  return checked(disk().seek(h, off, origin));
}
int file_close(int h) {
  return checked(disk().close(h));
}

int last_error() {
  return run_platform().last_err;
}
void reset_last_error() {
  run_platform().last_err = 0;
}
std::string error_text(int err) {
  return std::strerror(err);
}

}  // namespace platform
