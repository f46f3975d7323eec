#include "platform/output.h"

#include <cstdarg>

namespace platform {
namespace {
std::FILE* out = nullptr;
std::FILE* notes = nullptr;
}  // namespace

void set_output(std::FILE* f) {
  out = f;
}
std::FILE* output() {
  return out ? out : stdout;
}

void out_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(output(), fmt, ap);
  va_end(ap);
}

void flush_output() {
  std::fflush(output());
}

void set_note_output(std::FILE* f) {
  notes = f;
}

void note_printf(const char* fmt, ...) {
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
