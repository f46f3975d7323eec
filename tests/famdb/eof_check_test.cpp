// End-of-file check: counts, headers, sizes and missing files.
#include <gtest/gtest.h>

#include "support/db_test.h"

namespace kltest {
namespace {

class EofCheck : public DbTest {};

const char* const kCleanCounts =
    "indiv2.dat: Contains 0 record(s).\n"
    "marr2.dat: Contains 0 record(s).\n"
    "name2.dat: Contains 0 record(s).\n"
    "notes2.dat: Contains 0 record(s).\n"
    "namadd2.dat: Contains 0 record(s).\n"
    "reptitl2.dat: Contains 0 record(s).\n";

TEST_F(EofCheck, CleanEmptyDatabase) {
  RunResult r = check();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body.substr(0, 33), "Checking end of file markers ...\n");
  EXPECT_NE(r.body.find(kCleanCounts), std::string::npos) << r.body;
}

}  // namespace
}  // namespace kltest
