// A generated database written into a directory, for the tests that check
// one the generator makes.
#pragma once

#include <string>

#include "kingen_lib.h"

namespace kltest {

/// Generates the database `opt` describes and writes its six files into
/// `dir`; the generator's or the writer's error text, empty on success.
inline std::string write_generated(const kingen::Options& opt, const std::string& dir) {
  kingen::Database db;
  const std::string err = kingen::generate(opt, &db);
  return err.empty() ? db.write(dir) : err;
}

}  // namespace kltest
