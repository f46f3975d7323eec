// The formats of the reporter's kinds of line: printf formats whose
// conversions may carry, between the '%' and the rest of the conversion, the
// name of their value in braces ("RIN = %{rin}u"). The name is the JSON field
// that gives the value; a conversion without one prints a value that JSON
// leaves out. The same reading serves the reporter, when it prints, and the
// compiler, which holds each call's arguments to the conversions of its
// format and the table of kinds to what it must be.
#pragma once

#include <cstddef>

namespace kind_format {

/// The C type that a conversion takes, as printf takes it.
enum class arg : char {
  none,    ///< no conversion this reporter prints
  int_,    ///< %d, %i
  long_,   ///< %ld
  llong,   ///< %lld
  uint,    ///< %u, %x, %X, %o
  ulong,   ///< %lu, ...
  ullong,  ///< %llu, ...
  char_,   ///< %c, an int
  text,    ///< %s
};

/// One conversion of a format, as next_conversion finds it.
struct conversion {
  const char* name = nullptr;  ///< the value's name, not NUL-ended; null when none
  size_t name_len = 0;
  const char* directive = nullptr;  ///< the printf conversion after the name: flags to letter
  size_t directive_len = 0;
  arg type = arg::none;
};

/// The piece of `p` that comes next: literal text up to a conversion (whose
/// length `literal` gets; "%%" is one percent sign of literal text), or a
/// conversion, into `c`. Advances `p` past it; false at the end of the text.
constexpr bool next_piece(const char*& p, size_t& literal, conversion& c) {
  literal = 0;
  c = conversion{};
  if (*p == '\0') return false;
  if (*p != '%') {
    while (p[literal] != '\0' && p[literal] != '%') ++literal;
    p += literal;
    return true;
  }
  if (p[1] == '%') {
    literal = 1;
    p += 2;
    return true;
  }
  ++p;
  if (*p == '{') {
    c.name = ++p;
    while (*p != '\0' && *p != '}') ++p;
    c.name_len = static_cast<size_t>(p - c.name);
    if (*p == '}') ++p;
  }
  c.directive = p;
  auto one_of = [](char ch, const char* set) {
    for (; *set; ++set) {
      if (ch == *set) return true;
    }
    return false;
  };
  while (*p != '\0' && one_of(*p, "-+ #0")) ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  int longs = 0;
  for (; *p == 'l'; ++p) ++longs;
  const char letter = *p;
  if (letter != '\0') ++p;
  c.directive_len = static_cast<size_t>(p - c.directive);
  if (longs > 2) return true;
  if (letter == 'd' || letter == 'i') {
    c.type = longs == 0 ? arg::int_ : longs == 1 ? arg::long_ : arg::llong;
  } else if (letter == 'u' || letter == 'x' || letter == 'X' || letter == 'o') {
    c.type = longs == 0 ? arg::uint : longs == 1 ? arg::ulong : arg::ullong;
  } else if (letter == 'c' && longs == 0) {
    c.type = arg::char_;
  } else if (letter == 's' && longs == 0) {
    c.type = arg::text;
  }
  return true;
}

/// The number of conversions of `fmt`.
constexpr size_t conversions(const char* fmt) {
  size_t n = 0;
  size_t literal = 0;
  conversion c;
  for (const char* p = fmt; next_piece(p, literal, c);) {
    if (literal == 0) ++n;
  }
  return n;
}

/// The conversion `i` (from 0) of `fmt`.
constexpr conversion conversion_at(const char* fmt, size_t i) {
  size_t literal = 0;
  conversion c;
  for (const char* p = fmt; next_piece(p, literal, c);) {
    if (literal == 0 && i-- == 0) return c;
  }
  return conversion{};
}

/// Whether the name of `c` is `name`.
constexpr bool named(const conversion& c, const char* name) {
  if (!c.name || !name) return false;
  for (size_t i = 0; i < c.name_len; ++i) {
    if (name[i] != c.name[i]) return false;
  }
  return name[c.name_len] == '\0';
}

/// The C++ type of an argument of a conversion of type T.
template <arg T>
struct arg_type;
template <>
struct arg_type<arg::int_> {
  using type = int;
};
template <>
struct arg_type<arg::long_> {
  using type = long;
};
template <>
struct arg_type<arg::llong> {
  using type = long long;
};
template <>
struct arg_type<arg::uint> {
  using type = unsigned;
};
template <>
struct arg_type<arg::ulong> {
  using type = unsigned long;
};
template <>
struct arg_type<arg::ullong> {
  using type = unsigned long long;
};
template <>
struct arg_type<arg::char_> {
  using type = int;
};
template <>
struct arg_type<arg::text> {
  using type = const char*;
};

}  // namespace kind_format
