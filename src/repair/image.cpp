#include "repair/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "platform/mapped_disk.h"
#include "ufile/uheader.h"

namespace repair {

file_image::~file_image() {
  release();
}

void file_image::release() {
  platform::unmap_private(private_, size_);
  private_ = nullptr;
  flat_.clear();
  flat_.shrink_to_fit();
  laid_ = false;
  mappable_ = false;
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

namespace {

// The most records a file may hold: the most its header's count may claim.
constexpr uint64_t kMostRecords = 65535;

// Why a file of the kind in `mode` (st_mode) is not copied; empty for a
// regular file.
std::string not_data(uint32_t mode) {
  const char* kind = S_ISREG(mode)                    ? nullptr
                     : S_ISLNK(mode)                  ? "a symbolic link"
                     : S_ISDIR(mode)                  ? "a directory"
                     : S_ISFIFO(mode)                 ? "a FIFO"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "of an unknown kind";
  return kind ? std::string("is ") + kind + ", not a regular file: only regular files are copied"
              : "";
}

}  // namespace

uint64_t file_image::most_bytes() const {
  return reclen > 0
             ? (static_cast<uint64_t>(hdr_recs) + kMostRecords) * static_cast<uint64_t>(reclen)
             : UINT64_MAX;
}

bool file_image::load(std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    return false;
  };
  // Only a regular file is read: a link is never followed, and a device or
  // a FIFO is not even opened where the name shows it for what it is. The
  // open file itself is judged after the open, so that nothing put under
  // the name in between is read either.
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0) {
    if (const std::string why = not_data(named.st_mode); !why.empty()) return fail(why);
  } else if (errno != ENOENT) {
    return fail("cannot read its status: " + platform::error_text(errno));
  }
  const int h = platform::file_open(path, platform::kReadOnly | platform::kNoFollow);
  if (h < 0) {
    const int err = platform::last_error();
    if (err == ENOENT) return true;  // missing: nothing is written for it
    return fail(err == ELOOP ? not_data(S_IFLNK) : platform::error_text(err));
  }
  const auto fail_open = [&](const std::string& why) {
    platform::file_close(h);
    return fail(why);
  };
  platform::file_status st;
  if (const int r = platform::disk().status(h, st); r < 0) {
    return fail_open("cannot read its status: " + platform::error_text(-r));
  }
  if (const std::string why = not_data(st.mode); !why.empty()) return fail_open(why);
  const uint64_t most = most_bytes();
  const auto too_large = [&](uint64_t size) {
    return "holds more than the " + std::to_string(kMostRecords) + " records a file may hold (" +
           std::to_string(size) + " bytes, at most " + std::to_string(most) + ")";
  };
  if (st.size < 0 || static_cast<uint64_t>(st.size) > most) {
    return fail_open(too_large(static_cast<uint64_t>(st.size)));
  }
  // The copy gets the original's read and write bits and nothing else: it
  // is data, never a program, whoever makes it.
  mode = static_cast<mode_t>(st.mode & 0666);
  // The disk's view, where it gives one, is the original's bytes as long as
  // the file stays open: the check just made has mapped it already.
  const platform::file_view v = platform::disk().view(h);
  if (v.data && v.size > 0) {
    if (static_cast<uint64_t>(v.size) > most)
      return fail_open(too_large(static_cast<uint64_t>(v.size)));
    base_ = v.data;
    size_ = static_cast<size_t>(v.size);
    handle_ = h;
    // The default disk's handles are the machine's file descriptors.
    mappable_ = platform::disk_is_default_with_views();
    present = true;
    return true;
  }
  // Else read into memory in pieces of at most 1 MiB, the file's size only
  // the first guess of how much there is; a file that grows past the bound
  // while it is read is refused as one that was too large from the start.
  read_in_.resize(static_cast<size_t>(st.size));
  size_t have = 0;
  for (;;) {
    if (have > most) return fail_open(too_large(have));
    if (have == read_in_.size()) {
      // As many bytes as the file had at its open: a small read tells
      // whether it grew since, without room for a piece more set aside
      // for every file.
      uint8_t more[4096];
      const long got = platform::file_read(h, more, sizeof more);
      if (got < 0) return fail_open(platform::error_text(platform::last_error()));
      if (got == 0) break;
      read_in_.insert(read_in_.end(), more, more + got);
      have += static_cast<size_t>(got);
      continue;
    }
    const size_t want = std::min(read_in_.size() - have, size_t{1} << 20);
    const long got = platform::file_read(h, read_in_.data() + have, want);
    if (got < 0) return fail_open(platform::error_text(platform::last_error()));
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  // A file that ends before the size it had at its open is not the file
  // the check read: its copy would lose records.
  if (have < static_cast<size_t>(st.size)) return fail_open("the file shrank while it was read");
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

void file_image::lay_changes(unsigned char* to) const {
  for (uint64_t s = 0; s < own_.size(); ++s) {
    if (own_[s] != 0) std::memcpy(to + s * slot_len(), own_bytes(own_[s]), slot_size(s));
  }
}

platform::file_view file_image::copy_view() {
  const auto all = [](const unsigned char* data, size_t size) {
    return platform::file_view{data, static_cast<int64_t>(size)};
  };
  if (owned_ == 0 || laid_) return all(base_, size_);
  if (private_) return all(private_, size_);
  if (!flat_.empty()) return all(flat_.data(), flat_.size());
  // The bytes read into memory are the image's own: the changes go there.
  if (handle_ < 0) {
    lay_changes(read_in_.data());
    laid_ = true;
    return all(base_, size_);
  }
  if (mappable_) private_ = platform::map_private(handle_, size_);
  if (!private_) {
    flat_ = whole();
    return all(flat_.data(), flat_.size());
  }
  const unsigned before = platform::view_faults_now();
  lay_changes(private_);
  if (platform::view_faults_now() != before) {
    platform::unmap_private(private_, size_);
    private_ = nullptr;
    return platform::file_view{};
  }
  return all(private_, size_);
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

void load_image(const std::string& dir, const famdb_state& counts, db_image& img) {
  for (int i = 0; i < kDbFiles; ++i) {
    file_image& f = img.files[i];
    const db_file& row = db_files[i];
    f.reclen = row.reclen;
    f.hdr_recs = ub_header_records(row.reclen);
    f.count = counts.*row.count;
    f.path = dir + row.name;
    std::string error;
    if (!f.load(error) && img.error.empty()) img.error = error;
  }
}

}  // namespace repair
