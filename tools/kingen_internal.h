// What the sources of the generator share and nothing outside them uses: its
// random numbers, the texts of the name file, the family, the places of the
// records in their files, the helpers of the record bytes and of the lines
// the findings print, and the database being generated as the faults and the
// damage see it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kingen_lib.h"

namespace kingen {

using dblayout::kIndiv;
using dblayout::kMarr;
using dblayout::kName;
using dblayout::kNotes;
using dblayout::kRecLen;
namespace indiv = dblayout::indiv;
namespace marr = dblayout::marr;
namespace name = dblayout::name;
namespace note = dblayout::note;

namespace detail {

// ---------------------------------------------------------------------------
// Random numbers: splitmix64, the same on every platform.

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// A number from 0 to n - 1 (n > 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  /// A number from lo to hi.
  int between(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1)));
  }
  /// True with the given chance in percent.
  bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
  /// One of the elements of `v` (not empty), each as likely.
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[below(static_cast<uint32_t>(v.size()))];
  }
  /// Puts the elements of `v` from `v[from]` on in a random order, each
  /// order as likely.
  template <typename T>
  void shuffle(std::vector<T>& v, size_t from) {
    for (size_t i = v.size(); i > from + 1; --i) {
      // One draw a statement, so that any compiler gives the same order.
      const size_t j = from + below(static_cast<uint32_t>(i - from));
      std::swap(v[i - 1], v[j]);
    }
  }

 private:
  uint64_t state_;
};

// ---------------------------------------------------------------------------
// Texts of the name file (kingen_names.cpp)

/// Every text of the database, and the name record of each once the tree is
/// laid out.
class NameTable {
 public:
  /// Adds a text (at most 16 characters) and answers its handle.
  int add(const std::string& text) {
    texts_.push_back(text);
    return static_cast<int>(texts_.size()) - 1;
  }
  size_t size() const { return texts_.size(); }
  const std::string& text(int handle) const { return texts_[static_cast<size_t>(handle)]; }
  /// The name record of a handle (after layout).
  uint16_t rec(int handle) const { return rec_[static_cast<size_t>(handle)]; }
  /// The name record of a handle, 0 for none (a handle below 0).
  uint16_t rec_or_0(int handle) const { return handle < 0 ? 0 : rec(handle); }

  /// Lays the texts out as a balanced search tree whose root is record 1,
  /// the records numbered level by level, or, with `spread`, the records
  /// below the root at random places. Answers the records' bytes (one name
  /// record each, from record 1) and sets the depth.
  std::vector<uint8_t> layout(int* depth, Rng* spread);

 private:
  std::vector<std::string> texts_;
  std::vector<uint16_t> rec_;
};

/// The handles of every kind of text.
struct Texts {
  std::vector<int> male, female, surname, town, county, state, country, temple, title;

  /// Adds every text to `t`.
  explicit Texts(NameTable& t);
  /// The four places of town `town` (an index of `town`): the town, its
  /// county, its state and its country.
  std::array<int, 4> places_of(int town) const;
};

// ---------------------------------------------------------------------------
// The family (kingen_family.cpp)

/// A date as the records hold it (year 0: none).
struct Date {
  int year = 0, month = 0, day = 0;
};

constexpr uint32_t kNone = UINT32_MAX;

struct Person {
  bool male = false;
  int given1 = -1, given2 = -1, surname = -1, title = -1;
  int born_town = 0;
  Date birth, christening, death, burial, baptism;
  int bapt_temple = -1;
  uint32_t parents = kNone;         // marriage index
  uint32_t older = kNone;           // person index of the next older sibling
  std::vector<uint32_t> marriages;  // marriage indexes, own marriage first
  int notes = 0;                    // records of the notepad
  uint16_t notepad = 0;             // its first note, in the order of the notepads
};

struct Marriage {
  uint32_t husband = kNone, wife = kNone;
  std::vector<uint32_t> children;  // oldest first
  Date date, sealing;
  int seal_temple = -1;
  char divorce = 'N';
};

struct Family {
  std::vector<Person> persons;
  std::vector<Marriage> marriages;
};

/// Grows a family to exactly `people` individuals and `marrs` marriages.
Family grow_family(Rng& rng, const Texts& texts, uint32_t people, uint32_t marrs);

/// Gives people their notepads (Person::notes and notepad) and answers the
/// notes they take, at most `note_room`: a full database gives one to every
/// individual, any other to about a quarter of them.
uint32_t give_notepads(Family& fam, Rng& rng, bool full, uint32_t note_room);

// ---------------------------------------------------------------------------
// Where the records lie in their files (kingen_layout.cpp)

/// `count` of the numbers 1..total, chosen at random, ascending.
std::vector<uint32_t> pick_numbers(Rng& rng, uint32_t total, uint32_t count);

/// Record numbers for `live` records among `total` with the given ones
/// deleted, ascending (the i-th live record's number is the answer's [i]),
/// or, with `spread`, in a random order.
std::vector<uint32_t> live_numbers(uint32_t total, const std::vector<uint32_t>& deleted,
                                   Rng* spread);

/// The record of each note of the notepads, 0 for 0: in the order of the
/// notepads, or, with `spread`, at random places from record 2 on.
std::vector<uint32_t> note_numbers(uint32_t notes, Rng* spread);

/// Pushes the deleted records onto the free list in a random order (the list
/// is a stack): each holds the one deleted before it. Answers the head.
uint32_t chain_free_list(Rng& rng, std::vector<uint8_t>& file, int reclen,
                         std::vector<uint32_t> deleted);

