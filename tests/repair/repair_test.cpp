// The repair of a database into a new directory: the original never
// changes, the copy is the original with every fix applied and nothing else,
// what a check of the copy finds is what the repair says is left, and a
// second repair changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "kingen_lib.h"
#include "repair/mend_table.h"
#include "support/child.h"
#include "support/dbbuilder.h"
#include "support/fault_disk.h"
#include "support/fixed_clock.h"
#include "support/generated_db.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// One repair in JSON, taken apart.
struct Repair {
  RunResult run;
  JsonRun json;
  std::vector<const JsonValue*> fixes;
  std::vector<const JsonValue*> left;
  const JsonValue* end = nullptr;
};

Repair repair(const std::string& db, const std::string& target,
              std::vector<std::string> extra = {}) {
  Repair r;
  std::vector<std::string> args{db, "--repair=" + target, "--format=json", "-s/tmp/"};
  args.insert(args.end(), extra.begin(), extra.end());
  r.run = run_checker(args);
  EXPECT_EQ(read_json_run(r.run.out, r.run.status, r.json), "") << r.run.out;
  for (const JsonValue& v : r.json.lines) {
    const std::string& type = v.members.at("type").text;
    if (type == "fix") r.fixes.push_back(&v);
    if (type == "left") r.left.push_back(&v);
    if (type == "end") r.end = &v;
  }
  return r;
}

// The original's files with every fix applied: what the copy must hold.
std::map<std::string, std::string> applied(std::map<std::string, std::string> files,
                                           const std::vector<const JsonValue*>& fixes) {
  EXPECT_EQ(apply_fixes(files, fixes), "");
  return files;
}

// The finding objects of a check of `db` in JSON.
std::vector<std::string> findings_of(const std::string& db) {
  const RunResult r = run_checker({db, "--format=json", "-s/tmp/"});
  JsonRun run;
  EXPECT_EQ(read_json_run(r.out, r.status, run), "");
  std::vector<std::string> out;
  for (const JsonValue& v : run.lines) {
    const std::string& type = v.members.at("type").text;
    if (type == "finding" || type == "error") out.push_back(v.members.at("text").text);
  }
  return out;
}

// Everything a repair promises, for the database in `db`.
void expect_sound_repair(const std::string& db, int want_status) {
  TempDir out;
  const std::string target = out.file("new");
  const auto before = snapshot(db);
  const Repair r = repair(db + "/", target);
  EXPECT_EQ(r.run.status, want_status) << r.run.out;
  EXPECT_TRUE(before == snapshot(db)) << "the repair changed the original";
  EXPECT_EQ(applied(before, r.fixes), snapshot(target))
      << "the copy is not the original with the fixes applied";

  // Each fix answers a finding the check of the original printed.
  std::set<std::string> found;
  for (const JsonValue& v : r.json.lines) {
    if (v.members.at("type").text == "finding") found.insert(v.members.at("id").text);
  }
  for (const JsonValue* f : r.fixes) {
    EXPECT_TRUE(found.count(f->members.at("finding").text)) << f->members.at("text").text;
  }

  // The copy's findings are the left objects, text for text.
  std::vector<std::string> left;
  for (const JsonValue* v : r.left) left.push_back(v->members.at("text").text);
  EXPECT_EQ(left, findings_of(target + "/"));
  ASSERT_NE(r.end, nullptr);
  EXPECT_EQ(r.end->members.at("fixes").number, static_cast<double>(r.fixes.size()));
  EXPECT_EQ(r.end->members.at("left").number, static_cast<double>(r.left.size()));

  // A repair of the repaired copy changes nothing.
  const Repair again = repair(target + "/", out.file("again"));
  EXPECT_TRUE(again.fixes.empty()) << again.run.out;
  EXPECT_EQ(snapshot(target), snapshot(out.file("again")));
}

struct FaultRow {
  const char* name;
  unsigned faults;  // mask of the generator's fault kinds
};

void PrintTo(const FaultRow& r, std::ostream* os) {
  *os << r.name;
}

const FaultRow kFaultRows[] = {
    {"None", 0},
    {"BadBirthYear", 1u << kingen::kIndivFault},
    {"BadDivorceCode", 1u << kingen::kMarrFault},
    {"UnlinkedName", 1u << kingen::kNameFault},
    {"DeletedRinOffTheList", 1u << kingen::kRinFreeFault},
    {"DeletedMrinOffTheList", 1u << kingen::kMrinFreeFault},
    {"CrossLinkedNotes", 1u << kingen::kNoteFault},
    {"SiblingLoop", 1u << kingen::kSiblingFault},
    {"MarriageChainLoop", 1u << kingen::kSpouseFault},
    {"Every", (1u << kingen::kFaultKinds) - 1},
};

class GeneratedFaults : public ::testing::TestWithParam<FaultRow> {};

