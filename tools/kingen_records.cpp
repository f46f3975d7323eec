// The records' bytes: the fields of the family's individuals, marriages and
// notes at their offsets, the headers, and the two files kinlint only counts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kingen_internal.h"

namespace kingen {

// Turns the family held in memory into the bytes of the database files. The write functions size a
// file for all its records plus a leading slot for the header, zero it, and then fill in the
// fields that have a value, so a field left alone reads as 0, meaning none. Persons, marriages and
// notes refer to each other by index from 0; the tables in Places turn these into record numbers,
// and NameTable does so for texts. Both must therefore be complete before the individuals,
// marriages and notes are written.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header fills one record's length, padded with blanks. Exactly kHeaderText characters are
// copied, so `reclen` must be at least that.
std::vector<uint8_t> header(int reclen, uint32_t count, uint32_t free_head) {
  const std::string text = dblayout::header_text(count, free_head);
  std::vector<uint8_t> h(static_cast<size_t>(reclen), ' ');
  std::copy(text.begin(), text.begin() + dblayout::kHeaderText, h.begin());
  return h;
}

// The header occupies the place of record 0, so record 1 starts at offset `reclen`. The pointer
// holds only until the vector is resized.
uint8_t* rec(std::vector<uint8_t>& file, int reclen, uint32_t n) {
  return &file[static_cast<size_t>(n) * static_cast<size_t>(reclen)];
}

namespace detail {

uint32_t get16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// Each byte is widened to unsigned before its shift; as a signed int, a top byte of 0x80 or more
// would not fit after moving up 24 bits.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Dates take three bytes with the highest first, the reverse of the order put16 uses.
void put_date(uint8_t* p, const Date& d) {
  const uint32_t v = dblayout::date_bits(
      static_cast<unsigned>(d.year), static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

uint8_t* indiv_rec(std::vector<uint8_t>& file, uint32_t n) {
  return rec(file, kRecLen[kIndiv], n);
}
uint8_t* marr_rec(std::vector<uint8_t>& file, uint32_t n) {
  return rec(file, kRecLen[kMarr], n);
}

// Records that rin_of gives to no person stay all zero.
void write_indivs(std::vector<uint8_t>& ind, uint32_t records, const Family& fam,
                  const Texts& texts, const NameTable& names, const Places& at) {
  ind.assign(static_cast<size_t>(records + 1) * static_cast<size_t>(kRecLen[kIndiv]), 0);
  for (size_t i = 0; i < fam.persons.size(); ++i) {
    const Person& p = fam.persons[i];
    uint8_t* b = indiv_rec(ind, at.rin_of[i]);
    put16(b + indiv::kSurname, names.rec_or_0(p.surname));
    put16(b + indiv::kGiven, names.rec_or_0(p.given1));
    put16(b + indiv::kGiven + 2, names.rec_or_0(p.given2));
    put16(b + indiv::kTitle, names.rec_or_0(p.title));
    b[indiv::kSex] = p.male ? 'M' : 'F';
    put_date(b + indiv::kBirth, p.birth);
    // One town serves for birth, christening, death and burial, so its four name records are
    // looked up once and written for each event that took place.
    const std::array<int, 4> towns = texts.places_of(p.born_town);
    uint16_t place[4];
    for (int k = 0; k < 4; ++k) place[k] = names.rec_or_0(towns[static_cast<size_t>(k)]);
    for (int k = 0; k < 4; ++k) put16(b + indiv::kBirthPlace + 2 * k, place[k]);
    // Year 0 marks an event that did not happen; its date and places then both stay 0.
    if (p.christening.year) {
      put_date(b + indiv::kChristen, p.christening);
      for (int k = 0; k < 4; ++k) put16(b + indiv::kChristenPlace + 2 * k, place[k]);
    }
    if (p.death.year) {
      put_date(b + indiv::kDeath, p.death);
      for (int k = 0; k < 4; ++k) put16(b + indiv::kDeathPlace + 2 * k, place[k]);
    }
    if (p.burial.year) {
      put_date(b + indiv::kBurial, p.burial);
      for (int k = 0; k < 4; ++k) put16(b + indiv::kBurialPlace + 2 * k, place[k]);
    }
    if (p.baptism.year) {
      put_date(b + indiv::kBaptism, p.baptism);
      put16(b + indiv::kBaptismTemple, names.rec_or_0(p.bapt_temple));
    }
    if (p.older != kNone) put16(b + indiv::kOlderSibling, at.rin_of[p.older]);
    // Only the first marriage is named here. Later ones are reached through the other-marriage
    // fields that write_marrs fills in.
    if (!p.marriages.empty()) put16(b + indiv::kOwnMarriage, at.mrin_of[p.marriages.front()]);
    if (p.parents != kNone) put16(b + indiv::kParentsMarriage, at.mrin_of[p.parents]);
    // Written without looking at p.notes, so p.notepad must be a valid index into note_rec even
    // for someone who has no notes.
    put16(b + indiv::kNotepad, at.note_rec[p.notepad]);
  }
}

void write_marrs(std::vector<uint8_t>& mar, uint32_t records, const Family& fam,
                 const NameTable& names, const Places& at) {
  mar.assign(static_cast<size_t>(records + 1) * static_cast<size_t>(kRecLen[kMarr]), 0);
  // Each spouse's marriages in order: each names the next as other marriage.
  std::vector<uint32_t> husb_next(fam.marriages.size(), kNone),
      wife_next(fam.marriages.size(), kNone);
  // A husband with marriages 2, 5 and 9 sets husb_next[2] to 5 and husb_next[5] to 9. Entry 9
  // stays kNone, which ends his chain with a 0 in the record. Writing k + 1 < size, not k < size -
  // 1, keeps an empty list from wrapping around.
  for (const Person& p : fam.persons) {
    for (size_t k = 0; k + 1 < p.marriages.size(); ++k) {
      (p.male ? husb_next : wife_next)[p.marriages[k]] = p.marriages[k + 1];
    }
  }
  for (size_t i = 0; i < fam.marriages.size(); ++i) {
    const Marriage& m = fam.marriages[i];
    uint8_t* b = marr_rec(mar, at.mrin_of[i]);
    if (m.husband != kNone) put16(b + marr::kHusband, at.rin_of[m.husband]);
    if (m.wife != kNone) put16(b + marr::kWife, at.rin_of[m.wife]);
    // The last child in the list heads the chain; the older-sibling fields from write_indivs lead
    // on to the others.
    if (!m.children.empty()) put16(b + marr::kChild, at.rin_of[m.children.back()]);
    put_date(b + marr::kDate, m.date);
    put_date(b + marr::kSealing, m.sealing);
    put16(b + marr::kSealingTemple, names.rec_or_0(m.seal_temple));
    if (husb_next[i] != kNone) put16(b + marr::kHusbandOther, at.mrin_of[husb_next[i]]);
    if (wife_next[i] != kNone) put16(b + marr::kWifeOther, at.mrin_of[wife_next[i]]);
    b[marr::kDivorce] = static_cast<uint8_t>(m.divorce);
  }
}

// A person's notes have consecutive indexes from p.notepad, though their records may lie anywhere.
// With notepad 10 and 3 notes, 10 links to 11 and 11 to 12, and the last keeps a next pointer of
// 0.
void write_notes(std::vector<uint8_t>& nts, uint32_t records, const Family& fam,
                 const NameTable& names, const Places& at) {
  nts.assign(static_cast<size_t>(records + 1) * static_cast<size_t>(kRecLen[kNotes]), 0);
  for (size_t i = 0; i < fam.persons.size(); ++i) {
    const Person& p = fam.persons[i];
    for (int k = 0; k < p.notes; ++k) {
      const uint32_t n = p.notepad + static_cast<uint32_t>(k);
      uint8_t* b = rec(nts, kRecLen[kNotes], at.note_rec[n]);
      if (k + 1 < p.notes) put16(b + note::kNext, at.note_rec[n + 1]);
      const std::string text = "Notes on " + names.text(p.given1) + " " + names.text(p.surname) +
                               ", page " + std::to_string(k + 1) + ".";
      std::copy(text.begin(), text.end(), b + note::kText);
    }
  }
}

// Slot 0 of both files is left zero as the header's place.
void write_counted_files(std::vector<uint8_t>& adr, std::vector<uint8_t>& ttl) {
  adr.assign(2 * static_cast<size_t>(kRecLen[dblayout::kNamadd]), 0);
  const std::string address = "Family archive, 12 Orchard Lane, Oakville";
  std::copy(address.begin(), address.end(), rec(adr, kRecLen[dblayout::kNamadd], 1));
  const char* const titles[] = {"Family Group Record", "Pedigree Chart", "Descendants"};
  // Four slots are the header and three titles; another title needs a larger count here and in the
  // loop.
  ttl.assign(4 * static_cast<size_t>(kRecLen[dblayout::kReptitl]), 0);
  for (uint32_t k = 0; k < 3; ++k) {
    const std::string t = titles[k];
    std::copy(t.begin(), t.end(), rec(ttl, kRecLen[dblayout::kReptitl], k + 1));
  }
}

}  // namespace detail
}  // namespace kingen
