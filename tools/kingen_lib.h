// kingen: writes a consistent family database of a requested size, seeded so
// that the same options always give the same bytes, and can put one fault of
// each kind into it, one for each check of kinlint. Used by kinlint-gen
// and by the tests.
//
// The family is grown generation by generation: founder couples, their
// children (linked youngest to oldest), the children's marriages to each
// other or to people who marry into the family, and remarriages, until the
// requested numbers of individuals and marriages are reached. Then come a
// balanced name tree, notepads in notes2.dat, deleted records on both free
// lists, and the two files kinlint only sizes (namadd2.dat, reptitl2.dat).
//
// Only the standard library is used.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

/// What is known of a kind of fault: its name on the command line, the
/// progress line of the check that finds it, and a short description.
struct FaultInfo {
  const char* name;
  const char* progress;
  const char* summary;
};

inline constexpr FaultInfo kFaultInfo[kFaultKinds] = {
    {"indiv", "Checking pointer and data ranges in individual file ...\n",
     "an individual born in 4095"},
    {"marr", "Checking pointer and data ranges in marriage file ...\n",
     "a marriage with divorce code 'X'"},
    {"name", "Checking name file integrity ...\n", "a name record outside the tree"},
    {"rinfree", "Checking deleted RINs ...\n", "a deleted individual off the free list"},
    {"mrinfree", "Checking deleted MRINs ...\n", "a deleted marriage off the free list"},
    {"notes", "Checking note file for pointer range and cross-links ...\n",
     "one notepad chain running into another"},
    {"sibling", "Checking older sibling chains ...\n", "a loop in a chain of children"},
    {"spouse", "Checking marriage chains ...\n", "a husband's chain of marriages looping"},
};

/// Reads "all", "none" or a comma-separated list of fault names into a mask
/// (bit k for FaultKind k). Answers an error text, empty when it was read.
inline std::string parse_faults(const std::string& text, unsigned* mask) {
  *mask = 0;
  if (text == "none") return "";
  if (text == "all") {
    *mask = (1u << kFaultKinds) - 1;
    return "";
  }
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string word = text.substr(start, comma - start);
    int kind = -1;
    for (int k = 0; k < kFaultKinds; ++k) {
      if (word == kFaultInfo[k].name) kind = k;
    }
    if (kind < 0) return "unknown fault \"" + word + "\"";
    *mask |= 1u << kind;
    start = comma + 1;
  }
  return "";
}

// ---------------------------------------------------------------------------
// Options and result

/// What to generate.
struct Options {
  uint64_t seed = 1;
  uint32_t individuals = 60;  ///< records in indiv2.dat, deleted ones included (1..65535)
  int64_t marriages = -1;     ///< records in marr2.dat (0..65535); -1: a third of the individuals
  unsigned faults = 0;        ///< mask of FaultKind bits
  bool full = false;          ///< fill name2.dat and notes2.dat to 65,535 records
};

/// One fault put into the database and the lines kinlint prints for it.
struct Injected {
  FaultKind kind;
  std::string what;   ///< where it is, in words
  std::string lines;  ///< the findings, exactly as printed
};

/// The six files of a database, in kinlint's order.
inline constexpr const char* kFileNames[6] = {"indiv2.dat", "marr2.dat",   "name2.dat",
                                              "notes2.dat", "namadd2.dat", "reptitl2.dat"};
inline constexpr int kRecLen[6] = {92, 28, 21, 256, 224, 92};

/// A generated database.
struct Database {
  std::vector<uint8_t> bytes[6];  ///< each file, header included
  uint32_t counts[6] = {};        ///< records in each file
  uint32_t deleted_indivs = 0, deleted_marrs = 0;
  int name_depth = 0;              ///< the depth of the name tree (its longest path, in records)
  std::vector<Injected> injected;  ///< in the order of kinlint's checks

  /// The findings of every injected fault, in the order kinlint prints them.
  std::string findings() const {
    std::string s;
    for (const Injected& f : injected) s += f.lines;
    return s;
  }

  /// Writes the six files into `dir`, making it when it does not exist.
  /// Answers an error text, empty on success.
  std::string write(const std::string& dir) const {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot make " + dir + ": " + ec.message();
    for (int f = 0; f < 6; ++f) {
      const std::string path = (std::filesystem::path(dir) / kFileNames[f]).string();
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes[f].data()),
                static_cast<std::streamsize>(bytes[f].size()));
      if (!out) return "cannot write " + path;
    }
    return "";
  }
};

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

 private:
  uint64_t state_;
};

// ---------------------------------------------------------------------------
// Texts of the name file

inline const char* const kMaleNames[] = {
    "Aaron",  "Abel",   "Albert", "Amos",   "Benjamin", "Caleb",  "Daniel",
    "David",  "Edward", "Eli",    "Frank",  "George",   "Henry",  "Isaac",
    "Jacob",  "James",  "John",   "Joseph", "Levi",     "Martin", "Nathan",
    "Oliver", "Peter",  "Robert", "Samuel", "Thomas",   "Walter", "William"};