// Each fault the generator makes is mended: nothing is left, status 0.
TEST_P(GeneratedFaults, AreMendedWithNothingLeft) {
  TempDir dir;
  kingen::Options opt;
  opt.individuals = 300;
  opt.faults = GetParam().faults;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  expect_sound_repair(dir.path(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repair, GeneratedFaults, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& i) {
                           return std::string(i.param.name);
                         });

struct GeneratedDamageRow {
  const char* name;
  unsigned damage;  // mask of the generator's damage kinds
  unsigned faults;
};

void PrintTo(const GeneratedDamageRow& r, std::ostream* os) {
  *os << r.name;
}

constexpr unsigned kEveryDamage = (1u << kingen::kDamageKinds) - 1;

const GeneratedDamageRow kGeneratedDamageRows[] = {
    {"SexCode", 1u << kingen::kSexDamage, 0},
    {"BadDay", 1u << kingen::kDayDamage, 0},
    {"SurnamePointer", 1u << kingen::kPointerDamage, 0},
    {"OlderSiblingWithoutParents", 1u << kingen::kOlderLessDamage, 0},
    {"BadMonth", 1u << kingen::kMonthDamage, 0},
    {"OtherMarriageWithoutHusband", 1u << kingen::kOtherMarrDamage, 0},
    {"NameLink", 1u << kingen::kNameLinkDamage, 0},
    {"FreeListLoop", 1u << kingen::kFreeLoopDamage, 0},
    {"Notepad", 1u << kingen::kNotepadDamage, 0},
    {"NextNote", 1u << kingen::kNextNoteDamage, 0},
    {"ChildLeftOutOfTheChain", 1u << kingen::kChildChainDamage, 0},
    {"HusbandWithoutOwnMarriage", 1u << kingen::kOwnMarrDamage, 0},
    {"Every", kEveryDamage, 0},
    {"EveryWithEveryFault", kEveryDamage, (1u << kingen::kFaultKinds) - 1},
};

// A new kind of damage gets its row.
static_assert(sizeof kGeneratedDamageRows / sizeof *kGeneratedDamageRows ==
              kingen::kDamageKinds + 2);

class GeneratedDamage : public ::testing::TestWithParam<GeneratedDamageRow> {};

// The damage the generator makes is found as it says, and mended: nothing is
// left, status 0.
TEST_P(GeneratedDamage, IsFoundAndMendedWithNothingLeft) {
  TempDir dir;
  kingen::Options opt;
  opt.individuals = 300;
  opt.faults = GetParam().faults;
  opt.damage = GetParam().damage;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const RunResult before = run_checker({dir.slash(), "-q", "-s/tmp/"});
  ASSERT_NE(db.findings(), "");
  EXPECT_EQ(before.body, db.findings());
  EXPECT_EQ(before.status, 1);
  expect_sound_repair(dir.path(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repair, GeneratedDamage, ::testing::ValuesIn(kGeneratedDamageRows),
                         [](const ::testing::TestParamInfo<GeneratedDamageRow>& i) {
                           return std::string(i.param.name);
                         });

// What a finding is about: its file and a record of it (its record, or a
// number of its list).
using About = std::pair<std::string, unsigned>;

// The 16-bit field at `at` of record `n` of a file's bytes; 0 past its end.
unsigned field16(const std::string& file, int reclen, unsigned n, size_t at) {
  const size_t off = static_cast<size_t>(n) * static_cast<size_t>(reclen) + at;
  if (n == 0 || off + 2 > file.size()) return 0;
  return static_cast<uint8_t>(file[off]) |
         static_cast<unsigned>(static_cast<uint8_t>(file[off + 1])) << 8;
}

// Each fix of a repair of `dir` names a finding the check of the original
// printed about the record the fix changes, or about the chain, tree or
// list it rebuilds: a sibling chain is its marriage and that marriage's
// children; a chain of other marriages its person and the marriages that
// name the person on that side; the name tree and a free list the findings
// of their file. And the mend is a row of the table of mends that answers
// a finding of that id.
void expect_fixes_name_their_findings(const std::string& dir) {
  const RunResult check = run_checker({dir + "/", "--format=json", "-s/tmp/"});
  JsonRun original;
  ASSERT_EQ(read_json_run(check.out, check.status, original), "");
  std::map<std::string, std::set<About>> about;          // by id
  std::map<std::string, std::set<std::string>> in_file;  // ids by file
  for (const JsonValue* f : objects_of(original, "finding")) {
    const std::string& id = f->members.at("id").text;
    const auto file = f->members.find("file");
    if (file == f->members.end()) continue;
    in_file[file->second.text].insert(id);
    if (const auto rec = f->members.find("record"); rec != f->members.end()) {
      about[id].insert({file->second.text, static_cast<unsigned>(rec->second.number)});
    }
    for (const char* list : {"rins", "mrins"}) {
      const auto l = f->members.find(list);
      if (l == f->members.end()) continue;
      const std::string of = std::string(list) == "rins" ? "indiv2.dat" : "marr2.dat";
      for (const JsonValue& n : l->second.items)
        about[id].insert({of, static_cast<unsigned>(n.number)});
    }
  }
  const auto files = snapshot(dir);
  const std::string& indivs = files.at("indiv2.dat");
  const std::string& marrs = files.at("marr2.dat");
  const unsigned people = static_cast<unsigned>(indivs.size() / 92);
  const unsigned marriages = static_cast<unsigned>(marrs.size() / 28);
  TempDir out;
  const Repair r = repair(dir + "/", out.file("new"));
  EXPECT_FALSE(r.fixes.empty()) << r.run.out;
  for (const JsonValue* fix : r.fixes) {
    const std::string& id = fix->members.at("id").text;
    const std::string& finding = fix->members.at("finding").text;
    const std::string& file = fix->members.at("file").text;
    const auto record = static_cast<unsigned>(fix->members.at("record").number);
    bool answered = false;
    for (const repair::mend_kind& m : repair::kMends) {
      if (m.id != id) continue;
      for (const report_kind& k : kKinds)
        answered = answered || (m.answers.has(k.kind) && finding == k.id);
    }
    EXPECT_TRUE(answered) << fix->members.at("text").text;
    if (id == "name-tree-rebuilt" || id == "name-linked" || id == "free-list-rebuilt") {
      EXPECT_TRUE(in_file[file].count(finding)) << fix->members.at("text").text;
      continue;
    }
    std::set<About> group{{file, record}};
    if (id == "sibling-chain-rebuilt") {
      const unsigned m = file == "marr2.dat"
                             ? record
                             : field16(indivs, 92, record, dblayout::indiv::kParentsMarriage);
      group.insert({"marr2.dat", m});
      for (unsigned rin = 1; m != 0 && rin < people; ++rin) {
        if (field16(indivs, 92, rin, dblayout::indiv::kParentsMarriage) == m) {
          group.insert({"indiv2.dat", rin});
        }
      }
    } else if (id == "marriage-chain-rebuilt") {
      const size_t in_marr = static_cast<size_t>(fix->members.at("offset").number) % 28;
      const std::pair<size_t, size_t> sides[] = {
          {dblayout::marr::kHusband, dblayout::marr::kHusbandOther},
          {dblayout::marr::kWife, dblayout::marr::kWifeOther}};
      for (const auto& [spouse_at, other_at] : sides) {
        if (file != "indiv2.dat" && in_marr != other_at) continue;
        const unsigned person =
            file == "indiv2.dat" ? record : field16(marrs, 28, record, spouse_at);
        group.insert({"indiv2.dat", person});
        for (unsigned m = 1; person != 0 && m < marriages; ++m) {
          if (field16(marrs, 28, m, spouse_at) == person) group.insert({"marr2.dat", m});
        }
      }
    }
    bool named = false;
    for (const About& a : group) named = named || about[finding].count(a) != 0;
    EXPECT_TRUE(named) << fix->members.at("text").text;
  }
}

class FixFindings : public ::testing::TestWithParam<GeneratedDamageRow> {};

TEST_P(FixFindings, AreAboutWhatTheFixChanges) {
  TempDir dir;
  kingen::Options opt;
  opt.individuals = 300;
  opt.faults = GetParam().faults;
  opt.damage = GetParam().damage;
  ASSERT_EQ(write_generated(opt, dir.path()), "");
  expect_fixes_name_their_findings(dir.path());
}

std::vector<GeneratedDamageRow> fix_finding_rows() {
  std::vector<GeneratedDamageRow> rows(std::begin(kGeneratedDamageRows),
                                       std::end(kGeneratedDamageRows));
  rows.push_back({"EveryFault", 0, (1u << kingen::kFaultKinds) - 1});
  rows.push_back({"ChildChainAndOlderSiblingWithoutParents",
                  1u << kingen::kChildChainDamage | 1u << kingen::kOlderLessDamage, 0});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Repair, FixFindings, ::testing::ValuesIn(fix_finding_rows()),
                         [](const ::testing::TestParamInfo<GeneratedDamageRow>& i) {
                           return std::string(i.param.name);
                         });

TEST(Repair, ConsistentDatabaseGivesAnIdenticalCopyAndNoFix) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const Repair r = repair(dir.slash(), out.file("new"));
  EXPECT_EQ(r.run.status, 0);
  EXPECT_TRUE(r.fixes.empty());
  EXPECT_EQ(snapshot(dir.path()), snapshot(out.file("new")));
}

// A target that is no fresh place for a copy is refused before anything is
// checked or written.
TEST(Repair, TargetsThatAreRefused) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  std::filesystem::create_directory(out.file("full"));
  std::ofstream(out.file("full/x")) << "x";
  std::ofstream(out.file("file")) << "x";
  std::filesystem::create_directory_symlink(out.file("elsewhere"), out.file("link"));
  std::filesystem::create_directory(out.file("open"));
  ::chmod(out.file("open").c_str(), 0777);
  const std::string targets[] = {out.file("full"),        out.file("file"),     out.file("link"),
                                 out.file("no/such/new"), out.file("open/new"), ""};
  for (const std::string& t : targets) {
    const auto before = snapshot(out.path());
    const RunResult r = run_checker({dir.slash(), "--repair=" + t});
    EXPECT_EQ(r.status, 2) << t;
    EXPECT_EQ(r.out, "") << t;
    EXPECT_EQ(r.err.rfind("kinlint: cannot repair into \"" + t + "\": ", 0), 0u) << r.err;
    EXPECT_TRUE(before == snapshot(out.path())) << t;
    EXPECT_FALSE(path_exists(out.file("elsewhere"))) << "the link was followed";
  }
  // An empty directory may take the copy.
  std::filesystem::create_directory(out.file("empty"));
  EXPECT_EQ(run_checker({dir.slash(), "-q", "--repair=" + out.file("empty")}).status, 0);
  EXPECT_EQ(snapshot(dir.path()), snapshot(out.file("empty")));
}

// A database with a finding in every check: a repair of it would mend.
void faulty_database(const std::string& dir) {
  kingen::Options opt;
  opt.individuals = 30;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir), "");
}

