// Record file header and numbered records.
#include "ufile/ubrec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/disk.h"
#include "platform/mapped_disk.h"
#include "support/fault_disk.h"
#include "support/runner.h"
#include "support/tempdir.h"
#include "ufile/ufile.h"

namespace kltest {
namespace {

class Ubrec : public ::testing::Test {
 protected:
  void SetUp() override {
    uinit(kUfileSlots);
    upushdir(dir.slash());
  }
  void TearDown() override { ucloseall(); }
  // A record file of record length `len`: the header text, then `records`
  // records of which record n is filled with the byte 'a' + n - 1.
  int open_file(const std::string& header, int len, int records) {
    std::string bytes = header;
    bytes.resize(static_cast<size_t>(ub_header_records(static_cast<int16_t>(len)) * len), ' ');
    for (int n = 1; n <= records; ++n) bytes += std::string(static_cast<size_t>(len), 'a' + n - 1);
    std::ofstream(dir.file("r.dat"), std::ios::binary) << bytes;
    return uopen("r.dat", U_HEADER | 2, static_cast<int16_t>(len));
  }
  std::string path() const { return dir.slash() + "r.dat"; }
  // Record `number` of slot `s` as ubpeek gives it; "" when it failed.
  static std::string peek(int s, uint16_t number, int len) {
    std::string buf(static_cast<size_t>(len), '\0');
    const unsigned char* p = ubpeek(s, number, buf.data());
    return p ? std::string(reinterpret_cast<const char*>(p), buf.size()) : "";
  }

  TempDir dir;
  OutputCapture out;
};

TEST(UbHeader, RecordsTakenByTheHeader) {
  struct {
    int len, h;
  } cases[] = {{1, 21}, {7, 3}, {10, 3}, {11, 2}, {20, 2}, {21, 1}, {92, 1}, {256, 1}};
  for (auto c : cases) EXPECT_EQ(ub_header_records(static_cast<int16_t>(c.len)), c.h) << c.len;
}

TEST(UbHeader, NumberFields) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"   42     ", 42}, {"4 2       ", 4}, {"          ", 0}, {"\t+7", 7},
               {"-3        ", -3}, {"4294967297", 1}, {"x12", 0}};
  for (auto c : cases) EXPECT_EQ(ub_parse_number(c.text), c.value) << c.text;
}

TEST_F(Ubrec, OpenParsesHeaderAndRecordPositionsFollowIt) {
  int s = open_file(" 2         1         ", 10, 2);
  ASSERT_GE(s, 0);
  EXPECT_EQ(run_ufile().ufiles[s].count, 2);
  EXPECT_EQ(run_ufile().ufiles[s].free_head, 1);
  EXPECT_EQ(run_ufile().ufiles[s].hdr_recs, 3);
  EXPECT_EQ(peek(s, 2, 10), std::string(10, 'b')) << "record 1 starts at byte 30";
  EXPECT_EQ(ubeof(s), 3);
}

// A file shorter than its header cannot be opened: reported with "???" (the
// read found the end; the system gave no reason), unless the caller tells of
// it itself.
TEST_F(Ubrec, ShortHeaderFailsTheOpen) {
  std::ofstream(dir.file("r.dat"), std::ios::binary) << " 5        ";
  EXPECT_EQ(uopen("r.dat", U_HEADER | 2, 21), -1);
  EXPECT_EQ(out.take(), "Error: ???, file: " + dir.slash() + "r.dat (uread).\n");
  EXPECT_EQ(run_ufile().ufiles[0].handle, -1);
  EXPECT_EQ(uopen("r.dat", U_MISSING_OK | U_HEADER | 2, 21), -1);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(run_ufile().ufiles[0].handle, -1);
}

TEST_F(Ubrec, BoundsOfRead) {
  int s = open_file(" 5         0         ", 21, 5);
  EXPECT_EQ(peek(s, 0, 21), "");
  EXPECT_EQ(out.take(), "Error: Bad record number (0), file: " + path() + " (ubread).\n");
  EXPECT_EQ(peek(s, 5, 21), std::string(21, 'e'));
  EXPECT_EQ(peek(s, 6, 21), "");
  EXPECT_EQ(out.take(), "Error: Bad record number (6), file: " + path() + " (ubread).\n");
}

TEST_F(Ubrec, CountsBeyondRangeAdmitAllOrNothing) {
  int s = open_file(" 70000     0         ", 21, 1);
  EXPECT_EQ(ubcheck(s, 65535), 1);
  uclose(s);
  s = open_file(" -1        0         ", 21, 1);
  EXPECT_EQ(peek(s, 1, 21), "");
  EXPECT_EQ(out.take(), "Error: Bad record number (1), file: " + path() + " (ubread).\n");
}

TEST_F(Ubrec, SlotWithoutHeaderTakesEveryNumber) {
  std::ofstream(dir.file("raw"), std::ios::binary) << "x";
  int s = uopen("raw", 2, 1);
  for (uint32_t n : {1u, 2u, 65535u}) EXPECT_EQ(ubcheck(s, static_cast<uint16_t>(n)), 1);
}

