// What a record read in place needs of the platform, inline: which disk is
// in use, and the test that the pages of a record still lie in its file's
// view. The record file library's inline reads include this header and no
// other of the platform, so that the layers above it reach nothing else of
// the platform through them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

class disk_io;

namespace detail {
extern disk_io* current;  // the disk of set_disk; null: the default
extern disk_io* chosen;   // the default disk, once chosen
// Faults the SIGBUS handler has turned into pages of zeros, ever.
extern std::atomic<unsigned> view_faults;
}  // namespace detail

/// The disk now in use, or null while none is set and the default is not
/// chosen yet: what a layer compares with the disk it kept something of,
/// without choosing the default.
inline const disk_io* disk_if_chosen() {
  return detail::current ? detail::current : detail::chosen;
}

/// The faults the SIGBUS handler has turned into pages of zeros so far: what
/// was read in a view is what the file holds when this did not change while
/// it was read.
inline unsigned view_faults_now() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const unsigned n = detail::view_faults.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return n;
}

/// The count of faults to take before asking a disk for a view: a view
/// asked for after it was read is trusted while view_faults_now() still
/// answers it (the acquire pairs with the handler's count, so that a view
/// asked for after a fault is not the view of a file that shrank).
inline unsigned view_faults_before_view() {
  return detail::view_faults.load(std::memory_order_acquire);
}

/// Touches the first of n bytes at `p` (n > 0) inside a view, and the last
/// when it lies in another 4096-byte block, so that the pages they lie on
/// are the file's (a page is never smaller); false when any file shrank
/// under its view since the count `since` (view_faults_before_view() of the
/// view's ask), in this thread or another, the touch's own fault included:
/// the bytes there may then be a page of zeros put in place of one the file
/// lost. A record of at most a page can then be read in place; a file cut
/// again while it is read there reads as zeros past its end, as the rest of
/// a page past the end always does. A record inside one block costs one
/// touch, which the read of its first bytes makes anyway. Inline: every
/// record read in place passes here.
inline bool view_touch(const unsigned char* p, size_t n, unsigned since) {
  const volatile unsigned char* v = p;
  (void)v[0];
  const auto first = reinterpret_cast<uintptr_t>(p);
  if ((first ^ (first + n - 1)) >= 4096) (void)v[n - 1];
  // The count is loaded after the touch, which an acquire fence keeps before
  // it (it costs no instruction where loads are kept in order anyway): a
  // touch that read a page of zeros the handler of another thread put in
  // place then sees that handler's count (see mapped_disk.cpp).
  std::atomic_thread_fence(std::memory_order_acquire);
  return detail::view_faults.load(std::memory_order_relaxed) == since;
}

}  // namespace platform
