// Record file library, numbered records: reads and writes by record number,
// the end-of-file number, and the free list of deleted records, on files
// opened with a header (see uheader.h for its format).
#pragma once

#include <cstdint>

#include "ufile/uheader.h"

/// Reads record `number` of a slot into `buf` (reclen bytes); 1 or 0.
int ubread(int slot, void* buf, uint16_t number);

/// The bytes of record `number`: in the file's view when it lies wholly
/// there, else read into `buf` (reclen bytes) the way ubread reads; null when
/// that failed, answered and reported exactly as ubread. Bytes in the view
/// stay readable until the slot is closed; `buf` is left alone then.
const unsigned char* ubpeek(int slot, uint16_t number, void* buf);

/// Writes record `number` from `buf`; writing count+1 adds a record; 1 or 0.
int ubwrite(int slot, const void* buf, uint16_t number);

/// One past the last record number (count + 1); 0 for a bad slot.
int32_t ubeof(int slot);

/// Puts record `number` on the free list; 1 or 0.
int ubdelete(int slot, uint16_t number);

/// The record number to use for a new record: the head of the free list,
/// taken off it, or count + 1 when it is empty; 0 on failure.
int32_t uballoc(int slot);

/// The first record of the slot's free list as its header holds it (0 when
/// the list is empty, or for a bad slot).
int32_t ubfree_head(int slot);

/// Bound test of a record number (for reading: 1..count; for writing:
/// 1..count+1); reports and answers 0 when it may not be used.
int ubcheck(int slot, uint16_t number, bool for_writing);
