// A new directory written whole or not at all, against a target that
// changes under it and a disk that fills.
#include "platform/new_directory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/child.h"
#include "support/fault_disk.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kBytes(5000, 7);

bool only_entry_is(const std::string& dir, const std::set<std::string>& names) {
  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
  return found == names;
}

// A file is written from its runs in order: more of them than the system
// takes in one call, and some empty.
TEST(new_directory, IsWrittenWholeWithTheModesAsked) {
  TempDir parent;
  platform::new_directory nd;
  ASSERT_EQ(nd.begin(parent.file("new"), 0750), "");
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  std::vector<platform::byte_run> runs;
  for (size_t at = 0; at < bytes.size(); at += 2) {
    runs.push_back({bytes.data() + at, 2});
    if (at % 1000 == 0) runs.push_back({bytes.data(), 0});
  }
  ASSERT_GT(runs.size(), 2000u);
  ASSERT_EQ(nd.add("a.dat", runs, 0640), "");
  EXPECT_FALSE(path_exists(parent.file("new"))) << "nothing at the target before the commit";
  ASSERT_EQ(nd.commit(), "");
  struct stat st {};
  ASSERT_EQ(::stat(parent.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat(parent.file("new/a.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(parent.file("new/a.dat")), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(only_entry_is(parent.path(), {"new"}));
}

// Each file gets the mode asked, whatever bits of it the owner lacks, and
// a disk that takes fewer bytes than asked at every call, cutting runs in
// the middle, is given the rest from the byte where it stopped.
TEST(new_directory, ShortWritesGoOnWhereTheyStoppedAndModesAreKept) {
  std::vector<uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 251);
  std::vector<platform::byte_run> runs;
  for (size_t at = 0, len = 1; at < bytes.size(); at += len, len = len % 97 + 3) {
    runs.push_back({bytes.data() + at, std::min(len, bytes.size() - at)});
  }
  for (const mode_t mode : {0444, 0460, 0664}) {
    SCOPED_TRACE(mode);
    TempDir parent;
    FaultDisk disk;
    disk.add(Fault::cut(DiskOp::kWrite, 1, 41, "", true));
    {
      FaultDisk::Installed guard(&disk);
      platform::new_directory nd;
      ASSERT_EQ(nd.begin(parent.file("new"), 0755), "");
      ASSERT_EQ(nd.add("a.dat", runs, mode), "");
      ASSERT_EQ(nd.commit(), "");
    }
    EXPECT_GT(disk.hits(), 70);
    EXPECT_EQ(read_file(parent.file("new/a.dat")), std::string(bytes.begin(), bytes.end()));
    struct stat st {};
    ASSERT_EQ(::stat(parent.file("new/a.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// A disk that logs the flushes and the rename, by the path of what they
// act on.
class FlushLog : public FaultDisk {
 public:
  std::vector<std::string> log;
  int sync(int handle) override {
    log.push_back("sync " + path_of(handle));
    return FaultDisk::sync(handle);
  }
  int rename(const std::string& from, const std::string& to) override {
    log.push_back("rename " + from);
    return FaultDisk::rename(from, to);
  }
};

// Every file is flushed, and then the directory that holds them, before
// the rename puts it in place; the parent is flushed after it, so that the
// new name lasts.
TEST(new_directory, FlushesItsFilesAndItselfBeforeTheRenameAndTheParentAfter) {
  TempDir parent;
  FlushLog disk;
  std::string temp;
  {
    FaultDisk::Installed guard(&disk);
    platform::new_directory nd;
    ASSERT_EQ(nd.begin(parent.file("new"), 0755), "");
    temp = nd.temp_path();
    ASSERT_EQ(nd.add("a.dat", {{kBytes.data(), kBytes.size()}}, 0644), "");
    ASSERT_EQ(nd.add("b.dat", {{kBytes.data(), 10}}, 0644), "");
    ASSERT_EQ(nd.commit(), "");
  }
  const std::vector<std::string> want = {"sync " + temp + "/a.dat", "sync " + temp + "/b.dat",
                                         "sync " + temp, "rename " + temp,
                                         "sync " + parent.path() + "/."};
  EXPECT_EQ(disk.log, want);
  EXPECT_EQ(read_file(parent.file("new/b.dat")), std::string(10, 7));
}

// The target turns into a link, or into a directory with something in it,
// while the copy is written: the commit refuses it, writes nothing through
// the link, and the abort leaves nothing beside it.
TEST(new_directory, TargetThatChangesUnderItIsRefused) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "filled");
    TempDir parent, elsewhere;
    platform::new_directory nd;
    ASSERT_EQ(nd.begin(parent.file("new"), 0755), "");
    ASSERT_EQ(nd.add("a.dat", {{kBytes.data(), kBytes.size()}}, 0644), "");
    if (link) {
      fs::create_directory_symlink(elsewhere.path(), parent.file("new"));
    } else {
      fs::create_directory(parent.file("new"));
      std::ofstream(parent.file("new/x")) << "x";
    }
    EXPECT_NE(nd.commit(), "");
    EXPECT_EQ(nd.abort(), "");
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "written through the link";
    EXPECT_TRUE(only_entry_is(parent.path(), {"new"})) << "the temporary directory is left";
  }
}

// A write that fails for want of room leaves no target and no temporary
// directory.
TEST(new_directory, FullDiskLeavesNothing) {
  TempDir parent;
  const std::string target = parent.file("new");
  EXPECT_TRUE(run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    platform::new_directory nd;
    if (!nd.begin(target, 0755).empty()) return false;
    const std::string err = nd.add("a.dat", {{kBytes.data(), kBytes.size()}}, 0644);
    nd.abort();
    return !err.empty() && err.find("File too large") != std::string::npos;
  }));
  EXPECT_FALSE(path_exists(target));
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

// A file that cannot be made, a write that fails, and one that takes no
// byte at all, which is the disk out of room: the file's error names the
// file and why, and the abort leaves nothing and finds nothing wrong with a
// file that was never made.
TEST(new_directory, FileThatCannotBeMadeOrWrittenIsTheFilesError) {
  struct Row {
    Fault fault;
    int err;
  };
  for (const Row& row : {Row{Fault::fail(DiskOp::kCreateNew, 1, EACCES), EACCES},
                         Row{Fault::fail(DiskOp::kWrite, 1, EIO), EIO},
                         Row{Fault::cut(DiskOp::kWrite, 1, 0), ENOSPC}}) {
    SCOPED_TRACE(row.err);
    TempDir parent;
    FaultDisk disk;
    disk.add(row.fault);
    FaultDisk::Installed guard(&disk);
    platform::new_directory nd;
    ASSERT_EQ(nd.begin(parent.file("new"), 0755), "");
    const std::string temp = nd.temp_path();
    EXPECT_EQ(nd.add("a.dat", {{kBytes.data(), kBytes.size()}}, 0644),
              "\"" + temp + "/a.dat\": " + std::strerror(row.err));
    EXPECT_EQ(nd.abort(), "");
    EXPECT_TRUE(fs::is_empty(parent.path()));
  }
}

// Each signal that ends the program and can be caught removes the
// temporary directory first; one that the caller ignores stays ignored, and
// the directory is there until the abort.
TEST(new_directory, SignalsRemoveTheTemporaryDirectoryUnlessIgnored) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored" : ""));
      TempDir parent, cwd;
      const std::string target = parent.file("new");
      const bool lived = run_in_child([&] {
        if (::chdir(cwd.path().c_str()) != 0) return false;  // where a core would go
        std::signal(sig, ignored ? SIG_IGN : SIG_DFL);
        platform::new_directory nd;
        if (!nd.begin(target, 0755).empty()) return false;
        if (!nd.add("a.dat", {{kBytes.data(), kBytes.size()}}, 0644).empty()) return false;
        ::raise(sig);
        const bool there = !nd.temp_path().empty() && path_exists(nd.temp_path() + "/a.dat");
        return nd.abort().empty() && there;
      });
      EXPECT_EQ(lived, ignored);
      EXPECT_TRUE(fs::is_empty(parent.path()));
    }
  }
}

TEST(new_directory, TargetsAreJudgedBeforeAnythingIsWritten) {
  TempDir parent;
  EXPECT_EQ(platform::new_directory_problem(parent.file("new")), "");
  fs::create_directory(parent.file("empty"));
  EXPECT_EQ(platform::new_directory_problem(parent.file("empty")), "");
  std::ofstream(parent.file("file")) << "x";
  EXPECT_NE(platform::new_directory_problem(parent.file("file")), "");
  fs::create_directory(parent.file("open"));
  ::chmod(parent.file("open").c_str(), 0777);
  fs::create_directory(parent.file("closed"));
  ::chmod(parent.file("closed").c_str(), 0555);
  // The superuser may write it all the same.
  EXPECT_EQ(platform::new_directory_problem(parent.file("closed/new")).empty(), geteuid() == 0);
  EXPECT_NE(platform::new_directory_problem(parent.file("open/new")), "");
  ::chmod(parent.file("open").c_str(), 01777);  // sticky: others cannot take it over
  EXPECT_EQ(platform::new_directory_problem(parent.file("open/new")), "");
}

}  // namespace
}  // namespace kltest