inline const char* const kFemaleNames[] = {
    "Abigail", "Ada",    "Alice", "Anna",     "Beatrice", "Clara",  "Dorothy",
    "Edith",   "Eliza",  "Emma",  "Esther",   "Grace",    "Hannah", "Harriet",
    "Ida",     "Julia",  "Lydia", "Margaret", "Martha",   "Mary",   "Nora",
    "Phoebe",  "Rachel", "Rose",  "Ruth",     "Sarah",    "Susan",  "Violet"};
inline const char* const kSurnameHeads[] = {
    "Ash",  "Black", "Brad",  "Card",  "Dun",  "Ell",   "Fair", "Gold", "Hart",
    "Holt", "Kings", "Lang",  "Marsh", "Mill", "North", "Oak",  "Pen",  "Red",
    "Shel", "Stan",  "Thorn", "Wat",   "West", "Whit",  "Wood"};
inline const char* const kSurnameTails[] = {"ford",  "ley",  "ton", "well", "wood",  "by",
                                            "field", "more", "den", "ham",  "stead", "wick"};
inline const char* const kTownTails[] = {"ville", "burg", "haven", "port", "dale"};
inline const char* const kStates[] = {"Avalon",   "Bremland", "Caldera", "Dunmoor",
                                      "Elmshire", "Fennick",  "Glenara", "Harrow"};
inline const char* const kCountries[] = {"Norland", "Westmark", "Eastreach"};
inline const char* const kTemples[] = {"Harbor Temple", "Valley Temple", "Summit Temple",
                                       "River Temple", "Meadow Temple"};
inline const char* const kTitles[] = {"Capt.", "Dr.", "Rev."};

constexpr int kMaleCount = sizeof kMaleNames / sizeof *kMaleNames;
constexpr int kFemaleCount = sizeof kFemaleNames / sizeof *kFemaleNames;
constexpr int kHeads = sizeof kSurnameHeads / sizeof *kSurnameHeads;
constexpr int kTails = sizeof kSurnameTails / sizeof *kSurnameTails;
constexpr int kSurnameCount = kHeads * kTails;
constexpr int kTownTailCount = sizeof kTownTails / sizeof *kTownTails;
constexpr int kTownCount = kHeads * kTownTailCount;
constexpr int kStateCount = sizeof kStates / sizeof *kStates;
constexpr int kCountryCount = sizeof kCountries / sizeof *kCountries;
constexpr int kTempleCount = sizeof kTemples / sizeof *kTemples;
constexpr int kTitleCount = sizeof kTitles / sizeof *kTitles;

/// The order of the name tree: letters compared as upper case, every other
/// byte as it is.
inline int name_order(const std::string& a, const std::string& b) {
  for (size_t i = 0;; ++i) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const int ca = i < a.size() ? fold(static_cast<unsigned char>(a[i])) : 0;
    const int cb = i < b.size() ? fold(static_cast<unsigned char>(b[i])) : 0;
    if (ca != cb || ca == 0) return ca - cb;
  }
}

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

  /// Lays the texts out as a balanced search tree whose root is record 1,
  /// the records numbered level by level. Answers the records' bytes (21
  /// each, from record 1) and sets the depth.
  std::vector<uint8_t> layout(int* depth) {
    const size_t n = texts_.size();
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return name_order(texts_[static_cast<size_t>(a)], texts_[static_cast<size_t>(b)]) < 0;
    });
    // Each subtree is a range of the sorted texts; its middle is its root.
    struct Range {
      size_t lo, hi;  // [lo, hi)
      int level;
    };
    struct Node {
      size_t mid;
      uint16_t left = 0, right = 0;
    };
    std::vector<Node> nodes;
    std::vector<Range> queue;
    std::vector<size_t> parent_slot;  // node index * 2 + side, or SIZE_MAX for the root
    if (n > 0) {
      queue.push_back({0, n, 1});
      parent_slot.push_back(SIZE_MAX);
    }
    rec_.assign(n, 0);
    *depth = 0;
    for (size_t q = 0; q < queue.size(); ++q) {
      const Range r = queue[q];
      const size_t mid = r.lo + (r.hi - r.lo) / 2;
      const auto recno = static_cast<uint16_t>(nodes.size() + 1);
      nodes.push_back({mid});
      rec_[static_cast<size_t>(order[mid])] = recno;
      *depth = std::max(*depth, r.level);
      if (parent_slot[q] != SIZE_MAX) {
        Node& p = nodes[parent_slot[q] / 2];
        (parent_slot[q] % 2 ? p.right : p.left) = recno;
      }
      if (r.lo < mid) {
        queue.push_back({r.lo, mid, r.level + 1});
        parent_slot.push_back((nodes.size() - 1) * 2);
      }
      if (mid + 1 < r.hi) {
        queue.push_back({mid + 1, r.hi, r.level + 1});
        parent_slot.push_back((nodes.size() - 1) * 2 + 1);
      }
    }
    std::vector<uint8_t> out(n * 21, 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
      uint8_t* b = &out[i * 21];
      b[0] = static_cast<uint8_t>(nodes[i].left);
      b[1] = static_cast<uint8_t>(nodes[i].left >> 8);
      const std::string& t = texts_[static_cast<size_t>(order[nodes[i].mid])];
      std::copy(t.begin(), t.end(), b + 2);
      b[19] = static_cast<uint8_t>(nodes[i].right);
      b[20] = static_cast<uint8_t>(nodes[i].right >> 8);
    }
    return out;
  }

 private:
  std::vector<std::string> texts_;
  std::vector<uint16_t> rec_;
};

