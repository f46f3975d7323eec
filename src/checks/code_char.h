// How a one-byte code is shown inside quotes in a finding.
#pragma once

#include <cstdint>

/// The code itself when it is a printable character other than a blank
/// ('!' to '~'), else a blank, so that a control byte never reaches the
/// output; the finding shows the byte value in hexadecimal beside it.
inline int code_char(uint8_t c) {
  return c >= '!' && c <= '~' ? c : ' ';
}
