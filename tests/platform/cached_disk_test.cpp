// The buffered disk answers every call exactly as the disk below it does; a
// fault disk put under it drives its own failure paths.
#include "platform/cached_disk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "support/child.h"
#include "support/fault_disk.h"
#include "support/starve.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

using platform::disk_io;

// The machine's disk through the basic operations alone, so that the
// positioned ones take their plain forms from Disk.
class PlainDisk : public disk_io {
 public:
  int open(const std::string& path, int access) override { return m_.open(path, access); }
  int create(const std::string& path) override { return m_.create(path); }
  int create_private(const std::string& path) override { return m_.create_private(path); }
  long read(int h, void* buf, size_t n) override { return m_.read(h, buf, n); }
  long write(int h, const void* buf, size_t n) override { return m_.write(h, buf, n); }
  int64_t seek(int h, int64_t offset, int origin) override { return m_.seek(h, offset, origin); }
  int close(int h) override { return m_.close(h); }
  int remove(const std::string& path) override { return m_.remove(path); }

 private:
  disk_io& m_ = platform::posix_disk();
};

// A cache with a fault disk under it, over the machine's disk.
struct Layers {
  FaultDisk faults{platform::posix_disk()};
  std::unique_ptr<disk_io> cache = platform::make_cached_disk(faults);
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void plan(FaultDisk& d, const std::vector<Fault>& faults) {
  for (const Fault& f : faults) d.add(f);
}

// Names the rows of a case table in the test names.
template <typename Case>
std::string row_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The plain forms of the positioned operations answer as the machine's
// one-call forms do, and asking the size keeps the position.
TEST(DiskPlainForms, AnswerAsTheMachinesOwn) {
  TempDir dir;
  const std::string bytes = random_bytes(1000, 7);
  write_file(dir.file("a"), bytes);
  write_file(dir.file("b"), bytes);
  disk_io& machine = platform::posix_disk();
  PlainDisk plain;
  const int ha = machine.open(dir.file("a"), platform::kReadWrite);
  const int hb = plain.open(dir.file("b"), platform::kReadWrite);
  ASSERT_GE(ha, 0);
  ASSERT_GE(hb, 0);
  ASSERT_EQ(machine.seek(ha, 10, platform::kFromStart), plain.seek(hb, 10, platform::kFromStart));
  EXPECT_EQ(machine.size(ha), plain.size(hb));
  char ra[600] = {}, rb[600] = {};
  ASSERT_EQ(machine.read(ha, ra, 5), plain.read(hb, rb, 5)) << "the size kept the position";
  EXPECT_EQ(0, std::memcmp(ra, rb, 5));
  EXPECT_EQ(machine.write_at(ha, "abc", 3, 995), plain.write_at(hb, "abc", 3, 995));
  EXPECT_EQ(machine.size(ha), plain.size(hb));
  for (int64_t at : {int64_t{20}, int64_t{900}, int64_t{5000}}) {
    const long got = machine.read_at(ha, ra, sizeof ra, at);
    ASSERT_EQ(got, plain.read_at(hb, rb, sizeof rb, at)) << at;
    if (got > 0) {
      EXPECT_EQ(0, std::memcmp(ra, rb, static_cast<size_t>(got))) << at;
    }
  }
  EXPECT_EQ(machine.read_at(ha, ra, 1, -1), plain.read_at(hb, rb, 1, -1));
  EXPECT_EQ(plain.reserve(hb, 0, 4096), -EOPNOTSUPP);
  EXPECT_EQ(machine.close(ha), plain.close(hb));
  EXPECT_EQ(machine.read_at(ha, ra, 1, 0), plain.read_at(hb, rb, 1, 0)) << "a closed handle";
  EXPECT_EQ(machine.size(ha), plain.size(hb));
  EXPECT_TRUE(read_file(dir.file("a")) == read_file(dir.file("b")));
}

// Runs the same random calls on two copies of a file, one through the direct
// disk and one through `cached`, and compares every answer and the files
// afterwards. With `room`, three writes in four that fit in the cached
// file's write room are made there instead, answering their length as the
// direct write does; answers the number of those.
int differential(disk_io& cached, bool created, unsigned seed, bool room = false) {
  int room_writes = 0;
  TempDir dir;
  disk_io& direct = platform::posix_disk();
  std::mt19937 rng(seed);
  std::string initial(created ? 0 : 200000, '\0');
  for (char& c : initial) c = static_cast<char>(rng());
  const std::string a = dir.file("a"), b = dir.file("b");
  int ha, hb;
  if (created) {
    ha = direct.create(a);
    hb = cached.create(b);
  } else {
    write_file(a, initial);
    write_file(b, initial);
    ha = direct.open(a, platform::kReadWrite);
    hb = cached.open(b, platform::kReadWrite);
  }
  EXPECT_GE(ha, 0);
  EXPECT_GE(hb, 0);
  if (ha < 0 || hb < 0) return room_writes;
  std::vector<unsigned char> ba(100000), bb(100000), data(100000);
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    const size_t n = rng() % 8 == 0 ? rng() % 90000 : rng() % 300;
    if (op < 4) {
      long ra = direct.read(ha, ba.data(), n), rb = cached.read(hb, bb.data(), n);
      EXPECT_EQ(ra, rb) << "read " << n << " at step " << step;
      if (ra != rb) return room_writes;
      if (ra > 0) {
        EXPECT_EQ(0, memcmp(ba.data(), bb.data(), static_cast<size_t>(ra))) << step;
      }
    } else if (op < 7) {
      for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(rng());
      const long wa = direct.write(ha, data.data(), n);
      platform::write_room* r = room ? cached.room(hb) : nullptr;
      long wb;
      if (r && r->next && n <= static_cast<size_t>(r->end - r->next) && rng() % 4 != 0) {
        std::memcpy(r->next, data.data(), n);
        r->next += n;
        wb = static_cast<long>(n);
        ++room_writes;
      } else {
        wb = cached.write(hb, data.data(), n);
      }
      EXPECT_EQ(wa, wb) << step;
    } else {
      const int origin = static_cast<int>(rng() % 3);
      const int64_t off = static_cast<int64_t>(rng() % 400000) - 150000;
      EXPECT_EQ(direct.seek(ha, off, origin), cached.seek(hb, off, origin))
          << "seek " << off << " from " << origin << " at step " << step;
    }
  }
  EXPECT_EQ(direct.close(ha), cached.close(hb));
  EXPECT_TRUE(read_file(a) == read_file(b)) << "the files differ";
  return room_writes;
}

