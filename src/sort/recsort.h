// The record sort: small fixed-length records produced one by one, sorted in
// the work pool, spilled as sorted runs to merge.tmp in the scratch directory
// when they do not fit, and handed back in order one by one.
#pragma once

#include <cstdint>
#include <string>

/// Fills the record at `slot` for `number` (1..count); nonzero to include it.
using sort_producer = int (*)(uint8_t* slot, uint32_t number);
/// Receives one record (valid during the call); 0 stops the sort.
using sort_consumer = int (*)(const uint8_t* record);
/// Orders two records: negative, 0 or positive.
using sort_compare = int (*)(const uint8_t* a, const uint8_t* b, int size);

/// Sorts the records that `producer` gives for the numbers 1..count and
/// delivers them to `consumer` in order. Answers 1 when every included record
/// was delivered, 0 when the sort stopped early (out of memory, scratch disk
/// full or unusable, or the consumer said stop).
int recsort(sort_producer producer, sort_consumer consumer, sort_compare compare, uint32_t count,
            int record_size, const std::string& scratch_dir);

/// The compare of the checks: by the first unsigned 16-bit little-endian key,
/// then by the second; later bytes take no part.
int key_compare(const uint8_t* a, const uint8_t* b, int size);

/// Sets the count of the sort's failure lines back to 0, as at the start of
/// a run.
void recsort_reset();

/// The sort's failure lines printed since the start of the run: out of
/// memory, or out of room on the scratch disk.
int recsort_failures();
