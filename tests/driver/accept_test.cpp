// Findings a person has accepted (--accept, --accept-file) and the summary a
// text run ends with, on a generated database with a finding in every check
// and every damage a repair mends.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kingen_lib.h"
#include "support/generated_db.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// A finding of the plain JSON run: its id, its record (-1: none) and text.
struct Found {
  std::string id;
  long record = -1;
  std::string text;
};

class Accepting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TempDir;
    kingen::Options opt;
    opt.individuals = 200;
    opt.faults = (1u << kingen::kFaultKinds) - 1;
    opt.damage = (1u << kingen::kDamageKinds) - 1;
    ASSERT_EQ(write_generated(opt, db_->path()), "");
    const RunResult r = run_checker({db_->slash(), "--format=json", "-s/tmp/"});
    JsonRun run;
    ASSERT_EQ(read_json_run(r.out, r.status, run), "");
    found_ = new std::vector<Found>;
    for (const JsonValue& v : run.lines) {
      if (v.members.at("type").text != "finding") continue;
      const auto rec = v.members.find("record");
      found_->push_back({v.members.at("id").text,
                         rec == v.members.end() ? -1 : static_cast<long>(rec->second.number),
                         v.members.at("text").text});
    }
  }
  static void TearDownTestSuite() {
    delete db_;
    delete found_;
  }

  // A run of the database with `extra` arguments.
  static RunResult run(std::vector<std::string> extra) {
    std::vector<std::string> args{db_->slash(), "-s/tmp/"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_checker(args);
  }

  // The first finding of the plain run that `pick` chooses.
  template <class Pick>
  static const Found& first(Pick pick) {
    for (const Found& f : *found_) {
      if (pick(f)) return f;
    }
    ADD_FAILURE() << "the database has no such finding";
    return found_->front();
  }

  // How many findings of the plain run have the id `id`.
  static int with_id(const std::string& id) {
    int n = 0;
    for (const Found& f : *found_) n += f.id == id;
    return n;
  }

  static std::string entry(const Found& f) { return f.id + ":" + std::to_string(f.record); }

  static TempDir* db_;
  static std::vector<Found>* found_;
};

TempDir* Accepting::db_ = nullptr;
std::vector<Found>* Accepting::found_ = nullptr;

// The findings a set of entries holds back: their texts are gone from the
// quiet text run, every other line stays in its order, the note counts
// them, and the status is 1 while anything is left.
TEST_F(Accepting, HoldsBackWhatItsEntriesName) {
  const Found& single = first([](const Found& f) { return f.record >= 0 && with_id(f.id) > 1; });
  const Found& list = first([](const Found& f) {
    return f.text.find("The following") == 0 && f.record < 0 && with_id(f.id) == 1;
  });
  const Found& whole_id =
      first([&](const Found& f) { return f.id != list.id && f.id != single.id; });
  TempDir dir;
  const std::string file = dir.file("accepted");
  std::ofstream(file) << "# known oddities\n\n  " << entry(single) << "   # this one only\n"
                      << list.id << "\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::set<const Found*> held;  // by their place in the plain run
  };
  std::set<const Found*> of_id;
  for (const Found& f : *found_) {
    if (f.id == whole_id.id) of_id.insert(&f);
  }
  const Row rows[] = {
      {"ById", {"--accept=" + whole_id.id}, of_id},
      {"ByIdAndRecord", {"--accept", entry(single)}, {&single}},
      {"AList", {"--accept=" + list.id}, {&list}},
      {"AFileWithCommentsAndBlankLines", {"--accept-file=" + file}, {&single, &list}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    args.push_back("-q");
    const RunResult r = run(args);
    std::string want;
    for (const Found& f : *found_) {
      if (!row.held.count(&f)) want += f.text;
    }
    EXPECT_EQ(r.body, want);
    EXPECT_EQ(r.status, 1);
    const size_t n = row.held.size();
    EXPECT_EQ(r.err, "kinlint: " + std::to_string(n) + " finding" + (n == 1 ? "" : "s") +
                         " accepted: not printed and not counted\n");
  }
}

