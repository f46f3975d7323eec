// The records of the four files that the checks read: the offsets of their
// fields, the decoded forms the checks use, the field tables of individuals
// and marriages, and the accessors that open the two files and read their
// records' bytes.
#pragma once

#include <cstdint>

#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "ufile/bytes.h"
#include "ufile/ubrec.h"

/// Record lengths in bytes.
constexpr int kIndivLen = 92;
constexpr int kMarrLen = 28;
constexpr int kNameLen = 21;
constexpr int kNotesLen = 256;

/// Offsets in an individual's bytes of the fields the sorts' producers read
/// without decoding the record.
constexpr int kIndivSexAt = 10;
constexpr int kIndivOlderSiblingAt = 74;
constexpr int kIndivOwnMarriageAt = 76;
constexpr int kIndivParentsMarriageAt = 78;
constexpr int kIndivNotepadAt = 90;

/// Offsets in a marriage's bytes of the fields read without decoding it.
constexpr int kMarrHusbandAt = 0;
constexpr int kMarrWifeAt = 2;
constexpr int kMarrChildAt = 4;
constexpr int kMarrDateAt = 6;
constexpr int kMarrSealDateAt = 18;
constexpr int kMarrSealTempleAt = 21;
constexpr int kMarrHusbOtherAt = 23;
constexpr int kMarrWifeOtherAt = 25;
constexpr int kMarrDivorceAt = 27;

/// Offset of an individual's birth date.
constexpr int kIndivBirthDateAt = 11;

/// Offsets in a name record's bytes of its two links, read without decoding
/// it.
constexpr int kNameLeftAt = 0;
constexpr int kNameRightAt = 19;
/// Offset of a name record's text, and of a note record's contents after
/// its link to the next note.
constexpr int kNameTextAt = 2;
constexpr int kNoteTextAt = 2;
/// Offset of a note record's link to the next note.
constexpr int kNoteNextAt = 0;

/// The sex codes an individual may hold ('D', a deleted record, aside).
inline bool sex_code_ok(uint8_t c) {
  return c == 0 || c == ' ' || c == 'M' || c == 'F';
}

/// The divorce codes a marriage may hold ('D', a deleted record, aside).
inline bool divorce_code_ok(uint8_t c) {
  return c == 0 || c == ' ' || c == 'Y' || c == 'N';
}

/// Length of a name text field.
constexpr int kNameText = 17;

/// Judges a name record's text in place, as the name tree check reads it:
/// the bytes up to its NUL, or all kNameText of them, each byte outside ' '
/// to '~' replaced by '?'. Answers the text's length; `terminated` tells
/// whether a NUL ended it, `printable` whether no byte was replaced.
inline size_t judge_name_text(uint8_t (&text)[kNameText], bool& terminated, bool& printable) {
  terminated = false;
  printable = true;
  size_t len = 0;
  for (; len < sizeof text; ++len) {
    uint8_t& c = text[len];
    // One test for the common case, a printable character.
    if (static_cast<uint8_t>(c - ' ') <= '~' - ' ') continue;
    if (c == 0) {
      terminated = true;
      break;
    }
    c = '?';
    printable = false;
  }
  return len;
}

/// The links of a marriage and its deletion mark: what the chain checks look
/// at, decoded without the rest of the record.
struct marr_links {
  uint16_t husband, wife, child;
  uint16_t husb_other_marr;
  uint16_t wife_other_marr;
  uint8_t divorce;  ///< 'D' marks a deleted record
};

namespace records_detail {
// Decodes a marriage's links and deletion mark from its bytes.
inline void load_marr_links(const uint8_t* b, marr_links& r) {
  r.husband = load_u16(b + kMarrHusbandAt);
  r.wife = load_u16(b + kMarrWifeAt);
  r.child = load_u16(b + kMarrChildAt);
  r.husb_other_marr = load_u16(b + kMarrHusbOtherAt);
  r.wife_other_marr = load_u16(b + kMarrWifeOtherAt);
  r.divorce = b[kMarrDivorceAt];
}
}  // namespace records_detail

/// One node of the name tree.
struct name_rec {
  uint16_t left;            ///< texts that sort no later than this one
  uint8_t text[kNameText];  ///< NUL-ended printable text
  uint16_t right;           ///< texts that sort no earlier than this one
};

/// One record of a note chain.
struct notes_rec {
  uint16_t next_note;  ///< next record of the chain; 0 ends it
};

/// Decodes a name record's bytes.
name_rec decode_name(const uint8_t* raw);
/// Decodes a note record's bytes.
notes_rec decode_note(const uint8_t* raw);

/// The free-list link in the first four bytes of a record.
inline int32_t free_link(const uint8_t* raw) {
  return static_cast<int32_t>(load_u32(raw));
}

