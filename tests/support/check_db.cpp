#include <gtest/gtest.h>

#include <algorithm>

#include "platform/disk.h"
#include "support/json_lines.h"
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

  // The same run in JSON says the same, object by object. A disk of the
  // test's own may count or fail calls, so a second run would meet other
  // faults: the comparison is for the machine's own disk.
  if (&platform::disk() == &platform::default_disk()) {
    std::vector<std::string> json_args = args;
    json_args.push_back("--format=json");
    const RunResult j = run_checker(json_args);
    JsonRun run;
    const std::string problem = read_json_run(j.out, j.status, run);
    EXPECT_EQ(problem, "") << j.out;
    EXPECT_EQ(j.status, r.status);
    const bool quiet = std::find(args.begin(), args.end(), "-q") != args.end();
    EXPECT_EQ(quiet ? run.texts : run.all_texts, without_progress(r.body))
        << "the JSON texts differ from the text run";
    for (const std::string& id : run.ids) {
      EXPECT_TRUE(manual_page_ids().count(id)) << "the manual page's table lacks the id " << id;
    }
    EXPECT_TRUE(before == snapshot(db_dir)) << "the JSON run changed the database in " << db_dir;
    EXPECT_FALSE(path_exists(scratch + "merge.tmp")) << "merge.tmp left in " << scratch;
  }
  return r;
}

std::string check_lines(const RunResult& r, const std::string& progress) {
  EXPECT_NE(r.body.find(progress), std::string::npos) << "no line \"" << progress << "\" in\n"
                                                      << r.body;
  return section(r.body, progress);
}

}  // namespace kltest
