#include "ufile/ubrec.h"

#include <cstdio>

#include "platform/disk.h"
#include "platform/mapped_disk.h"
#include "ufile/ufile.h"

int32_t ubfree_head(int slot) {
  const ufile_state& u = run_ufile();
  return slot >= 0 && slot < u.unfiles && u.ufiles[slot].handle >= 0 ? u.ufiles[slot].free_head : 0;
}

namespace {

[[gnu::noinline]] void report_bad_number(uint16_t number) {
  char msg[48];
  std::snprintf(msg, sizeof msg, "Bad record number (%u)", static_cast<unsigned>(number));
  uset_msg(msg);
  uerror();
}

}  // namespace

int ubcheck(int slot, uint16_t number) {
  if (!ucheck(slot)) return 0;
  const ufile& f = run_ufile().ufiles[slot];
  if (number != 0 && (f.hdr_recs == 0 || number <= f.count)) return 1;
  report_bad_number(number);
  return 0;
}

namespace {

// A record read the disk's way into `buf`, with every failure reported.
[[gnu::noinline]] int ubread_from_disk(int slot, void* buf, int32_t at) {
  const ufile& f = run_ufile().ufiles[slot];
  if (useek(slot, at, U_FROM_START) < 0) return 0;
  if (uread(slot, buf, f.reclen) < f.reclen) {
    uerror();
    return 0;
  }
  return 1;
}

// Takes the view the disk in use gives slot `f`, and works out which records
// ubpeek may read there without a test more: those that pass ubcheck, whose
// position index needs no 16-bit wrap, and that lie wholly in the view.
void take_view(ufile& f, platform::disk_io& d) {
  const unsigned faults = platform::view_faults_before_view();
  const platform::file_view v = d.view(f.handle);
  uforget_view(f);
  f.view_faults = faults;
  f.view_disk = &d;
  f.view_data = v.data;
  f.view_size = v.size;
  if (!v.data || f.reclen <= 0 || f.hdr_recs < 0) return;
  int64_t last = 65536 - static_cast<int64_t>(f.hdr_recs);  // no wrap
  if (f.hdr_recs != 0 && f.count < last) last = f.count;
  const int64_t in_view = v.size / f.reclen - f.hdr_recs;
  if (in_view < last) last = in_view;
  if (last <= 0) return;
  f.view_first = v.data + static_cast<int64_t>(f.hdr_recs) * f.reclen;
  f.view_records = static_cast<uint32_t>(last);
}

}  // namespace

const unsigned char* ubpeek_slow(int slot, uint16_t number, void* buf) {
  uset_op("ubread");
  if (!ubcheck(slot, number)) return nullptr;
  ufile& f = run_ufile().ufiles[slot];
  const int32_t at = ubrecord_offset(f, number);
  // A record wholly inside the file's view is read there; any other goes the
  // disk's way, which gives every failure its report. The view is the one the
  // disk in use gives now: it may be another disk than at the last read, and
  // the file may have shrunk under the view.
  take_view(f, platform::disk());
  if (static_cast<int64_t>(at) + f.reclen <= f.view_size) {
    if (platform::view_touch(f.view_data + at, static_cast<size_t>(f.reclen), f.view_faults)) {
      return f.view_data + at;
    }
    // A file shrank under its view (this one, or another since the view was
    // asked for): the disk answers, and the next read asks for the view
    // again.
    uforget_view(f);
  }
  return ubread_from_disk(slot, buf, at) ? static_cast<const unsigned char*>(buf) : nullptr;
}

const unsigned char* ubview_all(int slot, uint32_t n) {
  ufile_state& u = run_ufile();
  if (slot < 0 || slot >= u.unfiles || u.ufiles[slot].handle < 0) return nullptr;
  ufile& f = u.ufiles[slot];
  platform::disk_io& d = platform::disk();
  if (f.view_disk != &d || f.view_faults != platform::view_faults_now()) take_view(f, d);
  return n <= f.view_records ? f.view_first : nullptr;
}

void ubwarm(int slot) {
  ufile_state& u = run_ufile();
  if (slot < 0 || slot >= u.unfiles || u.ufiles[slot].handle < 0) return;
  ufile& f = u.ufiles[slot];
  const unsigned before = platform::view_faults_now();
  const unsigned char* first = ubview_all(slot, static_cast<uint32_t>(f.count));
  if (!first || f.count <= 0) return;
  const size_t len = static_cast<size_t>(f.count) * static_cast<size_t>(f.reclen);
  const volatile unsigned char* p = first;
  unsigned sum = 0;
  for (size_t at = 0; at < len; at += 64) sum += p[at];
  (void)sum;
  if (platform::view_faults_now() != before) uforget_view(f);
}

int32_t ubeof(int slot) {
  uset_op("ubeof");
  if (!ucheck(slot)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(run_ufile().ufiles[slot].count) + 1u);
}