// A fault disk that also notes every positioned write and every reservation
// it passes down: what reaches the file, where and when.
class LowerLog : public FaultDisk {
 public:
  explicit LowerLog(disk_io& lower) : FaultDisk(lower) {}
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override {
    log.push_back({'w', static_cast<int64_t>(n), offset});
    return FaultDisk::write_at(handle, buf, n, offset);
  }
  int reserve(int handle, int64_t offset, int64_t len) override {
    log.push_back({'r', len, offset});
    return FaultDisk::reserve(handle, offset, len);
  }
  struct Call {
    char what;
    int64_t len;
    int64_t offset;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> log;
};

void PrintTo(const LowerLog::Call& c, std::ostream* os) {
  *os << c.what << " " << c.len << " at " << c.offset;
}

// Records written one after another, as the sort spills its runs, reach the
// lower disk in the same calls, of the same bytes, whether they go through
// the write room wherever it takes them or all through write(): the room
// ends where the buffer and the reserved room end. A reservation that fails
// makes the file write every record directly from then on, room or none.
struct RoomCase {
  const char* name;
  size_t record;
  std::vector<Fault> below;
};

// Names the row in test listings.
void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.name;
}

const RoomCase kRoomCases[] = {
    {"FiveByteRecords", 5, {}},
    {"SixByteRecords", 6, {}},
    {"EightByteRecords", 8, {}},
    {"SecondReservationFails", 6, {Fault::fail(DiskOp::kReserve, 2, ENOSPC)}},
};

