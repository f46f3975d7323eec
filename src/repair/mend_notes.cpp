#include <vector>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {
void mend_note_chains(plan& p, const mend_context& c) {
  const famdb_state& db = run_famdb();
  if (!c.whole("notes") || !c.found("notes") || !c.bound_known(kNotesFile)) return;
  file_image& indivs = p.image().files[kIndivFile];
  file_image& notes = p.image().files[kNotesFile];
  // Each note record's next pointer, taken in file order once (a walk
  // through the records would wait for memory at every step); a pointer
  // out of range ends its chain. 0 for a record the file does not hold
  // whole, which ends a chain too.
  std::vector<uint16_t> next_of(static_cast<size_t>(db.notes_count) + 1, 0);
  std::vector<uint8_t> held(static_cast<size_t>(db.notes_count) + 1, 0);
  for (uint32_t n = 1; n <= db.notes_count; ++n) {
    const uint8_t* rec = notes.record(n);
    if (!rec) continue;
    held[n] = 1;
    next_of[n] = load_u16(rec);
    if (next_of[n] > db.notes_count) {
      if (const char* finding = c.about("notes", kNotesFile, n, "next-note-out-of-range")) {
        p.set_u16(kNotesFile, n, 0, 0, "pointer-cleared", finding, "next note pointer");
      }
      next_of[n] = 0;
    }
  }
  // The chains in ascending order of their individuals: a chain that runs
  // into a record that a chain of a lower RIN (or itself, before) reached is
  // cut just before it. Note record 1 belongs to no chain: the check counts
  // it as reached before the first, and so does the cut.
  std::vector<bool> reached(static_cast<size_t>(db.notes_count) + 1, false);
  if (db.notes_count >= 1) reached[1] = true;
  for (uint32_t rin = 1; rin <= db.indiv_count; ++rin) {
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    uint32_t n = load_u16(person + kIndivNotepadAt);
    if (n > db.notes_count) {
      if (const char* finding = c.about("notes", kIndivFile, rin, "notepad-out-of-range")) {
        p.set_u16(kIndivFile, rin, kIndivNotepadAt, 0, "pointer-cleared", finding,
                  "Notepad pointer");
      }
      continue;
    }
    uint32_t prev = 0;  // the note record before n in this chain; 0: the individual
    while (n != 0 && held[n]) {
      if (reached[n]) {
        // The cross-link the check told of the pointer that is cut: the
        // individual's, or the note record's before it.
        if (prev == 0) {
          if (const char* finding = c.about("notes", kIndivFile, rin, "note-cross-link")) {
            p.set_u16(kIndivFile, rin, kIndivNotepadAt, 0, "note-chain-cut", finding,
                      "Notepad pointer");
          }
        } else if (const char* finding = c.about("notes", kNotesFile, prev, "note-cross-link")) {
          p.set_u16(kNotesFile, prev, 0, 0, "note-chain-cut", finding, "next note pointer");
          next_of[prev] = 0;
        }
        break;
      }
      reached[n] = true;
      prev = n;
      n = next_of[n];
    }
  }
}

}  // namespace repair
