/*
 * Holds each database file as unchanged original bytes with changed slots laid over them.
 * load_image sets the record length and path, then load takes the bytes from the disk's view or by
 * reading. The first writable call on a slot copies it, and own_ records where the copy is; at,
 * spans and whole then give the copy in place of the original. still_whole asks whether the views
 * still stand, and release gives up the bytes.
 */
#include "repair/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "ufile/uheader.h"

namespace repair {

file_image::~file_image() {
  release();
}

// Every field goes back to its empty value, so the destructor can call this again after an
// explicit release without closing the handle twice.
void file_image::release() {
  if (handle_ >= 0) platform::file_close(handle_);
  handle_ = -1;
  base_ = nullptr;
  size_ = 0;
  read_in_.clear();
  read_in_.shrink_to_fit();
  own_.clear();
  own_.shrink_to_fit();
  chunks_.clear();
  owned_ = 0;
}

bool file_image::load(std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // missing: nothing is written for it
  mode = st.st_mode & 07777;
  const int h = platform::file_open(path, platform::kReadOnly);
  if (h < 0) {
    error = path + ": " + platform::error_text(platform::last_error());
    return false;
  }
  // The disk's view, where it gives one, is the original's bytes as long as
  // the file stays open: the check just made has mapped it already.
  const platform::file_view v = platform::disk().view(h);
  // The handle stays open on this path only, because base_ points into the view. An empty view
  // falls through to the read loop.
  if (v.data && v.size > 0) {
    base_ = v.data;
    size_ = static_cast<size_t>(v.size);
    handle_ = h;
    present = true;
    return true;
  }
  // Else read into memory in pieces of at most 1 MiB, the file's size only
  // the first guess of how much there is.
  read_in_.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  for (;;) {
    // A full buffer does not prove the end of the file, only a read of 0 does. A file of 2.5 MiB
    // is read as 1, 1 and 0.5 MiB, then the buffer grows by 1 MiB for the read that answers 0, and
    // the resize after the loop trims it.
    if (have == read_in_.size()) read_in_.resize(have + (1u << 20));
    const size_t want = std::min(read_in_.size() - have, size_t{1} << 20);
    const long got = platform::file_read(h, read_in_.data() + have, want);
    if (got < 0) {
      error = path + ": " + platform::error_text(platform::last_error());
      platform::file_close(h);
      return false;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  platform::file_close(h);
  read_in_.resize(have);
  base_ = read_in_.data();
  size_ = have;
  present = true;
  return true;
}

// The last slot may be partial: with reclen 100 and 250 bytes, slot 2 has 50 bytes and slot 3 has
// 0.
size_t file_image::slot_size(uint64_t slot) const {
  const uint64_t start = slot * slot_len();
  return start >= size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(slot_len(), size_ - start));
}

const uint8_t* file_image::at(uint64_t offset, size_t len) const {
  if (offset + len > size_ || len == 0) return nullptr;
  const uint64_t first = offset / slot_len();
  const uint64_t last = (offset + len - 1) / slot_len();
  bool changed = false;
  for (uint64_t s = first; s <= last && s < own_.size(); ++s) changed = changed || own_[s] != 0;
  if (!changed) return base_ + offset;
  // A changed slot's copy does not adjoin its neighbours in memory, so no single pointer can cover
  // a range across slots.
  if (first != last) return nullptr;
  return own_bytes(own_[first]) + (offset - first * slot_len());
}

uint8_t* file_image::writable(uint64_t offset, size_t len) {
  if (reclen <= 0 || len == 0 || offset + len > size_) return nullptr;
  const uint64_t slot = offset / slot_len();
  if ((offset + len - 1) / slot_len() != slot) return nullptr;
  // The index is made at the first change, with one entry more than the full slots for a partial
  // tail.
  if (own_.empty()) own_.assign(size_ / slot_len() + 1, 0);
  if (own_[slot] == 0) {
    // Chunks are added, never resized, so pointers into earlier ones stay valid. The 257th changed
    // slot finds owned_ at 256, opens a second chunk and gets number 257, its first place.
    if (owned_ % kChunkSlots == 0) {
      chunks_.push_back(std::make_unique<uint8_t[]>(kChunkSlots * slot_len()));
    }
    own_[slot] = ++owned_;
    std::memcpy(const_cast<uint8_t*>(own_bytes(owned_)), base_ + slot * slot_len(),
                slot_size(slot));
  }
  return const_cast<uint8_t*>(own_bytes(own_[slot])) + (offset - slot * slot_len());
}

// With reclen 100, 250 bytes and slot 1 changed, the runs are 100 original bytes, 100 copied and
// 50 original.
std::vector<platform::byte_run> file_image::spans() const {
  std::vector<platform::byte_run> out;
  uint64_t from = 0;  // the start of the original's bytes not yet given
  for (uint64_t s = 0; s < own_.size(); ++s) {
    if (own_[s] == 0) continue;
    const uint64_t start = s * slot_len();
    if (start > from) out.push_back({base_ + from, static_cast<size_t>(start - from)});
    out.push_back({own_bytes(own_[s]), slot_size(s)});
    from = start + slot_size(s);
  }
  if (from < size_) out.push_back({base_ + from, static_cast<size_t>(size_ - from)});
  return out;
}

std::vector<uint8_t> file_image::whole() const {
  std::vector<uint8_t> out;
  out.reserve(size_);
  for (const platform::byte_run& s : spans()) out.insert(out.end(), s.data, s.data + s.size);
  return out;
}

bool file_image::intact() const {
  // Bytes read into memory have no handle and cannot change with the file.
  return handle_ < 0 || platform::disk().view(handle_).data == base_;
}

bool db_image::still_whole() {
  for (const file_image& f : files) {
    if (!f.intact()) {
      if (error.empty()) error = f.path + ": the file shrank while it was read";
      return false;
    }
  }
  return true;
}

void load_image(const std::string& dir, db_image& img) {
  for (int i = 0; i < kDbFiles; ++i) {
    file_image& f = img.files[i];
    const db_file& row = db_files[i];
    f.reclen = row.reclen;
    f.hdr_recs = ub_header_records(row.reclen);
    f.count = run_famdb().*row.count;
    f.path = dir + row.name;
    std::string error;
    // A failure does not stop the loop: the other files are still loaded, and the first error is
    // the one kept.
    if (!f.load(error) && img.error.empty()) img.error = error;
  }
}

}  // namespace repair
