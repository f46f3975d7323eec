// The buffered disk answers every call exactly as the direct calls do.
#include "platform/cached_disk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <random>

#include "support/child.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

using platform::Disk;

// Runs the same random calls on two copies of a file, one through each disk,
// and compares every answer and the files afterwards.
void differential(bool created, unsigned seed) {
  TempDir dir;
  Disk& direct = platform::posix_disk();
  Disk& cached = platform::cached_disk();
  std::mt19937 rng(seed);
  std::string initial(created ? 0 : 200000, '\0');
  for (char& c : initial) c = static_cast<char>(rng());
  const std::string a = dir.file("a"), b = dir.file("b");
  int ha, hb;
  if (created) {
    ha = direct.create(a);
    hb = cached.create(b);
  } else {
    std::ofstream(a, std::ios::binary) << initial;
    std::ofstream(b, std::ios::binary) << initial;
    ha = direct.open(a, platform::kReadWrite);
    hb = cached.open(b, platform::kReadWrite);
  }
  ASSERT_GE(ha, 0);
  ASSERT_GE(hb, 0);
  std::vector<unsigned char> ba(100000), bb(100000), data(100000);
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    const size_t n = rng() % 8 == 0 ? rng() % 90000 : rng() % 300;
    if (op < 4) {
      long ra = direct.read(ha, ba.data(), n), rb = cached.read(hb, bb.data(), n);
      ASSERT_EQ(ra, rb) << "read " << n << " at step " << step;
      if (ra > 0) {
        ASSERT_EQ(0, memcmp(ba.data(), bb.data(), static_cast<size_t>(ra))) << step;
      }
    } else if (op < 7) {
      for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(rng());
      ASSERT_EQ(direct.write(ha, data.data(), n), cached.write(hb, data.data(), n)) << step;
    } else {
      const int origin = static_cast<int>(rng() % 3);
      const int64_t off = static_cast<int64_t>(rng() % 400000) - 150000;
      ASSERT_EQ(direct.seek(ha, off, origin), cached.seek(hb, off, origin))
          << "seek " << off << " from " << origin << " at step " << step;
    }
  }
  EXPECT_EQ(direct.close(ha), cached.close(hb));
  EXPECT_TRUE(read_file(a) == read_file(b)) << "the files differ";
}

TEST(CachedDisk, SameAnswersOnADatabaseFile) {
  for (unsigned seed = 1; seed <= 4; ++seed) differential(false, seed);
}

TEST(CachedDisk, SameAnswersOnACreatedFile) {
  for (unsigned seed = 1; seed <= 4; ++seed) differential(true, seed);
}

TEST(CachedDisk, BadHandle) {
  char c;
  EXPECT_EQ(platform::cached_disk().read(-1, &c, 1), platform::posix_disk().read(-1, &c, 1));
  EXPECT_EQ(platform::cached_disk().seek(9999, 0, 0), platform::posix_disk().seek(9999, 0, 0));
}

// Writes 6-byte records to a new file until a write falls short; answers how
// many went in whole and the answer of the one that did not.
std::pair<int, long> fill(Disk& d, const std::string& path) {
  int h = d.create(path);
  const char rec[6] = {1, 2, 3, 4, 5, 6};
  for (int i = 0;; ++i) {
    long r = d.write(h, rec, sizeof rec);
    if (r != 6) {
      d.close(h);
      return {i, r};
    }
  }
}

// Under a file size limit the buffered disk stops at the same record with
// the same answer as the direct one.
TEST(CachedDisk, FileSizeLimitMetExactly) {
  TempDir dir;
  EXPECT_TRUE(run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto a = fill(platform::posix_disk(), dir.file("a"));
    auto b = fill(platform::cached_disk(), dir.file("b"));
    return a == b && a.first == 166 && read_file(dir.file("a")) == read_file(dir.file("b"));
  }));
}

}  // namespace
}  // namespace kltest
