/*
 * Decodes name and note records from raw bytes, and opens and closes the two files that stay open
 * across checks. Their slots live in famdb_state, where -1 means closed, and a file must be open
 * before its free-list head is asked for.
 */
#include "famdb/records.h"

#include <cstring>

#include "famdb/dbfiles.h"
#include "ufile/bytes.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

namespace {

// Opens one of the two files that have accessors, once.
int open_once(int& slot, const char* name, int16_t reclen) {
  if (slot == -1) slot = uopen(name, U_HEADER | U_RDONLY, reclen);
  return slot >= 0 ? 1 : 0;
}

void close_once(int& slot) {
  if (slot != -1) {
    uclose(slot);
    // Back at -1, a second close does nothing and a later open_once opens the file again.
    slot = -1;
  }
}

}  // namespace

name_rec decode_name(const uint8_t* raw) {
  name_rec r;
  r.left = load_u16(raw + kNameLeftAt);
  // Copied unjudged: whether a NUL ends the text is still to be tested.
  std::memcpy(r.text, raw + kNameTextAt, kNameText);
  r.right = load_u16(raw + kNameRightAt);
  return r;
}

notes_rec decode_note(const uint8_t* raw) {
  return notes_rec{load_u16(raw + kNoteNextAt)};
}

int indiv_open(famdb_state& db) {
  return open_once(db.indiv_slot, "indiv2.dat", kIndivLen);
}

int32_t indiv_free_head(const famdb_state& db) {
  return ubfree_head(db.indiv_slot);
}

void indiv_close(famdb_state& db) {
  close_once(db.indiv_slot);
}

int marr_open(famdb_state& db) {
  return open_once(db.marr_slot, "marr2.dat", kMarrLen);
}

int32_t marr_free_head(const famdb_state& db) {
  return ubfree_head(db.marr_slot);
}

void marr_close(famdb_state& db) {
  close_once(db.marr_slot);
}