/// The record numbers of the family's records.
struct Places {
  std::vector<uint32_t> rin_of;   ///< the RIN of each person
  std::vector<uint32_t> mrin_of;  ///< the MRIN of each marriage
  /// The record of each note of the notepads (a Person's notepad and the
  /// notes after it), 0 for 0.
  std::vector<uint32_t> note_rec;
};

// ---------------------------------------------------------------------------
// Record bytes (kingen_records.cpp)

uint32_t get16(const uint8_t* p);
uint32_t get32(const uint8_t* p);
/// A packed date; the two low bits are left 0.
void put_date(uint8_t* p, const Date& d);
/// Record `n` of an individual or a marriage.
uint8_t* indiv_rec(std::vector<uint8_t>& file, uint32_t n);
uint8_t* marr_rec(std::vector<uint8_t>& file, uint32_t n);

/// The records of indiv2.dat, marr2.dat and notes2.dat that hold the family,
/// into files of the right size (record 0 for the header).
void write_indivs(std::vector<uint8_t>& ind, uint32_t records, const Family& fam,
                  const Texts& texts, const NameTable& names, const Places& at);
void write_marrs(std::vector<uint8_t>& mar, uint32_t records, const Family& fam,
                 const NameTable& names, const Places& at);
void write_notes(std::vector<uint8_t>& nts, uint32_t records, const Family& fam,
                 const NameTable& names, const Places& at);
/// namadd2.dat and reptitl2.dat: a few records that kinlint only counts.
void write_counted_files(std::vector<uint8_t>& namadd, std::vector<uint8_t>& reptitl);

// ---------------------------------------------------------------------------
// The lines of the findings

/// A number or two in a printf format.
std::string fmt(const char* f, unsigned a, unsigned b = 0);
/// A list of one record number, as the free-list checks print it.
std::string rin_list_line(uint32_t n);

// Places of lines within a check (see CheckLines). An individual's or a
// marriage's lines come field by field, in the check's order of fields.
constexpr uint32_t kSlots = 64;
constexpr uint32_t kSexSlot = 0, kBirthSlot = 1;
constexpr uint32_t kSurnameSlot = 8, kNotepadSlot = 8 + 27, kOlderLessSlot = 36;
constexpr uint32_t kDivorceSlot = 0, kMarrDateSlot = 1, kHusbandOtherLessSlot = 9;
constexpr uint32_t indiv_place(uint32_t rin, uint32_t slot) {
  return rin * kSlots + slot;
}
constexpr uint32_t marr_place(uint32_t mrin, uint32_t slot) {
  return mrin * kSlots + slot;
}
/// The lines a check prints after its walk: the free lists' lists of
/// records, the name tree's count of records not linked.
constexpr uint32_t kAtTheEnd = UINT32_MAX;
/// The note check reports individuals, then note records, while it reads
/// them, and the cross-links after its sort, by the note reached.
constexpr uint32_t kNoteRecords = 0x10000, kNoteTargets = 0x20000;
/// The sibling check's lines of marriages follow those of individuals.
constexpr uint32_t kSiblingMarriages = 0x10000;
/// The marriage chain check's marriages that no chain reached, two sides
/// each, follow its groups.
constexpr uint32_t kUnreached = 0x10000;

/// Reads a list of names of `kinds` kinds into a mask; `what` names a kind
/// in the error text.
template <typename Info, size_t N>
std::string parse_kinds(const std::string& text, const Info (&info)[N], const char* what,
                        unsigned* mask) {
  *mask = 0;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string word = text.substr(start, comma - start);
    if (word == "all") {
      *mask |= (1u << N) - 1;
    } else if (word != "none") {
      int kind = -1;
      for (size_t k = 0; k < N; ++k) {
        if (word == info[k].name) kind = static_cast<int>(k);
      }
      if (kind < 0) return std::string("unknown ") + what + " \"" + word + "\"";
      *mask |= 1u << kind;
    }
    start = comma + 1;
  }
  return "";
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The database being generated

/// The family and the files of a database being generated, from the point
/// where the faults go in: the free-list heads and the name count are still
/// open, since a fault may change them.
struct Generation {
  detail::Rng rng;  ///< the faults' own random numbers
  const detail::Family& fam;
  const std::vector<uint32_t>& rin_of;   ///< the RIN of each person
  const std::vector<uint32_t>& mrin_of;  ///< the MRIN of each marriage
  /// The record of each note of the notepads (a Person's notepad and the
  /// notes after it), 0 for 0.
  const std::vector<uint32_t>& note_rec;
  // The bytes of indiv2.dat, marr2.dat, name2.dat and notes2.dat, headers
  // still to be written.
  std::vector<uint8_t>& ind;
  std::vector<uint8_t>& mar;
  std::vector<uint8_t>& nam;
  std::vector<uint8_t>& nts;
  uint32_t n_names;
  uint32_t rin_head;
  uint32_t mrin_head;
  uint32_t tree_names = 0;  ///< the names in the tree, before any fault adds one
  uint32_t notes = 0;       ///< records in notes2.dat
  // The people and marriages a fault or a damage has touched: a damage
  // keeps off them, so that no two meet and each gives its own lines.
  std::vector<bool> busy_person = {}, busy_marr = {};

  uint32_t live_people() const { return static_cast<uint32_t>(fam.persons.size()); }
  uint32_t live_marrs() const { return static_cast<uint32_t>(fam.marriages.size()); }
  void touch_person(uint32_t p) { busy_person[p] = true; }
  void touch_marr(uint32_t m) { busy_marr[m] = true; }
};

namespace detail {

/// The sibling check's list of the RINs of a marriage's children: ascending,
/// ten to a line.
std::string children_list(const Generation& g, const std::vector<uint32_t>& kids);

}  // namespace detail

}  // namespace kingen
