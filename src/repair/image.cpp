#include "repair/image.h"

#include <sys/stat.h>

#include <cerrno>

#include "famdb/dbfiles.h"
#include "platform/disk.h"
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
    char buf[1 << 16];
    for (;;) {
      const long got = platform::file_read(h, buf, sizeof buf);
      if (got < 0) {
        img.error = path + ": " + platform::error_text(platform::last_error());
        break;
      }
      if (got == 0) {
        f.present = true;
        break;
      }
      f.bytes.insert(f.bytes.end(), buf, buf + got);
    }
    platform::file_close(h);
  }
  return img;
}

}  // namespace repair
