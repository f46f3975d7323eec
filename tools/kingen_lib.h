// kingen: writes a consistent family database of a requested size, seeded so
// that the same options always give the same bytes, and can put one fault of
// each kind into it, one for each check of kinlint, and damages that a repair
// mends. Used by kinlint-gen, by kinworst and by the tests.
//
// The family is grown generation by generation: founder couples, their
// children (linked youngest to oldest), the children's marriages to each
// other or to people who marry into the family, and remarriages, until the
// requested numbers of individuals and marriages are reached. Then come a
// balanced name tree, notepads in notes2.dat, deleted records on both free
// lists, and the two files kinlint only sizes (namadd2.dat, reptitl2.dat).
// The records lie in the order of the family's growth, or spread at random
// over their files (Layout).
//
// Only the standard library is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db_layout.h"

namespace kingen {

// ---------------------------------------------------------------------------
// Faults

/// The kinds of fault, one for each check that finds it.
enum FaultKind {
  kIndivFault,     // an individual's birth year is 4095, after any run's own year
  kMarrFault,      // a marriage's divorce code is 'X'
  kNameFault,      // a name record that the tree does not link
  kRinFreeFault,   // a deleted individual left off the free list
  kMrinFreeFault,  // a deleted marriage left off the free list
  kNoteFault,      // a notepad chain running into another one
  kSiblingFault,   // the oldest child's older sibling is the youngest
  kSpouseFault,    // a husband's other marriage is the marriage itself
  kFaultKinds
};

/// One fault put into the database and the lines kinlint prints for it.
struct Injected {
  FaultKind kind;
  std::string what;    ///< where it is, in words
  std::string lines;   ///< the findings, exactly as printed
  uint32_t place = 0;  ///< where the lines fall among those of its check (see CheckLines)
};

/// A database being generated, as the fault injectors see it.
struct Generation;

/// What is known of a kind of fault: its name on the command line, the
/// progress line of the check that finds it, a short description, and the
/// injector that puts it into a database being generated.
struct FaultInfo {
  const char* name;
  const char* progress;
  const char* summary;
  /// Puts the fault in and fills in `f.what` and `f.lines`; answers an error
  /// text when the database has no place for it, empty otherwise.
  std::string (*inject)(Generation& g, Injected& f);
};

/// Every kind of fault, in the order of FaultKind (kinlint's order of checks).
extern const FaultInfo kFaultInfo[kFaultKinds];

/// Reads a comma-separated list of fault names into a mask (bit k for
/// FaultKind k): each name adds its fault, "all" every one, "none" nothing.
/// Answers an error text, empty when it was read.
std::string parse_faults(const std::string& text, unsigned* mask);

// ---------------------------------------------------------------------------
// Damage

/// The kinds of damage, each one that kinlint --repair mends whole, in the
/// order of the first check that finds it.
enum DamageKind {
  kSexDamage,         // an impossible sex code on someone who is no spouse
  kDayDamage,         // a birth date with a day its month does not have
  kPointerDamage,     // a surname pointer beyond name2.dat
  kOlderLessDamage,   // an older sibling on someone without parents' marriage
  kMonthDamage,       // a marriage date with a month of 25 or more
  kOtherMarrDamage,   // a husbandless marriage naming the husband's other marriage
  kNameLinkDamage,    // a name tree link beyond name2.dat
  kFreeLoopDamage,    // the RIN free list looping back to its head
  kNotepadDamage,     // a notepad pointer beyond notes2.dat
  kNextNoteDamage,    // a note's next pointer beyond notes2.dat
  kChildChainDamage,  // the oldest child left out of the children chain
  kOwnMarrDamage,     // a husband whose own marriage pointer is 0
  kDamageKinds
};

/// Lines that one check prints for a damage (or a fault). Within a check,
/// lines come in ascending place: individuals and marriages by record and
/// field, the free lists' loop before their lists, the sibling check's
/// individuals before its marriages, the marriage chain check's groups
/// before the marriages no chain reached.
struct CheckLines {
  FaultKind check;  ///< the check, named by the kind of fault it finds
  uint32_t place;
  std::string text;
};

/// One damage put into the database and the lines kinlint prints for it.
struct Damaged {
  DamageKind kind;
  std::string what;               ///< where it is, in words
  std::vector<CheckLines> lines;  ///< the findings, in the order of the checks
};

/// What is known of a kind of damage: its name on the command line, a short
/// description, and the injector that puts it into a database.
struct DamageInfo {
  const char* name;
  const char* summary;
  /// Puts the damage in and fills in `d.what` and `d.lines`; answers an error
  /// text when the database has no place for it, empty otherwise.
  std::string (*inject)(Generation& g, Damaged& d);
};

/// Every kind of damage, in the order of DamageKind.
extern const DamageInfo kDamageInfo[kDamageKinds];

/// Reads a comma-separated list of damage names into a mask, as
/// parse_faults does.
std::string parse_damage(const std::string& text, unsigned* mask);

// ---------------------------------------------------------------------------
// Options and result

/// How the records of a family lie in their files.
enum class Layout {
  /// In the order the family grew: one family's records close together.
  kOrdered,
  /// At random places, as years of editing leave them: the individuals, the
  /// marriages, the notes and the name records (the tree's root kept at
  /// record 1) each take their numbers in an order drawn from the seed.
  /// Every pointer follows, so the findings are those of the ordered layout
  /// in kind and number; only the record numbers differ.
  kSpread,
};

/// Reads a layout's name ("ordered", "spread"); false when `text` is none.
bool parse_layout(const std::string& text, Layout* layout);

/// What to generate.
struct Options {
  uint64_t seed = 1;
  uint32_t individuals = 60;  ///< records in indiv2.dat, deleted ones included (1..65535)
  int64_t marriages = -1;     ///< records in marr2.dat (0..65535); -1: a third of the individuals
  unsigned faults = 0;        ///< mask of FaultKind bits
  unsigned damage = 0;        ///< mask of DamageKind bits
  /// Pad name2.dat to 65,534 texts and give every individual a notepad of 1 to
  /// 3 notes (at most 65,535 notes).
  bool full = false;
  Layout layout = Layout::kOrdered;
};

/// A generated database.
struct Database {
  std::vector<uint8_t> bytes[dblayout::kFileCount];  ///< each file, header included
  uint32_t counts[dblayout::kFileCount] = {};        ///< records in each file
  uint32_t deleted_indivs = 0, deleted_marrs = 0;
  int name_depth = 0;              ///< the depth of the name tree (its longest path, in records)
  std::vector<Injected> injected;  ///< in the order of kinlint's checks
  std::vector<Damaged> damaged;    ///< in the order of DamageKind

  /// The findings of every fault and damage put in, in the order kinlint
  /// prints them.
  std::string findings() const;
  /// Those of them that the check finding fault kind `check` prints.
  std::string findings_of(FaultKind check) const;

  /// Writes the six files into `dir`, making it when it does not exist.
  /// Answers an error text, empty on success.
  std::string write(const std::string& dir) const;
};

/// Generates the database that `opt` asks for. Answers an error text, empty
/// on success.
std::string generate(const Options& opt, Database* db);

// ---------------------------------------------------------------------------
// Record bytes

/// Stores a 16-bit field (little-endian); the bits above 16 are dropped.
void put16(uint8_t* p, uint32_t v);
/// Stores a 32-bit field (little-endian).
void put32(uint8_t* p, uint32_t v);
/// The header area of a file of records of `reclen` bytes.
std::vector<uint8_t> header(int reclen, uint32_t count, uint32_t free_head);
/// Record `n` (from 1) of a file's bytes.
uint8_t* rec(std::vector<uint8_t>& file, int reclen, uint32_t n);

}  // namespace kingen
