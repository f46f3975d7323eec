// Record file library, base layer: the table of open-file slots, the placing
// of bare file names in the current directory, raw transfers, and the one
// error report through which every failure of the library is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/installed.h"

namespace platform {
struct write_room;
}

/// access_mode part of a mode: read only, or read and write.
constexpr uint16_t U_RDONLY = 0;
constexpr uint16_t U_RDWR = 2;

/// seek_origin of a seek: the start of the file, or its end.
constexpr int U_FROM_START = 0;
constexpr int U_FROM_END = 2;

/// Mode bit: the file begins with a record file header.
constexpr uint16_t U_HEADER = 0x100;
/// Mode bit: make no report when the file to open does not exist, or is
/// shorter than its header; the caller tells of it. A header read that the
/// system refuses is reported all the same.
constexpr uint16_t U_MISSING_OK = 0x200;

/// Number of slots in the table.
constexpr int kUfileSlots = 4;

/// One open-file slot.
struct ufile {
  std::string path;       ///< full path as built by upath; the file text of reports
  int handle = -1;        ///< the system's handle; -1 marks a free slot
  int16_t reclen = 0;     ///< record length in bytes
  int8_t hdr_recs = 0;    ///< leading record positions taken by the header; 0 without header
  int32_t count = 0;      ///< record count from the header
  int32_t free_head = 0;  ///< first record of the free list from the header
  // The file's view as the disk in use gave it at the last read the slow way
  // (see ubpeek), so that a read need not ask again while that disk stays in
  // use; null `view_disk`: none taken.
  const void* view_disk = nullptr;
  const unsigned char* view_data = nullptr;
  int64_t view_size = 0;
  // The count of the faults in views when the view was asked for: its bytes
  // are the file's while the count stays there (see platform::view_touch).
  unsigned view_faults = 0;
  // What ubpeek reads in the view without a test more: records 1 to
  // view_records, record 1 at view_first. Set when the view is asked for.
  const unsigned char* view_first = nullptr;
  uint32_t view_records = 0;
  // The file's write room as the disk in use last gave it (none: null), so
  // that a write that fits in it need not call the disk; null `room_disk`:
  // ask.
  const void* room_disk = nullptr;
  platform::write_room* room = nullptr;
};

/// Forgets a slot's view: the next record read asks the disk in use again.
inline void uforget_view(ufile& f) {
  f.view_disk = nullptr;
  f.view_data = nullptr;
  f.view_size = 0;
  f.view_first = nullptr;
  f.view_records = 0;
}

/// The library's part of a run's state: the slot table, the directories and
/// the pending report. A run makes one and installs it for its length (see
/// ufile_scope); a fresh one has no slot in use, empty directories and no
/// pending report.
struct ufile_state {
  /// The slot table.
  ufile ufiles[kUfileSlots];
  /// Slots in use, set by uinit.
  int unfiles = 0;
  /// The file text of the next report: a slot's path, the name from a call,
  /// or a fixed text; and its operation name. Set by the operations as they
  /// go.
  const char* uerr_file = "";
  const char* uerr_op = "";
  /// The current directory put in front of bare names, and the one saved.
  std::string ucurdir;
  std::string usavedir;
  /// The answer of upath.
  std::string path_buf;
  /// The pending report's message: absent, or the text held here.
  bool have_msg = false;
  std::string uerr_msg;
  /// A name from a call, when it is the file text.
  std::string uerr_name;
  /// The system's refusal of the last open (see ulast_open_error).
  int open_errno = 0;
};

/// The state installed (see platform/installed.h).
inline ufile_state& run_ufile() {
  return platform::installed<ufile_state>();
}

/// Installs a state for the scope's length.
using ufile_scope = platform::install_scope<ufile_state>;

/// Gives the library `n` free slots (at most kUfileSlots; more are cut).
void uinit(int n);

/// Opens an existing file; answers its slot number or -1.
int uopen(const std::string& name, uint16_t mode, int16_t reclen);

/// Creates a scratch file private to this run, open for reading and writing
/// and without a header, in the directory of the path: made without a name
/// (or under a unique one removed at once), so that nothing under the path
/// itself is touched and the file vanishes when it is closed. It is read and
/// written by byte counts, so it has no record length. Answers its slot
/// number or -1.
int ucreat(const std::string& name);

/// Reads n bytes at the current position; answers the count read (0 at the
/// end of the file) or -1. Short transfers are not reported.
int uread(int slot, void* buf, int n);

/// Writes n bytes at the current position; answers the count written or -1.
int uwrite(int slot, const void* buf, int n);

/// Writes n bytes that are never read back, at the current position: the
/// disk in use may only take room for them, as a write of them would, and
/// leave their contents unwritten. Answers as uwrite.
int uwrite_unread(int slot, const void* buf, int n);

/// Moves the position of a slot; answers the new position, or a negative
/// value after reporting the failure.
int32_t useek(int slot, int32_t offset, int origin);

/// The size of an open file in bytes, however large, found by a seek to its
/// end (reported as useek reports); -1 after a failure.
int64_t usize(int slot);

/// Closes a slot.
void uclose(int slot);

/// Closes every open slot.
void ucloseall();

/// The system's error number of the last uopen or ucreat when the system
/// refused the open; 0 when that call succeeded or failed for another reason
/// (no free slot, a header that could not be read).
int ulast_open_error();

/// The full path of a bare name: the current directory put in front, unless
/// the name holds a ':' or begins with a backslash. No separator is added.
/// The answer lives in a library buffer until the next call that builds a path.
const std::string& upath(const std::string& name);

/// Makes `dir` the current directory, saving the current one (one level).
void upushdir(const std::string& dir);

/// Brings the saved directory back.
void upopdir();

/// Prints the pending report: "Error: %s, file: %s (%s).\n".
void uerror();

/// Copies at most n-1 characters of src to dst, fills the rest of the n
/// bytes with NULs and always terminates. Nothing happens when n is 0.
void bounded_copy(char* dst, const char* src, size_t n);

// Internals shared with the numbered-record layer.

/// Validates a slot number; reports "Bad file number" and answers 0 when bad.
int ucheck(int slot);

/// Sets the operation name of the next report.
inline void uset_op(const char* op) {
  run_ufile().uerr_op = op;
}

/// Sets the message of the next report.
void uset_msg(const std::string& msg);
