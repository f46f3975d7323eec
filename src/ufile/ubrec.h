// Record file library, numbered records: reads by record number, the
// end-of-file number and the head of the free list of deleted records, on
// files opened with a header (see uheader.h for its format).
#pragma once

#include <cstdint>

#include "platform/in_view.h"
#include "ufile/ufile.h"
#include "ufile/uheader.h"

/// Byte offset of record `number` of an open slot: its position index, taken
/// as a 16-bit value as the format defines it, times the record length.
inline int32_t ubrecord_offset(const ufile& f, uint16_t number) {
  const auto index = static_cast<uint16_t>(f.hdr_recs + number - 1);
  return static_cast<int32_t>(index) * f.reclen;
}

/// The bytes of record `number` (reclen of them): in the file's view when it
/// lies wholly there, else read into `buf` (reclen bytes) from the disk; null
/// after a failure, which is reported: a record number out of range, a failed
/// seek, a read that fell short. Bytes in the view
/// stay readable until the slot is closed; `buf` is left alone then.
const unsigned char* ubpeek(int slot, uint16_t number, void* buf);

/// ubpeek for every record its inline part does not read in the view.
const unsigned char* ubpeek_slow(int slot, uint16_t number, void* buf);

// Every record a check looks at passes here, so the common case, a record of
// an open slot that lies in the view the disk in use gave it, is served
// inline: the slow way has found that every record up to view_records passes
// ubcheck and lies in the view, and the report texts are left as it leaves
// them. Anything else, a file that shrank under its view included, goes the
// slow way, which asks the disk for the view again.
[[gnu::always_inline]] inline const unsigned char* ubpeek(int slot, uint16_t number, void* buf) {
  ufile_state& u = run_ufile();
  if (static_cast<unsigned>(slot) < static_cast<unsigned>(u.unfiles)) {
    const ufile& f = u.ufiles[slot];
    const uint32_t k = static_cast<uint32_t>(number) - 1u;  // record 0 becomes large
    if (k < f.view_records && f.view_disk == platform::disk_if_chosen()) {
      const unsigned char* p = f.view_first + k * static_cast<uint32_t>(f.reclen);
      if (platform::view_touch(p, static_cast<size_t>(f.reclen), f.view_faults)) {
        u.uerr_op = "ubread";
        u.uerr_file = f.path.c_str();
        return p;
      }
    }
  }
  return ubpeek_slow(slot, number, buf);
}

/// Records 1 to `n` of an open slot, read in place: record 1's first byte
/// in the view the disk in use gives, where all `n` of them pass ubcheck and
/// lie in it; null where any does not (a bad slot, no view, a file shorter
/// than that). Reports nothing. What is read there is sound while
/// platform::view_faults_now() stays as it was before the call: a view
/// taken before a fault since then is asked for again.
const unsigned char* ubview_all(int slot, uint32_t n);

/// Reads every record of an open slot once, in file order, where all of
/// them lie in the view of the disk in use, so that the processor's caches
/// hold them for a check that then jumps through the file; a file that
/// shrank meanwhile has its view forgotten, its records then read the disk's
/// way, each failure reported. Reports nothing itself.
void ubwarm(int slot);

/// One past the last record number (count + 1); 0 for a bad slot.
int32_t ubeof(int slot);

/// The first record of the slot's free list as its header holds it (0 when
/// the list is empty, or for a bad slot).
int32_t ubfree_head(int slot);

/// Bound test of a record number to read: 1..count on a file with a header,
/// any but 0 on one without; reports and answers 0 when it may not be used.
int ubcheck(int slot, uint16_t number);
