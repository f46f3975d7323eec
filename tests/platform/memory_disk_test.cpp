// The disk in memory serves its own files and passes every other call down.
#include "platform/memory_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/cached_disk.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// Room taken for bytes never read back: a file of the disk below (a sort's
// scratch file) takes it as that disk does, and the position moves past it;
// a file in memory takes no room, as it takes no write.
TEST(memory_io, TakesRoomOnlyForTheFilesBelow) {
  TempDir dir;
  std::unique_ptr<platform::disk_io> cache = platform::make_cached_disk(platform::posix_disk());
  platform::memory_io memory(*cache);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  memory.add(dir.file("in-memory"), bytes, sizeof bytes);

  const int below = memory.create_private(dir.file("merge.tmp"));
  ASSERT_GE(below, 0);
  EXPECT_EQ(memory.take_room(below, 5000), 5000);
  EXPECT_EQ(memory.seek(below, 0, platform::kFromCurrent), 5000);
  EXPECT_EQ(memory.close(below), 0);

  const int held = memory.open(dir.file("in-memory"), platform::kReadOnly);
  ASSERT_GE(held, 0);
  EXPECT_EQ(memory.take_room(held, 4), -EOPNOTSUPP);
  EXPECT_EQ(memory.write(held, bytes, 4), -EBADF);
  EXPECT_EQ(memory.seek(held, 0, platform::kFromCurrent), 0);
  EXPECT_EQ(memory.close(held), 0);
}

}  // namespace
}  // namespace kltest
