// Helpers for comparing output that holds the record file library's error
// lines, whose message text comes from the system.
#pragma once

#include <string>

namespace kltest {

/// `text` with every line that begins with "Error: " and contains `part`
/// replaced by `mark` and a newline.
inline std::string mask_error_lines(const std::string& text, const std::string& part,
                                    const std::string& mark) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    const bool hit = line.rfind("Error: ", 0) == 0 && line.find(part) != std::string::npos;
    out += hit ? mark + "\n" : line;
    start = end;
  }
  return out;
}

}  // namespace kltest