/// The handles of every kind of text.
struct Texts {
  int male[kMaleCount], female[kFemaleCount], surname[kSurnameCount];
  int town[kTownCount], county[kHeads], state[kStateCount], country[kCountryCount];
  int temple[kTempleCount], title[kTitleCount];

  explicit Texts(NameTable& t) {
    for (int i = 0; i < kMaleCount; ++i) male[i] = t.add(kMaleNames[i]);
    for (int i = 0; i < kFemaleCount; ++i) female[i] = t.add(kFemaleNames[i]);
    for (int h = 0; h < kHeads; ++h) {
      for (int k = 0; k < kTails; ++k) {
        surname[h * kTails + k] = t.add(std::string(kSurnameHeads[h]) + kSurnameTails[k]);
      }
      for (int k = 0; k < kTownTailCount; ++k) {
        town[h * kTownTailCount + k] = t.add(std::string(kSurnameHeads[h]) + kTownTails[k]);
      }
      county[h] = t.add(std::string(kSurnameHeads[h]) + " County");
    }
    for (int i = 0; i < kStateCount; ++i) state[i] = t.add(kStates[i]);
    for (int i = 0; i < kCountryCount; ++i) country[i] = t.add(kCountries[i]);
    for (int i = 0; i < kTempleCount; ++i) temple[i] = t.add(kTemples[i]);
    for (int i = 0; i < kTitleCount; ++i) title[i] = t.add(kTitles[i]);
  }
};

// ---------------------------------------------------------------------------
// The family

/// A date as the records hold it (year 0: none).
struct Date {
  int year = 0, month = 0, day = 0;
};

constexpr uint32_t kNone = UINT32_MAX;
/// Marriages a person may have; the marriage chain check reports chains of
/// more than 60.
constexpr size_t kMaxMarriages = 40;
/// Children of one marriage; the sibling check reports groups of more than 30.
constexpr size_t kMaxChildren = 30;
/// Children a marriage gets while the family grows.
constexpr int kGrowChildren = 6;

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
  uint16_t notepad = 0;             // its first note record
};

struct Marriage {
  uint32_t husband = kNone, wife = kNone;
  std::vector<uint32_t> children;  // oldest first
  Date date, sealing;
  int seal_temple = -1;
  char divorce = 'N';
};

/// Grows the family to exactly `people` individuals and `marrs` marriages.
class Family {
 public:
  Family(Rng& rng, const Texts& texts, uint32_t people, uint32_t marrs)
      : rng_(rng), t_(texts), max_people_(people), max_marrs_(marrs) {}

  std::vector<Person> persons;
  std::vector<Marriage> marriages;

  void grow() {
    std::vector<uint32_t> queue;  // marriages waiting for their children, oldest first
    size_t next = 0;
    const uint32_t clans = std::max<uint32_t>(1, max_marrs_ / 25);
    for (uint32_t c = 0; c < clans && start_clan(queue); ++c) {
    }
    for (;;) {
      if (next == queue.size() && !start_clan(queue)) break;
      const uint32_t m = queue[next++];
      raise_children(m, queue);
    }
    // Whatever the growth left over: remarriages, then more children, then
    // people on their own.
    while (marriages.size() < max_marrs_) remarry();
    while (persons.size() < max_people_) add_late_child();
  }

 private:
  bool room_people(uint32_t n) const { return persons.size() + n <= max_people_; }
  bool room_marrs() const { return marriages.size() < max_marrs_; }

  Date date_in(int year) {
    if (year > 2000) year = 2000;
    return Date{year, rng_.between(1, 12), rng_.between(1, 28)};
  }

