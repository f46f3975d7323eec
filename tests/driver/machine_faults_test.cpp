// Faults of the machine around the database files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kingen_lib.h"
#include "platform/disk.h"
#include "support/child.h"
#include "support/db_test.h"
#include "support/fault_disk.h"
#include "support/heap_setting.h"
#include "support/run_text.h"
#include "support/runner.h"
#include "support/starve.h"

namespace kltest {
namespace {

class MachineFaults : public DbTest {};

const std::string kOutOfRoom = "ERROR - OUT OF ROOM ON SCRATCH DISK\n";

// A sound database whose note check sorts 600 keys: with a small heap they
// spill to merge.tmp in three runs.
class Spill : public DbTest {
 protected:
  void SetUp() override {
    // Note record 1 is never a chain's first record: it counts as reached.
    for (uint16_t i = 1; i <= 600; ++i) {
      db.indiv(i).notepad(static_cast<uint16_t>(i + 1));
      db.note(i + 1u);
    }
    db.marr(1);
    db.name(1);
  }
  // The note check's lines of a run with the scratch directory `dir`.
  std::string notes_with_scratch(const std::string& dir) {
    db.write();
    const auto before = snapshot(dbdir.path());
    const std::string lines =
        section(run_checker({dbdir.slash(), "-s" + dir}).body, kNotesProgress);
    EXPECT_TRUE(before == snapshot(dbdir.path())) << "the run changed the database";
    return lines;
  }

