// Little-endian numbers in record bytes, the one set that the whole program
// reads and writes them with: the record fields, the free-list links, the
// sort's keys and its run descriptors in the work pool. Each byte is loaded
// or stored by itself, so that the host's byte order and alignment play no
// part.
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

/// Stores v at p as an unsigned 32-bit little-endian number.
inline void store_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
