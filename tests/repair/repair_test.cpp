// The repair of a database into a new directory: the original never
// changes, the copy is the original with every fix applied and nothing else,
// what a check of the copy finds is what the repair says is left, and a
// second repair changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "kingen_lib.h"
#include "support/dbbuilder.h"
#include "support/fault_disk.h"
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

}  // namespace
}  // namespace kltest
