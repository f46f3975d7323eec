/*
 * Sends report text to the calling thread's held stream, else the chosen one, else stdout, picked
 * anew at each call. Writes and flushes return nothing: the first failure is kept in the installed
 * run state, where output_error() finds it. Notes go to a separate stream.
 */
#include "platform/output.h"

#include <cerrno>
#include <cstdarg>

#include "platform/platform_state.h"

namespace platform {
namespace {
// Process-wide, not run state: the streams a test chooses.
std::FILE* out = nullptr;

void note_failure() {
  int& out_err = run_platform().out_err;
  if (out_err == 0) out_err = errno != 0 ? errno : EIO;
}
// Process-wide, not run state: the stream of notes a test chooses.
std::FILE* notes = nullptr;

// The calling thread's held output, while it runs a check beside others.
thread_local held_output* held = nullptr;
}  // namespace

void set_output(std::FILE* f) {
  out = f;
}
std::FILE* output() {
  if (held) return held->report;
  return out ? out : stdout;
}

void hold_output(held_output* h) {
  // Only the pointer is kept, so `h` must live until this thread passes nullptr or another.
  held = h;
}

void out_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  out_vprintf(fmt, ap);
  va_end(ap);
}

void out_write(const char* bytes, size_t n) {
  // Cleared first, so that a failure that sets no errno is recorded as EIO, not as an earlier
  // call's number.
  errno = 0;
  if (n > 0 && std::fwrite(bytes, 1, n, output()) != n) note_failure();
}

void out_vprintf(const char* fmt, va_list ap) {
  errno = 0;
  if (std::vfprintf(output(), fmt, ap) < 0) note_failure();
}

void flush_output() {
  errno = 0;
  // The stream's error flag outlasts a failed write, so even a flush that succeeds notes it.
  if (std::fflush(output()) != 0 || std::ferror(output())) note_failure();
}

int output_error() {
  return run_platform().out_err;
}

broken_pipe_as_error::broken_pipe_as_error(bool active) {
  if (!active) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  set_ = ::sigaction(SIGPIPE, &ignore, &before_) == 0;
}

broken_pipe_as_error::~broken_pipe_as_error() {
  // Runs only if before_ was really filled in.
  if (set_) ::sigaction(SIGPIPE, &before_, nullptr);
}

void set_note_output(std::FILE* f) {
  notes = f;
}

void note_printf(const char* fmt, ...) {
  if (held) {
    held->noted = true;
    return;
  }
  flush_output();
  std::FILE* f = notes ? notes : stderr;
  std::fputs("kinlint: ", f);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace platform