// A repair (or a dry run) that reads a file it must not copy: a note naming
// the file and why, status 2, no mend planned, nothing written.
void expect_refused_read(const std::string& db, const std::string& file, const std::string& why,
                         bool dry_run) {
  TempDir out;
  const auto before = snapshot(db);
  std::vector<std::string> args{db + "/", "-q", "-s/tmp/", "--repair=" + out.file("new")};
  if (dry_run) args.push_back("--dry-run");
  const RunResult r = run_checker(args);
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string note =
      "kinlint: the database could not be read for the repair: " + db + "/" + file + ": " + why;
  EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Mended "), std::string::npos) << "a mend was planned:\n" << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "something was written";
  EXPECT_TRUE(before == snapshot(db)) << "the repair changed the original";
}

// A database file that is not plain data of the size the format allows.
struct BadFileRow {
  const char* name;
  const char* file;
  const char* why;  // the start of the reason the note gives
  bool root_only;
  // Puts the bad file at `path`; `aside` is a directory outside the
  // database for what it may point to.
  void (*make)(const std::string& path, const std::string& aside);
};

void PrintTo(const BadFileRow& r, std::ostream* os) {
  *os << r.name;
}

const BadFileRow kBadFileRows[] = {
    {"LinkToAReadableFile", "reptitl2.dat", "is a symbolic link, not a regular file", false,
     [](const std::string& path, const std::string& aside) {
       std::filesystem::rename(path, aside + "/real");
       std::filesystem::create_symlink(aside + "/real", path);
     }},
    {"Fifo", "namadd2.dat", "is a FIFO, not a regular file", false,
     [](const std::string& path, const std::string&) {
       std::filesystem::remove(path);
       ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
     }},
    // The device of endless zeros.
    {"Device", "reptitl2.dat", "is a device, not a regular file", true,
     [](const std::string& path, const std::string&) {
       std::filesystem::remove(path);
       ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
     }},
    {"Directory", "namadd2.dat", "is a directory, not a regular file", false,
     [](const std::string& path, const std::string&) {
       std::filesystem::remove(path);
       std::filesystem::create_directory(path);
     }},
    // A sparse file one byte above its header and 65535 records.
    {"LargerThanItsMostRecords", "notes2.dat", "holds more than the 65535 records", false,
     [](const std::string& path, const std::string&) {
       std::filesystem::resize_file(path, (1 + 65535) * 256 + 1);
     }},
};

class BadDatabaseFile : public ::testing::TestWithParam<BadFileRow> {};

TEST_P(BadDatabaseFile, IsNotCopied) {
  const BadFileRow& row = GetParam();
  if (row.root_only && geteuid() != 0) {
    GTEST_SKIP() << "only root makes a device";
  }
  TempDir dir, aside;
  faulty_database(dir.path());
  row.make(dir.file(row.file), aside.path());
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "dry run" : "repair");
    expect_refused_read(dir.path(), row.file, row.why, dry_run);
  }
}

INSTANTIATE_TEST_SUITE_P(Repair, BadDatabaseFile, ::testing::ValuesIn(kBadFileRows),
                         [](const ::testing::TestParamInfo<BadFileRow>& i) {
                           return std::string(i.param.name);
                         });

// A file whose status cannot be read is a failure, never a missing file.
TEST(Repair, AFileWhoseStatusCannotBeReadIsAFailure) {
  TempDir dir;
  faulty_database(dir.path());
  for (const char* file : {"indiv2.dat", "notes2.dat", "reptitl2.dat"}) {
    for (const int err : {EIO, EOVERFLOW}) {
      SCOPED_TRACE(std::string(file) + " " + std::strerror(err));
      FaultDisk disk;
      disk.add(Fault::fail(DiskOp::kStatus, 1, err, file));
      FaultDisk::Installed guard(&disk);
      expect_refused_read(dir.path(), file,
                          std::string("cannot read its status: ") + std::strerror(err), false);
      EXPECT_EQ(disk.hits(), 1);
    }
  }
}

// The copy is data whoever makes it: each file gets the original's read and
// write bits and nothing else, its directory no set-id or sticky bit, and
// the one who runs the repair owns them all.
TEST(Repair, TheCopyGetsReadAndWriteBitsOnly) {
  TempDir dir, out;
  faulty_database(dir.path());
  const struct {
    const char* file;
    mode_t original;
    mode_t copy;
  } files[] = {
      {"indiv2.dat", 04755, 0644}, {"marr2.dat", 02711, 0600},   {"name2.dat", 01777, 0666},
      {"notes2.dat", 0600, 0600},  {"namadd2.dat", 06640, 0640}, {"reptitl2.dat", 0444, 0444},
  };
  for (const auto& f : files) {
    ASSERT_EQ(::chmod(dir.file(f.file).c_str(), f.original), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(::chown(dir.file(f.file).c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 03750), 0);
  const std::string target = out.file("new");
  const RunResult r = run_checker({dir.slash(), "-q", "-s/tmp/", "--repair=" + target});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& f : files) {
    struct stat st {};
    ASSERT_EQ(::lstat((target + "/" + f.file).c_str(), &st), 0) << f.file;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f.file;
    EXPECT_EQ(st.st_mode & 07777, f.copy) << f.file;
    EXPECT_EQ(st.st_uid, geteuid()) << f.file;
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_uid, geteuid());
}

// A copy never goes inside the database it is made from, however the path
// to it is written.
TEST(Repair, TargetsInsideTheDatabaseAreRefused) {
  TempDir top;
  faulty_database(top.file("db"));
  std::filesystem::create_directory(top.file("other"));
  std::filesystem::create_directory(top.file("db-copies"));
  std::filesystem::create_directory_symlink(top.file("db"), top.file("link"));
  const struct {
    const char* data;    // the database as the command line names it
    const char* target;  // below `top`
    bool refused;
  } rows[] = {
      {"db/", "db/sub", true},     {"db/", "db/./new", true}, {"db/", "other/../db/new", true},
      {"db/", "link/new", true},   {"link/", "db/new", true}, {"db/", "db-copies/new", false},
      {"db/", "other/new", false},
  };
  const auto before = snapshot(top.file("db"));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.data) + " into " + row.target);
    const std::string target = top.file(row.target);
    const RunResult r = run_checker({top.file(row.data), "-q", "-s/tmp/", "--repair=" + target});
    if (row.refused) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "") << "something was checked";
      EXPECT_EQ(r.err, "kinlint: cannot repair into \"" + target +
                           "\": it lies inside the database's directory \"" +
                           std::filesystem::canonical(top.file("db")).string() +
                           "\"; nothing was checked or written\n");
      EXPECT_FALSE(path_exists(target));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(path_exists(target + "/indiv2.dat"));
    }
    EXPECT_TRUE(before == snapshot(top.file("db"))) << "the original changed";
  }
  // A database that is not there holds no target beside it.
  const RunResult none =
      run_checker({top.file("none/"), "-q", "-s/tmp/", "--repair=" + top.file("other/none")});
  EXPECT_EQ(none.err.find("lies inside"), std::string::npos) << none.err;
}

