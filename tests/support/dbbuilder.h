// Writes a database directory from a readable description: the six files,
// their headers, records by number with named fields, free lists, raw byte
// overrides, missing, truncated or extended files.
//
// The bytes are laid out from the layout the sample generator writes too
// (db_layout.h), independently of the checker's own code, so that a fault in
// the code under test cannot hide itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db_layout.h"

namespace kltest {

/// The six files, in the database's order.
using DbFileId = dblayout::FileId;
using dblayout::kIndiv;
using dblayout::kMarr;
using dblayout::kNamadd;
using dblayout::kName;
using dblayout::kNotes;
using dblayout::kReptitl;

/// Packs a date as the records store it (first byte most significant):
/// year in 12 bits, month and day in 5 each, then the 2-bit stored field.
std::vector<uint8_t> pack_date(unsigned year, unsigned month, unsigned day, unsigned low2 = 0);

/// One record's bytes with typed setters; the named records below add their
/// field names.
class RecordRef {
 public:
  explicit RecordRef(std::vector<uint8_t>* bytes) : b_(bytes) {}
  RecordRef& u8(size_t off, uint8_t v);
  RecordRef& u16(size_t off, uint16_t v);
  RecordRef& u32(size_t off, uint32_t v);
  RecordRef& bytes(size_t off, const std::vector<uint8_t>& v);
  RecordRef& text(size_t off, const std::string& s);  // bytes of s, no NUL added
  uint8_t at(size_t off) const { return (*b_)[off]; }

 protected:
  std::vector<uint8_t>* b_;
};

/// An individual (92 bytes).
class Indiv : public RecordRef {
 public:
  using RecordRef::RecordRef;
  Indiv& surname(uint16_t v) { return set(dblayout::indiv::kSurname, v); }
  Indiv& given(int i, uint16_t v) { return set(nth(dblayout::indiv::kGiven, i), v); }  // i = 1..3
  Indiv& title(uint16_t v) { return set(dblayout::indiv::kTitle, v); }
  Indiv& sex(uint8_t c) {
    u8(dblayout::indiv::kSex, c);
    return *this;
  }
  Indiv& birth(unsigned y, unsigned m, unsigned d, unsigned x = 0) {
    return date(dblayout::indiv::kBirth, y, m, d, x);
  }
  Indiv& christen(unsigned y, unsigned m, unsigned d) {
    return date(dblayout::indiv::kChristen, y, m, d, 0);
  }
  Indiv& death(unsigned y, unsigned m, unsigned d) {
    return date(dblayout::indiv::kDeath, y, m, d, 0);
  }
  Indiv& burial(unsigned y, unsigned m, unsigned d) {
    return date(dblayout::indiv::kBurial, y, m, d, 0);
  }
  Indiv& baptism(unsigned y, unsigned m, unsigned d) {
    return date(dblayout::indiv::kBaptism, y, m, d, 0);
  }
  Indiv& endowment(unsigned y, unsigned m, unsigned d) {
    return date(dblayout::indiv::kEndowment, y, m, d, 0);
  }
  Indiv& sealing(unsigned y, unsigned m, unsigned d) {
    return date(dblayout::indiv::kSealing, y, m, d, 0);
  }
  // Places i = 1..4.
  Indiv& birth_place(int i, uint16_t v) { return set(nth(dblayout::indiv::kBirthPlace, i), v); }
  Indiv& chr_place(int i, uint16_t v) { return set(nth(dblayout::indiv::kChristenPlace, i), v); }
  Indiv& death_place(int i, uint16_t v) { return set(nth(dblayout::indiv::kDeathPlace, i), v); }
  Indiv& burial_place(int i, uint16_t v) { return set(nth(dblayout::indiv::kBurialPlace, i), v); }
  Indiv& bapt_temple(uint16_t v) { return set(dblayout::indiv::kBaptismTemple, v); }
  Indiv& endow_temple(uint16_t v) { return set(dblayout::indiv::kEndowmentTemple, v); }
  Indiv& seal_temple(uint16_t v) { return set(dblayout::indiv::kSealingTemple, v); }
  Indiv& older_sibling(uint16_t v) { return set(dblayout::indiv::kOlderSibling, v); }
  Indiv& own_marriage(uint16_t v) { return set(dblayout::indiv::kOwnMarriage, v); }
  Indiv& parents_marriage(uint16_t v) { return set(dblayout::indiv::kParentsMarriage, v); }
  Indiv& notepad(uint16_t v) { return set(dblayout::indiv::kNotepad, v); }

