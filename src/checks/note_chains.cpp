#include "checks/note_chains.h"

#include "driver/globals.h"
#include "famdb/bytes.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/output.h"
#include "sort/recsort.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

using platform::out_printf;

namespace {

// The sort key: the note record pointed to, who points to it (a RIN or a
// note record number), and which of the two it is. 5 bytes on disk and in
// the pool: target and source as 16-bit little-endian numbers, then the flag.
constexpr int kKeyLen = 5;

struct note_key {
  uint16_t target;
  uint16_t source;
  uint8_t from_note;  // 0: source is a RIN; 1: a note record
};

void encode_key(uint8_t* p, const note_key& k) {
  store_u16(p, k.target);
  store_u16(p + 2, k.source);
  p[4] = k.from_note;
}

note_key decode_key(const uint8_t* p) {
  return note_key{load_u16(p), load_u16(p + 2), p[4]};
}

// Slot of notes2.dat while the check runs.
int notes_slot = -1;

// The consumer's state. Note record 1 counts as seen before any key arrives.
uint16_t note_last = 1;        // the last target seen
uint16_t note_dups = 0;        // further keys seen with the current target
note_key note_first{0, 0, 0};  // the first key seen with the current target

void print_cross_link(const note_key& k) {
  errors_found = 1;
  out_printf("%s %u is cross-linked to note %u.\n", k.from_note ? "Note" : "Individual",
             static_cast<unsigned>(k.source), static_cast<unsigned>(note_last));
}

}  // namespace

void note_chains_reset() {
  notes_slot = -1;
  note_last = 1;
  note_dups = 0;
  note_first = note_key{0, 0, 0};
}

int note_produce(uint8_t* key, uint32_t number) {
  note_key k;
  if (number <= indiv_count) {
    const uint16_t rin = static_cast<uint16_t>(number);
    if (!indiv_read(rin, 0)) return 0;
    if (indiv_buf.notepad > notes_count) {
      errors_found = 1;
      out_printf("RIN = %u, notepad pointer out of range: %u.\n", static_cast<unsigned>(rin),
                 static_cast<unsigned>(indiv_buf.notepad));
      return 0;
    }
    k = note_key{indiv_buf.notepad, rin, 0};
  } else {
    const uint16_t n = static_cast<uint16_t>(number - indiv_count);
    uint8_t rec[kNotesLen];
    if (!ubread(notes_slot, rec, n)) return 0;
    const notes_rec note = decode_note(rec);
    if (note.next_note > notes_count) {
      errors_found = 1;
      out_printf("Note record = %u, notepad pointer out of range: %u.\n", static_cast<unsigned>(n),
                 static_cast<unsigned>(note.next_note));
      return 0;
    }
    k = note_key{note.next_note, n, 1};
  }
  encode_key(key, k);
  return k.target != 0 ? 1 : 0;
}

int note_consume(const uint8_t* key) {
  const note_key k = decode_key(key);
  if (k.target == note_last) {
    ++note_dups;
    if (note_dups == 1) print_cross_link(note_first);
    print_cross_link(k);
    return 1;
  }
  note_dups = 0;
  note_first = k;
  const uint16_t next = static_cast<uint16_t>(note_last + 1);
  if (k.target != next) {
    if (k.target == static_cast<uint16_t>(note_last + 2)) {
      out_printf("Note record %u is", static_cast<unsigned>(next));
    } else {
      out_printf("Note records %u through %u are", static_cast<unsigned>(next),
                 static_cast<unsigned>(static_cast<uint16_t>(k.target - 1)));
    }
    errors_found = 1;
    out_printf(" not linked into any note chain.\n");
  }
  note_last = k.target;
  return 1;
}

int check_note_chains() {
  if (!indiv_open()) return 1;
  notes_slot = uopen("notes2.dat", U_HEADER | U_RDONLY, kNotesLen);
  if (notes_slot >= 0) {
    // The count is the sum of two 16-bit counts and is handed on whole, so
    // that every note record is reached even when the sum passes 65535.
    const uint32_t count = static_cast<uint32_t>(indiv_count) + notes_count;
    recsort(note_produce, note_consume, key_compare, count, kKeyLen, scratch_dir);
    uclose(notes_slot);
    notes_slot = -1;
  }
  indiv_close();
  return 1;
}
