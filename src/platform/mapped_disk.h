// A disk layer that gives each file opened for reading a read-only mapped
// view, made at the first ask, over a lower disk that does every transfer.
// The view lets the record file library read a record in memory without a
// call of any disk. A file that shrinks under its view would end the
// process with SIGBUS at the first touch of a page past its new end; a
// handler puts a page of zeros there instead and view_copy answers false,
// so that the caller reads the record the lower disk's way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/disk.h"

namespace platform {

namespace detail {
// Faults the SIGBUS handler has turned into pages of zeros, ever.
extern std::atomic<unsigned> view_faults;
}  // namespace detail

/// Views over `lower`, with lower's handles as its own; every other call goes
/// to `lower` unchanged. The views map the handles themselves, so `lower`
/// must answer the machine's file descriptors. The caller keeps it alive.
std::unique_ptr<Disk> make_mapped_disk(Disk& lower);

/// The default disk of the real machine: views over cached_disk().
Disk& mapped_disk();

/// Lets go of the views mapped_disk() keeps of closed files, for their next
/// open (a disk of make_mapped_disk lets go of its own when it goes). Called
/// at the start and the end of a run, so that no run finds another's.
void release_kept_views();

/// Copies n bytes at `offset` of view `v` (the caller keeps the range inside
/// v.size) to `buf`. False when the file shrank under the copy: the bytes in
/// `buf` are then not the file's, and its view answers none from then on.
bool view_copy(const FileView& v, int64_t offset, void* buf, size_t n);

/// Touches the first of n bytes at `p` (n > 0) inside a view, and the last
/// when it lies in another 4096-byte block, so that the pages they lie on
/// are the file's (a page is never smaller); false as for view_copy when the
/// file shrank. A record of at most a page can then be read in place; a file
/// cut again while it is read there reads as zeros past its end, as the rest
/// of a page past the end always does. A record inside one block costs one
/// touch, which the read of its first bytes makes anyway. Inline: every
/// record read in place passes here.
inline bool view_touch(const unsigned char* p, size_t n) {
  const unsigned before = detail::view_faults.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const volatile unsigned char* v = p;
  (void)v[0];
  const auto first = reinterpret_cast<uintptr_t>(p);
  if ((first ^ (first + n - 1)) >= 4096) (void)v[n - 1];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return detail::view_faults.load(std::memory_order_relaxed) == before;
}

}  // namespace platform
