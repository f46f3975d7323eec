// The machine's disk with a read-ahead buffer per open file and a write
// buffer for files the checker creates, so that most record transfers cost
// no system call. Every answer is the one the direct calls would give.
#pragma once

#include "platform/disk.h"

namespace platform {

/// The buffered disk of the real machine.
Disk& cached_disk();

}  // namespace platform
