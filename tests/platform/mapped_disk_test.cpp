// The mapped view of each file read: made at the first ask and gone at the
// close, none where a file cannot be mapped, and a file that shrinks under
// its view read the lower disk's way, with the answers of a run on a disk
// without views.
#include "platform/mapped_disk.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/sequence.h"
#include "kingen_lib.h"
#include "platform/environment.h"
#include "support/child.h"
#include "support/fault_disk.h"
#include "support/fixed_clock.h"
#include "support/runner.h"
#include "support/starve.h"
#include "support/tempdir.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

namespace kltest {
namespace {

using platform::disk_io;
using platform::file_view;

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether the process has a mapping of `path`.
bool mapped(const std::string& path) {
  return read_file("/proc/self/maps").find(path) != std::string::npos;
}

// A value of the process's status file, in kB.
long status_kb(const std::string& key) {
  const std::string s = read_file("/proc/self/status");
  const size_t at = s.find(key + ":");
  return at == std::string::npos ? -1 : std::stol(s.substr(at + key.size() + 1));
}

class mapped_io : public ::testing::Test {
 protected:
  std::unique_ptr<disk_io> disk = platform::make_mapped_disk(platform::posix_disk());
  TempDir dir;
};

TEST_F(mapped_io, ViewIsMadeAtTheFirstAskAndKeptAfterTheClose) {
  const std::string path = dir.file("f.dat");
  write_bytes(path, "0123456789abcdef");
  const int h = disk->open(path, platform::kReadOnly);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(mapped(path));
  const file_view v = disk->view(h);
  ASSERT_EQ(v.size, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data), 16), "0123456789abcdef");
  EXPECT_TRUE(mapped(path));
  EXPECT_EQ(disk->close(h), 0);
  EXPECT_TRUE(mapped(path)) << "kept for the next open";
  disk.reset();
  EXPECT_FALSE(mapped(path)) << "a disk lets go of its views when it goes";
}

// The view of a closed file serves its next open, as long as it shows what a
// new view would: the same file, of the same size. The bytes are always the
// file's as it is now.
TEST_F(mapped_io, KeptViewServesTheNextOpenOfTheSameFileOnly) {
  const std::string path = dir.file("f.dat");
  write_bytes(path, "0123456789");
  auto open_view = [&](int& h) {
    h = disk->open(path, platform::kReadOnly);
    EXPECT_GE(h, 0);
    const file_view v = disk->view(h);
    return std::pair{
        v.data, std::string(reinterpret_cast<const char*>(v.data), static_cast<size_t>(v.size))};
  };
  int h;
  const auto first = open_view(h);
  ASSERT_EQ(disk->close(h), 0);

  // Unchanged: the same view.
  const auto again = open_view(h);
  EXPECT_EQ(again.first, first.first);
  EXPECT_EQ(again.second, "0123456789");
  ASSERT_EQ(disk->close(h), 0);

  // Rewritten in place at the same size: the kept view shows the new bytes.
  write_bytes(path, "abcdefghij");
  EXPECT_EQ(open_view(h).second, "abcdefghij");
  ASSERT_EQ(disk->close(h), 0);

  // Grown: a new view of the whole file.
  write_bytes(path, "abcdefghijKLM");
  EXPECT_EQ(open_view(h).second, "abcdefghijKLM");
  ASSERT_EQ(disk->close(h), 0);

  // Replaced by another file under the name: its own view.
  write_bytes(dir.file("new.dat"), "another file");
  ASSERT_EQ(std::rename(dir.file("new.dat").c_str(), path.c_str()), 0);
  EXPECT_EQ(open_view(h).second, "another file");
  ASSERT_EQ(disk->close(h), 0);
}

// A run lets go of every view it kept, so none outlives it.
TEST(MappedDiskRun, NoViewOutlivesARun) {
  TempDir db;
  kingen::Options opt;
  opt.individuals = 200;
  kingen::Database d;
  ASSERT_EQ(kingen::generate(opt, &d), "");
  ASSERT_EQ(d.write(db.path()), "");
  platform::set_disk(&platform::mapped_disk());
  const RunResult r = run_checker({db.slash(), "-s" + db.slash(), "-q"});
  platform::set_disk(nullptr);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(mapped(db.file("indiv2.dat")));
  EXPECT_FALSE(mapped(db.file("marr2.dat")));
}

