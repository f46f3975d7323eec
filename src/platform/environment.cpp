/*
 * Looks settings up with getenv at each call and takes them strictly: no sign, space or trailing
 * text passes.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace platform {

env_number env_number_of(const char* name, unsigned long least, unsigned long most) {
  env_number n;
  n.text = std::getenv(name);
  if (!n.text) return n;
  // Counts the digits of `most`, 5 for 65535: "00080" passes, while "000080" is refused by length
  // alone.
  size_t digits = 1;
  for (unsigned long m = most; m >= 10; m /= 10) ++digits;
  const size_t len = std::strlen(n.text);
  if (len == 0 || len > digits) return n;
  unsigned long value = 0;
  for (size_t i = 0; i < len; ++i) {
    const char c = n.text[i];
    if (c < '0' || c > '9') return n;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  n.ok = value >= least && value <= most;
  if (n.ok) n.value = value;
  return n;
}

// Unset, empty, "01" and "true" all read as off.
bool env_switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace platform
