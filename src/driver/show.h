// --show: records of the database decoded field by field, with what each
// pointer points at, instead of a check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One record asked for: an individual, a marriage, a name record or the
/// note chain from a note record.
struct show_request {
  enum kind_t : unsigned char { rin, mrin, name, note } kind = rin;
  uint32_t number = 0;
};

/// Reads the requests of one --show value, "rin:N", "mrin:N", "name:N" or
/// "note:N" separated by commas, onto `out`; answers "" or what is wrong
/// with the value (nothing of it is taken then).
std::string parse_show(const std::string& value, std::vector<show_request>& out);

/// Prints each request's record decoded, in the run's report format, from
/// the database in the current directory of the record file library (its
/// slots ready); `last_year` is the latest year a date may hold. Reads
/// only. Answers the exit status: 0, or 2 when a number was out of range or
/// a file could not be opened or read (told on standard error).
int run_show(const std::vector<show_request>& requests, unsigned last_year);