/// Opens indiv2.dat unless it is open; 1 when it is open afterwards. The
/// file stays open, for the later checks too, until indiv_close.
int indiv_open(famdb_state& db);
/// The bytes of individual `rin`, deleted or not, without decoding them: in
/// the file's view or read into `buf` (kIndivLen bytes); null when the read
/// failed (the library has reported it). They stay readable until the file
/// is closed or `buf` is reused. Inline, as the reads of marr_bytes and
/// marr_read_links are: the checks read every record through them.
inline const uint8_t* indiv_bytes(const famdb_state& db, uint16_t rin, uint8_t* buf) {
  return ubpeek(db.indiv_slot, rin, buf);
}
/// The head of indiv2.dat's free list as its header holds it.
int32_t indiv_free_head(const famdb_state& db);
/// Closes indiv2.dat when it is open.
void indiv_close(famdb_state& db);
/// The same for marr2.dat.
int marr_open(famdb_state& db);
/// The bytes of marriage `mrin` (kMarrLen of them), as indiv_bytes gives an
/// individual's.
inline const uint8_t* marr_bytes(const famdb_state& db, uint16_t mrin, uint8_t* buf) {
  return ubpeek(db.marr_slot, mrin, buf);
}
/// Reads the links of marriage `mrin`, deleted or not, into `r`; 0 when the
/// read failed (reported as for marr_bytes, `r` then unchanged).
inline int marr_read_links(const famdb_state& db, uint16_t mrin, marr_links& r) {
  uint8_t buf[kMarrLen];
  const uint8_t* b = marr_bytes(db, mrin, buf);
  if (!b) return 0;
  records_detail::load_marr_links(b, r);
  return 1;
}
int32_t marr_free_head(const famdb_state& db);
void marr_close(famdb_state& db);

/// A 16-bit pointer field of a record, its label, and the count that bounds it.
struct ptr_field {
  uint8_t offset;  ///< of the field in the record's bytes
  const char* label;
  uint16_t famdb_state::*bound;  ///< the run's count (famdb_state)
};

/// A date field of a record and its label.
struct date_field {
  uint8_t offset;  ///< of the date in the record's bytes
  const char* label;
};

/// The value of a pointer field in a record's bytes.
inline uint16_t field_value(const uint8_t* raw, const ptr_field& f) {
  return load_u16(raw + f.offset);
}

/// The packed date whose three bytes begin at p.
inline pdate date_at(const uint8_t* p) {
  return pdate{{p[0], p[1], p[2]}};
}

/// The date of a date field in a record's bytes.
inline pdate field_date(const uint8_t* raw, const date_field& f) {
  return date_at(raw + f.offset);
}

/// The 28 pointer fields of an individual, in report order, at their offsets
/// in the record's bytes. Constant here, so that a loop over them is laid out
/// field by field.
inline constexpr ptr_field indiv_ptr_fields[28] = {
    {0, "Surname", &famdb_state::name_count},
    {2, "Given name 1", &famdb_state::name_count},
    {4, "Given name 2", &famdb_state::name_count},
    {6, "Given name 3", &famdb_state::name_count},
    {8, "Title", &famdb_state::name_count},
    {15, "Birth place 1", &famdb_state::name_count},
    {17, "Birth place 2", &famdb_state::name_count},
    {19, "Birth place 3", &famdb_state::name_count},
    {21, "Birth place 4", &famdb_state::name_count},
    {27, "Christen place 1", &famdb_state::name_count},
    {29, "Christen place 2", &famdb_state::name_count},
    {31, "Christen place 3", &famdb_state::name_count},
    {33, "Christen place 4", &famdb_state::name_count},
    {39, "Death place 1", &famdb_state::name_count},
    {41, "Death place 2", &famdb_state::name_count},
    {43, "Death place 3", &famdb_state::name_count},
    {45, "Death place 4", &famdb_state::name_count},
    {51, "Burial place 1", &famdb_state::name_count},
    {53, "Burial place 2", &famdb_state::name_count},
    {55, "Burial place 3", &famdb_state::name_count},
    {57, "Burial place 4", &famdb_state::name_count},
    {62, "Baptism temple", &famdb_state::name_count},
    {67, "Endowment temple", &famdb_state::name_count},
    {72, "Sealing temple", &famdb_state::name_count},
    {kIndivOlderSiblingAt, "Older sibling", &famdb_state::indiv_count},
    {kIndivOwnMarriageAt, "Own marriage", &famdb_state::marr_count},
    {kIndivParentsMarriageAt, "Parents marriage", &famdb_state::marr_count},
    {kIndivNotepadAt, "Notepad", &famdb_state::notes_count},
};

/// The 7 date fields of an individual, in report order.
inline constexpr date_field indiv_date_fields[7] = {
    {11, "birth"},   {23, "christen"},  {35, "death"},   {47, "burial"},
    {59, "baptism"}, {64, "endowment"}, {69, "sealing"},
};

/// The 6 pointer fields of a marriage, in report order.
inline constexpr ptr_field marr_ptr_fields[6] = {
    {kMarrHusbandAt, "Husband", &famdb_state::indiv_count},
    {kMarrWifeAt, "Wife", &famdb_state::indiv_count},
    {kMarrChildAt, "Child", &famdb_state::indiv_count},
    {kMarrSealTempleAt, "W to H sealing temple", &famdb_state::name_count},
    {kMarrHusbOtherAt, "Husband's other marriage", &famdb_state::marr_count},
    {kMarrWifeOtherAt, "Wife's other marriage", &famdb_state::marr_count},
};
