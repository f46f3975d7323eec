// Explicit little-endian loads from record bytes, and the packed date's bytes.
#pragma once

#include <cstdint>

/// The unsigned 16-bit little-endian number at p.
inline uint16_t load_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

/// The unsigned 32-bit little-endian number at p.
inline uint32_t load_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// Stores v at p as an unsigned 16-bit little-endian number.
inline void store_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

/// A packed date: three bytes in file order, the first most significant.
struct pdate {
  uint8_t b[3];
};
