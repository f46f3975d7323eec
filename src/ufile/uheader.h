// The text header of a record file: a blank, the record count and the head of
// the free list, each a 10-character decimal field. Only the format lives
// here; the library reads it when it opens a file.
#pragma once

#include <cstdint>

/// Length of the header text: a blank and two 10-character decimal fields.
constexpr int kHeaderText = 21;
/// Offsets of the two fields in the header text, and the length of each.
constexpr int kHeaderCountAt = 1;
constexpr int kHeaderHeadAt = 11;
constexpr int kHeaderField = 10;

/// Record positions that a header of 21 bytes takes for a record length:
/// 21 / reclen, rounded up (reclen at least 1).
int8_t ub_header_records(int16_t reclen);

/// Reads one decimal header field as a signed 32-bit number: leading blanks
/// and tabs skipped, an optional sign, digits up to the first non-digit
/// (wrapping around past the range); no digits read as 0. `s` is NUL-ended.
int32_t ub_parse_number(const char* s);

/// Whether the digits of a header field, read as ub_parse_number reads them,
/// stand for a number of at most 2147483647 in magnitude, so that the value
/// read did not wrap around. `s` is NUL-ended.
bool ub_number_fits(const char* s);

/// Parses the 21 header bytes at `hdr` into the record count and the
/// free-list head; byte 0 is not looked at.
void ub_parse_header(const char* hdr, int32_t& count, int32_t& free_head);
