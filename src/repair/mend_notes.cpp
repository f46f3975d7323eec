#include <vector>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {
namespace {

constexpr kind_set kNextOut = {kind_id::next_note_out_of_range};
constexpr kind_set kNotepadOut = {kind_id::notepad_out_of_range};
constexpr kind_set kCrossLink = {kind_id::note_cross_link_from_individual,
                                 kind_id::note_cross_link_from_note};

}  // namespace

void mend_note_chains(plan& p, const mend_context& c) {
  const famdb_state& db = c.db;
  if (!c.whole(check_id::notes) || !c.found(check_id::notes) || !c.bound_known(kNotesFile)) return;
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
    next_of[n] = load_u16(rec + kNoteNextAt);
    if (next_of[n] > db.notes_count) {
      if (const kept_finding* finding = c.about(check_id::notes, kNotesFile, n, &kNextOut)) {
        p.set_u16(kNotesFile, n, kNoteNextAt, 0, mend_id::pointer_cleared, *finding,
                  "next note pointer");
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
      if (const kept_finding* finding = c.about(check_id::notes, kIndivFile, rin, &kNotepadOut)) {
        p.set_u16(kIndivFile, rin, kIndivNotepadAt, 0, mend_id::pointer_cleared, *finding,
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
          if (const kept_finding* finding =
                  c.about(check_id::notes, kIndivFile, rin, &kCrossLink)) {
            p.set_u16(kIndivFile, rin, kIndivNotepadAt, 0, mend_id::note_chain_cut, *finding,
                      "Notepad pointer");
          }
        } else if (const kept_finding* finding =
                       c.about(check_id::notes, kNotesFile, prev, &kCrossLink)) {
          p.set_u16(kNotesFile, prev, kNoteNextAt, 0, mend_id::note_chain_cut, *finding,
                    "next note pointer");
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