  HeapSetting heap_{2000};
};

TEST_F(Spill, SoundWhenTheScratchDiskWorks) {
  FaultDisk disk;  // no faults: it only counts the calls
  FaultDisk::Installed guard(&disk);
  RunResult r = check();
  EXPECT_GE(disk.calls(DiskOp::kCreate), 1) << "the keys were spilled to merge.tmp";
  EXPECT_EQ(section(r.body, kNotesProgress), "");
  EXPECT_NE(r.body.find(kNotesProgress), std::string::npos);
}

TEST_F(Spill, ScratchDirectoryThatDoesNotExist) {
  const std::string missing = scratch.slash() + "no/such/";
  EXPECT_EQ(notes_with_scratch(missing),
            "Error: No such file or directory, file: " + missing + "merge.tmp (ucreat).\n");
}

// The report cannot say what -s has to do with it: one note says, once a run.
TEST_F(Spill, ScratchFileThatCannotBeMadeIsExplainedOnce) {
  db.write();
  const std::string missing = scratch.slash() + "no/such/";
  const RunResult r = run_checker({dbdir.slash(), "-s" + missing});
  EXPECT_EQ(without_summary(r.err),
            "kinlint: the sort's scratch file could not be made in \"" + missing +
                "\": No such file or directory; -sDIRECTORY/ chooses another scratch "
                "directory\n");
  EXPECT_EQ(r.status, 2);
}

// A scratch disk of 1,500 bytes: the first run (214 keys, 1,070 bytes) fits,
// the second (212 keys) fills it.
TEST_F(Spill, ScratchDiskFillsInTheMiddleOfASpill) {
  RoomyDisk disk(1500, "merge.tmp");
  FaultDisk::Installed guard(&disk);
  RunResult r = check();
  EXPECT_EQ(section(r.body, kNotesProgress), kOutOfRoom);
}

// A file size limit that merge.tmp reaches in its second run: the write that
// crosses it fails ("File too large") instead of ending the program.
TEST_F(Spill, FileSizeLimitReachedForReal) {
  db.write();
  const auto before = snapshot(dbdir.path());
  EXPECT_TRUE(run_in_child([&] {
    platform::process_setup();
    platform::use_direct_disk(false);
    struct rlimit lim = {1500, 1500};
    setrlimit(RLIMIT_FSIZE, &lim);
    RunResult r = run_checker({dbdir.slash(), "-s" + scratch.slash()});
    return section(r.body, kNotesProgress) == kOutOfRoom &&
           !path_exists(scratch.file("merge.tmp")) && before == snapshot(dbdir.path());
  }));
}

// A scratch file system of 16 KiB (mounted when running as root, where the
// machine allows it) that a spill of 600 keys (3,000 bytes a run) fills.
TEST_F(Spill, TinyScratchFileSystemFillsForReal) {
  for (uint16_t i = 601; i <= 5000; ++i) {
    db.indiv(i).notepad(static_cast<uint16_t>(i + 1));
    db.note(i + 1u);
  }
  const std::string mnt = scratch.file("tiny");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  const std::string lines = notes_with_scratch(mnt + "/");
  const bool left = path_exists(mnt + "/merge.tmp");
  umount(mnt.c_str());
  EXPECT_EQ(lines, kOutOfRoom);
  EXPECT_FALSE(left);
}

// The scratch file has no name: whatever stands at merge.tmp in the scratch
// directory (a link to another file, someone else's read-only file, a
// directory) is neither followed, written, truncated nor removed, and the
// sort spills as in an empty directory.
struct Plant {
  const char* what;
  void (*make)(const std::string& at, const std::string& victim);
};

void PrintTo(const Plant& p, std::ostream* os) {
  *os << p.what;
}

const Plant kPlants[] = {
    {"a symbolic link", [](const std::string& at,
                           const std::string& v) { ASSERT_EQ(symlink(v.c_str(), at.c_str()), 0); }},
    {"a read-only file",
     [](const std::string& at, const std::string&) {
       std::ofstream(at) << "stale";
       ASSERT_EQ(chmod(at.c_str(), 0444), 0);
     }},
    {"a directory",
     [](const std::string& at, const std::string&) { ASSERT_EQ(mkdir(at.c_str(), 0755), 0); }},
};

class WhateverStandsAtMergeTmp : public Spill, public ::testing::WithParamInterface<Plant> {};

TEST_P(WhateverStandsAtMergeTmp, IsLeftAlone) {
  const std::string planted = scratch.file("merge.tmp");
  const std::string victim = scratch.file("victim");
  std::ofstream(victim) << "precious";
  GetParam().make(planted, victim);
  FaultDisk disk;  // no faults: it counts the creates
  std::string lines;
  {
    FaultDisk::Installed guard(&disk);
    lines = notes_with_scratch(scratch.slash());
  }
  EXPECT_GE(disk.calls(DiskOp::kCreate), 1) << "the keys were spilled";
  EXPECT_EQ(lines, "");
  EXPECT_EQ(read_file(victim), "precious");
  struct stat st;
  ASSERT_EQ(lstat(planted.c_str(), &st), 0) << "what stood at merge.tmp is still there";
  if (S_ISREG(st.st_mode)) {
    EXPECT_EQ(read_file(planted), "stale");
  }
  chmod(planted.c_str(), 0644);
  std::filesystem::remove(planted);
  std::filesystem::remove(victim);
  EXPECT_TRUE(snapshot(scratch.path()).empty()) << "the run left nothing of its own";
}

INSTANTIATE_TEST_SUITE_P(Spill, WhateverStandsAtMergeTmp, ::testing::ValuesIn(kPlants));

// Every file at the largest record count, and a header that claims more
// records than its file holds.
TEST_F(MachineFaults, EveryFileAtItsLargestSize) {
  for (DbFileId id : {kIndiv, kMarr, kName, kNotes, kNamadd, kReptitl}) {
    FileSpec& f = db.file(id);
    f.count = 65535;
    f.size = static_cast<size_t>(f.reclen) * 65536;
  }
  db.file(kReptitl).count = 99999;
  db.file(kReptitl).size = static_cast<size_t>(92) * 1001;
  RunResult r = check({"-q"});
  EXPECT_EQ(r.body.substr(0, r.body.find("There are")),
            "reptitl2.dat: Invalid number of records (99999) - 65535 assumed.\n"
            "reptitl2.dat: File header may be corrupted.\n"
            "reptitl2.dat: File size indicates there are 1000 record(s).\n");
  EXPECT_NE(r.body.find("There are 65534 records not linked in the name tree.\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 1);
}

// How a run under an address-space limit ended.
enum class Ending {
  kNotStarted,  // the system could not start the program at all
  kWhole,       // as the run without a limit
  kCut,         // a beginning of that run's output, a note, a status not 0
};

// The output of a run after its first line (the heading, or the run object).
std::string after_first_line(const std::string& out) {
  const size_t nl = out.find('\n');
  return nl == std::string::npos ? "" : out.substr(nl + 1);
}

// Tells how a run under a limit ended, compared with the run without one;
// fails the calling test when it ended in no such way.
Ending ending_of(const RunResult& r, const RunResult& free_run, bool json, const std::string& dir,
                 long kb) {
  SCOPED_TRACE(std::to_string(kb) + " KB");
  // The loader's failure (its line names the program's path, where every
  // note of the program begins "kinlint: "), or the system's own end of an
  // exec that found no room for the program's stack.
  const bool loader = r.status == 127 && r.err.rfind("kinlint: ", 0) != 0;
  const bool exec = (r.signal == SIGSEGV || r.signal == SIGKILL) && r.err.empty();
  if (r.out.empty() && (loader || exec)) return Ending::kNotStarted;
  EXPECT_EQ(r.signal, 0) << "a signal ended the run: " << r.err;
  if (r.status == free_run.status && r.err == free_run.err &&
      after_first_line(r.out) == after_first_line(free_run.out)) {
    return Ending::kWhole;
  }
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.rfind("kinlint: too little memory", 0), 0u) << r.err;
  if (r.out.empty()) return Ending::kCut;
  std::string printed = after_first_line(r.out);
  if (json) {
    EXPECT_EQ(r.out.rfind("{\"type\":\"run\"", 0), 0u) << r.out;
    // The JSON output ends with its end object all the same, which gives the
    // exit status.
    const size_t last = printed.rfind('\n', printed.size() - 2);
    const std::string end = printed.substr(last == std::string::npos ? 0 : last + 1);
    const std::string want = "{\"type\":\"end\",\"status\":" + std::to_string(r.status) + ",";
    EXPECT_EQ(end.rfind(want, 0), 0u) << r.out;
    printed.resize(printed.size() - end.size());
  } else {
    EXPECT_TRUE(heading_matches(r.out.substr(0, r.out.find('\n')), dir)) << r.out;
  }
  EXPECT_EQ(after_first_line(free_run.out).rfind(printed, 0), 0u)
      << "not a beginning of the whole output:\n"
      << r.out;
  return Ending::kCut;
}

struct LimitSweep {
  const char* name;
  uint32_t individuals;           // of a generated database with one fault of each kind
  std::vector<std::string> args;  // besides the directories
  std::map<std::string, std::string> env;
};

const LimitSweep kLimitSweeps[] = {
    {"Text", 60, {}, {}},
    {"Json", 60, {"--format=json"}, {}},
    {"SortsSpill", 2000, {"-q"}, {{"KINLINT_HEAP_FREE", "8000"}}},
};

void PrintTo(const LimitSweep& c, std::ostream* os) {
  *os << c.name;
}

class AddressSpaceSweep : public ::testing::TestWithParam<LimitSweep> {};

// The program under address-space limits every 16 KB, from limits at which
// the system cannot start it, across those at which it starts with too
// little memory to finish, to those at which it runs as without a limit: no
// run ends by a signal, and each one that starts prints what the run without
// a limit prints, or a beginning of it (its heading first) followed by a note
// of too little memory and a status that is not 0.
TEST_P(AddressSpaceSweep, NoRunEndsWithoutItsOutput) {
  if (kBuiltWithAddressSanitizer) {
    GTEST_SKIP() << "a program built with AddressSanitizer cannot start under such limits";
  }
  const LimitSweep& c = GetParam();
  TempDir db, scratch;
  kingen::Options opt;
  opt.seed = 7;
  opt.individuals = c.individuals;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database gen;
  ASSERT_EQ(kingen::generate(opt, &gen), "");
  ASSERT_EQ(gen.write(db.path()), "");
  std::vector<std::string> args = {db.slash(), "-s" + scratch.slash()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ProgramOptions o;
  o.env = c.env;
  const RunResult free_run = run_program_with(args, o);
  ASSERT_EQ(free_run.status, 1) << free_run.err;
  const bool json = std::find(args.begin(), args.end(), "--format=json") != args.end();
  auto run_at = [&](long kb) {
    o.address_space_kb = kb;
    return ending_of(run_program_with(args, o), free_run, json, db.slash(), kb);
  };
  // The lowest limit at which the program starts, to 16 KB.
  long low = 1024, high = 64 * 1024;
  ASSERT_EQ(run_at(low), Ending::kNotStarted);
  ASSERT_NE(run_at(high), Ending::kNotStarted);
  while (high - low > 16) {
    const long mid = (low + high) / 2 / 16 * 16;
    (run_at(mid) == Ending::kNotStarted ? low : high) = mid;
  }
  // From below that limit to well above the one at which every file is
  // mapped.
  Ending last = Ending::kNotStarted;
  for (long kb = high - 256; kb <= high + 6 * 1024; kb += 16) {
    last = run_at(kb);
    if (kb >= high) {
      EXPECT_NE(last, Ending::kNotStarted) << kb << " KB";
    }
  }
  EXPECT_EQ(last, Ending::kWhole);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

INSTANTIATE_TEST_SUITE_P(Limits, AddressSpaceSweep, ::testing::ValuesIn(kLimitSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

// A repair under address-space limits from 4 MB to 64 MB, a run for each:
// the new directory is absent, with a note and status 2, or byte for byte
// what a repair without a limit writes, and nothing is left beside it.
TEST(AddressSpaceSweepOfARepair, CopyIsAbsentOrWhole) {
  if (kBuiltWithAddressSanitizer) {
    GTEST_SKIP() << "a program built with AddressSanitizer cannot start under such limits";
  }
  TempDir db, scratch, out;
  kingen::Options opt;
  opt.seed = 7;
  opt.individuals = 3000;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database gen;
  ASSERT_EQ(kingen::generate(opt, &gen), "");
  ASSERT_EQ(gen.write(db.path()), "");
  const auto args = [&](const std::string& target) {
    return std::vector<std::string>{db.slash(), "-q", "-s" + scratch.slash(), "--repair=" + target};
  };
  ASSERT_EQ(run_program(args(out.file("free"))).status, 0);
  const auto whole = snapshot(out.file("free"));
  int absent = 0, present = 0;
  for (long kb = 4 * 1024; kb <= 64 * 1024; kb += 128) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    TempDir parent;
    const std::string target = parent.file("new");
    ProgramOptions o;
    o.address_space_kb = kb;
    const RunResult r = run_program_with(args(target), o);
    EXPECT_EQ(r.signal, 0) << r.err;
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(parent.path())) {
      if (e.path().filename() != "new") beside.push_back(e.path().filename().string());
    }
    EXPECT_TRUE(beside.empty()) << beside.front();
    if (path_exists(target)) {
      ++present;
      EXPECT_TRUE(snapshot(target) == whole) << "a copy that is not whole";
    } else {
      ++absent;
      EXPECT_EQ(r.status, r.out.empty() && r.status == 127 ? 127 : 2) << r.err;
      EXPECT_NE(r.err, "");
    }
  }
  EXPECT_GT(present, 0);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace kltest