TEST(Repair, DryRunWritesNothingAndSaysWhatARealRunDoes) {
  // Both runs' headings, the copy's among them, show the same time.
  const FixedClock clock(2026);
  TempDir dir, out;
  kingen::Options opt;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const RunResult dry =
      run_checker({dir.slash(), "-q", "--dry-run", "--repair=" + out.file("new")});
  EXPECT_FALSE(path_exists(out.file("new")));
  EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "nothing beside it either";
  const RunResult real = run_checker({dir.slash(), "-q", "--repair=" + out.file("new")});
  EXPECT_EQ(dry.status, real.status);
  auto body = [](std::string s) { return s.substr(0, s.rfind("Repair: ")); };
  EXPECT_EQ(body(dry.body), body(real.body));
  EXPECT_NE(dry.body.find("Repair: 9 change(s) planned, nothing written, 0 finding(s) left"),
            std::string::npos)
      << dry.body;
}

// The run object of a repair names its new directory and whether it is a
// dry run; a plain check's has exactly the keys it always had.
TEST(Repair, RunObjectNamesTheRepair) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const std::string target = out.file("new");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> repair;  // nullopt: the key has null
    bool dry_run;
  };
  const Case cases[] = {
      {{"--repair=" + target}, target + "/", false},
      {{"--repair", target + "/", "--dry-run"}, target + "/", true},
      {{"--repair", "--dry-run"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{dir.slash(), "--format=json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_checker(args);
    JsonRun run;
    ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
    const auto& m = run.lines.front().members;
    ASSERT_EQ(m.count("repair"), 1u);
    if (c.repair) {
      EXPECT_EQ(m.at("repair").kind, JsonValue::kString);
      EXPECT_EQ(m.at("repair").text, *c.repair);
    } else {
      EXPECT_EQ(m.at("repair").kind, JsonValue::kNull);
    }
    EXPECT_EQ(m.at("dry_run").kind, JsonValue::kBool);
    EXPECT_EQ(m.at("dry_run").boolean, c.dry_run);
    std::filesystem::remove_all(target);
  }
  const RunResult plain = run_checker({dir.slash(), "--format=json", "--dry-run"});
  JsonRun run;
  ASSERT_EQ(read_json_run(plain.out, plain.status, run), "");
  std::set<std::string> keys;
  for (const auto& [k, v] : run.lines.front().members) keys.insert(k);
  EXPECT_EQ(keys,
            (std::set<std::string>{"type", "version", "directory", "scratch_directory", "time"}));
}

// A repair whose target is refused prints, in JSON, the run object and the
// end object with status 2, which the real program's caller sees as well;
// nothing is checked or written.
TEST(Repair, RefusedInJsonPrintsItsRunAndEndObjects) {
  TempDir dir, out;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(kingen::Options{}, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  std::filesystem::create_directory(out.file("full"));
  std::ofstream(out.file("full/x")) << "x";
  const auto before = snapshot(out.file("full"));
  const RunResult r = run_program({dir.slash(), "--format=json", "--repair=" + out.file("full")});
  EXPECT_EQ(r.status, 2);
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, 2, run), "") << r.out;
  ASSERT_EQ(run.lines.size(), 2u) << "the run object and the end object alone: " << r.out;
  EXPECT_EQ(run.lines.front().members.at("repair").text, out.file("full") + "/");
  EXPECT_EQ(run.lines.back().members.at("findings").number, 0);
  EXPECT_EQ(r.err.rfind("kinlint: cannot repair into \"" + out.file("full") + "\": ", 0), 0u)
      << r.err;
  EXPECT_TRUE(before == snapshot(out.file("full")));
}

void family(DbBuilder& db);

// A database with one fix to make: a pointer out of range.
void one_fix(DbBuilder& db) {
  db.name(1).name("ADAMS");
  db.indiv(1).sex('M').own_marriage(1).surname(9);
  db.indiv(2).sex('F').own_marriage(1);
  db.marr(1).husband(1).wife(2);
}

// What a repair's text output ends with: the copy's heading (when the copy
// was checked) and one summary line that tells whether anything was
// written and why not. Run as the real program in a directory of its own,
// so that a NEWDIR taken from an option would show there.
TEST(Repair, SummaryTellsWhatWasWritten) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  one_fix(db);
  db.write();
  std::filesystem::create_directory(out.file("busy"));
  std::ofstream(out.file("busy/x")) << "x";
  TempDir bare;  // no database at all
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string copy;  // the directory of the copy's heading; empty: no heading
    std::string summary;
    int status;
    std::string written;  // the directory that holds the copy afterwards; empty: none
  };
  const Case cases[] = {
      {"written",
       {"--repair=new"},
       "new/",
       "Repair: 1 change(s), 0 finding(s) left for a person.",
       0,
       "new"},
      {"dry_run",
       {"--repair", "new", "--dry-run"},
       "new/",
       "Repair: 1 change(s) planned, nothing written, 0 finding(s) left for a person.",
       0,
       ""},
      {"dry_run_without_newdir",
       {"--repair", "--dry-run"},
       "NEWDIR/",
       "Repair: 1 change(s) planned, nothing written, 0 finding(s) left for a person.",
       0,
       ""},
      {"dry_run_into_a_busy_directory",
       {"--repair=busy", "--dry-run"},
       "busy/",
       "Repair: 1 change(s) planned, nothing written, 0 finding(s) left for a person.",
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{dir.slash(), "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramOptions o;
    o.cwd = out.path();
    const RunResult r = run_program_with(args, o);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const size_t last = r.out.rfind('\n', r.out.size() - 2) + 1;
    EXPECT_EQ(r.out.substr(last), c.summary + "\n");
    const size_t heading = r.out.find("\nChecking Family Records in \"" + c.copy + "\".");
    EXPECT_NE(heading, std::string::npos) << r.out;
    if (heading != std::string::npos) {
      EXPECT_TRUE(heading_matches(r.out.substr(heading + 1, last - heading - 2), c.copy)) << r.out;
    }
    std::set<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) {
      entries.insert(e.path().filename());
    }
    std::set<std::string> want{"busy"};
    if (!c.written.empty()) want.insert(c.written);
    EXPECT_EQ(entries, want) << "nothing else is made, ./--dry-run above all";
    EXPECT_EQ(read_file(out.file("busy/x")), "x");
    std::filesystem::remove_all(out.file("new"));
  }

  // Nothing written for want of a whole check, or of room for the copy.
  const RunResult unchecked = run_checker({bare.slash(), "-q", "--repair=" + out.file("new")});
  EXPECT_EQ(unchecked.status, 2);
  EXPECT_EQ(unchecked.body.substr(unchecked.body.rfind("Repair: ")),
            "Repair: nothing planned, nothing written: the database was not checked in full.\n");
  EXPECT_FALSE(path_exists(out.file("new")));
  EXPECT_TRUE(run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim = {16, 16};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    const RunResult r = run_checker({dir.slash(), "-q", "--repair=" + out.file("new")});
    return r.status == 2 &&
           r.body.substr(r.body.find("Mended ")) ==
               "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n"
               "Repair: 1 change(s) planned, nothing written: the copy could not be written.\n";
  }));
  EXPECT_FALSE(path_exists(out.file("new")));
}

// The copy's findings come after its own heading, with -q as without it,
// and are what a check of the copy prints with -q.
TEST(Repair, CopysFindingsFollowItsHeading) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  family(db);
  db.indiv(2).sex(7);  // mended to a blank, which is still a finding
  db.write();
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "not quiet");
    const std::string target = out.file("new");
    std::vector<std::string> args{dir.slash(), "--repair=" + target};
    if (quiet) args.push_back("-q");
    const RunResult r = run_checker(args);
    EXPECT_EQ(r.status, 1);
    const std::string start = "\nChecking Family Records in \"" + target + "/\".";
    const size_t heading = r.body.find(start);
    ASSERT_NE(heading, std::string::npos) << r.body;
    const size_t lines = r.body.find('\n', heading + 1) + 1;
    EXPECT_TRUE(heading_matches(r.body.substr(heading + 1, lines - heading - 2), target + "/"));
    const std::string copy = r.body.substr(lines, r.body.rfind("Repair: ") - lines);
    EXPECT_NE(copy, "");
    EXPECT_EQ(copy, run_checker({target + "/", "-q"}).body);
    std::filesystem::remove_all(target);
  }
}

