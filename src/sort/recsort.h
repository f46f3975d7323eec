// The record sort: small fixed-length records produced one by one, sorted in
// the work pool, spilled as sorted runs to merge.tmp in the scratch directory
// when they do not fit, and handed back in order one by one.
#pragma once

#include <cstdint>
#include <string>

/// Fills the record at `slot` for `number` (1..count); nonzero to include it.
/// `ctx` is the caller's, handed through unchanged.
using sort_producer = int (*)(void* ctx, uint8_t* slot, uint32_t number);
/// Receives one record (valid during the call); 0 stops the sort.
using sort_consumer = int (*)(void* ctx, const uint8_t* record);

/// Sorts the records that `producer` gives for the numbers 1..count and
/// delivers them to `consumer` in order. Answers 1 when every included record
/// was delivered, 0 when the sort stopped early (out of memory, scratch disk
/// full or unusable, or the consumer said stop). Its failures are reported as
/// failures of the run. `ctx` goes to every call of the two callbacks.
///
/// A record (`record_size` bytes, at least 4) begins with two unsigned 16-bit
/// little-endian keys: records come out by the first key, then by the
/// second, and the bytes after them take no part. Records with equal keys
/// come out of one load in the order that a quicksort with its pivot at the
/// low end gives them, and from different runs the earlier run's first.
int recsort(sort_producer producer, sort_consumer consumer, void* ctx, uint32_t count,
            int record_size, const std::string& scratch_dir);

/// Told when the scratch file cannot be made, after the record file
/// library's report: the scratch directory and the system's error number.
using scratch_failure_hook = void (*)(const std::string& scratch_dir, int err);

/// Makes `hook` the one told of a scratch file that cannot be made
/// (nullptr: none).
void set_scratch_failure_hook(scratch_failure_hook hook);