class RoomWrites : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomWrites, ReachTheLowerDiskAsWritesDo) {
  const RoomCase& c = GetParam();
  TempDir dir;
  // 1.5 MiB: past the first reservation and many write buffers.
  const std::string bytes = random_bytes(c.record * (1536 * 1024 / c.record), 3);
  std::vector<LowerLog::Call> logs[2];
  int in_room = 0;       // records the room took
  int through_disk = 0;  // records it did not take
  for (int through_room = 0; through_room < 2; ++through_room) {
    LowerLog lower(platform::posix_disk());
    plan(lower, c.below);
    std::unique_ptr<disk_io> cache = platform::make_cached_disk(lower);
    const std::string path = dir.file(through_room ? "room" : "writes");
    const int h = cache->create(path);
    ASSERT_GE(h, 0);
    platform::write_room* room = cache->room(h);
    ASSERT_NE(room, nullptr);
    for (size_t at = 0; at < bytes.size(); at += c.record) {
      if (through_room && room->next && c.record <= static_cast<size_t>(room->end - room->next)) {
        std::memcpy(room->next, bytes.data() + at, c.record);
        room->next += c.record;
        ++in_room;
      } else {
        ASSERT_EQ(cache->write(h, bytes.data() + at, c.record), static_cast<long>(c.record));
        through_disk += through_room;
      }
    }
    EXPECT_EQ(cache->seek(h, 0, platform::kFromCurrent), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(cache->close(h), 0);
    EXPECT_TRUE(read_file(path) == bytes);
    logs[through_room] = lower.log;
  }
  EXPECT_EQ(logs[1], logs[0]);
  // The room takes every record but those that fill a buffer, make room or
  // are written directly: each write() left is one that calls the disk below.
  EXPECT_GT(in_room, 0);
  EXPECT_LE(through_disk, static_cast<int>(logs[1].size()));
}

INSTANTIATE_TEST_SUITE_P(cached_io, RoomWrites, ::testing::ValuesIn(kRoomCases),
                         row_name<RoomCase>);

// Bytes taken without their contents, where the created file has room for
// them or is given it as a write would be, reach the lower disk as no write
// at all: only the bytes written around them do, at their places. Where no
// room could be reserved, the cache says so and the position stays where it
// was, for the caller to write the bytes.
struct TakeCase {
  const char* name;
  int64_t taken;
  std::vector<Fault> below;
  bool took;
};

void PrintTo(const TakeCase& c, std::ostream* os) {
  *os << c.name;
}

const TakeCase kTakeCases[] = {
    {"InTheReservedRoom", 100000, {}, true},
    {"PastTheReservedRoom", 1536 * 1024, {}, true},
    {"NoRoomReserved", 100000, {Fault::fail(DiskOp::kReserve, 1, ENOSPC)}, false},
    {"NoRoomPastTheReserved", 1536 * 1024, {Fault::fail(DiskOp::kReserve, 2, ENOSPC)}, false},
};

class TakeRoom : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeRoom, WritesNothingOrLeavesThePosition) {
  const TakeCase& c = GetParam();
  TempDir dir;
  LowerLog lower(platform::posix_disk());
  plan(lower, c.below);
  std::unique_ptr<disk_io> cache = platform::make_cached_disk(lower);
  const std::string path = dir.file("merge.tmp");
  const int h = cache->create(path);
  ASSERT_GE(h, 0);
  ASSERT_EQ(cache->write(h, "abcd", 4), 4);
  const long answer = cache->take_room(h, static_cast<size_t>(c.taken));
  EXPECT_EQ(answer, c.took ? c.taken : -EOPNOTSUPP);
  const int64_t after = c.took ? 4 + c.taken : 4;
  EXPECT_EQ(cache->seek(h, 0, platform::kFromCurrent), after);
  ASSERT_EQ(cache->write(h, "wxyz", 4), 4);
  EXPECT_EQ(cache->close(h), 0);
  int64_t written = 0;
  for (const LowerLog::Call& call : lower.log) {
    if (call.what == 'w') written += call.len;
  }
  EXPECT_EQ(written, 8);
  const std::string got = read_file(path);
  ASSERT_EQ(static_cast<int64_t>(got.size()), after + 4);
  EXPECT_EQ(got.substr(0, 4), "abcd");
  EXPECT_EQ(got.substr(static_cast<size_t>(after)), "wxyz");
}

