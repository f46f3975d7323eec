#include "platform/new_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string why(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// The parent directory of a path as given ("." for a bare name).
std::string parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t at = path.rfind('/');
  if (at == std::string::npos) return ".";
  return at == 0 ? "/" : path.substr(0, at);
}

std::string base_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool empty_directory(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

// The real path of `path`; empty when it has none.
std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string s(real);
  std::free(real);
  return s;
}

// The real path of `path`, or of the nearest directory above it that has
// one; empty when not even the top has.
std::string real_path_above(std::string path) {
  for (;;) {
    if (std::string real = real_path(path); !real.empty()) return real;
    std::string up = parent_of(path);
    if (up == path) return "";
    path = std::move(up);
  }
}

// Whether the real path `path` is the real path `dir` or lies below it.
bool within(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

// Process-wide, not run state: the signal cleanup of a new directory.
// What the signal handler removes: the temporary directory of the one new
// directory being written, and the names written into it so far. Fixed
// buffers, so that the handler calls nothing but the system.
constexpr size_t kPathRoom = 4096;
constexpr int kMaxNames = 16;
char pending_dir[kPathRoom];
char pending_names[kMaxNames][256];
volatile sig_atomic_t pending_count = 0;
volatile sig_atomic_t pending = 0;

// The signals that end the program and can be caught, each with what it
// did before the handler took it, and whether the handler took it: one the
// caller ignores stays ignored.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
struct sigaction old_actions[kSignalCount];
bool handled[kSignalCount];

// The handler may run on any thread while another goes on making a file
// that is named already but not yet there: the names are removed and the
// directory with them again until it goes (or a few hundred tries fail).
constexpr int kRemoveTries = 256;

void remove_pending() {
  if (!pending) return;
  const int dfd = ::open(pending_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  for (int t = 0; t < kRemoveTries; ++t) {
    if (dfd >= 0) {
      for (int i = 0; i < pending_count; ++i) ::unlinkat(dfd, pending_names[i], 0);
    }
    if (::rmdir(pending_dir) == 0 || errno != ENOTEMPTY) break;
  }
  if (dfd >= 0) ::close(dfd);
  pending = 0;
}

void on_signal(int sig) {
  remove_pending();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The cleanup signals in a set, for blocking them.
sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// Puts the handler on every cleanup signal that is not ignored.
void take_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    handled[i] = ::sigaction(kCleanupSignals[i], nullptr, &old_actions[i]) == 0 &&
                 old_actions[i].sa_handler != SIG_IGN &&
                 ::sigaction(kCleanupSignals[i], &sa, nullptr) == 0;
  }
}

// Gives each signal the handler took back what it had before.
void give_back_signals() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (handled[i]) ::sigaction(kCleanupSignals[i], &old_actions[i], nullptr);
    handled[i] = false;
  }
}

}  // namespace

std::string new_directory_problem(const std::string& target) {
  if (target.empty()) return "no directory was named";
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "\"" + target + "\" is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "\"" + target + "\" exists and is not a directory";
    if (!empty_directory(target)) return "\"" + target + "\" is not empty";
  } else if (errno != ENOENT) {
    return why("\"" + target + "\"", errno);
  }
  const std::string parent = parent_of(target);
  if (::stat(parent.c_str(), &st) != 0) return why("its parent \"" + parent + "\"", errno);
  if (!S_ISDIR(st.st_mode)) return "its parent \"" + parent + "\" is not a directory";
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
    return "its parent \"" + parent + "\" may be written by others and has no sticky bit";
  }
  // The temporary directory is made in the parent and renamed there.
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    return why("its parent \"" + parent + "\" cannot be written", errno);
  }
  return "";
}

std::string lies_inside(const std::string& target, const std::string& dir) {
  // Compared by their real paths, so that neither "..", "." nor a linked
  // directory on the way hides where the new directory would go.
  const std::string real_dir = real_path(dir);
  if (real_dir.empty() || !within(real_path_above(parent_of(target)), real_dir)) return "";
  return real_dir;
}

new_directory::~new_directory() {
  abort();
}

std::string new_directory::begin(const std::string& target, mode_t mode) {
  disk_ = &disk();
  target_ = target;
  mode_ = mode & 0777;
  in_place_ = false;
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  parent_ = parent_of(target_);
  std::string templ = parent_ + "/." + base_of(target_) + ".kinlint-XXXXXX";
  if (templ.size() >= kPathRoom) return "the path of \"" + target_ + "\" is too long";
  // The cleanup signals wait from before the directory exists until the
  // handler that removes it is in place, so that none can leave it.
  const sigset_t cleanup = cleanup_set();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &cleanup, &before);
  if (const int r = disk_->make_temp_directory(templ); r < 0) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return why("cannot make a directory beside \"" + target_ + "\"", -r);
  }
  temp_ = templ;
  std::memcpy(pending_dir, temp_.c_str(), temp_.size() + 1);
  pending_count = 0;
  pending = 1;
  take_signals();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  dir_fd_ = disk_->open_directory(temp_);
  if (dir_fd_ < 0) {
    const int err = -dir_fd_;
    dir_fd_ = -1;
    abort();
    return why("\"" + temp_ + "\"", err);
  }
  return "";
}