  uint32_t new_person(bool male, int birth_year, uint32_t parents) {
    Person p;
    p.male = male;
    p.given1 = male ? t_.male[rng_.below(kMaleCount)] : t_.female[rng_.below(kFemaleCount)];
    if (rng_.chance(40)) {
      p.given2 = male ? t_.male[rng_.below(kMaleCount)] : t_.female[rng_.below(kFemaleCount)];
    }
    if (rng_.chance(3)) p.title = t_.title[rng_.below(kTitleCount)];
    const Marriage* m = parents != kNone ? &marriages[parents] : nullptr;
    if (m) {
      p.parents = parents;
      if (!m->children.empty()) p.older = m->children.back();
    }
    if (m && (m->husband != kNone || m->wife != kNone)) {
      p.surname = persons[m->husband != kNone ? m->husband : m->wife].surname;
      p.born_town = persons[m->wife != kNone ? m->wife : m->husband].born_town;
    } else {
      p.surname = t_.surname[rng_.below(kSurnameCount)];
      p.born_town = static_cast<int>(rng_.below(kTownCount));
    }
    p.birth = date_in(birth_year);
    if (rng_.chance(50)) {
      p.christening = p.birth;
      p.christening.day = std::min(28, p.birth.day + rng_.between(1, 20));
    }
    const int death_year = birth_year + rng_.between(1, 95);
    if (death_year < 1995) {
      p.death = date_in(death_year);
      if (rng_.chance(70)) p.burial = p.death;
    }
    if (rng_.chance(30)) {
      p.baptism = date_in(birth_year + rng_.between(8, 30));
      p.bapt_temple = t_.temple[rng_.below(kTempleCount)];
    }
    persons.push_back(p);
    return static_cast<uint32_t>(persons.size() - 1);
  }

  uint32_t new_marriage(uint32_t husband, uint32_t wife) {
    Marriage m;
    m.husband = husband;
    m.wife = wife;
    int year = 0;
    for (uint32_t p : {husband, wife}) {
      if (p != kNone) year = std::max(year, persons[p].birth.year + rng_.between(18, 30));
    }
    if (year > 0) m.date = date_in(year);
    if (year > 0 && rng_.chance(20)) {
      m.sealing = date_in(year + rng_.between(0, 10));
      m.seal_temple = t_.temple[rng_.below(kTempleCount)];
    }
    marriages.push_back(m);
    const auto idx = static_cast<uint32_t>(marriages.size() - 1);
    for (uint32_t p : {husband, wife}) {
      if (p == kNone) continue;
      // A later marriage of someone married before: the earlier one ended.
      if (!persons[p].marriages.empty() && rng_.chance(30)) {
        marriages[persons[p].marriages.back()].divorce = 'Y';
      }
      persons[p].marriages.push_back(idx);
    }
    return idx;
  }

  // A founder couple, their marriage waiting for its children.
  bool start_clan(std::vector<uint32_t>& queue) {
    if (!room_marrs() || !room_people(2)) return false;
    const int year = rng_.between(1700, 1760);
    const uint32_t h = new_person(true, year, kNone);
    const uint32_t w = new_person(false, year + rng_.between(-5, 3), kNone);
    queue.push_back(new_marriage(h, w));
    return true;
  }

  // Children of marriage m; each grown child may marry, within the family
  // (a child of another marriage waiting) or someone from outside, and some
  // marry again. New marriages join the queue.
  void raise_children(uint32_t m, std::vector<uint32_t>& queue) {
    int count = rng_.between(0, kGrowChildren);
    if (m == 0) count = std::max(count, 2);  // someone to show a sibling chain
    const int first_year = marriages[m].date.year > 0 ? marriages[m].date.year + 1 : 1750;
    std::vector<uint32_t> kids;
    for (int i = 0; i < count && room_people(1); ++i) {
      const uint32_t c = new_person(rng_.chance(50), first_year + 2 * i + rng_.between(0, 1), m);
      marriages[m].children.push_back(c);
      kids.push_back(c);
    }
    for (uint32_t c : kids) {
      if (!rng_.chance(75)) continue;
      if (!room_marrs()) return;
      const bool male = persons[c].male;
      std::vector<uint32_t>& waiting = male ? single_women_ : single_men_;
      uint32_t spouse = kNone;
      if (!waiting.empty() && rng_.chance(50) && persons[waiting.back()].parents != m) {
        spouse = waiting.back();
        waiting.pop_back();
      } else if (rng_.chance(40)) {
        (male ? single_men_ : single_women_).push_back(c);  // waits for a match
        continue;
      } else if (room_people(1)) {
        spouse = new_person(!male, persons[c].birth.year + rng_.between(-4, 4), kNone);
      } else {
        continue;
      }
      const uint32_t mm = male ? new_marriage(c, spouse) : new_marriage(spouse, c);
      queue.push_back(mm);
      if (rng_.chance(15) && room_marrs() && room_people(1)) {
        const uint32_t again =
            new_person(!male, persons[c].birth.year + rng_.between(-2, 10), kNone);
        queue.push_back(male ? new_marriage(c, again) : new_marriage(again, c));
      }
    }
  }

  // A person of the given sex who may marry once more, or kNone.
  uint32_t pick_spouse(bool male) {
    if (persons.empty()) return kNone;
    for (int tries = 0; tries < 64; ++tries) {
      const uint32_t p = rng_.below(static_cast<uint32_t>(persons.size()));
      if (persons[p].male == male && persons[p].marriages.size() < kMaxMarriages) return p;
    }
    for (uint32_t p = 0; p < persons.size(); ++p) {
      if (persons[p].male == male && persons[p].marriages.size() < kMaxMarriages) return p;
    }
    return kNone;
  }

