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
/// Orders two records: negative, 0 or positive.
using sort_compare = int (*)(const uint8_t* a, const uint8_t* b, int size);

/// Sorts the records that `producer` gives for the numbers 1..count and
/// delivers them to `consumer` in order. Answers 1 when every included record
/// was delivered, 0 when the sort stopped early (out of memory, scratch disk
/// full or unusable, or the consumer said stop). Its failures are reported as
/// failures of the run. `ctx` goes to every call of the two callbacks.
int recsort(sort_producer producer, sort_consumer consumer, sort_compare compare, void* ctx,
            uint32_t count, int record_size, const std::string& scratch_dir);

/// Told when the scratch file cannot be made, after the record file
/// library's report: the scratch directory and the system's error number.
using scratch_failure_hook = void (*)(const std::string& scratch_dir, int err);

/// Makes `hook` the one told of a scratch file that cannot be made
/// (nullptr: none).
void set_scratch_failure_hook(scratch_failure_hook hook);

/// The compare of the checks: by the first unsigned 16-bit little-endian key,
/// then by the second; later bytes take no part.
int key_compare(const uint8_t* a, const uint8_t* b, int size);