INSTANTIATE_TEST_SUITE_P(cached_io, TakeRoom, ::testing::ValuesIn(kTakeCases), row_name<TakeCase>);

// What the cache under test sits on.
enum class Under {
  kMachine,    // the machine's buffered disk itself
  kFaultDisk,  // a fault disk without faults, over the machine's disk
  kPlainDisk,  // a disk with the plain positioned forms (and no room reserved)
};

struct SameAnswersCase {
  const char* name;
  bool created;
  Under under;
  bool room;       // writes made in the write room where it takes them
  bool room_used;  // some were: only a created file with room reserved has one
};

// Names the row in test listings.
void PrintTo(const SameAnswersCase& c, std::ostream* os) {
  *os << c.name;
}

const SameAnswersCase kSameAnswersCases[] = {
    {"DatabaseFile", false, Under::kMachine, false, false},
    {"CreatedFile", true, Under::kMachine, false, false},
    {"DatabaseFileOverAFaultDisk", false, Under::kFaultDisk, false, false},
    {"CreatedFileOverAFaultDisk", true, Under::kFaultDisk, false, false},
    {"DatabaseFileOverPlainForms", false, Under::kPlainDisk, false, false},
    {"CreatedFileOverPlainForms", true, Under::kPlainDisk, false, false},
    {"DatabaseFileThroughItsRoom", false, Under::kMachine, true, false},
    {"CreatedFileThroughItsRoom", true, Under::kMachine, true, true},
    {"CreatedFileThroughItsRoomOverAFaultDisk", true, Under::kFaultDisk, true, true},
    {"CreatedFileThroughItsRoomOverPlainForms", true, Under::kPlainDisk, true, false},
};

class SameAnswers : public ::testing::TestWithParam<SameAnswersCase> {};

