// A disk layer with a read-ahead buffer per open file and a write buffer for
// files it creates, over a lower disk that does the transfers, so that most
// record transfers cost no call of the lower disk. Every answer is the one the
// lower disk would give directly, but for a failure in writing the buffer out,
// which the next read, seek from the end, write elsewhere or close answers.
// A write after the last one into room the file has already can be made
// without any call, through the file's write room (see write_room). A file
// that the cache has no memory for, and a handle it does not know, it leaves
// to the lower disk: every call for them goes there unchanged.
#pragma once

#include <memory>

#include "platform/disk.h"

namespace platform {

/// A cache over `lower`, which it calls for whatever its buffers cannot
/// serve, with lower's handles as its own. The caller keeps `lower` alive.
std::unique_ptr<disk_io> make_cached_disk(disk_io& lower);

/// The buffered disk of the real machine: a cache over posix_disk().
disk_io& cached_disk();

}  // namespace platform
