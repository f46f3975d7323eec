#include "driver/args.h"

#include "driver/globals.h"

void parse_args(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a.empty() || a[0] != '-') {
      data_dir = a;
      continue;
    }
    char letter = a.size() > 1 ? a[1] : '\0';
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter == 's') {
      scratch_dir = a.substr(2);
    } else if (letter == 'q') {
      quiet = 1;
    }
  }
}
