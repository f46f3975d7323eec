// Faults of the machine around the database files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/disk.h"
#include "support/child.h"
#include "support/db_test.h"
#include "support/fault_disk.h"
#include "support/heap_setting.h"
#include "support/run_text.h"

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
  EXPECT_EQ(r.err, "kinlint: the sort's scratch file could not be made in \"" + missing +
                       "\": No such file or directory; -sDIRECTORY/ chooses another scratch "
                       "directory\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(Spill, ScratchDiskFillsInTheMiddleOfASpill) {
  FaultDisk disk;
  disk.add(Fault::fail(DiskOp::kWrite, 300, ENOSPC, "merge.tmp", true));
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

}  // namespace
}  // namespace kltest