// A repair killed at any moment leaves the new directory absent or whole;
// one ended by SIGTERM or SIGINT leaves nothing beside it either.
TEST(Repair, KilledAtAnyMomentLeavesTheCopyAbsentOrWhole) {
  TempDir dir, out;
  kingen::Options opt;
  opt.individuals = 30000;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dir.path()), "");
  const std::string whole = out.file("whole");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program({dir.slash(), "-q", "-s/tmp/", "--repair=" + whole}).status, 0);
  const auto full = std::chrono::steady_clock::now() - start;
  const auto expected = snapshot(whole);
  const int signals[] = {SIGKILL, SIGTERM, SIGINT};
  int present = 0;
  for (int i = 0; i < 24; ++i) {
    const int sig = signals[i % 3];
    TempDir parent;
    const std::string target = parent.file("new");
    Child c = start_program({dir.slash(), "-q", "-s/tmp/", "--repair=" + target}, ProgramOptions{});
    // The first signal falls at once, before anything is written; the last
    // run is let finish.
    std::this_thread::sleep_for(full * i / 20);
    if (i < 23) ::kill(c.pid, sig);
    finish_program(c);
    if (path_exists(target)) {
      ++present;
      EXPECT_TRUE(snapshot(target) == expected)
          << "a half copy after signal " << sig << ", try " << i;
    }
    if (sig != SIGKILL) {
      for (const auto& e : std::filesystem::directory_iterator(parent.path())) {
        EXPECT_EQ(e.path().filename(), "new") << "left behind after signal " << sig;
      }
    }
  }
  // The signals fell before the copy was in place and after.
  EXPECT_GT(present, 0);
  EXPECT_LT(present, 24);
}

// A chain of names cut in the middle: hanging the lost half back record by
// record would walk the whole chain for each, so the tree is rebuilt; either
// way every name is reached again, in order.
TEST(Repair, DeepNameChainCutInTheMiddleIsLinkedAgain) {
  TempDir dir;
  DbBuilder db(dir.path());
  constexpr uint16_t kNames = 5000;
  for (uint16_t n = 1; n <= kNames; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "N%05u", static_cast<unsigned>(n));
    db.name(n).name(text).right(n < kNames ? n + 1 : 0);
  }
  db.name(kNames / 2).right(0);
  db.write();
  expect_sound_repair(dir.path(), 0);
}

// Damage made byte by byte, and the fixes that answer it; a mend changes
// the fewest bytes, or leaves the finding for a person.
struct DamageRow {
  const char* name;
  void (*damage)(DbBuilder& db);
  std::string fixes;  // the "Mended" lines
  int status;         // of the check of the copy
};

void PrintTo(const DamageRow& r, std::ostream* os) {
  *os << r.name;
}

// Two people and their marriage, named in a name tree of one record.
void family(DbBuilder& db) {
  db.name(1).name("ADAMS");
  db.indiv(1).sex('M').own_marriage(1);
  db.indiv(2).sex('F').own_marriage(1);
  db.marr(1).husband(1).wife(2);
}

// A family of `n` children, RIN 1 to n, their chain from RIN 1 holding all
// but the last; the parents are RIN n + 1 and n + 2.
void children(DbBuilder& db, uint16_t n) {
  db.name(1).name("ADAMS");
  const auto father = static_cast<uint16_t>(n + 1);
  const auto mother = static_cast<uint16_t>(n + 2);
  db.indiv(father).sex('M').own_marriage(1);
  db.indiv(mother).sex('F').own_marriage(1);
  db.marr(1).husband(father).wife(mother).child(1);
  for (uint16_t r = 1; r <= n; ++r) {
    db.indiv(r).sex('M').parents_marriage(1).older_sibling(r + 1 < n ? r + 1 : 0);
  }
}

// The family, and a second marriage of RIN 1 (of sex `sex`) that his chain
// of other marriages does not reach.
void second_marriage(DbBuilder& db, uint8_t sex) {
  family(db);
  db.indiv(1).sex(sex);
  db.indiv(3).sex('F').own_marriage(2);
  db.marr(2).husband(1).wife(3);
}

// A man of `n` marriages, each to a wife of her own, whose chain of other
// marriages misses the last.
void marriages_of_one_man(DbBuilder& db, uint16_t n) {
  db.name(1).name("ADAMS");
  db.indiv(1).sex('M').own_marriage(1);
  for (uint16_t m = 1; m <= n; ++m) {
    db.indiv(m + 1).sex('F').own_marriage(m);
    db.marr(m).husband(1).wife(m + 1).husb_other(m + 1 < n ? m + 1 : 0);
  }
}

// Individuals `from` to `to` deleted in ascending order: their free list
// runs from `to` down to `from`.
void deleted_rins(DbBuilder& db, uint32_t from, uint32_t to) {
  for (uint32_t rin = from; rin <= to; ++rin) db.delete_indiv(rin);
}

