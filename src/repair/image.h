// The database as the repair mends it: the bytes of each of the six files,
// taken once from the original (opened for reading only), and the records in
// them by number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/new_directory.h"

struct famdb_state;

namespace repair {

/// One file of the database, whole. The original's bytes are the disk's
/// view of the file (held open while the image lives) or, where the disk
/// gives none, read into memory; the bytes a mend changes live beside them,
/// a record at a time, so that a repair costs memory for the records it
/// mends only.
///
/// The file is taken in slots of `reclen` bytes from its start: the header
/// fills the first `hdr_recs` of them, and record n is slot n + hdr_recs - 1.
/// A pointer that record() or at() answers shows the copy as it is: after a
/// change of that slot, ask again.
class file_image {
 public:
  bool present = false;  ///< the file could be read
  std::string path;
  mode_t mode = 0644;  ///< the original's read and write bits, the copy's
  int reclen = 0;
  int hdr_recs = 1;    ///< record positions the header takes
  uint32_t count = 0;  ///< records as the end-of-file check counts them

  file_image() = default;
  ~file_image();
  file_image(const file_image&) = delete;
  file_image& operator=(const file_image&) = delete;

  /// Reads the file at `path` (kept in `path`); false with the reason in
  /// `error` when it is there but cannot be read or is not copied: a file
  /// that is not a regular file (a symbolic link is never followed, a device
  /// or a FIFO never read), one whose status cannot be read, or one larger
  /// than most_bytes(). Only a name that is not there (ENOENT) is a missing
  /// file, which is not present and no error.
  bool load(std::string& error);

  /// The largest file the format allows for the record length: the header's
  /// record positions and 65535 records. `reclen` and `hdr_recs` first.
  uint64_t most_bytes() const;

  size_t size() const { return size_; }

  /// Record `n` (from 1) of the copy, or null when the file does not hold it
  /// whole.
  const uint8_t* record(uint32_t n) const {
    const uint64_t at = offset(n);
    if (n < 1 || at + static_cast<uint64_t>(reclen) > size_) return nullptr;
    const uint64_t slot = at / static_cast<uint64_t>(reclen);
    return slot < own_.size() && own_[slot] != 0 ? own_bytes(own_[slot]) : base_ + at;
  }
  /// Record `n` (from 1) as the original holds it, whatever the mends
  /// changed; null when the file does not hold it whole.
  const uint8_t* original_record(uint32_t n) const {
    const uint64_t at = offset(n);
    return n < 1 || at + static_cast<uint64_t>(reclen) > size_ ? nullptr : base_ + at;
  }
  /// Byte offset of record `n` in the file.
  uint64_t offset(uint32_t n) const {
    return (static_cast<uint64_t>(n) + static_cast<uint64_t>(hdr_recs) - 1) *
           static_cast<uint64_t>(reclen);
  }

  /// The copy's `len` bytes at `offset`: null when they pass the end of the
  /// file, or lie in more than one slot of which one was changed.
  const uint8_t* at(uint64_t offset, size_t len) const;
  /// The same bytes to change: null when they pass the end of the file or
  /// lie in more than one slot (every mend changes a field of one record,
  /// or of the header).
  uint8_t* writable(uint64_t offset, size_t len);

  /// The copy from its first byte to its last, as runs of bytes.
  std::vector<platform::byte_run> spans() const;
  /// The copy in one piece (for a copy that is checked in memory).
  std::vector<uint8_t> whole() const;

  /// The copy in one piece, laid out once the mends are done, for a check
  /// of the copy that reads it in place: the original's bytes themselves
  /// where nothing was changed; else the changed records laid over a
  /// private mapping of the original, which costs the pages they lie on
  /// (over the bytes read into memory, where the file had no view; in one
  /// whole copy where neither can be had). It stays valid until release().
  /// None (data null) when the file shrank under its view while the
  /// records were laid over it: its bytes are then no longer the file's.
  platform::file_view copy_view();

  /// False when the file shrank under its view, whose lost pages then read
  /// as zeros: the bytes are no longer the file's.
  bool intact() const;

  /// Lets go of the bytes (the view, the file held open, the changed
  /// records) once the copy is written: nothing of the file is read after.
  void release();

 private:
  // Slot `i` (from 1) of the changed records.
  const uint8_t* own_bytes(uint32_t i) const {
    const uint32_t k = i - 1;
    return chunks_[k / kChunkSlots].get() + static_cast<size_t>(k % kChunkSlots) * slot_len();
  }
  size_t slot_len() const { return static_cast<size_t>(reclen); }
  size_t slot_size(uint64_t slot) const;
  /// Copies every changed slot over the file's bytes at `to`.
  void lay_changes(unsigned char* to) const;

  static constexpr uint32_t kChunkSlots = 256;

  const uint8_t* base_ = nullptr;  // the original's bytes
  size_t size_ = 0;
  int handle_ = -1;                   // of the view, open while base_ lies in it
  bool mappable_ = false;             // handle_ is the machine's file descriptor of the view
  unsigned char* private_ = nullptr;  // copy_view's private mapping, size_ bytes
  std::vector<uint8_t> flat_;         // copy_view's whole copy, where no mapping could be had
  bool laid_ = false;                 // the changed records are laid over read_in_
  std::vector<uint8_t> read_in_;
  std::vector<uint32_t> own_;  // by slot: 1 + where its bytes are, 0: the original's
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  uint32_t owned_ = 0;
};

/// The six files, in the database's order.
struct db_image {
  file_image files[6];
  std::string error;  ///< why a file that is there could not be read; empty when none

  /// Sets `error` when a file shrank under its view: the bytes are no
  /// longer the file's. False then.
  bool still_whole();
  /// Lets go of every file's bytes (see file_image::release).
  void release() {
    for (file_image& f : files) f.release();
  }
};

/// Reads the six files of the database in `dir` (the directory as the run
/// uses it, a prefix of the file names) into `img`. The record counts are
/// `counts`, those the end-of-file check set for the run.
void load_image(const std::string& dir, const famdb_state& counts, db_image& img);

}  // namespace repair
