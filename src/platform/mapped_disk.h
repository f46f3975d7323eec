// A disk layer that gives each file opened for reading a read-only mapped
// view, made at the first ask, over a lower disk that does every transfer.
// The view lets the record file library read a record in memory without a
// call of any disk. A file that shrinks under its view would end the
// process with SIGBUS at the first touch of a page past its new end; a
// handler puts a page of zeros there instead and counts the fault, so that
// the reader, which finds the count moved (see platform::view_touch), reads
// the record the lower disk's way.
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

/// A private mapping of the first `size` bytes of the machine's open file
/// `fd`, readable and writable: a page written is the process's own (copied
/// from the file at its first write), every other page the file's, so that
/// a copy of a file with a few records changed costs the pages of those
/// records only. The SIGBUS handler knows it as it knows a view: a page past
/// the end of a file that shrank reads as zeros, and view_faults_now() tells
/// of it. Null where it cannot be made.
unsigned char* map_private(int fd, size_t size);

/// Lets go of a mapping of map_private.
void unmap_private(unsigned char* data, size_t size);

}  // namespace platform
