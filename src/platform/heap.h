// The heap the work pool is taken from, modelled on a small heap with 16-bit
// sizes: its free memory and its largest free block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// Free memory of the heap when nothing says otherwise.
constexpr uint16_t kDefaultHeapFree = 65535;

/// Sets the heap's free memory and its largest free block.
void heap_configure(uint16_t free_memory, uint32_t largest_block);

/// Reads KINLINT_HEAP_FREE (a whole number 0..65535) as the free memory, the
/// largest block equal to it; without it, or when it is no such number (one
/// line on standard error), the default holds.
void heap_configure_from_env();

/// The heap's total free memory.
uint16_t heap_free_memory();

/// Allocates `size` bytes; null when the size exceeds the largest block.
void* heap_alloc(size_t size);

/// Releases a block from heap_alloc (null is ignored).
void heap_release(void* p);

/// Has the C library's allocator serve large blocks from its heaps, which
/// grow a megabyte at a time, rather than map each (see heap.cpp).
/// Called once, at the start of the process.
void allocator_setup();

/// Whether `len` more bytes of address space still leave `keep` bytes free
/// under the process's address-space limit (always, without a limit). What
/// is only a speed-up (a file's view, the cache's blocks) asks first, so that
/// it never takes the room the rest of a run needs.
bool address_space_leaves(size_t len, size_t keep);

/// Whether the process's address space has no limit, or one of at least a
/// gigabyte: room for threads' stacks and heaps beside the views.
bool address_space_is_roomy();

/// Holds a little memory back for the end of a run that runs out of it, and
/// makes an allocation by new that fails let it go before std::bad_alloc is
/// thrown: the exception, its unwinding and the run's last lines then have
/// room, even where the C++ runtime found none to set aside for exceptions
/// when the process started. Takes the memory again when an earlier failure
/// let it go. False when it cannot be had: the process is too short of
/// memory to run at all.
bool heap_hold_reserve();

/// Lets the reserve go and gives failed allocations their usual handling.
void heap_drop_reserve();

}  // namespace platform
