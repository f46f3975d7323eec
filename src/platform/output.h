// The two output streams of the checker: the report (standard output in the
// program) and the program's own notes (standard error), each any stream a
// test chooses.
#pragma once

#include <signal.h>

#include <cstdarg>
#include <cstdio>

namespace platform {

/// Makes `f` the output stream (nullptr: standard output).
void set_output(std::FILE* f);

/// The output stream now in use.
std::FILE* output();

/// Prints to the output stream with a printf format.
void out_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Writes `n` bytes to the output stream as they are.
void out_write(const char* bytes, size_t n);

/// Prints to the output stream with a printf format and its arguments.
void out_vprintf(const char* fmt, va_list ap);

/// Flushes the output stream.
void flush_output();

/// The error number of the first failed write or flush of the output stream
/// in the run (EIO when the stream failed without one); 0 when every write
/// went through.
int output_error();

/// While it lives (and `active`), a write to a pipe that nobody reads any
/// more fails, an output error like any other, instead of ending the
/// program by SIGPIPE; what SIGPIPE did before comes back at its end.
class broken_pipe_as_error {
 public:
  explicit broken_pipe_as_error(bool active);
  ~broken_pipe_as_error();
  broken_pipe_as_error(const broken_pipe_as_error&) = delete;
  broken_pipe_as_error& operator=(const broken_pipe_as_error&) = delete;

 private:
  struct sigaction before_ {};
  bool set_ = false;
};

/// Makes `f` the stream of notes (nullptr: standard error).
void set_note_output(std::FILE* f);

/// Prints one note: "kinlint: ", the text of the printf format, a newline.
/// The report is flushed first, so that a note lands after the report lines
/// before it when both streams go to one file.
void note_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// The output of a check run beside others on a thread of its own: its
/// report goes to `report` (a stream in memory) to be printed in its place
/// in the sequence, and a note it would print is only marked, for a run
/// whose checks did anything but report is checked again one check after
/// another, and its notes come from that.
struct held_output {
  std::FILE* report = nullptr;
  bool noted = false;
};

/// Makes `h` the output of the calling thread (nullptr: the process's
/// streams again).
void hold_output(held_output* h);

}  // namespace platform