const DamageRow kDamageRows[] = {
    {"PointerOutOfRange", [](DbBuilder& db) { family(db), db.indiv(1).surname(9).title(1); },
     "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n", 0},
    {"BadDayKeepsMonthAndYear",
     [](DbBuilder& db) { family(db), db.indiv(2).birth(1970, 2, 30, 1); },
     "Mended indiv2.dat record 2, birth date: year 1970 month 2 day 30 -> year 1970 month 2 day 0 "
     "(bad-date).\n",
     0},
    {"BadMonthKeepsTheYear", [](DbBuilder& db) { family(db), db.marr(1).marriage(1990, 27, 3); },
     "Mended marr2.dat record 1, marriage date: year 1990 month 27 day 3 -> year 1990 month 0 day "
     "0 (bad-date).\n",
     0},
    // Each fix of a record with two findings names its own.
    {"TwoFindingsOfOneRecord",
     [](DbBuilder& db) { family(db), db.indiv(1).surname(9).death(42, 5, 5); },
     "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n"
     "Mended indiv2.dat record 1, death date: year 42 month 5 day 5 -> empty (bad-date).\n",
     0},
    {"BadYearEmptiesTheDate", [](DbBuilder& db) { family(db), db.indiv(1).death(42, 5, 5); },
     "Mended indiv2.dat record 1, death date: year 42 month 5 day 5 -> empty (bad-date).\n", 0},
    {"SexCode", [](DbBuilder& db) { family(db), db.indiv(2).sex(7); },
     "Mended indiv2.dat record 2, sex code: 07 hex -> ' ' (20 hex) (bad-sex-code).\n", 1},
    {"NameWithoutItsNulIsLeft",
     [](DbBuilder& db) { family(db), db.name(1).text(2, std::string(17, 'A')); }, "", 1},
    {"OtherMarriageWithoutHusband",
     [](DbBuilder& db) {
       family(db);
       db.marr(2).wife(2).husb_other(1);
       db.marr(1).wife_other(2);
     },
     "Mended marr2.dat record 2, Husband's other marriage pointer: 1 -> 0 "
     "(other-marriage-without-husband).\n",
     0},
    // Note record 1 belongs to no chain: the check counts it as reached
    // before any chain, so a chain that runs into it is cut before it.
    {"ChainIntoNoteRecordOneIsCut",
     [](DbBuilder& db) {
       family(db);
       db.note(2).next(0);
       db.indiv(1).notepad(2);
       db.indiv(2).notepad(1);
     },
     "Mended indiv2.dat record 2, Notepad pointer: 1 -> 0 (note-cross-link).\n", 0},
    {"NotepadPointer",
     [](DbBuilder& db) {
       family(db);
       db.note(1).next(0);
       db.indiv(1).notepad(5);
     },
     "Mended indiv2.dat record 1, Notepad pointer: 5 -> 0 (pointer-out-of-range).\n", 0},
    // The wife's side of each mend of a record.
    {"WifePointerOutOfRange", [](DbBuilder& db) { family(db), db.marr(1).wife(9); },
     "Mended marr2.dat record 1, Wife pointer: 9 -> 0 (pointer-out-of-range).\n", 1},
    {"OtherMarriageWithoutWife",
     [](DbBuilder& db) {
       family(db);
       db.marr(2).husband(1).wife_other(1);
       db.marr(1).husb_other(2);
     },
     "Mended marr2.dat record 2, Wife's other marriage pointer: 1 -> 0 "
     "(other-marriage-without-wife).\n",
     0},
    {"WifeBadMonth", [](DbBuilder& db) { family(db), db.indiv(2).death(2001, 30, 1); },
     "Mended indiv2.dat record 2, death date: year 2001 month 30 day 1 -> year 2001 month 0 day 0 "
     "(bad-date).\n",
     0},
    // A range that two mends change is one fix: the original's bytes, the
    // last bytes and the first mend's finding. The older sibling pointer out
    // of range is cleared, then set again by the rebuild of the chain.
    {"RangeChangedTwiceIsOneFix",
     [](DbBuilder& db) {
       family(db);
       db.marr(1).child(3);
       db.indiv(3).parents_marriage(1).older_sibling(99);
       db.indiv(4).parents_marriage(1);
     },
     "Mended indiv2.dat record 3, Older sibling pointer: 99 -> 4 (pointer-out-of-range).\n", 0},
    // A rebuilt chain of children puts a child without a birth date after
    // those with one.
    {"UndatedChildLast",
     [](DbBuilder& db) {
       family(db);
       db.indiv(3).parents_marriage(1);
       db.indiv(4).parents_marriage(1).birth(1980, 1, 1);
     },
     "Mended indiv2.dat record 4, Older sibling pointer: 0 -> 3 (dangling-child).\n"
     "Mended marr2.dat record 1, Child pointer: 0 -> 4 (dangling-child).\n",
     0},
    // A parents' marriage pointer out of range is cleared, and the older
    // sibling pointer that then has no parents goes with it, in the same
    // repair: a second one has nothing left to do.
    {"ParentsClearedTakeTheOlderSiblingWithThem",
     [](DbBuilder& db) {
       family(db);
       db.indiv(3).parents_marriage(9).older_sibling(4);
       db.indiv(4).sex('F');
     },
     "Mended indiv2.dat record 3, Older sibling pointer: 4 -> 0 (pointer-out-of-range).\n"
     "Mended indiv2.dat record 3, Parents marriage pointer: 9 -> 0 (pointer-out-of-range).\n",
     0},
    // Each child names the next older sibling: a rebuilt chain runs from
    // the youngest (the marriage's child) to the oldest.
    {"ChildrenYoungestFirst",
     [](DbBuilder& db) {
       family(db);
       db.indiv(3).parents_marriage(1).birth(1975, 6, 1);
       db.indiv(4).parents_marriage(1).birth(1982, 1, 1);
       db.indiv(5).parents_marriage(1).birth(1978, 3, 2);
     },
     "Mended indiv2.dat record 4, Older sibling pointer: 0 -> 5 (dangling-child).\n"
     "Mended indiv2.dat record 5, Older sibling pointer: 0 -> 3 (dangling-child).\n"
     "Mended marr2.dat record 1, Child pointer: 0 -> 4 (dangling-child).\n",
     0},
    // Thirty children are as many as one family may have for a rebuild;
    // one more leaves the family for a person.
    {"ThirtyChildrenAreMended", [](DbBuilder& db) { children(db, 30); },
     "Mended indiv2.dat record 29, Older sibling pointer: 0 -> 30 (bad-sibling-chain).\n", 0},
    {"ThirtyOneChildrenAreLeft", [](DbBuilder& db) { children(db, 31); }, "", 1},
    // So for a chain of other marriages: sixty are mended, sixty-one left.
    {"SixtyMarriagesAreMended", [](DbBuilder& db) { marriages_of_one_man(db, 60); },
     "Mended marr2.dat record 59, Husband's other marriage pointer: 0 -> 60 (dangling-husband).\n",
     0},
    {"SixtyOneMarriagesAreLeft", [](DbBuilder& db) { marriages_of_one_man(db, 61); }, "", 1},
    // A husband whose chain of other marriages misses his second marriage:
    // mended for a man, left for a woman.
    {"HusbandChainMended", [](DbBuilder& db) { second_marriage(db, 'M'); },
     "Mended marr2.dat record 1, Husband's other marriage pointer: 0 -> 2 (dangling-husband).\n",
     0},
    {"HusbandOfTheWrongSexLeft", [](DbBuilder& db) { second_marriage(db, 'F'); }, "", 1},
    // Nor is a chain that holds a marriage another person names as own
    // marriage: whose marriage it is cannot be told.
    {"ChainWithAMarriageAStrangerNamesIsLeft",
     [](DbBuilder& db) { second_marriage(db, 'M'), db.indiv(4).sex('M').own_marriage(2); }, "", 1},
    // A name on name2.dat's own free list is no name of the tree: the
    // record left out is hung in, the free one stays out (and is told of).
    {"NameOnTheFreeListKeptOut",
     [](DbBuilder& db) {
       db.name(1).name("B");
       db.name(2).name("A");
       db.name(3).name("C").u32(0, 0);
       db.file(kName).free_head = 3;
       db.indiv(1).sex('M');
     },
     "Mended name2.dat record 1, left link: 0 -> 2 (names-not-linked).\n", 1},
    // A free list keeps its sound part in its order and gains the deleted
    // records it lacks, ascending: one or two links change.
    {"DescendingListGainsTheDeletedRecordItLacks",
     [](DbBuilder& db) { family(db), deleted_rins(db, 3, 5), db.indiv(6).sex('D').surname(1); },
     "Mended indiv2.dat record 3, free list link: 0 -> 6 (deleted-not-on-free-list).\n"
     "Mended indiv2.dat record 6, free list link: 1 -> 0 (deleted-not-on-free-list).\n",
     0},
    {"LongDescendingListGainsOneRecord",
     [](DbBuilder& db) { family(db), deleted_rins(db, 3, 237), db.indiv(238).sex('D'); },
     "Mended indiv2.dat record 3, free list link: 0 -> 238 (deleted-not-on-free-list).\n", 0},
    {"ShuffledListWithALoopIsEndedWhereItTurnsBack",
     [](DbBuilder& db) {
       family(db);
       for (uint32_t rin : {4, 6, 3, 5}) db.delete_indiv(rin);  // 5, 3, 6, 4
       db.indiv(4).u32(0, 3);
     },
     "Mended indiv2.dat record 4, free list link: 3 -> 0 (free-list-loop).\n", 0},
    {"LinkOutOfRangeEndsTheSoundPart",
     [](DbBuilder& db) {
       family(db), deleted_rins(db, 3, 6);
       db.indiv(4).u32(0, 99);
     },
     "Mended indiv2.dat record 4, free list link: 99 -> 3 (free-list-bad-link).\n", 0},
    // Record 4 is taken into use again with its link still in place: the
    // list goes on past it, through its first bytes, which name record 3.
    {"LiveRecordOnTheListIsSkipped",
     [](DbBuilder& db) {
       family(db), deleted_rins(db, 3, 5);
       db.name(1).right(2);
       db.name(2).name("BAKER").right(3);
       db.name(3).name("CLARK");
       db.indiv(4).sex('M');
     },
     "Mended indiv2.dat record 5, free list link: 4 -> 3 (on-free-list-not-deleted).\n", 0},
    // A head beyond a count that the size agrees with is mended with the
    // list, and the other mends are made.
    {"HeadBeyondTheCount",
     [](DbBuilder& db) {
       family(db), db.indiv(1).surname(9);
       db.delete_marr(2), db.delete_marr(3);
       db.file(kMarr).free_head = 9;
     },
     "Mended indiv2.dat record 1, Surname pointer: 9 -> 0 (pointer-out-of-range).\n"
     "Mended marr2.dat header, free list head: 9 -> 3 (free-list-bad-head).\n",
     0},
    // A head that leads to no deleted record: the list begins where the
    // links of the deleted records begin, 5 -> 3 -> 4 here, with 6 added.
    {"HeadZeroBeforeAListThatStillHolds",
     [](DbBuilder& db) {
       family(db);
       for (uint32_t rin : {4, 3, 5}) db.delete_indiv(rin);
       db.indiv(6).sex('D');
       db.file(kIndiv).free_head = 0;
     },
     "Mended indiv2.dat header, free list head: 0 -> 5 (deleted-not-on-free-list).\n"
     "Mended indiv2.dat record 4, free list link: 0 -> 6 (deleted-not-on-free-list).\n",
     0},
    {"HeadZeroBeforeALoop",
     [](DbBuilder& db) {
       family(db), deleted_rins(db, 3, 5);
       db.indiv(3).u32(0, 5);
       db.file(kIndiv).free_head = 0;
     },
     "Mended indiv2.dat header, free list head: 0 -> 3 (deleted-not-on-free-list).\n"
     "Mended indiv2.dat record 4, free list link: 3 -> 0 (deleted-not-on-free-list).\n",
     0},
    {"HeadBeyondTheCountOfAnEmptyList",
     [](DbBuilder& db) { family(db), db.file(kIndiv).free_head = 3; },
     "Mended indiv2.dat header, free list head: 3 -> 0 (free-list-bad-head).\n", 0},
    // A header in doubt otherwise blocks every mend.
    {"HeadBeyondACountTheSizeDenies",
     [](DbBuilder& db) {
       family(db), db.indiv(1).surname(9);
       db.delete_marr(2);
       db.file(kMarr).count = 1;
       db.file(kMarr).free_head = 9;
     },
     "", 1},
    {"HeadBeyondTheCountBesideALetter",
     [](DbBuilder& db) {
       family(db), db.indiv(1).surname(9);
       db.delete_marr(2);
       db.file(kMarr).raw_header = " 2         9        x";
     },
     "", 1},
    // An own marriage that is deleted becomes the first marriage of the
    // person's chain, or 0.
    {"OwnMarriageDeletedBecomesTheMarriageNamingThePerson",
     [](DbBuilder& db) { family(db), db.delete_marr(2), db.indiv(1).own_marriage(2); },
     "Mended indiv2.dat record 1, Own marriage pointer: 2 -> 1 (own-marriage-deleted).\n", 0},
    {"OwnMarriageDeletedOfAPersonNoMarriageNames",
     [](DbBuilder& db) {
       family(db), db.delete_marr(2);
       db.indiv(3).sex('F').own_marriage(2);
     },
     "Mended indiv2.dat record 3, Own marriage pointer: 2 -> 0 (own-marriage-deleted).\n", 0},
    // The chain 1 -> 2 stays as it is, though marriage 2 is the earlier.
    {"OwnMarriageDeletedBecomesTheStartOfTheOldChain",
     [](DbBuilder& db) {
       family(db), db.indiv(1).own_marriage(3);
       db.marr(1).marriage(1990, 1, 1).husb_other(2);
       db.marr(2).husband(1).wife(3).marriage(1980, 1, 1);
       db.indiv(3).sex('F').own_marriage(2);
       db.delete_marr(3);
     },
     "Mended indiv2.dat record 1, Own marriage pointer: 3 -> 1 (own-marriage-deleted).\n", 0},
    {"OwnMarriageDeletedWithoutAChainTakesTheEarliest",
     [](DbBuilder& db) {
       family(db), db.indiv(2).own_marriage(3);
       db.marr(1).marriage(1990, 1, 1);
       db.marr(2).husband(3).wife(2).marriage(1980, 1, 1);
       db.indiv(3).sex('M').own_marriage(2);
       db.delete_marr(3);
     },
     "Mended indiv2.dat record 2, Own marriage pointer: 3 -> 2 (own-marriage-deleted).\n"
     "Mended marr2.dat record 2, Wife's other marriage pointer: 0 -> 1 (own-marriage-deleted).\n",
     0},
};