TEST_F(Ubrec, ReadPastTheEndOfAShortFile) {
  int s = open_file(" 4         0         ", 21, 2);
  EXPECT_EQ(peek(s, 3, 21), "");
  EXPECT_EQ(out.take(), "Error: ???, file: " + path() + " (uread).\n");
}

TEST_F(Ubrec, SeekFailureInsideANumberedRead) {
  int s = open_file(" 2         0         ", 21, 2);
  FaultDisk disk;
  disk.add(Fault::fail(DiskOp::kSeek, 1, EIO));
  FaultDisk::Installed guard(&disk);
  EXPECT_EQ(peek(s, 1, 21), "");
  EXPECT_EQ(out.take(), "Error: Input/output error, file: " + path() + " (useek).\n");
}

// Records read in place in a file's view must answer what the disk's way
// answers, at every edge of the range served in place: record 0, the last
// record in the file, one past it (the header claims more), and the numbers
// whose position index wraps to 16 bits and lands on the header.
TEST_F(Ubrec, ReadsInTheViewAnswerAsTheDiskDoes) {
  const uint16_t numbers[] = {0, 1, 2, 5, 6, 65532, 65533, 65534, 65535, 3};
  struct answer {
    int ok;
    std::string bytes, report;
    bool operator==(const answer&) const = default;
  };
  auto read_all = [&](platform::disk_io& disk, bool expect_view) {
    platform::set_disk(&disk);
    std::vector<answer> got;
    const int s = uopen("r.dat", U_HEADER | U_RDONLY, 10);
    EXPECT_EQ(run_ufile().ufiles[s].hdr_recs, 3);
    for (uint16_t n : numbers) {
      char buf[10] = {};
      const unsigned char* p = ubpeek(s, n, buf);
      got.push_back(
          {p != nullptr, p ? std::string(reinterpret_cast<const char*>(p), 10) : "", out.take()});
      if (p && n == 1) {
        EXPECT_EQ(p != reinterpret_cast<unsigned char*>(buf), expect_view) << "in place";
      }
    }
    uclose(s);
    platform::set_disk(nullptr);
    return got;
  };
  std::unique_ptr<platform::disk_io> mapped = platform::make_mapped_disk(platform::posix_disk());
  // 5 records: the view ends before the header's count; 65535: the records
  // past index 65535 are in the view, but the numbers that reach them wrap.
  for (int records : {5, 65535}) {
    open_file(" 70000     0         ", 10, records);
    ucloseall();
    const std::vector<answer> direct = read_all(platform::posix_disk(), false);
    EXPECT_EQ(read_all(*mapped, true), direct) << records;
    EXPECT_EQ(direct[2].bytes, std::string(10, 'b'));
    EXPECT_EQ(direct[7].bytes, " 70000    ") << "index 65536 wraps to the header";
    if (records == 5) {
      EXPECT_EQ(direct[4].report, "Error: ???, file: " + path() + " (uread).\n");
    }
  }
}

// Readers of one file share its view (the checks beside each other do, each
// on its thread). When the file is cut and one reader's touch of a page past
// the new end puts a page of zeros there, a reader that asked for the view
// before does not take those zeros for records: it reads the disk's way, as
// the first reader does, and gets what the file holds, or the failure of a
// read past its end.
TEST_F(Ubrec, ZerosPutInPlaceOfALostPageAreReadByNoReaderOfTheView) {
  constexpr int kLen = 256;  // one header record: record n at n * 256
  open_file(" 64        0         ", kLen, 64);
  ucloseall();
  std::unique_ptr<platform::disk_io> mapped = platform::make_mapped_disk(platform::posix_disk());
  platform::set_disk(mapped.get());
  const int first = uopen("r.dat", U_HEADER | U_RDONLY, kLen);
  const int second = uopen("r.dat", U_HEADER | U_RDONLY, kLen);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  char buf[kLen];
  for (const int s : {first, second}) {
    const unsigned char* p = ubpeek(s, 1, buf);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, reinterpret_cast<unsigned char*>(buf)) << "read in the view";
  }
  ASSERT_EQ(truncate(path().c_str(), 2 * 4096), 0);
  const std::string lost = "Error: ???, file: " + path() + " (uread).\n";
  const unsigned faults = platform::view_faults_now();
  EXPECT_EQ(peek(first, 40, kLen), "") << "record 40 lies on the third page, past the end";
  EXPECT_EQ(out.take(), lost);
  EXPECT_EQ(platform::view_faults_now(), faults + 1) << "the touch faulted";
  for (const uint16_t n : {40, 41, 63}) {
    EXPECT_EQ(peek(second, n, kLen), "") << n;
    EXPECT_EQ(out.take(), lost) << n;
  }
  EXPECT_EQ(peek(second, 5, kLen), std::string(kLen, 'a' + 4)) << "still in the file";
  EXPECT_EQ(out.take(), "");
  ucloseall();
  platform::set_disk(nullptr);
}
}  // namespace
}  // namespace kltest