// Every id accepted: nothing is printed, the status is 0, and the summary
// tells that only accepted findings were found. The JSON end object counts
// them; a plain run's end object has no such key.
TEST_F(Accepting, EverythingAcceptedEndsWithZero) {
  std::vector<std::string> args;
  std::set<std::string> ids;
  for (const Found& f : *found_) {
    if (ids.insert(f.id).second) args.push_back("--accept=" + f.id);
  }
  const RunResult text = run(args);
  EXPECT_EQ(text.status, 0) << text.body;
  EXPECT_EQ(without_progress(text.body).find("RIN"), std::string::npos) << text.body;
  EXPECT_EQ(summary_of(text.err), "no findings but those accepted");

  args.push_back("--format=json");
  const RunResult json = run(args);
  JsonRun parsed;
  ASSERT_EQ(read_json_run(json.out, json.status, parsed), "");
  EXPECT_TRUE(objects_of(parsed, "finding").empty());
  const JsonValue& end = *objects_of(parsed, "end").at(0);
  EXPECT_EQ(end.members.at("accepted").number, static_cast<double>(found_->size()));
  EXPECT_EQ(end.members.at("findings").number, 0);

  const RunResult plain = run({"--format=json"});
  EXPECT_EQ(plain.out.find("\"accepted\""), std::string::npos);
}

// An entry that matches nothing is told of, and changes nothing else.
TEST_F(Accepting, StaleEntryIsToldOf) {
  const Found& f = first([](const Found& x) { return x.record >= 0; });
  const std::string stale = f.id + ":" + std::to_string(f.record + 100000);
  const RunResult r = run({"-q", "--accept=" + stale});
  const RunResult plain = run({"-q"});
  EXPECT_EQ(r.body, plain.body);
  EXPECT_EQ(r.status, plain.status);
  EXPECT_EQ(r.err,
            "kinlint: 0 findings accepted: not printed and not counted\n"
            "kinlint: --accept=" +
                stale + " matched no finding: the entry may be stale\n");
}