class Damage : public ::testing::TestWithParam<DamageRow> {};

TEST_P(Damage, IsMendedOrLeft) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  GetParam().damage(db);
  db.write();
  const RunResult r = run_checker({dir.slash(), "-q", "--repair=" + out.file("new")});
  std::string fixes;
  for (size_t at = r.body.find("Mended "); at != std::string::npos;
       at = r.body.find("Mended ", at + 1)) {
    fixes += r.body.substr(at, r.body.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(fixes, GetParam().fixes) << r.body;
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  expect_sound_repair(dir.path(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Repair, Damage, ::testing::ValuesIn(kDamageRows),
                         [](const ::testing::TestParamInfo<DamageRow>& i) {
                           return std::string(i.param.name);
                         });

// Where a count the mends would go by was not read, or the end-of-file
// check found the files in doubt, nothing is mended on it: the original's
// bytes stay in the copy, the repair says why, and its status is no 0.
struct UnknownCountRow {
  const char* name;
  void (*damage)(DbBuilder& db);
  std::string blocked;  // the line naming what blocked every mend; "" for none
  std::string note;     // a note that must be on standard error; "" for none
  size_t mends;         // fixes made: the surname pointer, whose bound was read
};

void PrintTo(const UnknownCountRow& r, std::ostream* os) {
  *os << r.name;
}

// A family with a notepad and a pointer beyond name2.dat.
void noted_family(DbBuilder& db) {
  family(db);
  db.note(1).next(0);
  db.note(2).next(0);
  db.indiv(1).notepad(2);
  db.indiv(2).surname(9);
}

const UnknownCountRow kUnknownCountRows[] = {
    {"NotesMissing",
     [](DbBuilder& db) {
       noted_family(db);
       db.remove(kNotes);
     },
     "", "kinlint: notepad pointers were left as they are: notes2.dat could not be read\n", 1},
    {"NotesADirectory",
     [](DbBuilder& db) {
       noted_family(db);
       db.file(kNotes).as_directory = true;
     },
     // Not read for the repair either: nothing is mended or written.
     "", "", 0},
    {"SizeDisagreesWithTheHeader",
     [](DbBuilder& db) {
       noted_family(db);
       db.file(kIndiv).tail.assign(92, 0);
     },
     "Repair: no mend was made: file-size-mismatch: indiv2.dat's count is in doubt.\n", "", 0},
    {"HeaderInDoubt",
     [](DbBuilder& db) {
       noted_family(db);
       db.file(kMarr).raw_header = " 1    x";
     },
     "Repair: no mend was made: bad-file-header: marr2.dat's count is in doubt.\n", "", 0},
    {"TwoFilesInDoubt",
     [](DbBuilder& db) {
       noted_family(db);
       db.file(kIndiv).tail.assign(92, 0);
       db.file(kMarr).raw_header = " 1    x";
     },
     "Repair: no mend was made: file-size-mismatch: indiv2.dat's count is in doubt; "
     "bad-file-header: marr2.dat's count is in doubt.\n",
     "", 0},
    {"NamesAndAddressesMissing",
     [](DbBuilder& db) {
       noted_family(db);
       db.remove(kNamadd);
     },
     "Repair: no mend was made: file-cannot-open: namadd2.dat could not be opened.\n", "", 0},
};

class UnknownCounts : public ::testing::TestWithParam<UnknownCountRow> {};

TEST_P(UnknownCounts, LeaveWhatTheyBound) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  GetParam().damage(db);
  db.write();
  const auto before = snapshot(dir.path());
  const RunResult text = run_checker({dir.slash(), "-q", "--repair=" + out.file("text")});
  EXPECT_NE(text.status, 0) << text.out;
  const std::string& blocked = GetParam().blocked;
  EXPECT_EQ(text.body.find("Repair: no mend was made") != std::string::npos, !blocked.empty())
      << text.body;
  if (!blocked.empty()) {
    EXPECT_NE(text.body.find(blocked), std::string::npos) << text.body;
  }
  EXPECT_NE(text.err.find(GetParam().note), std::string::npos) << text.err;

  const Repair r = repair(dir.slash(), out.file("json"));
  EXPECT_EQ(r.run.status, text.status);
  for (const JsonValue* f : r.fixes) {
    EXPECT_EQ(f->members.at("text").text.find("Notepad"), std::string::npos)
        << "a pointer into a file not read was changed";
    EXPECT_TRUE(blocked.empty()) << "a mend where every mend is blocked";
  }
  EXPECT_EQ(r.fixes.size(), GetParam().mends) << r.run.out;
  const auto b = objects_of(r.json, "blocked");
  ASSERT_EQ(b.size(), blocked.empty() ? 0u : 1u);
  if (!blocked.empty()) {
    EXPECT_EQ(b[0]->members.at("text").text, blocked);
    // The ids, each before its colon in the parts of the line, in order;
    // and the object's bytes.
    std::vector<std::string> ids;
    std::string list;
    for (size_t at = 26; at < blocked.size();) {
      const size_t end = std::min(blocked.find("; ", at), blocked.size());
      ids.push_back(blocked.substr(at, blocked.find(':', at) - at));
      list += (list.empty() ? "\"" : ",\"") + ids.back() + "\"";
      at = end + 2;
    }
    ASSERT_EQ(b[0]->members.at("findings").items.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(b[0]->members.at("findings").items[i].text, ids[i]);
    }
    const std::string object = "{\"type\":\"blocked\",\"findings\":[" + list + "],\"text\":\"" +
                               blocked.substr(0, blocked.size() - 1) + "\\n\"}\n";
    EXPECT_NE(r.run.out.find(object), std::string::npos) << r.run.out;
  }
  EXPECT_TRUE(before == snapshot(dir.path()));
  if (path_exists(out.file("json"))) {
    EXPECT_EQ(applied(before, r.fixes), snapshot(out.file("json")));
  }
}

INSTANTIATE_TEST_SUITE_P(Repair, UnknownCounts, ::testing::ValuesIn(kUnknownCountRows),
                         [](const ::testing::TestParamInfo<UnknownCountRow>& i) {
                           return std::string(i.param.name);
                         });

// A pointer into a file whose count was not read is told of even where its
// finding was accepted, and the record another finding is about is mended.
TEST(Repair, PointerIntoAFileNotReadIsToldWhenItsFindingIsAccepted) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  noted_family(db);
  db.remove(kNotes);
  db.write();
  const RunResult r = run_checker(
      {dir.slash(), "-q", "--accept=pointer-out-of-range:1", "--repair=" + out.file("new")});
  EXPECT_NE(r.err.find("kinlint: notepad pointers were left as they are: notes2.dat could not "
                       "be read\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.body.find("Mended indiv2.dat record 2, Surname pointer: 9 -> 0"), std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.find("Notepad"), std::string::npos) << r.body;
}

// One accepted finding of a check whose mends rebuild what it judges as a
// whole (the name tree) keeps every mend of that check from being made,
// with a note; without it, the names left out are linked. The mends of
// another check (a note's next pointer out of range) are made either way.
TEST(Repair, OneAcceptedFindingOfTheNameTreeKeepsItsMends) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  db.name(1).name("B\x01");
  db.name(2).name("A");
  db.name(3).name("C");
  db.indiv(1).sex('M');
  db.note(1).next(9);
  db.write();
  const std::string note =
      "kinlint: the findings of the check \"names\" are not mended: one of them was accepted";
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    std::vector<std::string> args{dir.slash(), "-q", "-s/tmp/", "--repair=" + out.file("new"),
                                  "--dry-run"};
    if (accept) args.push_back("--accept=bad-name-record:1");
    const RunResult r = run_checker(args);
    EXPECT_EQ(r.err.find(note) != std::string::npos, accept) << r.err;
    EXPECT_EQ(r.body.find("Mended name2.dat") != std::string::npos, !accept) << r.body;
    EXPECT_NE(r.body.find("Mended notes2.dat record 1, next note pointer: 9 -> 0 "
                          "(next-note-out-of-range).\n"),
              std::string::npos)
        << r.body;
  }
}

// A repair leaves an accepted finding alone even where another finding of
// its check is about the same record: that one is mended, the accepted one
// is not, and no fix names a finding for a change it did not ask for.
TEST(Repair, AcceptedFindingBesideAnotherOfItsRecordIsLeft) {
  TempDir dir, out;
  DbBuilder db(dir.path());
  family(db);
  db.indiv(1).surname(9).death(42, 5, 5);
  db.write();
  const RunResult r = run_checker({dir.slash(), "-q", "-s/tmp/", "--accept=pointer-out-of-range:1",
                                   "--repair=" + out.file("new"), "--dry-run"});
  EXPECT_NE(r.body.find("Mended indiv2.dat record 1, death date: year 42 month 5 day 5 -> empty "
                        "(bad-date).\n"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.find("Surname pointer"), std::string::npos) << r.body;
}

// One accepted finding of a free list keeps every mend of that list from
// being made, with a note; without it, the deleted records left off are
// linked. Each list goes by its own check.
TEST(Repair, OneAcceptedFindingOfAFreeListKeepsItsMends) {
  struct Row {
    const char* check;
    const char* file;
    void (*damage)(DbBuilder& db);
  };
  const Row rows[] = {
      {"deleted-rins", "indiv2.dat",
       [](DbBuilder& db) {
         db.delete_indiv(3), db.delete_indiv(4);
         db.file(kIndiv).free_head = 9;
       }},
      {"deleted-mrins", "marr2.dat",
       [](DbBuilder& db) {
         db.delete_marr(3), db.delete_marr(4);
         db.file(kMarr).free_head = 9;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.check);
    TempDir dir, out;
    DbBuilder db(dir.path());
    family(db);
    row.damage(db);
    db.write();
    const std::string note = std::string("kinlint: the findings of the check \"") + row.check +
                             "\" are not mended: one of them was accepted";
    const std::string mended = std::string("Mended ") + row.file;
    for (const bool accept : {false, true}) {
      SCOPED_TRACE(accept);
      std::vector<std::string> args{dir.slash(), "-q", "-s/tmp/", "--repair=" + out.file("new"),
                                    "--dry-run"};
      if (accept) args.push_back("--accept=free-list-bad-head");
      const RunResult r = run_checker(args);
      EXPECT_EQ(r.err.find(note) != std::string::npos, accept) << r.err;
      EXPECT_EQ(r.body.find(mended) != std::string::npos, !accept) << r.body;
    }
  }
}

}  // namespace
}  // namespace kltest
