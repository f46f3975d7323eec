// The image a repair mends: the original's bytes with the changed records
// beside them, read back as the copy is, on the disk that gives views and on
// the one that reads files into memory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/disk.h"
#include "repair/image.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// A file of 5-byte slots: a header of two of them, records 1 to 4, and 3
// bytes of a fifth that the file does not hold whole.
constexpr int kRecLen = 5;
std::string original() {
  std::string s;
  for (int i = 0; i < 6 * kRecLen + 3; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::string copy_of(const repair::file_image& f) {
  std::string s;
  for (const platform::byte_run& r : f.spans())
    s.append(reinterpret_cast<const char*>(r.data), r.size);
  return s;
}

class Image : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) platform::set_disk(&platform::posix_disk());  // no views: read in
    std::ofstream(dir_.file("f.dat"), std::ios::binary) << original();
    f_.path = dir_.file("f.dat");
    f_.reclen = kRecLen;
    f_.hdr_recs = 2;
    std::string err;
    ASSERT_TRUE(f_.load(err)) << err;
    ASSERT_TRUE(f_.present);
  }
  void TearDown() override { platform::set_disk(nullptr); }
  TempDir dir_;
  repair::file_image f_;
};

TEST_P(Image, ChangesShowInTheRecordsAndTheCopyAndNowhereElse) {
  std::string want = original();
  EXPECT_EQ(copy_of(f_), want);
  ASSERT_NE(f_.record(4), nullptr);
  EXPECT_EQ(f_.record(5), nullptr) << "the last record is not whole";
  EXPECT_EQ(f_.record(0), nullptr);

  // A field of record 2, of the header, and of the bytes past the last
  // whole record.
  const struct {
    uint64_t offset;
    const char* bytes;
  } changes[] = {
      {3 * kRecLen + 1, "XY"}, {0, "H"}, {6 * kRecLen + 1, "TT"}, {3 * kRecLen + 4, "Z"}};
  for (const auto& c : changes) {
    uint8_t* to = f_.writable(c.offset, std::strlen(c.bytes));
    ASSERT_NE(to, nullptr) << c.offset;
    std::memcpy(to, c.bytes, std::strlen(c.bytes));
    want.replace(c.offset, std::strlen(c.bytes), c.bytes);
  }
  EXPECT_EQ(copy_of(f_), want);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f_.record(2)), kRecLen),
            want.substr(3 * kRecLen, kRecLen));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f_.record(1)), kRecLen),
            want.substr(2 * kRecLen, kRecLen))
      << "a record beside a changed one is the original's";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f_.at(0, 2)), 2), want.substr(0, 2));
  std::vector<uint8_t> whole = f_.whole();
  EXPECT_EQ(std::string(whole.begin(), whole.end()), want);
}

// The copy in one piece, which a check of the copy reads in place: the
// original's bytes while nothing is changed, the changes laid over them
// after, and never a byte of them in the original's file.
TEST_P(Image, ItsCopyInOnePieceIsTheCopyAndLeavesTheOriginalAlone) {
  const auto text = [](const platform::file_view& v) {
    return std::string(reinterpret_cast<const char*>(v.data), static_cast<size_t>(v.size));
  };
  repair::file_image untouched;
  untouched.path = f_.path;
  untouched.reclen = kRecLen;
  untouched.hdr_recs = 2;
  std::string err;
  ASSERT_TRUE(untouched.load(err)) << err;
  EXPECT_EQ(text(untouched.copy_view()), original());

  std::string want = original();
  for (const uint64_t offset : {uint64_t{0}, uint64_t{3 * kRecLen + 2}, uint64_t{6 * kRecLen}}) {
    uint8_t* to = f_.writable(offset, 2);
    ASSERT_NE(to, nullptr) << offset;
    std::memcpy(to, "#!", 2);
    want.replace(offset, 2, "#!");
  }
  const platform::file_view v = f_.copy_view();
  ASSERT_NE(v.data, nullptr);
  EXPECT_EQ(text(v), want);
  EXPECT_EQ(copy_of(f_), want) << "the copy written is the one checked";
  EXPECT_EQ(text(untouched.copy_view()), original()) << "another image of the file";
  std::ifstream in(f_.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original());
}

TEST_P(Image, RangesAcrossRecordsAreRefusedOnceOneIsChanged) {
  // Unchanged: any range inside the file reads as the original's.
  ASSERT_NE(f_.at(kRecLen - 1, 3), nullptr);
  EXPECT_EQ(f_.writable(kRecLen - 1, 3), nullptr) << "no change spans two records";
  EXPECT_EQ(f_.writable(6 * kRecLen + 2, 2), nullptr) << "past the end of the file";
  EXPECT_EQ(f_.at(6 * kRecLen + 2, 2), nullptr);
  ASSERT_NE(f_.writable(kRecLen, 1), nullptr);
  EXPECT_EQ(f_.at(kRecLen - 1, 3), nullptr) << "the changed slot and its neighbour lie apart";
  EXPECT_NE(f_.at(kRecLen, kRecLen), nullptr);
}

// The largest file the format allows, its header and 65535 records, is
// read; one byte more is refused, with the reason.
TEST_P(Image, AFileBeyondItsMostRecordsIsRefused) {
  for (const uintmax_t extra : {0u, 1u}) {
    repair::file_image g;
    g.path = dir_.file("big.dat");
    g.reclen = kRecLen;
    g.hdr_recs = 2;
    std::ofstream(g.path, std::ios::binary) << original();
    std::filesystem::resize_file(g.path, (2 + 65535) * kRecLen + extra);
    std::string err;
    EXPECT_EQ(g.load(err), extra == 0) << err;
    EXPECT_EQ(g.present, extra == 0);
    if (extra == 0) {
      EXPECT_EQ(g.size(), size_t{(2 + 65535) * kRecLen});
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.at(0, 5)), 5), original().substr(0, 5));
    } else {
      EXPECT_NE(err.find("big.dat: holds more than the 65535 records"), std::string::npos) << err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Repair, Image, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "ReadIn" : "Viewed";
                         });

}  // namespace
}  // namespace kltest
