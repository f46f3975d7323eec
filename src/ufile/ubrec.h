// Record file library, numbered records: the text header that holds the
// record count and the free-list head, and reads and writes by record number.
#pragma once

#include <cstdint>

/// Length of the header text: a blank and two 10-character decimal fields.
constexpr int kHeaderText = 21;

/// Record positions that a header of 21 bytes takes for a record length:
/// 21 / reclen, rounded up (reclen at least 1).
int8_t ub_header_records(int16_t reclen);

/// Reads one decimal header field as a signed 32-bit number: leading blanks
/// and tabs skipped, an optional sign, digits up to the first non-digit
/// (wrapping around past the range); no digits read as 0. `s` is NUL-ended.
int32_t ub_parse_number(const char* s);

/// Reads record `number` of a slot into `buf` (reclen bytes); 1 or 0.
int ubread(int slot, void* buf, uint16_t number);

/// Writes record `number` from `buf`; writing count+1 adds a record; 1 or 0.
int ubwrite(int slot, const void* buf, uint16_t number);

/// One past the last record number (count + 1); 0 for a bad slot.
int32_t ubeof(int slot);

/// Puts record `number` on the free list; 1 or 0.
int ubdelete(int slot, uint16_t number);

/// The record number to use for a new record: the head of the free list,
/// taken off it, or count + 1 when it is empty; 0 on failure.
int32_t uballoc(int slot);

/// Bound test of a record number (for reading: 1..count; for writing:
/// 1..count+1); reports and answers 0 when it may not be used.
int ubcheck(int slot, uint16_t number, bool for_writing);

/// Writes the header when it changed; answers 0 when the write fell short.
int uflush(int slot);

/// Reads and parses the header of a newly opened slot; 0 when fewer than
/// 21 bytes could be read.
int ub_read_header(int slot);