// A file closed below the views (through another disk) leaves its view
// behind until its handle comes back with another file, whose view it is not.
TEST_F(mapped_io, HandleBackFromTheSystemGetsAViewOfItsNewFile) {
  const std::string first = dir.file("first.dat"), second = dir.file("second.dat");
  write_bytes(first, "first file");
  write_bytes(second, "second");
  const int h = disk->open(first, platform::kReadOnly);
  ASSERT_GE(h, 0);
  ASSERT_EQ(disk->view(h).size, 10);
  ASSERT_EQ(platform::posix_disk().close(h), 0);
  const int again = disk->open(second, platform::kReadOnly);
  ASSERT_EQ(again, h) << "the system gave another handle";
  EXPECT_FALSE(mapped(first));
  const file_view v = disk->view(again);
  ASSERT_EQ(v.size, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data), 6), "second");
  EXPECT_EQ(disk->close(again), 0);
}

// Files that get no view; each is read through the lower disk all the same.
struct NoViewCase {
  const char* name;
  // Makes the file in `dir` and opens it on `d`; answers the handle.
  int (*open)(disk_io& d, const TempDir& dir);
};

// Names the row in test listings.
void PrintTo(const NoViewCase& c, std::ostream* os) {
  *os << c.name;
}

const NoViewCase kNoViewCases[] = {
    {"OpenedForWriting",
     [](disk_io& d, const TempDir& dir) {
       write_bytes(dir.file("w"), "some bytes");
       return d.open(dir.file("w"), platform::kReadWrite);
     }},
    {"Created", [](disk_io& d, const TempDir& dir) { return d.create(dir.file("c")); }},
    {"Empty",
     [](disk_io& d, const TempDir& dir) {
       write_bytes(dir.file("e"), "");
       return d.open(dir.file("e"), platform::kReadOnly);
     }},
    {"Fifo",
     [](disk_io& d, const TempDir& dir) {
       if (mkfifo(dir.file("p").c_str(), 0644) != 0) return -1;
       return d.open(dir.file("p"), platform::kReadOnly);
     }},
    {"Device", [](disk_io& d, const TempDir&) { return d.open("/dev/zero", platform::kReadOnly); }},
};

class NoView : public mapped_io, public ::testing::WithParamInterface<NoViewCase> {};

