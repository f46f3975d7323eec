// The one output stream of the checker: standard output in the program, any
// stream a test chooses.
#pragma once

#include <cstdio>

namespace platform {

/// Makes `f` the output stream (nullptr: standard output).
void set_output(std::FILE* f);

/// The output stream now in use.
std::FILE* output();

/// Prints to the output stream with a printf format.
void out_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Flushes the output stream.
void flush_output();

}  // namespace platform
