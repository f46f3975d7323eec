#include "repair/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "platform/mapped_disk.h"
#include "ufile/uheader.h"

namespace repair {

db_image load_image(const std::string& dir) {
  db_image img;
  for (int i = 0; i < kDbFiles; ++i) {
    file_image& f = img.files[i];
    const db_file& row = db_files[i];
    f.reclen = row.reclen;
    f.hdr_recs = ub_header_records(row.reclen);
    f.count = *row.count;
    const std::string path = dir + row.name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // missing: nothing is written for it
    f.mode = st.st_mode & 07777;
    const int h = platform::file_open(path, platform::kReadOnly);
    if (h < 0) {
      img.error = path + ": " + platform::error_text(platform::last_error());
      continue;
    }
    // Copied from the file's view where the disk gives one, in one piece;
    // else, or when the file shrank under the copy, read straight into the
    // image in pieces of at most 1 MiB, the file's size only the first guess
    // of how much there is.
    const platform::FileView v = platform::disk().view(h);
    if (v.data && v.size > 0) {
      f.bytes.resize(static_cast<size_t>(v.size));
      if (platform::view_copy(v, 0, f.bytes.data(), f.bytes.size()) &&
          platform::file_seek(h, 0, platform::kFromEnd) == v.size) {
        f.present = true;
        platform::file_close(h);
        continue;
      }
      platform::file_seek(h, 0, platform::kFromStart);
    }
    f.bytes.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    for (;;) {
      if (have == f.bytes.size()) f.bytes.resize(have + (1u << 20));
      const size_t want = std::min(f.bytes.size() - have, size_t{1} << 20);
      const long got = platform::file_read(h, f.bytes.data() + have, want);
      if (got < 0) {
        img.error = path + ": " + platform::error_text(platform::last_error());
        break;
      }
      if (got == 0) {
        f.bytes.resize(have);
        f.present = true;
        break;
      }
      have += static_cast<size_t>(got);
    }
    platform::file_close(h);
  }
  return img;
}

}  // namespace repair
