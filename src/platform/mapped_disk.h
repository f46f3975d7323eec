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
#include "platform/in_view.h"

namespace platform {

/// Views over `lower`, with lower's handles as its own; every other call goes
/// to `lower` unchanged. The views map the handles themselves, so `lower`
/// must answer the machine's file descriptors. The caller keeps it alive.
std::unique_ptr<disk_io> make_mapped_disk(disk_io& lower);

/// The default disk of the real machine: views over cached_disk().
disk_io& mapped_disk();

/// Lets go of the views mapped_disk() keeps of closed files, for their next
/// open (a disk of make_mapped_disk lets go of its own when it goes). Called
/// at the start and the end of a run, so that no run finds another's.
void release_kept_views();

/// Copies n bytes at `offset` of view `v` (the caller keeps the range inside
/// v.size) to `buf`. False when the file shrank under the copy: the bytes in
/// `buf` are then not the file's, and its view answers none from then on.
bool view_copy(const file_view& v, int64_t offset, void* buf, size_t n);

}  // namespace platform