std::string new_directory::write_all(int fd, const std::string& name,
                                     const std::vector<byte_run>& runs) {
  // Written with as few calls as the disk takes runs in one; a call that
  // writes less goes on from the byte where it stopped.
  std::vector<byte_run> left;
  left.reserve(runs.size());
  for (const byte_run& r : runs) {
    if (r.size > 0) left.push_back(r);
  }
  size_t next = 0;
  while (next < left.size()) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - next, INT_MAX));
    const long n = disk_->write_runs(fd, left.data() + next, count);
    if (n <= 0) return why("\"" + temp_ + "/" + name + "\"", n < 0 ? static_cast<int>(-n) : ENOSPC);
    auto done = static_cast<size_t>(n);
    while (next < left.size() && done >= left[next].size) done -= left[next++].size;
    if (done > 0) {
      left[next].data += done;
      left[next].size -= done;
    }
  }
  return "";
}

std::string new_directory::add(const std::string& name, const std::vector<byte_run>& runs,
                               mode_t mode) {
  if (dir_fd_ < 0) return "no directory is being written";
  if (name.size() >= sizeof pending_names[0] || pending_count >= kMaxNames) {
    return "\"" + name + "\": too many or too long names";
  }
  // Named for the handler before the file exists, so that it is never left.
  std::memcpy(pending_names[pending_count], name.c_str(), name.size() + 1);
  pending_count = pending_count + 1;
  names_.push_back(name);
  const int fd = disk_->create_new(dir_fd_, name);
  if (fd < 0) return why("\"" + temp_ + "/" + name + "\"", -fd);
  std::string err = write_all(fd, name, runs);
  if (err.empty()) {
    if (const int r = disk_->set_mode(fd, mode & 0666); r < 0) err = why("\"" + name + "\"", -r);
  }
  if (!err.empty()) {
    disk_->close(fd);
    return err;
  }
  // The disk starts on this file while the next is written; commit waits
  // for them all.
  disk_->start_sync(fd);
  try {
    unflushed_.emplace_back(fd, name);
  } catch (...) {
    if (const int r = disk_->sync(fd); r < 0) err = why("\"" + name + "\"", -r);
    if (const int r = disk_->close(fd); r < 0 && err.empty()) err = why("\"" + name + "\"", -r);
  }
  return err;
}

std::string new_directory::flush_files() {
  std::string err;
  for (const auto& [fd, name] : unflushed_) {
    if (err.empty()) {
      if (const int r = disk_->sync(fd); r < 0) err = why("\"" + name + "\"", -r);
    }
    if (const int r = disk_->close(fd); r < 0 && err.empty()) err = why("\"" + name + "\"", -r);
  }
  unflushed_.clear();
  return err;
}

std::string new_directory::commit() {
  if (dir_fd_ < 0) return "no directory is being written";
  if (std::string err = flush_files(); !err.empty()) return err;
  if (const int r = disk_->set_mode(dir_fd_, mode_); r < 0) return why("\"" + temp_ + "\"", -r);
  if (const int r = disk_->sync(dir_fd_); r < 0) return why("\"" + temp_ + "\"", -r);
  // rename() takes the place of an empty directory in one step; a link or a
  // directory that is no longer empty refuses it.
  if (const int r = disk_->rename(temp_, target_); r < 0) {
    return why("cannot put the new directory in place of \"" + target_ + "\"", -r);
  }
  in_place_ = true;
  pending = 0;
  disk_->close(dir_fd_);
  dir_fd_ = -1;
  temp_.clear();
  names_.clear();
  give_back_signals();
  // The parent as a directory, a link to one followed ("/." is its last
  // part).
  const int pfd = disk_->open_directory(parent_ + "/.");
  if (pfd < 0) return why("\"" + parent_ + "\"", -pfd);
  const int r = disk_->sync(pfd);
  disk_->close(pfd);
  return r == 0 ? "" : why("\"" + parent_ + "\"", -r);
}

std::string new_directory::abort() {
  for (const auto& f : unflushed_) disk_->close(f.first);
  unflushed_.clear();
  if (temp_.empty()) return "";
  std::string err;
  if (dir_fd_ >= 0) {
    for (const std::string& n : names_) {
      const int r = disk_->remove_in(dir_fd_, n);
      if (r < 0 && r != -ENOENT && err.empty()) err = why("\"" + temp_ + "/" + n + "\"", -r);
    }
    disk_->close(dir_fd_);
    dir_fd_ = -1;
  }
  if (const int r = disk_->remove_directory(temp_); r < 0 && err.empty()) {
    err = why("\"" + temp_ + "\"", -r);
  }
  pending = 0;
  temp_.clear();
  names_.clear();
  give_back_signals();
  return err;
}

}  // namespace platform
