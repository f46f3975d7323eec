// Record file library, numbered records: reads and writes by record number,
// the end-of-file number, and the free list of deleted records, on files
// opened with a header (see uheader.h for its format).
#pragma once

#include <cstdint>

#include "ufile/uheader.h"

/// Reads record `number` of a slot into `buf` (reclen bytes); 1 or 0.
int ubread(int slot, void* buf, uint16_t number);

/// Reads the first n bytes of record `number` (all of it when n is negative
/// or more than reclen) into `buf`, answering and reporting exactly as
/// ubread does: the whole record must be readable. 1 or 0.
int ubread_part(int slot, void* buf, uint16_t number, int n);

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