// An entry in doubt checks nothing: one line on standard error, status 2.
TEST_F(Accepting, BadEntriesCheckNothing) {
  TempDir dir;
  const std::string file = dir.file("accepted");
  std::ofstream(file) << "# fine\nbad-date\n\nno-such-id\n";
  struct Row {
    const char* name;
    std::string arg;
    std::string told;
  };
  const Row rows[] = {
      {"UnknownId", "--accept=no-such-id",
       "--accept=no-such-id: \"no-such-id\" is the id of no finding"},
      {"AFailureIsNoFinding", "--accept=file-error", "\"file-error\" is the id of no finding"},
      {"RecordNoNumber", "--accept=bad-date:12x", "the record \"12x\" is no number"},
      {"RecordEmpty", "--accept=bad-date:", "the record \"\" is no number"},
      {"RecordTooLarge", "--accept=bad-date:4294967296", "the record \"4294967296\" is no number"},
      {"IdNamesNoRecord", "--accept=names-not-linked:1", "name no record"},
      {"EmptyEntry", "--accept=", "\"\" is the id of no finding"},
      {"BadLineInAFile", "--accept-file=" + file, file + ":4: \"no-such-id\" is the id of no"},
      {"FileThatCannotBeRead", "--accept-file=" + dir.file("none"),
       "cannot read the accept file \"" + dir.file("none") + "\": No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult r = run({row.arg});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "nothing is checked";
    EXPECT_EQ(r.err.rfind("kinlint: ", 0), 0u);
    EXPECT_NE(r.err.find(row.told), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// The summary's count of mends is the repair's: for each finding alone
// (every other one accepted), the summary says a repair mends it exactly
// when a dry run with the same entries plans a fix, and that fix answers
// it; the whole run's count lies between the ids the fixes name and the
// findings of those ids.
TEST_F(Accepting, SummaryCountsWhatTheRepairMends) {
  const RunResult whole = run({});
  const RunResult dry = run({"--format=json", "--repair=/tmp/kinlint-never-made", "--dry-run"});
  JsonRun parsed;
  ASSERT_EQ(read_json_run(dry.out, dry.status, parsed), "");
  std::set<std::string> fixed_ids;
  for (const JsonValue* v : objects_of(parsed, "fix"))
    fixed_ids.insert(v->members.at("finding").text);
  ASSERT_FALSE(fixed_ids.empty());
  int of_fixed_ids = 0;
  for (const Found& f : *found_) of_fixed_ids += fixed_ids.count(f.id) != 0;
  const std::string prefix = std::to_string(found_->size()) + " findings; --repair=NEWDIR mends ";
  const std::string summary = summary_of(whole.err);
  ASSERT_EQ(summary.rfind(prefix, 0), 0u) << whole.err;
  const int mended = std::stoi(summary.substr(prefix.size()));
  EXPECT_GE(mended, static_cast<int>(fixed_ids.size()));
  EXPECT_LE(mended, of_fixed_ids);
  EXPECT_EQ(summary, prefix + std::to_string(mended) + " of them");

  int alone_mended = 0;
  for (const Found& f : *found_) {
    // A finding without a record is told apart only when its id is its own.
    if (f.record < 0 && with_id(f.id) > 1) continue;
    SCOPED_TRACE(f.text);
    std::vector<std::string> others;
    for (const Found& g : *found_) {
      if (&g == &f) continue;
      if (g.record >= 0) others.push_back("--accept=" + entry(g));
      if (g.record < 0 && g.id != f.id) others.push_back("--accept=" + g.id);
    }
    const RunResult alone = run(others);
    std::vector<std::string> dry_args = others;
    dry_args.insert(dry_args.end(),
                    {"--format=json", "--repair=/tmp/kinlint-never-made", "--dry-run"});
    const RunResult plan = run(dry_args);
    JsonRun p;
    ASSERT_EQ(read_json_run(plan.out, plan.status, p), "");
    const auto fixes = objects_of(p, "fix");
    for (const JsonValue* v : fixes) EXPECT_EQ(v->members.at("finding").text, f.id);
    const bool mends = !fixes.empty();
    alone_mended += mends;
    EXPECT_EQ(summary_of(alone.err),
              std::string("1 finding; --repair=NEWDIR mends ") + (mends ? "it" : "none"));
  }
  EXPECT_GT(alone_mended, 0);
}

// A repair leaves an accepted finding alone: no fix answers it, and the
// check of the copy does not count it as left.
TEST_F(Accepting, RepairLeavesAnAcceptedFinding) {
  TempDir out;
  const RunResult dry = run({"--format=json", "--repair=" + out.file("all"), "--dry-run"});
  JsonRun all;
  ASSERT_EQ(read_json_run(dry.out, dry.status, all), "");
  const JsonValue& fix = *objects_of(all, "fix").at(0);
  const std::string id = fix.members.at("finding").text;
  const RunResult r = run({"--format=json", "--repair=" + out.file("new"), "--accept=" + id});
  JsonRun mended;
  ASSERT_EQ(read_json_run(r.out, r.status, mended), "");
  for (const JsonValue* v : objects_of(mended, "fix")) {
    EXPECT_NE(v->members.at("finding").text, id) << v->members.at("text").text;
  }
  EXPECT_LT(objects_of(mended, "fix").size(), objects_of(all, "fix").size());
  // What was accepted stays accepted in the check of the copy.
  for (const JsonValue* v : objects_of(mended, "left")) {
    EXPECT_NE(v->members.at("id").text, id) << v->members.at("text").text;
  }
  // The copy itself still holds what was accepted.
  const RunResult copy = run_checker({out.slash() + "new/", "-q", "-s/tmp/"});
  EXPECT_EQ(copy.status, 1);
  int held = 0;
  for (const Found& f : *found_) {
    if (f.id != id) continue;
    ++held;
    EXPECT_NE(copy.body.find(f.text), std::string::npos) << f.text;
  }
  EXPECT_NE(r.err.find("kinlint: " + std::to_string(held) + " finding"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kltest
