// A test fixture with a database directory, a scratch directory and a
// builder for the database.
#pragma once

#include <gtest/gtest.h>

#include "support/dbbuilder.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {

class DbTest : public ::testing::Test {
 protected:
  /// Writes the database and checks it; the database must come out unchanged
  /// and no scratch file may be left.
  RunResult check(std::vector<std::string> extra_args = {}) {
    db.write();
    return check_db(dbdir.slash(), scratch.slash(), std::move(extra_args));
  }

  TempDir dbdir;
  TempDir scratch;
  DbBuilder db{dbdir.path()};
};

}  // namespace kltest
