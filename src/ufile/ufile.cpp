#include "ufile/ufile.h"

#include <cstring>

#include "platform/disk.h"
#include "ufile/finding_kinds.h"
#include "ufile/uheader.h"

namespace {

// Room for the system error text: the error line shows its first 39
// characters (file-error in kinlint.1; pinned by
// Ufile.LongSystemTextIsCutTo39Characters, ufile_test.cpp).
constexpr size_t kSysErrBuf = 40;

void usyserr() {
  ufile_state& u = run_ufile();
  int err = platform::last_error();
  if (err == 0) {
    u.have_msg = false;
    return;
  }
  std::string text = platform::error_text(err);
  char buf[kSysErrBuf];
  bounded_copy(buf, text.c_str(), sizeof buf);
  size_t len = std::strlen(buf);
  if (len > 0 && buf[len - 1] == '\n') buf[len - 1] = '\0';
  u.uerr_msg = buf;
  u.have_msg = true;
}

// Forgets a slot's write room: the next write asks the disk in use again.
void forget_room(ufile& f) {
  f.room_disk = nullptr;
  f.room = nullptr;
}

void free_slot(ufile& f) {
  f.handle = -1;
  uforget_view(f);
  forget_room(f);
}

// Reads and parses the header of a newly opened file; 0 when fewer than 21
// bytes could be read: the read failed (the system's error number is set) or
// the file is shorter than its header (it is 0).
int read_header(ufile& f) {
  char hdr[kHeaderText];
  if (platform::file_read(f.handle, hdr, kHeaderText) < kHeaderText) return 0;
  ub_parse_header(hdr, f.count, f.free_head);
  return 1;
}

// A library error report: a failure of the run, made by the check under way.
constexpr auto kLibraryError = kind_line<kind_id::file_error>;

int udoopen(const std::string& name, uint16_t mode, bool create, int16_t reclen) {
  ufile_state& u = run_ufile();
  u.open_errno = 0;
  platform::reset_last_error();
  u.uerr_name = name;
  u.uerr_file = u.uerr_name.c_str();
  // The path is built in the library's buffer and copied into the slot,
  // whose text keeps its room from one open to the next.
  const std::string& full = upath(name);
  int slot = -1;
  for (int i = 0; i < u.unfiles; ++i) {
    if (u.ufiles[i].handle < 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    uset_msg("Too many files open");
    uerror();
    return -1;
  }
  ufile& f = u.ufiles[slot];
  f.path = full;
  u.uerr_file = f.path.c_str();
  const bool header = (mode & U_HEADER) != 0;
  const bool missing_ok = (mode & U_MISSING_OK) != 0;

  int h;
  if (create) {
    h = platform::file_create_private(f.path);
    if (h < 0) {
      u.open_errno = platform::last_error();
      uerror();
      return -1;
    }
  } else {
    h = platform::file_open(f.path, mode & 3);  // the access part alone
    if (h < 0) {
      u.open_errno = platform::last_error();
      usyserr();
      bool missing = u.have_msg && u.uerr_msg == "No such file or directory";
      if (!(missing_ok && missing)) uerror();
      u.have_msg = false;
      return -1;
    }
  }
  f.handle = h;
  f.reclen = reclen;
  f.count = 0;
  f.free_head = 0;
  f.hdr_recs = 0;
  uforget_view(f);
  forget_room(f);
  if (!header) return slot;

  f.hdr_recs = ub_header_records(reclen);
  if (!read_header(f)) {
    // A header that cannot be read is a file that cannot be opened, and is
    // told like any other: with the system's reason, or "???" when the file
    // is merely shorter than its header. Only a caller that tells a missing
    // file itself (U_MISSING_OK) hears nothing of a short one.
    const bool reason = platform::last_error() != 0;
    platform::file_close(h);
    free_slot(f);
    if (reason || !missing_ok) {
      u.uerr_op = "uread";
      uerror();
    }
    return -1;
  }
  return slot;
}

}  // namespace

int ulast_open_error() {
  return run_ufile().open_errno;
}

void uinit(int n) {
  ufile_state& u = run_ufile();
  if (n > kUfileSlots) n = kUfileSlots;
  if (n < 0) n = 0;
  u.unfiles = n;
  for (int i = 0; i < n; ++i) u.ufiles[i].handle = -1;
}

int uopen(const std::string& name, uint16_t mode, int16_t reclen) {
  run_ufile().uerr_op = "uopen";
  return udoopen(name, mode, false, reclen);
}

int ucreat(const std::string& name) {
  run_ufile().uerr_op = "ucreat";
  return udoopen(name, U_RDWR, true, 0);
}

int uread(int slot, void* buf, int n) {
  ufile_state& u = run_ufile();
  u.uerr_op = "uread";
  platform::reset_last_error();
  if (!ucheck(slot)) return -1;
  if (n < 0) n = 0;
  return static_cast<int>(platform::file_read(u.ufiles[slot].handle, buf, static_cast<size_t>(n)));
}

namespace {

// A write that the slot's write room does not take at once: asks the disk in
// use for its room when the slot has none from it, copies the bytes there
// when they fit, and writes them through the disk when they do not.
[[gnu::noinline]] int uwrite_through_disk(int slot, const void* buf, int n) {
  platform::reset_last_error();
  if (!ucheck(slot)) return -1;
  if (n < 0) n = 0;
  ufile& f = run_ufile().ufiles[slot];
  const auto len = static_cast<size_t>(n);
  platform::disk_io& d = platform::disk();
  if (f.room_disk != &d) {
    f.room_disk = &d;
    f.room = d.room(f.handle);
  }
  if (f.room && f.room->next && len <= static_cast<size_t>(f.room->end - f.room->next)) {
    std::memcpy(f.room->next, buf, len);
    f.room->next += len;
    return n;
  }
  return static_cast<int>(platform::file_write(f.handle, buf, len));
}

}  // namespace

int uwrite(int slot, const void* buf, int n) {
  ufile_state& u = run_ufile();
  u.uerr_op = "uwrite";
  // A record of 4 to 8 bytes, the size of the sort's keys, that fits in the
  // room the disk in use gave the slot is copied there, as that disk would
  // take it, in two 4-byte pieces that may overlap, with no call at all.
  if (slot >= 0 && slot < u.unfiles) {
    ufile& f = u.ufiles[slot];
    platform::write_room* const room = f.room;
    if (f.handle >= 0 && room && room->next && f.room_disk == platform::disk_if_chosen() &&
        n >= 4 && n <= 8 && n <= room->end - room->next) {
      u.uerr_file = f.path.c_str();
      const auto len = static_cast<size_t>(n);
      const auto* from = static_cast<const unsigned char*>(buf);
      unsigned char head[4];
      unsigned char tail[4];
      std::memcpy(head, from, 4);
      std::memcpy(tail, from + len - 4, 4);
      unsigned char* const at = room->next;
      std::memcpy(at, head, 4);
      std::memcpy(at + len - 4, tail, 4);
      room->next = at + len;
      return n;
    }
  }
  return uwrite_through_disk(slot, buf, n);
}

int uwrite_unread(int slot, const void* buf, int n) {
  ufile_state& u = run_ufile();
  // A slot not in use is told of by uwrite, once.
  if (n > 0 && slot >= 0 && slot < u.unfiles && u.ufiles[slot].handle >= 0) {
    ufile& f = u.ufiles[slot];
    u.uerr_op = "uwrite";
    u.uerr_file = f.path.c_str();
    if (platform::disk().take_room(f.handle, static_cast<size_t>(n)) == n) return n;
  }
  return uwrite(slot, buf, n);
}

int32_t useek(int slot, int32_t offset, int origin) {
  ufile_state& u = run_ufile();
  u.uerr_op = "useek";
  platform::reset_last_error();
  if (!ucheck(slot)) return -1;
  int64_t pos = platform::file_seek(u.ufiles[slot].handle, offset, origin);
  if (pos > INT32_MAX) pos = INT32_MAX;
  if (pos < 0) {
    uerror();
    return -1;
  }
  return static_cast<int32_t>(pos);
}

int64_t usize(int slot) {
  ufile_state& u = run_ufile();
  u.uerr_op = "useek";
  platform::reset_last_error();
  if (!ucheck(slot)) return -1;
  const int64_t size = platform::file_seek(u.ufiles[slot].handle, 0, U_FROM_END);
  if (size < 0) {
    uerror();
    return -1;
  }
  return size;
}

void uclose(int slot) {
  ufile_state& u = run_ufile();
  u.uerr_op = "uclose";
  platform::reset_last_error();
  if (!ucheck(slot)) return;
  platform::file_close(u.ufiles[slot].handle);
  free_slot(u.ufiles[slot]);
}

void ucloseall() {
  ufile_state& u = run_ufile();
  for (int i = 0; i < u.unfiles; ++i) {
    if (u.ufiles[i].handle >= 0) uclose(i);
  }
}

const std::string& upath(const std::string& name) {
  ufile_state& u = run_ufile();
  u.path_buf.clear();
  if (name.find(':') == std::string::npos && (name.empty() || name[0] != '\\'))
    u.path_buf = u.ucurdir;
  u.path_buf += name;
  return u.path_buf;
}

void upushdir(const std::string& dir) {
  ufile_state& u = run_ufile();
  u.usavedir = u.ucurdir;
  u.ucurdir = dir;
}

void upopdir() {
  ufile_state& u = run_ufile();
  u.ucurdir = u.usavedir;
}

void uerror() {
  ufile_state& u = run_ufile();
  if (!u.have_msg) usyserr();
  const char* msg = u.have_msg ? u.uerr_msg.c_str() : "???";
  report(kLibraryError, msg, u.uerr_file, u.uerr_op);
  u.have_msg = false;
}

void bounded_copy(char* dst, const char* src, size_t n) {
  if (n == 0) return;
  size_t i = 0;
  for (; i + 1 < n && src[i] != '\0'; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = '\0';
}

namespace {

[[gnu::noinline]] int bad_slot() {
  run_ufile().uerr_file = "*UNKNOWN*";
  uset_msg("Bad file number");
  uerror();
  return 0;
}

}  // namespace

int ucheck(int slot) {
  ufile_state& u = run_ufile();
  if (slot >= 0 && slot < u.unfiles && u.ufiles[slot].handle >= 0) {
    u.uerr_file = u.ufiles[slot].path.c_str();
    return 1;
  }
  return bad_slot();
}

void uset_msg(const std::string& msg) {
  ufile_state& u = run_ufile();
  u.uerr_msg = msg;
  u.have_msg = true;
}