  void remarry() { new_marriage(pick_spouse(true), pick_spouse(false)); }

  // A child born after the others of some marriage, or someone without
  // family when no marriage has room.
  void add_late_child() {
    uint32_t m = kNone;
    if (!marriages.empty()) {
      for (int tries = 0; tries < 32 && m == kNone; ++tries) {
        const uint32_t c = rng_.below(static_cast<uint32_t>(marriages.size()));
        if (marriages[c].children.size() < kMaxChildren) m = c;
      }
    }
    if (m == kNone) {
      new_person(rng_.chance(50), rng_.between(1700, 1990), kNone);
      return;
    }
    Marriage& mar = marriages[m];
    int year = mar.date.year > 0 ? mar.date.year + 1 : 1800;
    if (!mar.children.empty()) year = persons[mar.children.back()].birth.year + rng_.between(1, 3);
    const uint32_t c = new_person(rng_.chance(50), year, m);
    marriages[m].children.push_back(c);
  }

  Rng& rng_;
  const Texts& t_;
  uint32_t max_people_, max_marrs_;
  std::vector<uint32_t> single_men_, single_women_;
};

// ---------------------------------------------------------------------------
// Record bytes

inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// A packed date: year in 12 bits, month and day in 5 each, the first byte
/// most significant; the two low bits are left 0.
inline void put_date(uint8_t* p, const Date& d) {
  const uint32_t v = static_cast<uint32_t>(d.year & 0xFFF) << 12 |
                     static_cast<uint32_t>(d.month & 31) << 7 |
                     static_cast<uint32_t>(d.day & 31) << 2;
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

/// The header area of a record file: a blank, the count and the free-list
/// head as left-aligned decimal fields of ten, blanks to the record length.
inline std::vector<uint8_t> header(int reclen, uint32_t count, uint32_t free_head) {
  char text[32];
  std::snprintf(text, sizeof text, " %-10u%-10u", static_cast<unsigned>(count),
                static_cast<unsigned>(free_head));
  std::vector<uint8_t> h(static_cast<size_t>(reclen), ' ');
  std::copy(text, text + 21, h.begin());
  return h;
}

/// Record `n` (from 1) of a file's bytes.
inline uint8_t* rec(std::vector<uint8_t>& file, int reclen, uint32_t n) {
  return &file[static_cast<size_t>(n) * static_cast<size_t>(reclen)];
}

/// `count` of the numbers 1..total, chosen at random, ascending.
inline std::vector<uint32_t> pick_numbers(Rng& rng, uint32_t total, uint32_t count) {
  std::vector<uint32_t> all(total);
  for (uint32_t i = 0; i < total; ++i) all[i] = i + 1;
  for (uint32_t i = 0; i < count; ++i) std::swap(all[i], all[i + rng.below(total - i)]);
  std::vector<uint32_t> chosen(all.begin(), all.begin() + count);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

/// Record numbers for `live` records among `total` with the given ones
/// deleted, ascending: the i-th live record's number is the answer's [i].
inline std::vector<uint32_t> live_numbers(uint32_t total, const std::vector<uint32_t>& deleted) {
  std::vector<uint32_t> out;
  size_t d = 0;
  for (uint32_t n = 1; n <= total; ++n) {
    if (d < deleted.size() && deleted[d] == n) {
      ++d;
      continue;
    }
    out.push_back(n);
  }
  return out;
}

/// Pushes the deleted records onto the free list in a random order (the list
/// is a stack): each holds the one deleted before it. Answers the head.
inline uint32_t chain_free_list(Rng& rng, std::vector<uint8_t>& file, int reclen,
                                std::vector<uint32_t> deleted) {
  for (size_t i = deleted.size(); i > 1; --i) {
    std::swap(deleted[i - 1], deleted[rng.below(static_cast<uint32_t>(i))]);
  }
  uint32_t head = 0;
  for (uint32_t n : deleted) {
    put32(rec(file, reclen, n), head);
    head = n;
  }
  return head;
}

inline std::string rin_list_line(uint32_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\n    %5u \n", static_cast<unsigned>(n));
  return buf;
}

inline std::string fmt(const char* f, unsigned a, unsigned b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The generator

/// Generates the database that `opt` asks for. Answers an error text, empty
/// on success.
inline std::string generate(const Options& opt, Database* db) {
  using namespace detail;
  if (opt.individuals < 1 || opt.individuals > 65535) return "individuals must be 1 to 65535";
  const uint32_t n_indiv = opt.individuals;
  const uint32_t n_marr =
      opt.marriages < 0 ? std::max<uint32_t>(1, n_indiv / 3) : static_cast<uint32_t>(opt.marriages);
  if (n_marr > 65535) return "marriages must be 0 to 65535";

  *db = Database{};
  Rng rng(opt.seed);
  NameTable names;
  const Texts texts(names);

  // Some records of each file are deleted; the rest hold the family.
  const uint32_t del_indiv = n_indiv / 50 + (n_indiv >= 10 ? 1 : 0);
  const uint32_t del_marr = n_marr / 50 + (n_marr >= 10 ? 1 : 0);
  const std::vector<uint32_t> dead_rins = pick_numbers(rng, n_indiv, del_indiv);
  const std::vector<uint32_t> dead_mrins = pick_numbers(rng, n_marr, del_marr);
  const std::vector<uint32_t> rin_of = live_numbers(n_indiv, dead_rins);
  const std::vector<uint32_t> mrin_of = live_numbers(n_marr, dead_mrins);

  Family fam(rng, texts, n_indiv - del_indiv, n_marr - del_marr);
  fam.grow();

  // Notepads: note record 1 stays out of every chain; chains take the
  // records from 2 on in RIN order. A full database fills the file; any
  // other leaves room enough that individuals and notes together stay within
  // 65535, as small databases have always had.
  const uint32_t note_room = opt.full ? 65535 : 65535 - n_indiv;
  uint32_t notes = note_room >= 4 ? 1 : 0;
  for (size_t i = 0; notes > 0 && i < fam.persons.size(); ++i) {
    Person& p = fam.persons[i];
    int want = i == 0 ? 2 : i == 1 ? 1 : opt.full || rng.chance(25) ? rng.between(1, 3) : 0;
    want = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(want), note_room - notes));
    if (want == 0) continue;
    p.notes = want;
    p.notepad = static_cast<uint16_t>(notes + 1);
    notes += static_cast<uint32_t>(want);
  }

  // A full database pads the name tree with place texts nobody names.
  for (uint32_t k = 1; opt.full && names.size() < 65534; ++k) {
    names.add("Place " + std::to_string(k));
  }

  int depth = 0;
  // The name fault's record is known now, so that the tree's layout does
  // not change with the faults chosen.
  const std::vector<uint8_t> name_recs = names.layout(&depth);
  db->name_depth = depth;
  auto nrec = [&](int handle) -> uint16_t { return handle < 0 ? 0 : names.rec(handle); };

  // indiv2.dat
  std::vector<uint8_t>& ind = db->bytes[0];
  ind.assign(static_cast<size_t>(n_indiv + 1) * 92, 0);
  for (size_t i = 0; i < fam.persons.size(); ++i) {
    const Person& p = fam.persons[i];
    uint8_t* b = rec(ind, 92, rin_of[i]);
    put16(b + 0, nrec(p.surname));
    put16(b + 2, nrec(p.given1));
    put16(b + 4, nrec(p.given2));
    put16(b + 8, nrec(p.title));
    b[10] = p.male ? 'M' : 'F';
    put_date(b + 11, p.birth);
    const int town = p.born_town;
    const uint16_t place[4] = {nrec(texts.town[town]), nrec(texts.county[town / kTownTailCount]),
                               nrec(texts.state[town % kStateCount]),
                               nrec(texts.country[town % kCountryCount])};
    for (int k = 0; k < 4; ++k) put16(b + 15 + 2 * k, place[k]);
    if (p.christening.year) {
      put_date(b + 23, p.christening);
      for (int k = 0; k < 4; ++k) put16(b + 27 + 2 * k, place[k]);
    }
    if (p.death.year) {
      put_date(b + 35, p.death);
      for (int k = 0; k < 4; ++k) put16(b + 39 + 2 * k, place[k]);
    }
    if (p.burial.year) {
      put_date(b + 47, p.burial);
      for (int k = 0; k < 4; ++k) put16(b + 51 + 2 * k, place[k]);
    }
    if (p.baptism.year) {
      put_date(b + 59, p.baptism);
      put16(b + 62, nrec(p.bapt_temple));
    }
    if (p.older != kNone) put16(b + 74, rin_of[p.older]);
    if (!p.marriages.empty()) put16(b + 76, mrin_of[p.marriages.front()]);
    if (p.parents != kNone) put16(b + 78, mrin_of[p.parents]);
    put16(b + 90, p.notepad);
  }
  for (uint32_t r : dead_rins) rec(ind, 92, r)[10] = 'D';
  uint32_t rin_head = chain_free_list(rng, ind, 92, dead_rins);

  // marr2.dat
  std::vector<uint8_t>& mar = db->bytes[1];
  mar.assign(static_cast<size_t>(n_marr + 1) * 28, 0);
  // Each spouse's marriages in order: each names the next as other marriage.
  std::vector<uint32_t> husb_next(fam.marriages.size(), kNone),
      wife_next(fam.marriages.size(), kNone);
  for (const Person& p : fam.persons) {
    for (size_t k = 0; k + 1 < p.marriages.size(); ++k) {
      (p.male ? husb_next : wife_next)[p.marriages[k]] = p.marriages[k + 1];
    }
  }
  for (size_t i = 0; i < fam.marriages.size(); ++i) {
    const Marriage& m = fam.marriages[i];
    uint8_t* b = rec(mar, 28, mrin_of[i]);
    if (m.husband != kNone) put16(b + 0, rin_of[m.husband]);
    if (m.wife != kNone) put16(b + 2, rin_of[m.wife]);
    if (!m.children.empty()) put16(b + 4, rin_of[m.children.back()]);
    put_date(b + 6, m.date);
    put_date(b + 18, m.sealing);
    put16(b + 21, nrec(m.seal_temple));
    if (husb_next[i] != kNone) put16(b + 23, mrin_of[husb_next[i]]);
    if (wife_next[i] != kNone) put16(b + 25, mrin_of[wife_next[i]]);
    b[27] = static_cast<uint8_t>(m.divorce);
  }
  for (uint32_t r : dead_mrins) rec(mar, 28, r)[27] = 'D';
  uint32_t mrin_head = chain_free_list(rng, mar, 28, dead_mrins);

  // notes2.dat: each chain's records in order.
  std::vector<uint8_t>& nts = db->bytes[3];
  nts.assign(static_cast<size_t>(notes + 1) * 256, 0);
  for (size_t i = 0; i < fam.persons.size(); ++i) {
    const Person& p = fam.persons[i];
    for (int k = 0; k < p.notes; ++k) {
      uint8_t* b = rec(nts, 256, p.notepad + static_cast<uint32_t>(k));
      if (k + 1 < p.notes) put16(b, p.notepad + static_cast<uint32_t>(k) + 1);
      const std::string text = "Notes on " + names.text(p.given1) + " " + names.text(p.surname) +
                               ", page " + std::to_string(k + 1) + ".";
      std::copy(text.begin(), text.end(), b + 2);
    }
  }

  // name2.dat
  std::vector<uint8_t>& nam = db->bytes[2];
  uint32_t n_names = static_cast<uint32_t>(names.size());
  nam.assign(21, 0);
  nam.insert(nam.end(), name_recs.begin(), name_recs.end());

  // namadd2.dat and reptitl2.dat: a few records that kinlint only counts.
  std::vector<uint8_t>& adr = db->bytes[4];
  adr.assign(2 * 224, 0);
  const std::string address = "Family archive, 12 Orchard Lane, Oakville";
  std::copy(address.begin(), address.end(), rec(adr, 224, 1));
  std::vector<uint8_t>& ttl = db->bytes[5];
  const char* const titles[] = {"Family Group Record", "Pedigree Chart", "Descendants"};
  ttl.assign(4 * 92, 0);
  for (uint32_t k = 0; k < 3; ++k) {
    const std::string t = titles[k];
    std::copy(t.begin(), t.end(), rec(ttl, 92, k + 1));
  }

  // Faults, in the order of kinlint's checks. They are chosen with their own
  // random numbers, so the clean part of the database is the same whatever
  // faults are asked for.
  Rng frng(opt.seed ^ 0x5EEDFA17ull);
  auto want = [&](FaultKind k) { return (opt.faults >> k) & 1u; };
  auto add = [&](FaultKind k, std::string what, std::string lines) {
    db->injected.push_back({k, std::move(what), std::move(lines)});
  };
  const uint32_t live_people = static_cast<uint32_t>(fam.persons.size());
  const uint32_t live_marrs = static_cast<uint32_t>(fam.marriages.size());

  if (want(kIndivFault)) {
    const uint32_t i = frng.below(live_people);
    Date d = fam.persons[i].birth;
    // The largest year a date can hold: later than the clock of any run.
    d.year = 4095;
    put_date(rec(ind, 92, rin_of[i]) + 11, d);
    add(kIndivFault, fmt("RIN %u born in 4095", rin_of[i]),
        fmt("RIN = %u, bad birth date: year = 4095.\n", rin_of[i]));
  }
  if (want(kMarrFault)) {
    if (live_marrs == 0) return "the marriage fault needs a marriage";
    const uint32_t m = frng.below(live_marrs);
    rec(mar, 28, mrin_of[m])[27] = 'X';
    add(kMarrFault, fmt("MRIN %u has divorce code 'X'", mrin_of[m]),
        fmt("MRIN = %u, incorrect divorce code: 'X' (58 hex).\n", mrin_of[m]));
  }
  if (want(kNameFault)) {
    if (n_names >= 65535) return "the name fault needs room for one more name";
    std::vector<uint8_t> stray(21, 0);
    const std::string t = "Unlinked";
    std::copy(t.begin(), t.end(), stray.begin() + 2);
    nam.insert(nam.end(), stray.begin(), stray.end());
    ++n_names;
    add(kNameFault, fmt("name record %u is outside the tree", n_names),
        "There are 1 records not linked in the name tree.\n"
        "===> Name file internal pointers are not consistent! <===\n");
  }
  if (want(kRinFreeFault)) {
    if (rin_head == 0)
      return "the rinfree fault needs a deleted individual (10 or more individuals)";
    const uint32_t off = rin_head;
    rin_head = get32(rec(ind, 92, off));
    add(kRinFreeFault, fmt("RIN %u is deleted but off the free list", off),
        "The following RINs are deleted but not on the free list:" + rin_list_line(off));
  }
  if (want(kMrinFreeFault)) {
    if (mrin_head == 0) return "the mrinfree fault needs a deleted marriage (10 or more marriages)";
    const uint32_t off = mrin_head;
    mrin_head = get32(rec(mar, 28, off));
    add(kMrinFreeFault, fmt("MRIN %u is deleted but off the free list", off),
        "The following MRINs are deleted but not on the free list:" + rin_list_line(off));
  }
  if (want(kNoteFault)) {
    // The last record of one chain points at the second of another.
    std::vector<uint32_t> long_chains, any_chains;
    for (uint32_t i = 0; i < live_people; ++i) {
      if (fam.persons[i].notes >= 1) any_chains.push_back(i);
      if (fam.persons[i].notes >= 2) long_chains.push_back(i);
    }
    if (long_chains.empty() || any_chains.size() < 2)
      return "the notes fault needs two notepads (at most 65531 individuals)";
    const Person& into =
        fam.persons[long_chains[frng.below(static_cast<uint32_t>(long_chains.size()))]];
    uint32_t from_i;
    do {
      from_i = any_chains[frng.below(static_cast<uint32_t>(any_chains.size()))];
    } while (&fam.persons[from_i] == &into);
    const Person& from = fam.persons[from_i];
    const uint32_t last = from.notepad + static_cast<uint32_t>(from.notes) - 1;
    const uint32_t target = into.notepad + 1u;
    put16(rec(nts, 256, last), target);
    const uint32_t first = std::min<uint32_t>(into.notepad, last);
    const uint32_t second = std::max<uint32_t>(into.notepad, last);
    add(kNoteFault, fmt("note %u points into the chain at note %u", last, target),
        fmt("Note %u is cross-linked to note %u.\n", first, target) +
            fmt("Note %u is cross-linked to note %u.\n", second, target));
  }
  if (want(kSiblingFault)) {
    std::vector<uint32_t> families;
    for (uint32_t m = 0; m < live_marrs; ++m) {
      if (fam.marriages[m].children.size() >= 2) families.push_back(m);
    }
    if (families.empty()) return "the sibling fault needs a marriage with two children";
    const uint32_t m = families[frng.below(static_cast<uint32_t>(families.size()))];
    const std::vector<uint32_t>& kids = fam.marriages[m].children;
    put16(rec(ind, 92, rin_of[kids.front()]) + 74, rin_of[kids.back()]);
    std::string lines =
        fmt("Bad sibling chain starting at MRIN %u, child ptr %u\n", mrin_of[m],
            rin_of[kids.back()]) +
        "The chain is an endless loop.\n" +
        fmt("The following RINs have parent's marriage ptrs to MRIN %u:", mrin_of[m]);
    for (size_t k = 0; k < kids.size(); ++k) {
      if (k % 10 == 0) lines += "\n    ";
      lines += fmt("%5u", rin_of[kids[k]]);
    }
    lines += "\n";
    add(kSiblingFault,
        fmt("RIN %u's older sibling is RIN %u", rin_of[kids.front()], rin_of[kids.back()]), lines);
  }
  if (want(kSpouseFault)) {
    std::vector<uint32_t> single;  // marriages whose husband has no other
    for (uint32_t m = 0; m < live_marrs; ++m) {
      const uint32_t h = fam.marriages[m].husband;
      if (h != kNone && fam.persons[h].marriages.size() == 1) single.push_back(m);
    }
    if (single.empty()) return "the spouse fault needs a husband with one marriage";
    const uint32_t m = single[frng.below(static_cast<uint32_t>(single.size()))];
    put16(rec(mar, 28, mrin_of[m]) + 23, mrin_of[m]);
    add(kSpouseFault, fmt("MRIN %u names itself as the husband's other marriage", mrin_of[m]),
        fmt("Husband's other marriage chain from MRIN %u is an endless loop.\n", mrin_of[m]));
  }

  // Headers last: the faults may change a count or a free-list head.
  const uint32_t counts[6] = {n_indiv, n_marr, n_names, notes, 1, 3};
  const uint32_t heads[6] = {rin_head, mrin_head, 0, 0, 0, 0};
  for (int f = 0; f < 6; ++f) {
    const std::vector<uint8_t> h = header(kRecLen[f], counts[f], heads[f]);
    std::copy(h.begin(), h.end(), db->bytes[f].begin());
    db->counts[f] = counts[f];
  }
  db->deleted_indivs = del_indiv;
  db->deleted_marrs = del_marr;
  return "";
}

}  // namespace kingen