TEST_P(NoView, AnswersNone) {
  const int h = GetParam().open(*disk, dir);
  ASSERT_GE(h, 0);
  const file_view v = disk->view(h);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.size, 0);
  EXPECT_EQ(disk->close(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, NoView, ::testing::ValuesIn(kNoViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where there is no memory for a file's entry, the file has no view, and
// where there is none to keep a closed file's view, the view goes at the
// close: the reads go on through the disk below. (Without the fallbacks the
// open and the close fail for want of memory.)
TEST_F(mapped_io, NoMemoryForAnEntryOrAKeptViewLeavesTheFileWithout) {
  if (kBuiltWithAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run out of memory";
  const std::string path = dir.file("f.dat");
  const std::string other = dir.file("g.dat");
  write_bytes(path, "0123456789abcdef");
  write_bytes(other, "xyz");
  EXPECT_TRUE(run_in_child([&] {
    const int h = disk->open(path, platform::kReadOnly);
    const file_view v = disk->view(h);
    if (h < 0 || v.size != 16 || !starve_memory()) return false;
    // A handle above every one the disk has an entry for.
    const int g = disk->open(other, platform::kReadOnly);
    char c[3] = {};
    bool ok = g > h && disk->view(g).size == 0 && disk->read_at(g, c, 3, 0) == 3 &&
              std::memcmp(c, "xyz", 3) == 0 && disk->close(g) == 0;
    unsigned char in_core = 0;
    ok = ok && disk->close(h) == 0 &&
         mincore(const_cast<unsigned char*>(v.data), 1, &in_core) != 0 && errno == ENOMEM;
    return ok;
  }));
}

// Under an address-space limit that a file does not fit in, the file has no
// view and is read as before.
TEST_F(mapped_io, FileBeyondTheAddressSpaceLimitHasNoView) {
  const std::string path = dir.file("big.dat");
  {
    std::ofstream f(path, std::ios::binary);
    f.seekp(64L * 1024 * 1024 - 1);
    f.put('x');
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t room = static_cast<rlim_t>(status_kb("VmSize") + 8 * 1024) * 1024;
    struct rlimit lim = {room, room};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    const int h = disk->open(path, platform::kReadOnly);
    char c = 0;
    const bool ok = h >= 0 && disk->view(h).size == 0 &&
                    disk->read_at(h, &c, 1, 64L * 1024 * 1024 - 1) == 1 && c == 'x';
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
}

// A whole run under an address-space limit: the views are made only where
// they leave room for the rest of the run, and the run says what it says
// without a limit, never ending for want of memory. With 8 MB of room above
// what the process takes, the smaller files get views but not the 10 MB of
// notes2.dat; with less, fewer files get one, or none.
class AddressSpaceLimit : public ::testing::TestWithParam<int> {};

TEST_P(AddressSpaceLimit, GivesTheSameRun) {
  const int room_mb = GetParam();
  TempDir db, scratch;
  kingen::Options opt;
  opt.seed = 5;
  opt.individuals = 20000;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  opt.full = true;
  kingen::Database gen;
  ASSERT_EQ(kingen::generate(opt, &gen), "");
  ASSERT_EQ(gen.write(db.path()), "");
  const std::vector<std::string> args = {db.slash(), "-s" + scratch.slash(), "-q"};
  platform::set_disk(&platform::mapped_disk());
  const RunResult free_run = run_checker(args);
  platform::set_disk(nullptr);

  TempDir out;
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t room = static_cast<rlim_t>(status_kb("VmSize") + room_mb * 1024) * 1024;
    struct rlimit lim = {room, room};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    // At 8 MB the limit does what the run is meant to meet: no view of the
    // notes, a view of the individuals.
    disk_io& d = platform::mapped_disk();
    const int notes = d.open(db.file("notes2.dat"), platform::kReadOnly);
    const int indiv = d.open(db.file("indiv2.dat"), platform::kReadOnly);
    const bool premise = room_mb != 8 || (d.view(notes).size == 0 && d.view(indiv).size > 0);
    d.close(notes);
    d.close(indiv);
    platform::set_disk(&d);
    const RunResult r = run_checker(args);
    std::ofstream(out.file("out"), std::ios::binary) << premise << "\n"
                                                     << r.status << "\n"
                                                     << r.body << r.err;
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
  EXPECT_EQ(read_file(out.file("out")),
            "1\n" + std::to_string(free_run.status) + "\n" + free_run.body + free_run.err);
}

INSTANTIATE_TEST_SUITE_P(RoomInMegabytes, AddressSpaceLimit, ::testing::Values(3, 5, 6, 8, 12));

// The program itself on a database of every record the files can hold,
// under address-space limits from one at which the files barely fit to one
// at which all of them are mapped: each run prints what a run without a
// limit prints, and none ends for want of memory.
TEST(MappedRuns, LargestDatabaseUnderAddressSpaceLimits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a program built with AddressSanitizer cannot start under such limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a program built with AddressSanitizer cannot start under such limits";
#endif
#endif
  TempDir db, scratch;
  kingen::Options opt;
  opt.individuals = 65535;
  opt.marriages = 65535;
  opt.full = true;
  kingen::Database gen;
  ASSERT_EQ(kingen::generate(opt, &gen), "");
  ASSERT_EQ(gen.write(db.path()), "");
  const std::vector<std::string> args = {db.slash(), "-s" + scratch.slash(), "-q"};
  const RunResult free_run = run_program_with(args, {});
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  for (long kb : {8000L, 9000L, 11000L, 12000L, 16000L, 24000L, 40000L}) {
    ProgramOptions limited;
    limited.address_space_kb = kb;
    const RunResult r = run_program_with(args, limited);
    EXPECT_EQ(r.status, free_run.status) << kb << " kB: " << r.err;
    EXPECT_EQ(r.body, free_run.body) << kb << " kB";
    EXPECT_EQ(r.err, free_run.err) << kb << " kB";
  }
}

// A disk over another that cuts indiv2.dat to `keep` bytes at its first read
// of a record after its second open (the individuals check), after the lower
// disk made its view when it has views. Every call, views included, goes
// down.
class ShrinkingDisk : public disk_io {
 public:
  ShrinkingDisk(disk_io& lower, std::string path, off_t keep)
      : lower_(lower), path_(std::move(path)), keep_(keep) {}

  int open(const std::string& path, int access) override {
    const int h = lower_.open(path, access);
    if (h >= 0 && path == path_ && ++opens_ == 2) watched_ = h;
    return h;
  }
  int create(const std::string& path) override { return lower_.create(path); }
  int create_private(const std::string& path) override { return lower_.create_private(path); }
  long read(int h, void* buf, size_t n) override {
    shrink(h);
    return lower_.read(h, buf, n);
  }
  long write(int h, const void* buf, size_t n) override { return lower_.write(h, buf, n); }
  int64_t seek(int h, int64_t off, int origin) override { return lower_.seek(h, off, origin); }
  int close(int h) override {
    if (h == watched_) watched_ = -1;
    return lower_.close(h);
  }
  int remove(const std::string& path) override { return lower_.remove(path); }
  long read_at(int h, void* buf, size_t n, int64_t off) override {
    shrink(h);
    return lower_.read_at(h, buf, n, off);
  }
  long write_at(int h, const void* buf, size_t n, int64_t off) override {
    return lower_.write_at(h, buf, n, off);
  }
  int64_t size(int h) override { return lower_.size(h); }
  int reserve(int h, int64_t off, int64_t len) override { return lower_.reserve(h, off, len); }
  file_view view(int h) override {
    const file_view v = lower_.view(h);
    if (h == watched_) {
      if (!done_) view_was_whole_ = v.size > keep_;
      shrink(h);
      last_view_ = v.size;
    }
    return v;
  }

  bool shrunk() const { return done_; }
  // Whether the view in use when the file shrank covered the whole file.
  bool view_was_whole() const { return view_was_whole_; }
  // The size of the last view answered of the file.
  int64_t last_view() const { return last_view_; }

 private:
  // The first read after the open is the header's.
  void shrink(int h) {
    if (h != watched_ || done_) return;
    if (!header_read_) {
      header_read_ = true;
      return;
    }
    done_ = truncate(path_.c_str(), keep_) == 0;
  }

  disk_io& lower_;
  std::string path_;
  off_t keep_;
  int opens_ = 0;
  int watched_ = -1;
  bool done_ = false;
  bool view_was_whole_ = false;
  bool header_read_ = false;
  int64_t last_view_ = -1;
};

// Runs the checker on `dir` through `disk`.
RunResult run_on(ShrinkingDisk& disk, const TempDir& dir) {
  platform::set_disk(&disk);
  RunResult r = run_checker({dir.slash(), "-s" + dir.slash(), "-q"});
  platform::set_disk(nullptr);
  return r;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// A file cut short while it is mapped: the records on the pages past its new
// end are read the disk's way, and the run ends with status 1 and no signal,
// the failed reads reported. Cut at a page boundary, the run says exactly
// what a run without views says; cut inside a page, the rest of that page
// reads as zeros (as a cache's block read before the cut reads stale), so
// only the end of the run is the same.
struct ShrinkCase {
  const char* name;
  off_t keep;
  bool same_output;
};

// Names the row in test listings.
void PrintTo(const ShrinkCase& c, std::ostream* os) {
  *os << c.name;
}

class ShrinkingFile : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkingFile, IsReadAsWithoutAView) {
  TempDir mapped_db, direct_db;
  kingen::Options opt;
  opt.seed = 3;
  opt.individuals = 3000;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(mapped_db.path()), "");
  ASSERT_EQ(db.write(direct_db.path()), "");

  // One clock for both runs: the heading of each shows it.
  FixedClock clock(2026);
  std::unique_ptr<disk_io> views = platform::make_mapped_disk(platform::posix_disk());
  ShrinkingDisk on_views(*views, mapped_db.file("indiv2.dat"), GetParam().keep);
  ShrinkingDisk on_direct(platform::posix_disk(), direct_db.file("indiv2.dat"), GetParam().keep);
  const RunResult m = run_on(on_views, mapped_db);
  const RunResult d = run_on(on_direct, direct_db);

  ASSERT_TRUE(on_views.shrunk());
  ASSERT_TRUE(on_direct.shrunk());
  EXPECT_TRUE(on_views.view_was_whole());
  EXPECT_EQ(on_views.last_view(), 0);
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(d.status, 2);
  if (GetParam().same_output) {
    EXPECT_EQ(replace_all(m.out, mapped_db.path(), direct_db.path()), d.out);
    EXPECT_EQ(replace_all(m.err, mapped_db.path(), direct_db.path()), d.err);
  }
  EXPECT_NE(m.out.find("indiv2.dat (u"), std::string::npos) << m.out;
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShrinkingFile,
                         ::testing::Values(ShrinkCase{"AtAPage", 20 * 4096, true},
                                           ShrinkCase{"InsideAPageThroughARecord",
                                                      20 * 4096 + 4096 - 92 * 3 / 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kltest

namespace kltest {
namespace {

// A numbered read asks the disk in use for the view each time it changes: a
// fault disk put in after the open is used from the next read on (its fault
// is reported), and the mapped disk again after it is gone.
TEST(MappedReads, DiskInUseAtEachRead) {
  TempDir dir;
  write_bytes(dir.file("r.dat"), std::string(" 3         0         ") + std::string(63, 'r'));
  std::unique_ptr<disk_io> mapped_disk = platform::make_mapped_disk(platform::posix_disk());
  OutputCapture out;
  uinit(kUfileSlots);
  upushdir(dir.slash());
  platform::set_disk(mapped_disk.get());
  const int s = uopen("r.dat", U_HEADER | U_RDONLY, 21);
  ASSERT_GE(s, 0);
  uint8_t buf[21];
  ASSERT_NE(ubpeek(s, 1, buf), nullptr);
  EXPECT_TRUE(mapped(dir.file("r.dat"))) << "the first read made the view";

  FaultDisk faults(*mapped_disk);
  faults.add(Fault::fail(DiskOp::kRead, 1, EIO));  // it never saw the open, nor the path
  platform::set_disk(&faults);
  EXPECT_EQ(ubpeek(s, 2, buf), nullptr) << "the fault disk in use answers";
  EXPECT_EQ(out.take(),
            "Error: " + platform::error_text(EIO) + ", file: " + dir.slash() + "r.dat (uread).\n");

  platform::set_disk(mapped_disk.get());
  EXPECT_NE(ubpeek(s, 3, buf), nullptr);
  EXPECT_EQ(out.take(), "");
  uclose(s);
  platform::set_disk(nullptr);
}

}  // namespace
}  // namespace kltest

namespace kltest {
namespace {

// A file cut while the checks run beside each other, each on its thread and
// all of them over one view of it: whenever the cut comes, the run ends as
// a run on the file before the cut, or as one on the cut file (a check that
// read past the new end failed its read, and the checks ran again one after
// another), never with a record of the zeros the SIGBUS handler put in
// place of a lost page.
TEST(MappedRuns, FileCutWhileTheChecksRunBesideEachOther) {
  // The default disk with views, four checks at once; the settings of the
  // environment again afterwards.
  struct Beside {
    Beside() {
      platform::use_direct_disk(false);
      set_checks_at_once(4);
    }
    ~Beside() {
      set_checks_at_once(0);
      platform::use_direct_disk(platform::direct_disk_asked());
    }
  } beside;
  TempDir dbdir, scratch;
  kingen::Options opt;
  opt.individuals = 30000;
  opt.marriages = 10000;  // 40,000 records together: the checks run beside each other
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  kingen::Database db;
  ASSERT_EQ(kingen::generate(opt, &db), "");
  ASSERT_EQ(db.write(dbdir.path()), "");
  const std::string indiv = dbdir.file("indiv2.dat");
  const std::vector<uint8_t>& whole = db.bytes[dblayout::kIndiv];
  // Cut at a page, half way through the individuals.
  const off_t keep = static_cast<off_t>(whole.size() / 2 / 4096 * 4096);
  const FixedClock clock(2026);
  const std::vector<std::string> args = {dbdir.slash(), "-s" + scratch.slash(), "-q"};

  const unsigned long beside_before = sequences_run_beside();
  const auto started = std::chrono::steady_clock::now();
  const RunResult uncut = run_checker(args);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(sequences_run_beside(), beside_before + 1) << "the checks ran beside each other";
  ASSERT_EQ(truncate(indiv.c_str(), keep), 0);
  const RunResult cut = run_checker(args);
  ASSERT_NE(cut.out, uncut.out);
  EXPECT_NE(cut.out.find("indiv2.dat (u"), std::string::npos) << cut.out;
  // Cut after the end-of-file check, the run has not seen the file's size.
  const std::string size_line = "indiv2.dat: File size indicates there are " +
                                std::to_string((keep - 92) / 92) + " record(s).\n";
  const size_t size_at = cut.out.find(size_line);
  ASSERT_NE(size_at, std::string::npos) << cut.out;
  const std::string cut_later = std::string(cut.out).erase(size_at, size_line.size());

  // The cut comes at times spread over a run's length.
  constexpr int kCuts = 16;
  int as_cut = 0;
  for (int i = 0; i < kCuts; ++i) {
    write_bytes(indiv, std::string(whole.begin(), whole.end()));
    std::thread cutter([&] {
      std::this_thread::sleep_for(took * i / kCuts);
      EXPECT_EQ(truncate(indiv.c_str(), keep), 0);
    });
    const RunResult r = run_checker(args);
    cutter.join();
    EXPECT_EQ(r.signal, 0) << i;
    const bool before_cut = r.status == uncut.status && r.out == uncut.out && r.err == uncut.err;
    const bool after_cut =
        r.status == cut.status && (r.out == cut.out || r.out == cut_later) && r.err == cut.err;
    EXPECT_TRUE(before_cut || after_cut) << "cut at " << i << "/" << kCuts << ":\n"
                                         << r.out.substr(0, 2000) << r.err;
    as_cut += after_cut ? 1 : 0;
  }
  EXPECT_GT(as_cut, 0) << "some cut came before the checks read the lost pages";
}

}  // namespace
}  // namespace kltest
