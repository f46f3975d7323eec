// Record file library base: slots, paths, raw transfers and the error report.
#include "ufile/ufile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/cached_disk.h"
#include "platform/disk.h"
#include "support/fault_disk.h"
#include "support/runner.h"
#include "support/tempdir.h"
#include "ufile/ubrec.h"

namespace kltest {
namespace {

class Ufile : public ::testing::Test {
 protected:
  void SetUp() override { uinit(kUfileSlots); }
  void TearDown() override { ucloseall(); }
  // Makes a file in the test directory with the given bytes.
  std::string make(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
    return dir.file(name);
  }

  // The whole of an open file, read through its slot from the start.
  static std::string read_back(int slot) {
    std::string bytes(static_cast<size_t>(usize(slot)), '\0');
    EXPECT_EQ(useek(slot, 0, U_FROM_START), 0);
    EXPECT_EQ(uread(slot, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    return bytes;
  }

  TempDir dir;
  OutputCapture out;
};

TEST_F(Ufile, MissingFileIsReportedUnlessAllowed) {
  upushdir(dir.slash());
  EXPECT_EQ(uopen("x.dat", 0x102, 21), -1);
  EXPECT_EQ(out.take(),
            "Error: No such file or directory, file: " + dir.slash() + "x.dat (uopen).\n");
  EXPECT_EQ(uopen("x.dat", 0x302, 21), -1);
  EXPECT_EQ(out.take(), "");
}

TEST_F(Ufile, FifthOpenFindsNoSlot) {
  make("a", "");
  upushdir(dir.slash());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uopen("a", 2, 1), i);
  EXPECT_EQ(uopen("a", 2, 1), -1);
  EXPECT_EQ(out.take(), "Error: Too many files open, file: a (uopen).\n");
  uclose(2);
  EXPECT_EQ(uopen("a", 2, 1), 2) << "the lowest free slot is taken";
}

TEST_F(Ufile, BadSlotNumbers) {
  for (int slot : {-1, 4, 1}) {
    uclose(slot);
    EXPECT_EQ(out.take(), "Error: Bad file number, file: *UNKNOWN* (uclose).\n") << slot;
  }
  char b[4];
  EXPECT_EQ(uread(0, b, 4), -1);
  EXPECT_EQ(out.take(), "Error: Bad file number, file: *UNKNOWN* (uread).\n");
  EXPECT_EQ(useek(7, 0, 0), -1);
  EXPECT_EQ(out.take(), "Error: Bad file number, file: *UNKNOWN* (useek).\n");
  EXPECT_EQ(uwrite_unread(2, b, 4), -1);
  EXPECT_EQ(out.take(), "Error: Bad file number, file: *UNKNOWN* (uwrite).\n") << "told once";
}

TEST_F(Ufile, PathsTakeTheCurrentDirectoryWithoutSeparator) {
  EXPECT_EQ(upath("x.dat"), "x.dat");
  upushdir("C:\\GEN");
  EXPECT_EQ(upath("indiv2.dat"), "C:\\GENindiv2.dat");
  EXPECT_EQ(upath("A:merge.tmp"), "A:merge.tmp");
  EXPECT_EQ(upath("\\x.dat"), "\\x.dat");
  EXPECT_EQ(upath("/x.dat"), "C:\\GEN/x.dat") << "a slash has no special meaning";
  std::string longdir(300, 'd');
  upushdir(longdir + "/");
  EXPECT_EQ(upath("n"), longdir + "/n") << "no length limit";
}

TEST_F(Ufile, PushTwicePopOnce) {
  upushdir("first/");
  upushdir("second/");
  upopdir();
  EXPECT_EQ(upath("n"), "first/n");
}

TEST_F(Ufile, ReportWithoutMessageOrErrorSaysQuestionMarks) {
  uset_op("uread");
  uerror();
  EXPECT_EQ(out.take(), "Error: ???, file:  (uread).\n");
}

TEST_F(Ufile, DirectoryCannotBeOpened) {
  upushdir(dir.slash());
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  // The system opens a directory for reading; the library refuses it all the
  // same, with the text the system gives for writing.
  for (uint16_t mode : {U_MISSING_OK | U_HEADER | U_RDWR, U_MISSING_OK | U_HEADER | U_RDONLY}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(uopen("d", mode, 21), -1);
    EXPECT_EQ(out.take(), "Error: Is a directory, file: " + dir.slash() + "d (uopen).\n");
  }
}

// A FIFO opened for reading does not wait for a writer: it opens, its header
// cannot be read, and the open fails with the report of the header read (the
// reason is the disk's: the direct disk finds the end at once, the cache
// cannot read a FIFO at an offset).
TEST_F(Ufile, FifoOpensWithoutWaitingAndHasNoHeader) {
  upushdir(dir.slash());
  ASSERT_EQ(mkfifo(dir.file("p").c_str(), 0644), 0);
  EXPECT_EQ(uopen("p", U_HEADER | U_RDONLY, 21), -1);
  const std::string line = out.take();
  EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
  EXPECT_NE(line.find(", file: " + dir.slash() + "p (uread).\n"), std::string::npos) << line;
  EXPECT_EQ(run_ufile().ufiles[0].handle, -1);
}

// A read-only open needs no write permission, and the file is closed as it
// was found.
TEST_F(Ufile, ReadOnlyOpenOfAFileWithoutWritePermission) {
  upushdir(dir.slash());
  make("r.dat", std::string(" 1         0         ") + std::string(21, 'x'));
  ASSERT_EQ(chmod(dir.file("r.dat").c_str(), 0444), 0);
  const int s = uopen("r.dat", U_HEADER | U_RDONLY, 21);
  ASSERT_GE(s, 0);
  EXPECT_EQ(ubeof(s), 2);
  uclose(s);
  EXPECT_EQ(out.take(), "");
}

// A private scratch file leaves nothing in its directory, not even while it
// is open, and still reads back what was written to it. Both ways of making
// one are tried: without a name, and under a name removed at once.
TEST_F(Ufile, PrivateScratchFileHasNoName) {
  upushdir(dir.slash());
  const int s = ucreat("merge.tmp");
  ASSERT_GE(s, 0);
  EXPECT_TRUE(snapshot(dir.path()).empty());
  EXPECT_EQ(uwrite(s, "abcde", 5), 5);
  EXPECT_EQ(useek(s, 1, 0), 1);
  char got[4] = {};
  EXPECT_EQ(uread(s, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "bcd");
  uclose(s);
  EXPECT_EQ(out.take(), "");

  const int fd = platform::sys_create_unlinked(dir.file("merge.tmp"));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(snapshot(dir.path()).empty());
  close(fd);

  // The directory is the one of the path: a bare prefix means the current
  // one, and a directory that does not exist is reported under the path.
  upushdir(dir.slash() + "nodir/");
  EXPECT_EQ(ucreat("merge.tmp"), -1);
  EXPECT_EQ(out.take(), "Error: No such file or directory, file: " + dir.slash() +
                            "nodir/merge.tmp (ucreat).\n");
}

TEST_F(Ufile, FailedSeekIsReportedWithTheSystemText) {
  upushdir(dir.slash());
  make("f", "abc");
  int s = uopen("f", 2, 1);
  ASSERT_GE(s, 0);
  EXPECT_LT(useek(s, -10, platform::kFromStart), 0);
  EXPECT_EQ(out.take(), "Error: Invalid argument, file: " + dir.slash() + "f (useek).\n");
  EXPECT_EQ(useek(s, 0, platform::kFromEnd), 3);
}

// The error line shows the first 39 characters of a longer system text.
TEST_F(Ufile, LongSystemTextIsCutTo39Characters) {
  const std::string text = platform::error_text(ESHUTDOWN);
  ASSERT_GT(text.size(), 39u) << text;
  upushdir(dir.slash());
  make("f", "abc");
  const int s = uopen("f", 2, 1);
  ASSERT_GE(s, 0);
  FaultDisk disk;
  disk.add(Fault::fail(DiskOp::kSeek, 1, ESHUTDOWN));
  FaultDisk::Installed guard(&disk);
  EXPECT_LT(useek(s, 1, platform::kFromStart), 0);
  EXPECT_EQ(out.take(), "Error: " + text.substr(0, 39) + ", file: " + dir.slash() + "f (useek).\n");
}

// A report gives the reason of the failure it tells of: a read that found the
// end of the file set none, so an earlier failure's text is not shown.
TEST_F(Ufile, AnEarlierFailureDoesNotGiveItsTextToALaterReport) {
  upushdir(dir.slash());
  EXPECT_EQ(uopen("missing", 0x302, 1), -1);  // not reported
  make("f", "");
  int s = uopen("f", 2, 1);
  char b;
  EXPECT_LT(useek(s, -1, platform::kFromStart), 0);  // reported at once
  out.take();
  EXPECT_EQ(uread(s, &b, 1), 0);  // end of file: the call itself did not fail
  uerror();
  EXPECT_EQ(out.take(), "Error: ???, file: " + dir.slash() + "f (uread).\n");
}

// A fault disk that lends the write room of the disk below it: the writes
// it counts are those the room did not take.
class RoomLending : public FaultDisk {
 public:
  explicit RoomLending(platform::disk_io& lower) : FaultDisk(lower), lower_(lower) {}
  platform::write_room* room(int handle) override { return lower_.room(handle); }

 private:
  platform::disk_io& lower_;
};

// Writes that fit in the write room the disk in use gave the slot are made
// there, any other through that disk: a write made while another disk is in
// use reaches that disk, a seek moves where the next one lands, a record of a
// size outside 4 to 8 bytes is taken as well, and a slot used again for
// another file writes to that file. Each names its file and operation in a
// report as a write through the disk does.
TEST_F(Ufile, WritesGoToTheRoomOfTheDiskInUse) {
  FaultDisk below(platform::posix_disk());
  std::unique_ptr<platform::disk_io> cache = platform::make_cached_disk(below);
  RoomLending lending(*cache);
  FaultDisk other_disk(*cache);
  FaultDisk::Installed guard(&lending);
  upushdir(dir.slash());
  const int s = ucreat("w.tmp");
  ASSERT_GE(s, 0);
  std::string expect;
  int record = 0;
  auto put = [&](int n) {
    std::string rec(static_cast<size_t>(n), '\0');
    for (char& c : rec) c = static_cast<char>('a' + record++ % 26);
    EXPECT_EQ(uwrite(s, rec.data(), n), n) << "record " << record;
    expect += rec;
  };
  for (int i = 0; i < 100; ++i) put(6);
  EXPECT_EQ(lending.calls(DiskOp::kWrite), 1) << "the first opened the room";
  EXPECT_EQ(below.calls(DiskOp::kWrite), 0) << "the records wait in the write buffer";

  const int other = ucreat("other.tmp");
  ASSERT_GE(other, 0);
  put(6);
  uerror();
  EXPECT_EQ(out.take(), "Error: ???, file: " + dir.slash() + "w.tmp (uwrite).\n");

  platform::set_disk(&other_disk);
  for (int i = 0; i < 10; ++i) put(6);
  EXPECT_EQ(other_disk.calls(DiskOp::kWrite), 10) << "each went through the disk in use";
  platform::set_disk(&lending);
  for (int n : {6, 3, 9, 0, 4, 8, 6}) put(n);
  EXPECT_EQ(uwrite(s, "x", -1), 0);
  EXPECT_EQ(lending.calls(DiskOp::kWrite), 1);

  EXPECT_EQ(useek(s, 2, U_FROM_START), 2);
  EXPECT_EQ(uwrite(s, "ZZZZZZ", 6), 6);
  expect.replace(2, 6, "ZZZZZZ");
  EXPECT_EQ(useek(s, 0, U_FROM_END), static_cast<int32_t>(expect.size()));
  put(6);
  put(6);
  EXPECT_EQ(lending.calls(DiskOp::kWrite), 3) << "a seek closes the room";
  EXPECT_EQ(read_back(s), expect);
  EXPECT_EQ(read_back(other), "");
  uclose(s);
  uclose(other);

  const int again = ucreat("v.tmp");
  ASSERT_EQ(again, s) << "the slot is used again";
  EXPECT_EQ(uwrite(again, "123456", 6), 6);
  EXPECT_EQ(uwrite(again, "789012", 6), 6);
  EXPECT_EQ(read_back(again), "123456789012");
  uclose(again);
  EXPECT_EQ(out.take(), "");
}

TEST(BoundedCopy, CutsFillsAndTerminates) {
  char d[6];
  std::memset(d, 'x', sizeof d);
  bounded_copy(d, "abcdefgh", 6);
  EXPECT_EQ(std::string(d, 6), std::string("abcde\0", 6));
  std::memset(d, 'x', sizeof d);
  bounded_copy(d, "ab", 5);
  EXPECT_EQ(std::string(d, 6), std::string("ab\0\0\0x", 6));
  bounded_copy(d, "zz", 0);
  EXPECT_EQ(d[0], 'a');
}

}  // namespace
}  // namespace kltest