TEST_P(SameAnswers, AsTheDirectDisk) {
  const SameAnswersCase& c = GetParam();
  FaultDisk faults(platform::posix_disk());
  PlainDisk plain;
  std::unique_ptr<disk_io> made;
  if (c.under == Under::kFaultDisk) made = platform::make_cached_disk(faults);
  if (c.under == Under::kPlainDisk) made = platform::make_cached_disk(plain);
  disk_io& cached = made ? *made : platform::cached_disk();
  int room_writes = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    room_writes += differential(cached, c.created, seed, c.room);
  }
  EXPECT_EQ(room_writes > 0, c.room_used) << room_writes << " writes made in the room";
  if (c.under == Under::kFaultDisk) {
    EXPECT_GT(faults.calls(DiskOp::kRead) + faults.calls(DiskOp::kWrite), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(cached_io, SameAnswers, ::testing::ValuesIn(kSameAnswersCases),
                         row_name<SameAnswersCase>);

TEST(cached_io, BadHandle) {
  char c;
  EXPECT_EQ(platform::cached_disk().read(-1, &c, 1), platform::posix_disk().read(-1, &c, 1));
  EXPECT_EQ(platform::cached_disk().seek(9999, 0, 0), platform::posix_disk().seek(9999, 0, 0));
}

// A read whose block cannot be read falls back to reading just the bytes
// wanted: the answers are those of a direct disk with the faults that the
// fallback meets, for that read and for the next one.
struct FallbackCase {
  const char* name;
  std::vector<Fault> below;   // under the cache
  std::vector<Fault> direct;  // on the direct disk it is compared with
  int64_t at;                 // where the read starts, in a file of 200,000 bytes
};

// Names the row in test listings.
void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

const FallbackCase kFallbackCases[] = {
    {"WantedBytesRead", {Fault::fail(DiskOp::kRead, 1, EIO)}, {}, 70000},
    {"WantedBytesReadUpToTheEnd", {Fault::fail(DiskOp::kRead, 1, EIO)}, {}, 199900},
    {"WantedBytesFailToo",
     {Fault::fail(DiskOp::kRead, 1, EIO), Fault::fail(DiskOp::kRead, 2, EINTR)},
     {Fault::fail(DiskOp::kRead, 1, EINTR)},
     70000},
    {"WantedBytesCutShort",
     {Fault::fail(DiskOp::kRead, 1, EIO), Fault::cut(DiskOp::kRead, 2, 40)},
     {Fault::cut(DiskOp::kRead, 1, 40)},
     70000},
};

class FallbackRead : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackRead, AnswersAsTheDirectDisk) {
  const FallbackCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("db"), random_bytes(200000, 3));
  Layers l;
  FaultDisk direct(platform::posix_disk());
  plan(l.faults, c.below);
  plan(direct, c.direct);
  const int hc = l.cache->open(dir.file("db"), platform::kReadOnly);
  const int hd = direct.open(dir.file("db"), platform::kReadOnly);
  ASSERT_GE(hc, 0);
  ASSERT_GE(hd, 0);
  ASSERT_EQ(l.cache->seek(hc, c.at, platform::kFromStart), c.at);
  ASSERT_EQ(direct.seek(hd, c.at, platform::kFromStart), c.at);
  for (const char* which : {"the read that falls back", "the next read"}) {
    char rc[300] = {}, rd[300] = {};
    const long got = l.cache->read(hc, rc, sizeof rc);
    ASSERT_EQ(got, direct.read(hd, rd, sizeof rd)) << which;
    if (got > 0) {
      EXPECT_EQ(0, std::memcmp(rc, rd, static_cast<size_t>(got))) << which;
    }
  }
  EXPECT_EQ(l.faults.hits(), static_cast<int>(c.below.size())) << "every fault below was met";
  EXPECT_EQ(direct.hits(), static_cast<int>(c.direct.size()));
  EXPECT_EQ(l.cache->close(hc), 0);
  EXPECT_EQ(direct.close(hd), 0);
}

INSTANTIATE_TEST_SUITE_P(cached_io, FallbackRead, ::testing::ValuesIn(kFallbackCases),
                         row_name<FallbackCase>);

// The write buffer of a created file goes down at the next call that needs
// the file as it stands. When that fails, the call answers the failure, once:
// the buffer is dropped and what reached the file stays.
struct FlushCase {
  const char* name;
  std::vector<Fault> below;
  long (*then)(disk_io& d, int handle);  // the call that writes the buffer out
  int err;                               // its failure (0: none)
  size_t lands;                          // bytes of the buffer that reach the file
};

// Names the row in test listings.
void PrintTo(const FlushCase& c, std::ostream* os) {
  *os << c.name;
}

long read_some(disk_io& d, int h) {
  char buf[10];
  return d.read(h, buf, sizeof buf);
}
long seek_from_end(disk_io& d, int h) {
  return static_cast<long>(d.seek(h, 0, platform::kFromEnd));
}
long write_at_start(disk_io& d, int h) {
  if (d.seek(h, 0, platform::kFromStart) != 0) return -1;
  return d.write(h, "0123456789", 10);
}
long close_file(disk_io& d, int h) {
  return d.close(h);
}

