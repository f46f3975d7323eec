#include "support/run_text.h"

namespace kltest {

const char kEofProgress[] = "Checking end of file markers ...\n";
const char kIndivProgress[] = "Checking pointer and data ranges in individual file ...\n";
const char kMarrProgress[] = "Checking pointer and data ranges in marriage file ...\n";
const char kNameTreeProgress[] = "Checking name file integrity ...\n";

std::string eof_part(long indiv, long marr, long name, long notes, long namadd, long reptitl) {
  auto line = [](const char* file, long n) {
    return std::string(file) + ": Contains " + std::to_string(n) + " record(s).\n";
  };
  std::string s = kEofProgress;
  s += line("indiv2.dat", indiv) + line("marr2.dat", marr) + line("name2.dat", name);
  if (notes >= 0) {
    s += line("notes2.dat", notes) + line("namadd2.dat", namadd) + line("reptitl2.dat", reptitl);
  }
  return s;
}

std::string before_line(const std::string& body, const std::string& line) {
  for (size_t at = 0; at < body.size();) {
    if (body.compare(at, line.size(), line) == 0) return body.substr(0, at);
    size_t nl = body.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return body;
}

}  // namespace kltest
