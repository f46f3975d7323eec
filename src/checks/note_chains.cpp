#include "checks/note_chains.h"

#include "famdb/check_options.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "sort/recsort.h"
#include "ufile/bytes.h"
#include "ufile/finding_kinds.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

namespace {

constexpr auto kIndivOutOfRange = kind_line<kind_id::notepad_out_of_range>;
constexpr auto kNoteOutOfRange = kind_line<kind_id::next_note_out_of_range>;
constexpr auto kCrossLinkFromIndiv = kind_line<kind_id::note_cross_link_from_individual>;
constexpr auto kCrossLinkFromNote = kind_line<kind_id::note_cross_link_from_note>;
constexpr auto kUnlinkedOne = kind_line<kind_id::note_not_linked>;
constexpr auto kUnlinkedRange = kind_line<kind_id::notes_not_linked>;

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

// How far ahead of the note record it reads the producer fetches one.
constexpr uint32_t kNotesAhead = 24;

// The state of one note check, from its start to its end.
struct note_check {
  int notes_slot = -1;  // notes2.dat while the check runs
  // Note record 1 in the file's view, where it holds every record (null
  // where it does not): the records the producer reads next are fetched into
  // the caches ahead of it, each from a page of its own every 16 records.
  const unsigned char* notes_first = nullptr;
  // The consumer's state. Note record 1 counts as seen before any key arrives.
  uint16_t last = 1;        // the last target seen
  uint16_t dups = 0;        // further keys seen with the current target
  note_key first{0, 0, 0};  // the first key seen with the current target
  const famdb_state* db = nullptr;
};

void print_cross_link(const note_check& c, const note_key& k) {
  if (k.from_note) {
    report(kCrossLinkFromNote, static_cast<unsigned>(k.source), static_cast<unsigned>(c.last));
  } else {
    report(kCrossLinkFromIndiv, static_cast<unsigned>(k.source), static_cast<unsigned>(c.last));
  }
}

// The sort's producer: numbers 1..indiv_count are individuals, the numbers
// after them note records 1..notes_count. Fills one key {target, source,
// from_note}; 1 to have it sorted, 0 to leave it out.
int note_produce(void* ctx, uint8_t* key, uint32_t number) {
  note_check& c = *static_cast<note_check*>(ctx);
  const famdb_state& db = *c.db;
  note_key k;
  if (number <= db.indiv_count) {
    const uint16_t rin = static_cast<uint16_t>(number);
    // Only the deletion mark and the notepad are looked at.
    uint8_t buf[kIndivLen];
    const uint8_t* raw = indiv_bytes(db, rin, buf);
    if (!raw || raw[kIndivSexAt] == 'D') return 0;
    const uint16_t notepad = load_u16(raw + kIndivNotepadAt);
    if (notepad > db.notes_count) {
      report(kIndivOutOfRange, static_cast<unsigned>(rin), static_cast<unsigned>(notepad));
      return 0;
    }
    k = note_key{notepad, rin, 0};
  } else {
    const uint16_t n = static_cast<uint16_t>(number - db.indiv_count);
    if (c.notes_first && n + kNotesAhead <= db.notes_count) {
      __builtin_prefetch(c.notes_first + static_cast<size_t>(n + kNotesAhead - 1) * kNotesLen);
    }
    // Only the link at the head of the record is looked at.
    uint8_t buf[kNotesLen];
    const uint8_t* rec = ubpeek(c.notes_slot, n, buf);
    if (!rec) return 0;
    const notes_rec note = decode_note(rec);
    if (note.next_note > db.notes_count) {
      report(kNoteOutOfRange, static_cast<unsigned>(n), static_cast<unsigned>(note.next_note));
      return 0;
    }
    k = note_key{note.next_note, n, 1};
  }
  encode_key(key, k);
  return k.target != 0 ? 1 : 0;
}

// The sort's consumer: receives the keys in ascending order of target and
// reports what they show. Always answers 1.
int note_consume(void* ctx, const uint8_t* key) {
  note_check& c = *static_cast<note_check*>(ctx);
  const note_key k = decode_key(key);
  if (k.target == c.last) {
    ++c.dups;
    if (c.dups == 1) print_cross_link(c, c.first);
    print_cross_link(c, k);
    return 1;
  }
  c.dups = 0;
  c.first = k;
  const uint16_t next = static_cast<uint16_t>(c.last + 1);
  if (k.target != next) {
    if (k.target == static_cast<uint16_t>(c.last + 2)) {
      report(kUnlinkedOne, static_cast<unsigned>(next));
    } else {
      report(kUnlinkedRange, static_cast<unsigned>(next),
             static_cast<unsigned>(static_cast<uint16_t>(k.target - 1)));
    }
  }
  c.last = k.target;
  return 1;
}

}  // namespace

int check_note_chains(check_context& ctx) {
  famdb_state& db = ctx.famdb;
  if (!indiv_open(db)) return 1;
  note_check c;
  c.db = &db;
  c.notes_slot = uopen("notes2.dat", U_HEADER | U_RDONLY, kNotesLen);
  if (c.notes_slot >= 0) {
    c.notes_first = ubview_all(c.notes_slot, db.notes_count);
    // The count is the sum of two 16-bit counts and is handed on whole, so
    // that every note record is reached even when the sum passes 65535. The
    // keys of RIN n and note record n are equal when both point to one note,
    // and their two lines come in the order the sort gives them, which the
    // counted sort keeps.
    const uint32_t count = static_cast<uint32_t>(db.indiv_count) + db.notes_count;
    recsort_counted(ctx.sort, note_produce, note_consume, &c, count, kKeyLen, ctx.opts.scratch_dir);
    uclose(c.notes_slot);
  }
  indiv_close(db);
  return 1;
}
