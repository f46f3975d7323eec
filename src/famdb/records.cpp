#include "famdb/records.h"

#include <cstring>

#include "famdb/dbfiles.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

int detail::indiv_slot = -1;
int detail::marr_slot = -1;

namespace {

using detail::indiv_slot;
using detail::marr_slot;

void load_places(const uint8_t* p, uint16_t (&out)[4]) {
  for (int i = 0; i < 4; ++i) out[i] = load_u16(p + 2 * i);
}

// Opens one of the two files that have accessors, once.
int open_once(int& slot, const char* name, int16_t reclen) {
  if (slot == -1) slot = uopen(name, U_HEADER | U_RDONLY, reclen);
  return slot >= 0 ? 1 : 0;
}

void close_once(int& slot) {
  if (slot != -1) {
    uclose(slot);
    slot = -1;
  }
}

// Decodes the named fields of an individual from its raw bytes.
void fill_indiv(indiv_rec& r) {
  const uint8_t* b = r.raw;
  r.surname = load_u16(b + 0);
  r.given1 = load_u16(b + 2);
  r.given2 = load_u16(b + 4);
  r.given3 = load_u16(b + 6);
  r.title = load_u16(b + 8);
  r.sex = b[10];
  r.birth_date = date_at(b + 11);
  load_places(b + 15, r.birth_place);
  r.chr_date = date_at(b + 23);
  load_places(b + 27, r.chr_place);
  r.death_date = date_at(b + 35);
  load_places(b + 39, r.death_place);
  r.burial_date = date_at(b + 47);
  load_places(b + 51, r.burial_place);
  r.bapt_date = date_at(b + 59);
  r.bapt_temple = load_u16(b + 62);
  r.endow_date = date_at(b + 64);
  r.endow_temple = load_u16(b + 67);
  r.seal_date = date_at(b + 69);
  r.seal_temple = load_u16(b + 72);
  r.older_sibling = load_u16(b + 74);
  r.own_marriage = load_u16(b + 76);
  r.parents_marriage = load_u16(b + 78);
  r.notepad = load_u16(b + 90);
}

// Decodes the named fields of a marriage from its raw bytes.
void fill_marr(marr_rec& r) {
  const uint8_t* b = r.raw;
  detail::load_marr_links(b, r);
  r.marr_date = date_at(b + kMarrDateAt);
  r.seal_date = date_at(b + kMarrSealDateAt);
  r.seal_temple = load_u16(b + kMarrSealTempleAt);
}

}  // namespace

void decode_indiv(const uint8_t* raw, indiv_rec& r) {
  std::memmove(r.raw, raw, kIndivLen);  // raw may be r.raw itself
  fill_indiv(r);
}

void decode_marr(const uint8_t* raw, marr_rec& r) {
  std::memmove(r.raw, raw, kMarrLen);
  fill_marr(r);
}

name_rec decode_name(const uint8_t* raw) {
  name_rec r;
  r.left = load_u16(raw);
  std::memcpy(r.text, raw + 2, kNameText);
  r.right = load_u16(raw + 19);
  return r;
}

notes_rec decode_note(const uint8_t* raw) {
  return notes_rec{load_u16(raw)};
}

void records_reset() {
  indiv_slot = -1;
  marr_slot = -1;
}

int indiv_open() {
  return open_once(indiv_slot, "indiv2.dat", kIndivLen);
}

int indiv_read(uint16_t rin, int allow_deleted, indiv_rec& r) {
  // Decoded only after a read that succeeded, so that a failed read leaves
  // the caller's record as it was.
  uint8_t buf[kIndivLen];
  const uint8_t* raw = ubpeek(indiv_slot, rin, buf);
  if (!raw) return 0;
  decode_indiv(raw, r);
  return allow_deleted || r.sex != 'D' ? 1 : 0;
}

int32_t indiv_free_head() {
  return ubfree_head(indiv_slot);
}

void indiv_close() {
  close_once(indiv_slot);
}

int marr_open() {
  return open_once(marr_slot, "marr2.dat", kMarrLen);
}

int marr_read(uint16_t mrin, int allow_deleted, marr_rec& r) {
  uint8_t buf[kMarrLen];
  const uint8_t* raw = ubpeek(marr_slot, mrin, buf);
  if (!raw) return 0;
  decode_marr(raw, r);
  return allow_deleted || r.divorce != 'D' ? 1 : 0;
}

int32_t marr_free_head() {
  return ubfree_head(marr_slot);
}

void marr_close() {
  close_once(marr_slot);
}