const FlushCase kFlushCases[] = {
    {"FailsAtTheNextRead", {Fault::fail(DiskOp::kWrite, 1, EIO)}, read_some, EIO, 0},
    {"FailsAtASeekFromTheEnd", {Fault::fail(DiskOp::kWrite, 1, EIO)}, seek_from_end, EIO, 0},
    {"FailsAtAWriteElsewhere", {Fault::fail(DiskOp::kWrite, 1, EIO)}, write_at_start, EIO, 0},
    {"FailsAtTheClose", {Fault::fail(DiskOp::kWrite, 1, EIO)}, close_file, EIO, 0},
    {"WritesNothing", {Fault::cut(DiskOp::kWrite, 1, 0)}, read_some, ENOSPC, 0},
    {"FailsAfterAShortWrite",
     {Fault::cut(DiskOp::kWrite, 1, 30), Fault::fail(DiskOp::kWrite, 2, EIO)},
     close_file,
     EIO,
     30},
    {"WritesTheRestAfterAShortWrite", {Fault::cut(DiskOp::kWrite, 1, 30)}, close_file, 0, 100},
};

class FailedFlush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FailedFlush, AnsweredByTheCallThatFlushes) {
  const FlushCase& c = GetParam();
  TempDir dir;
  const std::string data = random_bytes(100, 5);
  Layers l;
  plan(l.faults, c.below);
  const int h = l.cache->create(dir.file("merge.tmp"));
  ASSERT_GE(h, 0);
  ASSERT_EQ(l.cache->write(h, data.data(), data.size()), 100);
  ASSERT_EQ(l.faults.calls(DiskOp::kWrite), 0) << "the bytes wait in the write buffer";
  EXPECT_EQ(c.then(*l.cache, h), -c.err);
  EXPECT_EQ(l.faults.hits(), static_cast<int>(c.below.size())) << "every fault below was met";
  if (c.then != close_file) {
    EXPECT_EQ(l.cache->close(h), 0) << "the failure is answered once";
  }
  EXPECT_EQ(l.faults.calls(DiskOp::kClose), 1) << "the file is closed below";
  EXPECT_TRUE(read_file(dir.file("merge.tmp")) == data.substr(0, c.lands));
}

INSTANTIATE_TEST_SUITE_P(cached_io, FailedFlush, ::testing::ValuesIn(kFlushCases),
                         row_name<FlushCase>);

// A close that fails below the cache answers as on the direct disk with the
// same faults, leaves the same file, and the handle is gone all the same.
struct CloseCase {
  const char* name;
  bool created;  // a file made and written (else a database file read)
  std::vector<Fault> faults;
};

// Names the row in test listings.
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

const CloseCase kCloseCases[] = {
    {"DatabaseFile", false, {Fault::fail(DiskOp::kClose, 1, EIO)}},
    {"CreatedFile", true, {Fault::fail(DiskOp::kClose, 1, EIO)}},
    // Both fail: the close's own error is the answer.
    {"CreatedFileWhoseFlushFailsToo",
     true,
     {Fault::fail(DiskOp::kWrite, 1, EIO), Fault::fail(DiskOp::kClose, 1, ENOSPC)}},
};

class FailedClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(FailedClose, AnswersAsTheDirectDisk) {
  const CloseCase& c = GetParam();
  TempDir dir;
  const std::string data = random_bytes(100, 9);
  const std::string a = dir.file("a"), b = dir.file("b");
  Layers l;
  FaultDisk direct(platform::posix_disk());
  plan(l.faults, c.faults);
  plan(direct, c.faults);
  int hc, hd;
  if (c.created) {
    hc = l.cache->create(b);
    hd = direct.create(a);
    ASSERT_GE(hc, 0);
    ASSERT_GE(hd, 0);
    // The answers of the writes differ where the flush fails: the cache's
    // failure comes at the close.
    l.cache->write(hc, data.data(), data.size());
    direct.write(hd, data.data(), data.size());
  } else {
    write_file(a, data);
    write_file(b, data);
    hc = l.cache->open(b, platform::kReadOnly);
    hd = direct.open(a, platform::kReadOnly);
    ASSERT_GE(hc, 0);
    ASSERT_GE(hd, 0);
    char rc[10], rd[10];
    ASSERT_EQ(l.cache->read(hc, rc, sizeof rc), direct.read(hd, rd, sizeof rd));
  }
  const int answer = direct.close(hd);
  EXPECT_LT(answer, 0);
  EXPECT_EQ(l.cache->close(hc), answer);
  EXPECT_EQ(l.faults.hits(), static_cast<int>(c.faults.size())) << "every fault below was met";
  EXPECT_EQ(direct.hits(), static_cast<int>(c.faults.size()));
  char byte;
  EXPECT_EQ(l.cache->read(hc, &byte, 1), direct.read(hd, &byte, 1)) << "the handle is gone";
  EXPECT_TRUE(read_file(b) == read_file(a)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(cached_io, FailedClose, ::testing::ValuesIn(kCloseCases),
                         row_name<CloseCase>);

// Other failures below the cache, on a created file: each call of a fixed
// sequence answers as on a direct disk with the faults the cache's calls stand
// for, and the files are the same.
struct LowerCase {
  const char* name;
  std::vector<Fault> below;
  std::vector<Fault> direct;
};

// Names the row in test listings.
void PrintTo(const LowerCase& c, std::ostream* os) {
  *os << c.name;
}

const LowerCase kLowerCases[] = {
    // No room can be reserved: every record goes straight down.
    {"NoRoomReserved", {Fault::fail(DiskOp::kReserve, 1, EOPNOTSUPP)}, {}},
    {"NoRoomReservedAndAWriteFails",
     {Fault::fail(DiskOp::kReserve, 1, EOPNOTSUPP), Fault::fail(DiskOp::kWrite, 3, ENOSPC)},
     {Fault::fail(DiskOp::kWrite, 3, ENOSPC)}},
    {"NoRoomReservedAndAWriteCutShort",
     {Fault::fail(DiskOp::kReserve, 1, EOPNOTSUPP), Fault::cut(DiskOp::kWrite, 3, 4)},
     {Fault::cut(DiskOp::kWrite, 3, 4)}},
    // The seek from the end is the only call that needs the size.
    {"SizeUnknown", {Fault::fail(DiskOp::kSize, 1, EIO)}, {Fault::fail(DiskOp::kSeek, 1, EIO)}},
    {"BlockReadFails", {Fault::fail(DiskOp::kRead, 1, EIO)}, {}},
};

class LowerFailure : public ::testing::TestWithParam<LowerCase> {};

TEST_P(LowerFailure, AnswersAsTheDirectDisk) {
  const LowerCase& c = GetParam();
  TempDir dir;
  const std::string data = random_bytes(60, 11);
  Layers l;
  FaultDisk direct(platform::posix_disk());
  plan(l.faults, c.below);
  plan(direct, c.direct);
  const std::string a = dir.file("a"), b = dir.file("b");
  const int hc = l.cache->create(b);
  const int hd = direct.create(a);
  ASSERT_GE(hc, 0);
  ASSERT_GE(hd, 0);
  for (size_t at = 0; at < data.size(); at += 6) {
    ASSERT_EQ(l.cache->write(hc, data.data() + at, 6), direct.write(hd, data.data() + at, 6))
        << "record at " << at;
  }
  EXPECT_EQ(l.cache->seek(hc, -12, platform::kFromEnd), direct.seek(hd, -12, platform::kFromEnd));
  EXPECT_EQ(l.cache->seek(hc, 2, platform::kFromStart), direct.seek(hd, 2, platform::kFromStart));
  char rc[100] = {}, rd[100] = {};
  const long got = l.cache->read(hc, rc, sizeof rc);
  ASSERT_EQ(got, direct.read(hd, rd, sizeof rd));
  if (got > 0) {
    EXPECT_EQ(0, std::memcmp(rc, rd, static_cast<size_t>(got)));
  }
  EXPECT_EQ(l.cache->close(hc), direct.close(hd));
  EXPECT_EQ(l.faults.hits(), static_cast<int>(c.below.size())) << "every fault below was met";
  EXPECT_EQ(direct.hits(), static_cast<int>(c.direct.size()));
  EXPECT_TRUE(read_file(b) == read_file(a)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(cached_io, LowerFailure, ::testing::ValuesIn(kLowerCases),
                         row_name<LowerCase>);

// Writes 6-byte records to a new file until a write falls short; answers how
// many went in whole and the answer of the one that did not.
std::pair<int, long> fill(disk_io& d, const std::string& path) {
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
TEST(cached_io, FileSizeLimitMetExactly) {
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

// The machine's disk, counting the transfers that reach it; it takes no
// memory, so that it works on where nothing more can be had.
class CountingDisk : public disk_io {
 public:
  int open(const std::string& path, int access) override { return m_.open(path, access); }
  int create(const std::string& path) override { return m_.create(path); }
  int create_private(const std::string& path) override { return m_.create_private(path); }
  long read(int h, void* buf, size_t n) override {
    ++transfers;
    return m_.read(h, buf, n);
  }
  long write(int h, const void* buf, size_t n) override {
    ++transfers;
    return m_.write(h, buf, n);
  }
  int64_t seek(int h, int64_t offset, int origin) override { return m_.seek(h, offset, origin); }
  int close(int h) override { return m_.close(h); }
  int remove(const std::string& path) override { return m_.remove(path); }
  long read_at(int h, void* buf, size_t n, int64_t offset) override {
    ++transfers;
    return m_.read_at(h, buf, n, offset);
  }
  long write_at(int h, const void* buf, size_t n, int64_t offset) override {
    ++transfers;
    return m_.write_at(h, buf, n, offset);
  }

  int transfers = 0;

 private:
  disk_io& m_ = platform::posix_disk();
};

// Where there is no memory for a file's entry, the cache leaves the file to
// the disk below: every transfer reaches that disk, with its answers, for a
// database file and for a scratch file alike. (Without the fallback the open
// itself fails for want of memory.)
TEST(cached_io, FileWithoutMemoryForItsEntryGoesToTheDiskBelow) {
  if (kBuiltWithAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run out of memory";
  TempDir dir;
  const std::string bytes = random_bytes(100000, 11);
  write_file(dir.file("a"), bytes);
  const std::string a = dir.file("a");
  const std::string scratch = dir.file("merge.tmp");
  EXPECT_TRUE(run_in_child([&] {
    CountingDisk lower;
    std::unique_ptr<disk_io> cache = platform::make_cached_disk(lower);
    if (!starve_memory()) return false;
    bool ok = true;
    const int h = cache->open(a, platform::kReadOnly);
    char got[300];
    ok = ok && h >= 0 && cache->seek(h, 70000, platform::kFromStart) == 70000;
    for (int i = 0; ok && i < 3; ++i) {
      ok = cache->read(h, got, 100) == 100 &&
           std::memcmp(got, bytes.data() + 70000 + 100 * i, 100) == 0;
    }
    ok = ok && lower.transfers == 3 && cache->close(h) == 0;
    const int s = cache->create_private(scratch);
    ok = ok && s >= 0 && cache->write(s, "abcdefgh", 8) == 8 && cache->write(s, "ijkl", 4) == 4 &&
         cache->seek(s, 2, platform::kFromStart) == 2 && cache->read(s, got, 20) == 10 &&
         std::memcmp(got, "cdefghijkl", 10) == 0;
    ok = ok && lower.transfers == 6 && cache->close(s) == 0;
    return ok;
  }));
}

}  // namespace
}  // namespace kltest
