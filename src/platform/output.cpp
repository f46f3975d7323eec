#include "platform/output.h"

#include <cstdarg>

namespace platform {
namespace {
std::FILE* out = nullptr;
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

}  // namespace platform