 private:
  // The i-th (from 1) of a run of 16-bit fields starting at `first`.
  static size_t nth(size_t first, int i) { return first + 2 * static_cast<size_t>(i - 1); }
  Indiv& set(size_t off, uint16_t v) {
    u16(off, v);
    return *this;
  }
  Indiv& date(size_t off, unsigned y, unsigned m, unsigned d, unsigned x) {
    bytes(off, pack_date(y, m, d, x));
    return *this;
  }
};

/// A marriage (28 bytes).
class Marr : public RecordRef {
 public:
  using RecordRef::RecordRef;
  Marr& husband(uint16_t v) { return set(dblayout::marr::kHusband, v); }
  Marr& wife(uint16_t v) { return set(dblayout::marr::kWife, v); }
  Marr& child(uint16_t v) { return set(dblayout::marr::kChild, v); }
  Marr& marriage(unsigned y, unsigned m, unsigned d) {
    bytes(dblayout::marr::kDate, pack_date(y, m, d));
    return *this;
  }
  Marr& sealing(unsigned y, unsigned m, unsigned d) {
    bytes(dblayout::marr::kSealing, pack_date(y, m, d));
    return *this;
  }
  Marr& seal_temple(uint16_t v) { return set(dblayout::marr::kSealingTemple, v); }
  Marr& husb_other(uint16_t v) { return set(dblayout::marr::kHusbandOther, v); }
  Marr& wife_other(uint16_t v) { return set(dblayout::marr::kWifeOther, v); }
  Marr& divorce(uint8_t c) {
    u8(dblayout::marr::kDivorce, c);
    return *this;
  }

 private:
  Marr& set(size_t off, uint16_t v) {
    u16(off, v);
    return *this;
  }
};

/// A name tree node (21 bytes): left link, 17 text bytes, right link.
class Name : public RecordRef {
 public:
  using RecordRef::RecordRef;
  Name& left(uint16_t v) {
    u16(dblayout::name::kLeft, v);
    return *this;
  }
  Name& right(uint16_t v) {
    u16(dblayout::name::kRight, v);
    return *this;
  }
  /// The text, NUL-ended when it is shorter than 17 bytes.
  Name& name(const std::string& s);
};

/// A note record (256 bytes).
class Note : public RecordRef {
 public:
  using RecordRef::RecordRef;
  Note& next(uint16_t v) {
    u16(dblayout::note::kNext, v);
    return *this;
  }
};

/// The description of one file.
struct FileSpec {
  std::string name;
  int reclen = 0;
  bool present = true;
  bool as_directory = false;               // made as a directory instead of a file
  std::optional<int64_t> count;            // header count; default: records held
  int64_t free_head = 0;                   // header free-list head
  std::optional<std::string> raw_header;   // replaces the header text (padded with blanks)
  std::vector<std::vector<uint8_t>> recs;  // recs[0] is record 1
  std::vector<uint8_t> tail;               // bytes after the records
  std::optional<size_t> size;              // cut or zero-extend the file to this size
  std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;  // raw bytes at offsets

  /// Record n (1-based), made (zero-filled) when the file holds fewer.
  std::vector<uint8_t>* rec(uint32_t n);
  /// The file's bytes as they will be written.
  std::vector<uint8_t> bytes() const;
};

/// A database directory being described; write() puts it on disk.
class DbBuilder {
 public:
  /// `dir` is the directory to write into (it must exist).
  explicit DbBuilder(std::string dir);

  FileSpec& file(DbFileId id) { return files_[id]; }
  Indiv indiv(uint32_t rin) { return Indiv(files_[kIndiv].rec(rin)); }
  Marr marr(uint32_t mrin) { return Marr(files_[kMarr].rec(mrin)); }
  Name name(uint32_t n) { return Name(files_[kName].rec(n)); }
  Note note(uint32_t n) { return Note(files_[kNotes].rec(n)); }

  /// Marks an individual deleted and pushes it on the free list.
  void delete_indiv(uint32_t rin);
  /// Marks a marriage deleted and pushes it on the free list.
  void delete_marr(uint32_t mrin);
  /// Leaves a file out.
  void remove(DbFileId id) { files_[id].present = false; }

  /// Writes the six files (and removes any left from an earlier write).
  void write() const;
  /// The directory with a trailing '/'.
  std::string dir() const { return dir_ + "/"; }

 private:
  std::string dir_;
  FileSpec files_[dblayout::kFileCount];
};

}  // namespace kltest
