#include <gtest/gtest.h>

#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {

RunResult check_db(const std::string& db_dir, const std::string& scratch,
                   std::vector<std::string> extra_args) {
  auto before = snapshot(db_dir);
  std::vector<std::string> args{db_dir, "-s" + scratch};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  RunResult r = run_checker(args);
  EXPECT_TRUE(before == snapshot(db_dir)) << "the run changed the database in " << db_dir;
  EXPECT_FALSE(path_exists(scratch + "merge.tmp")) << "merge.tmp left in " << scratch;
  EXPECT_TRUE(heading_matches(r.out.substr(0, r.out.find('\n')), db_dir)) << r.out;
  return r;
}

std::string check_lines(const RunResult& r, const std::string& progress) {
  EXPECT_NE(r.body.find(progress), std::string::npos) << "no line \"" << progress << "\" in\n"
                                                      << r.body;
  return section(r.body, progress);
}

}  // namespace kltest
