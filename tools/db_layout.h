// The database as the sample generator and the tests' database builder write
// it: the six files, their record lengths, the header and the fields of the
// individual, marriage, name and note records. The checker decodes the files
// with code of its own and does not use this, so that a mistake on either
// side shows up as a difference instead of hiding itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dblayout {

/// The six files, in the database's order.
enum FileId { kIndiv = 0, kMarr, kName, kNotes, kNamadd, kReptitl };
inline constexpr int kFileCount = 6;

inline constexpr const char* kFileNames[kFileCount] = {"indiv2.dat", "marr2.dat",   "name2.dat",
                                                       "notes2.dat", "namadd2.dat", "reptitl2.dat"};
inline constexpr int kRecLen[kFileCount] = {92, 28, 21, 256, 224, 92};

/// The header at the start of each file, one record long: a blank, then the
/// record count and the free-list head as left-aligned decimal fields of ten,
/// blanks to the record length.
inline constexpr size_t kHeaderText = 21;
inline std::string header_text(long long count, long long free_head) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " %-10lld%-10lld", count, free_head);
  return buf;
}

/// A deleted record holds the next one of its free list (0: the end) in its
/// first four bytes.
inline constexpr size_t kFreeLink = 0;

/// A packed date, three bytes with the first the most significant: year in
/// 12 bits, month and day in 5 each, then 2 bits of their own.
inline constexpr size_t kDateLen = 3;
constexpr uint32_t date_bits(unsigned year, unsigned month, unsigned day, unsigned low2 = 0) {
  return (year & 0xFFF) << 12 | (month & 31) << 7 | (day & 31) << 2 | (low2 & 3);
}

/// Fields of an individual (92 bytes); 16-bit fields are little-endian.
namespace indiv {
inline constexpr size_t kSurname = 0;
inline constexpr size_t kGiven = 2;  ///< three given names, 2 bytes each
inline constexpr size_t kTitle = 8;
inline constexpr size_t kSex = 10;  ///< 'M', 'F', ... or 'D' for a deleted record
inline constexpr size_t kBirth = 11;
inline constexpr size_t kBirthPlace = 15;  ///< four place texts, 2 bytes each
inline constexpr size_t kChristen = 23;
inline constexpr size_t kChristenPlace = 27;
inline constexpr size_t kDeath = 35;
inline constexpr size_t kDeathPlace = 39;
inline constexpr size_t kBurial = 47;
inline constexpr size_t kBurialPlace = 51;
inline constexpr size_t kBaptism = 59;
inline constexpr size_t kBaptismTemple = 62;
inline constexpr size_t kEndowment = 64;
inline constexpr size_t kEndowmentTemple = 67;
inline constexpr size_t kSealing = 69;
inline constexpr size_t kSealingTemple = 72;
inline constexpr size_t kOlderSibling = 74;
inline constexpr size_t kOwnMarriage = 76;
inline constexpr size_t kParentsMarriage = 78;
inline constexpr size_t kNotepad = 90;
}  // namespace indiv

/// Fields of a marriage (28 bytes).
namespace marr {
inline constexpr size_t kHusband = 0;
inline constexpr size_t kWife = 2;
inline constexpr size_t kChild = 4;  ///< the youngest child
inline constexpr size_t kDate = 6;
inline constexpr size_t kSealing = 18;
inline constexpr size_t kSealingTemple = 21;
inline constexpr size_t kHusbandOther = 23;  ///< the husband's next marriage
inline constexpr size_t kWifeOther = 25;     ///< the wife's next marriage
inline constexpr size_t kDivorce = 27;       ///< 'Y', 'N', ... or 'D' for a deleted record
}  // namespace marr

/// Fields of a name tree node (21 bytes).
namespace name {
inline constexpr size_t kLeft = 0;
inline constexpr size_t kText = 2;
inline constexpr size_t kTextLen = 17;  ///< NUL-ended when shorter
inline constexpr size_t kRight = 19;
}  // namespace name

/// Fields of a note record (256 bytes).
namespace note {
inline constexpr size_t kNext = 0;  ///< the next record of the notepad (0: the end)
inline constexpr size_t kText = 2;
}  // namespace note

}  // namespace dblayout
