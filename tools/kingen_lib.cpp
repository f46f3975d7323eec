#include "kingen_lib.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "check_progress.h"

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
// Texts of the name file

const char* const kMaleNames[] = {"Aaron",  "Abel",   "Albert", "Amos",   "Benjamin", "Caleb",
                                  "Daniel", "David",  "Edward", "Eli",    "Frank",    "George",
                                  "Henry",  "Isaac",  "Jacob",  "James",  "John",     "Joseph",
                                  "Levi",   "Martin", "Nathan", "Oliver", "Peter",    "Robert",
                                  "Samuel", "Thomas", "Walter", "William"};
const char* const kFemaleNames[] = {"Abigail", "Ada",     "Alice", "Anna",   "Beatrice", "Clara",
                                    "Dorothy", "Edith",   "Eliza", "Emma",   "Esther",   "Grace",
                                    "Hannah",  "Harriet", "Ida",   "Julia",  "Lydia",    "Margaret",
                                    "Martha",  "Mary",    "Nora",  "Phoebe", "Rachel",   "Rose",
                                    "Ruth",    "Sarah",   "Susan", "Violet"};
const char* const kSurnameHeads[] = {"Ash",   "Black", "Brad", "Card",  "Dun",  "Ell",   "Fair",
                                     "Gold",  "Hart",  "Holt", "Kings", "Lang", "Marsh", "Mill",
                                     "North", "Oak",   "Pen",  "Red",   "Shel", "Stan",  "Thorn",
                                     "Wat",   "West",  "Whit", "Wood"};
const char* const kSurnameTails[] = {"ford",  "ley",  "ton", "well", "wood",  "by",
                                     "field", "more", "den", "ham",  "stead", "wick"};
const char* const kTownTails[] = {"ville", "burg", "haven", "port", "dale"};
const char* const kStates[] = {"Avalon",   "Bremland", "Caldera", "Dunmoor",
                               "Elmshire", "Fennick",  "Glenara", "Harrow"};
const char* const kCountries[] = {"Norland", "Westmark", "Eastreach"};
const char* const kTemples[] = {"Harbor Temple", "Valley Temple", "Summit Temple", "River Temple",
                                "Meadow Temple"};
const char* const kTitles[] = {"Capt.", "Dr.", "Rev."};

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
int name_order(const std::string& a, const std::string& b) {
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
  /// the records numbered level by level, or, with `spread`, the records
  /// below the root at random places. Answers the records' bytes (one name
  /// record each, from record 1) and sets the depth.
  std::vector<uint8_t> layout(int* depth, Rng* spread) {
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
    // The record of each level-by-level number (0: no record).
    std::vector<uint16_t> number(n + 1);
    for (size_t r = 0; r <= n; ++r) number[r] = static_cast<uint16_t>(r);
    if (spread) spread->shuffle(number, 2);
    for (uint16_t& r : rec_) r = number[r];
    const auto len = static_cast<size_t>(kRecLen[kName]);
    std::vector<uint8_t> out(n * len, 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
      uint8_t* b = &out[(number[i + 1] - 1u) * len];
      put16(b + name::kLeft, number[nodes[i].left]);
      const std::string& t = texts_[static_cast<size_t>(order[nodes[i].mid])];
      std::copy(t.begin(), t.end(), b + name::kText);
      put16(b + name::kRight, number[nodes[i].right]);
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
  uint16_t notepad = 0;             // its first note, in the order of the notepads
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
      // One draw a statement: the order of a call's arguments is the
      // compiler's, and the same seed must give the same bytes from any.
      const int born = first_year + 2 * i + rng_.between(0, 1);
      const bool male = rng_.chance(50);
      const uint32_t c = new_person(male, born, m);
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

  void remarry() {
    // One draw a statement, as in every call here, so that any compiler
    // gives the same bytes.
    const uint32_t wife = pick_spouse(false);
    const uint32_t husband = pick_spouse(true);
    new_marriage(husband, wife);
  }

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
      const int born = rng_.between(1700, 1990);
      const bool male = rng_.chance(50);
      new_person(male, born, kNone);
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

}  // namespace detail

// ---------------------------------------------------------------------------
// Record bytes

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> header(int reclen, uint32_t count, uint32_t free_head) {
  const std::string text = dblayout::header_text(count, free_head);
  std::vector<uint8_t> h(static_cast<size_t>(reclen), ' ');
  std::copy(text.begin(), text.begin() + dblayout::kHeaderText, h.begin());
  return h;
}

uint8_t* rec(std::vector<uint8_t>& file, int reclen, uint32_t n) {
  return &file[static_cast<size_t>(n) * static_cast<size_t>(reclen)];
}

namespace detail {

uint32_t get16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// A packed date; the two low bits are left 0.
void put_date(uint8_t* p, const Date& d) {
  const uint32_t v = dblayout::date_bits(
      static_cast<unsigned>(d.year), static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

/// Record `n` of an individual or a marriage.
uint8_t* indiv_rec(std::vector<uint8_t>& file, uint32_t n) {
  return rec(file, kRecLen[kIndiv], n);
}
uint8_t* marr_rec(std::vector<uint8_t>& file, uint32_t n) {
  return rec(file, kRecLen[kMarr], n);
}

/// `count` of the numbers 1..total, chosen at random, ascending.
std::vector<uint32_t> pick_numbers(Rng& rng, uint32_t total, uint32_t count) {
  std::vector<uint32_t> all(total);
  for (uint32_t i = 0; i < total; ++i) all[i] = i + 1;
  for (uint32_t i = 0; i < count; ++i) std::swap(all[i], all[i + rng.below(total - i)]);
  std::vector<uint32_t> chosen(all.begin(), all.begin() + count);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

/// Record numbers for `live` records among `total` with the given ones
/// deleted, ascending: the i-th live record's number is the answer's [i].
std::vector<uint32_t> live_numbers(uint32_t total, const std::vector<uint32_t>& deleted) {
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
uint32_t chain_free_list(Rng& rng, std::vector<uint8_t>& file, int reclen,
                         std::vector<uint32_t> deleted) {
  for (size_t i = deleted.size(); i > 1; --i) {
    std::swap(deleted[i - 1], deleted[rng.below(static_cast<uint32_t>(i))]);
  }
  uint32_t head = 0;
  for (uint32_t n : deleted) {
    put32(rec(file, reclen, n) + dblayout::kFreeLink, head);
    head = n;
  }
  return head;
}

std::string rin_list_line(uint32_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\n    %5u \n", static_cast<unsigned>(n));
  return buf;
}

std::string fmt(const char* f, unsigned a, unsigned b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

// Places of lines within a check (see CheckLines). An individual's or a
// marriage's lines come field by field, in the check's order of fields.
constexpr uint32_t kSlots = 64;
constexpr uint32_t kSexSlot = 0, kBirthSlot = 1;
constexpr uint32_t kSurnameSlot = 8, kNotepadSlot = 8 + 27, kOlderLessSlot = 36;
constexpr uint32_t kDivorceSlot = 0, kMarrDateSlot = 1, kHusbandOtherLessSlot = 9;
uint32_t indiv_place(uint32_t rin, uint32_t slot) {
  return rin * kSlots + slot;
}
uint32_t marr_place(uint32_t mrin, uint32_t slot) {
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

}  // namespace detail

// ---------------------------------------------------------------------------
// Faults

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

namespace {

using detail::fmt;

/// The sibling check's list of the RINs of a marriage's children: ascending,
/// ten to a line.
std::string children_list(const Generation& g, const std::vector<uint32_t>& kids) {
  std::vector<uint32_t> rins;
  for (const uint32_t k : kids) rins.push_back(g.rin_of[k]);
  std::sort(rins.begin(), rins.end());
  std::string lines;
  for (size_t k = 0; k < rins.size(); ++k) {
    if (k % 10 == 0) lines += "\n    ";
    lines += fmt("%5u", rins[k]);
  }
  return lines + "\n";
}

std::string inject_indiv(Generation& g, Injected& f) {
  const uint32_t i = g.rng.below(g.live_people());
  detail::Date d = g.fam.persons[i].birth;
  // The largest year a date can hold: later than the clock of any run.
  d.year = 4095;
  detail::put_date(detail::indiv_rec(g.ind, g.rin_of[i]) + indiv::kBirth, d);
  g.touch_person(i);
  f.place = detail::indiv_place(g.rin_of[i], detail::kBirthSlot);
  f.what = fmt("RIN %u born in 4095", g.rin_of[i]);
  f.lines = fmt("RIN = %u, bad birth date: year = 4095.\n", g.rin_of[i]);
  return "";
}

std::string inject_marr(Generation& g, Injected& f) {
  if (g.live_marrs() == 0) return "the marriage fault needs a marriage";
  const uint32_t m = g.rng.below(g.live_marrs());
  detail::marr_rec(g.mar, g.mrin_of[m])[marr::kDivorce] = 'X';
  g.touch_marr(m);
  f.place = detail::marr_place(g.mrin_of[m], detail::kDivorceSlot);
  f.what = fmt("MRIN %u has divorce code 'X'", g.mrin_of[m]);
  f.lines = fmt("MRIN = %u, incorrect divorce code: 'X' (58 hex).\n", g.mrin_of[m]);
  return "";
}

std::string inject_name(Generation& g, Injected& f) {
  if (g.n_names >= 65535) return "the name fault needs room for one more name";
  std::vector<uint8_t> stray(static_cast<size_t>(kRecLen[kName]), 0);
  const std::string t = "Unlinked";
  std::copy(t.begin(), t.end(), stray.begin() + name::kText);
  g.nam.insert(g.nam.end(), stray.begin(), stray.end());
  ++g.n_names;
  f.place = detail::kAtTheEnd;
  f.what = fmt("name record %u is outside the tree", g.n_names);
  f.lines =
      "There are 1 records not linked in the name tree.\n"
      "===> Name file internal pointers are not consistent! <===\n";
  return "";
}

std::string inject_rin_free(Generation& g, Injected& f) {
  if (g.rin_head == 0)
    return "the rinfree fault needs a deleted individual (10 or more individuals)";
  const uint32_t off = g.rin_head;
  g.rin_head = detail::get32(detail::indiv_rec(g.ind, off) + dblayout::kFreeLink);
  f.place = detail::kAtTheEnd;
  f.what = fmt("RIN %u is deleted but off the free list", off);
  f.lines = "The following RINs are deleted but not on the free list:" + detail::rin_list_line(off);
  return "";
}

std::string inject_mrin_free(Generation& g, Injected& f) {
  if (g.mrin_head == 0) return "the mrinfree fault needs a deleted marriage (10 or more marriages)";
  const uint32_t off = g.mrin_head;
  g.mrin_head = detail::get32(detail::marr_rec(g.mar, off) + dblayout::kFreeLink);
  f.place = detail::kAtTheEnd;
  f.what = fmt("MRIN %u is deleted but off the free list", off);
  f.lines =
      "The following MRINs are deleted but not on the free list:" + detail::rin_list_line(off);
  return "";
}

// The last record of one chain points at the second of another.
std::string inject_notes(Generation& g, Injected& f) {
  std::vector<uint32_t> long_chains, any_chains;
  for (uint32_t i = 0; i < g.live_people(); ++i) {
    if (g.fam.persons[i].notes >= 1) any_chains.push_back(i);
    if (g.fam.persons[i].notes >= 2) long_chains.push_back(i);
  }
  if (long_chains.empty() || any_chains.size() < 2)
    return "the notes fault needs two notepads (at most 65531 individuals)";
  const detail::Person& into =
      g.fam.persons[long_chains[g.rng.below(static_cast<uint32_t>(long_chains.size()))]];
  uint32_t from_i;
  do {
    from_i = any_chains[g.rng.below(static_cast<uint32_t>(any_chains.size()))];
  } while (&g.fam.persons[from_i] == &into);
  const detail::Person& from = g.fam.persons[from_i];
  g.touch_person(from_i);
  g.touch_person(static_cast<uint32_t>(&into - g.fam.persons.data()));
  const uint32_t last = g.note_rec[from.notepad + static_cast<uint32_t>(from.notes) - 1];
  const uint32_t target = g.note_rec[into.notepad + 1u];
  put16(rec(g.nts, kRecLen[kNotes], last) + note::kNext, target);
  // The two notes that lead to the target, in the order of their records.
  const uint32_t first = std::min<uint32_t>(g.note_rec[into.notepad], last);
  const uint32_t second = std::max<uint32_t>(g.note_rec[into.notepad], last);
  f.place = detail::kNoteTargets + target;
  f.what = fmt("note %u points into the chain at note %u", last, target);
  f.lines = fmt("Note %u is cross-linked to note %u.\n", first, target) +
            fmt("Note %u is cross-linked to note %u.\n", second, target);
  return "";
}

std::string inject_sibling(Generation& g, Injected& f) {
  std::vector<uint32_t> families;
  for (uint32_t m = 0; m < g.live_marrs(); ++m) {
    if (g.fam.marriages[m].children.size() >= 2) families.push_back(m);
  }
  if (families.empty()) return "the sibling fault needs a marriage with two children";
  const uint32_t m = families[g.rng.below(static_cast<uint32_t>(families.size()))];
  const std::vector<uint32_t>& kids = g.fam.marriages[m].children;
  put16(detail::indiv_rec(g.ind, g.rin_of[kids.front()]) + indiv::kOlderSibling,
        g.rin_of[kids.back()]);
  std::string lines =
      fmt("Bad sibling chain starting at MRIN %u, child ptr %u\n", g.mrin_of[m],
          g.rin_of[kids.back()]) +
      "The chain is an endless loop.\n" +
      fmt("The following RINs have parent's marriage ptrs to MRIN %u:", g.mrin_of[m]) +
      children_list(g, kids);
  g.touch_marr(m);
  for (const uint32_t k : kids) g.touch_person(k);
  f.place = detail::kSiblingMarriages + g.mrin_of[m];
  f.what = fmt("RIN %u's older sibling is RIN %u", g.rin_of[kids.front()], g.rin_of[kids.back()]);
  f.lines = lines;
  return "";
}

std::string inject_spouse(Generation& g, Injected& f) {
  std::vector<uint32_t> single;  // marriages whose husband has no other
  for (uint32_t m = 0; m < g.live_marrs(); ++m) {
    const uint32_t h = g.fam.marriages[m].husband;
    if (h != detail::kNone && g.fam.persons[h].marriages.size() == 1) single.push_back(m);
  }
  if (single.empty()) return "the spouse fault needs a husband with one marriage";
  const uint32_t m = single[g.rng.below(static_cast<uint32_t>(single.size()))];
  put16(detail::marr_rec(g.mar, g.mrin_of[m]) + marr::kHusbandOther, g.mrin_of[m]);
  g.touch_marr(m);
  g.touch_person(g.fam.marriages[m].husband);
  f.place = g.mrin_of[m];
  f.what = fmt("MRIN %u names itself as the husband's other marriage", g.mrin_of[m]);
  f.lines = fmt("Husband's other marriage chain from MRIN %u is an endless loop.\n", g.mrin_of[m]);
  return "";
}

}  // namespace

const FaultInfo kFaultInfo[kFaultKinds] = {
    {"indiv", check_progress::kIndivProgress, "an individual born in 4095", inject_indiv},
    {"marr", check_progress::kMarrProgress, "a marriage with divorce code 'X'", inject_marr},
    {"name", check_progress::kNameTreeProgress, "a name record outside the tree", inject_name},
    {"rinfree", check_progress::kRinsProgress, "a deleted individual off the free list",
     inject_rin_free},
    {"mrinfree", check_progress::kMrinsProgress, "a deleted marriage off the free list",
     inject_mrin_free},
    {"notes", check_progress::kNotesProgress, "one notepad chain running into another",
     inject_notes},
    {"sibling", check_progress::kSiblingsProgress, "a loop in a chain of children", inject_sibling},
    {"spouse", check_progress::kMarriageChainsProgress, "a husband's chain of marriages looping",
     inject_spouse},
};

// ---------------------------------------------------------------------------
// Damage

namespace {

/// A person no fault or damage has touched that `fits`, chosen at random and
/// marked; kNone when there is none.
template <typename Fits>
uint32_t pick_person(Generation& g, Fits fits) {
  std::vector<uint32_t> all;
  for (uint32_t p = 0; p < g.live_people(); ++p) {
    if (!g.busy_person[p] && fits(g.fam.persons[p])) all.push_back(p);
  }
  if (all.empty()) return detail::kNone;
  const uint32_t p = all[g.rng.below(static_cast<uint32_t>(all.size()))];
  g.touch_person(p);
  return p;
}

/// The same for a marriage; its husband, wife and children are marked too.
template <typename Fits>
uint32_t pick_marr(Generation& g, Fits fits) {
  std::vector<uint32_t> all;
  for (uint32_t m = 0; m < g.live_marrs(); ++m) {
    const detail::Marriage& mm = g.fam.marriages[m];
    bool free = !g.busy_marr[m];
    for (const uint32_t p : {mm.husband, mm.wife}) free &= p == detail::kNone || !g.busy_person[p];
    for (const uint32_t c : mm.children) free &= !g.busy_person[c];
    if (free && fits(mm)) all.push_back(m);
  }
  if (all.empty()) return detail::kNone;
  const uint32_t m = all[g.rng.below(static_cast<uint32_t>(all.size()))];
  const detail::Marriage& mm = g.fam.marriages[m];
  g.touch_marr(m);
  for (const uint32_t p : {mm.husband, mm.wife}) {
    if (p != detail::kNone) g.touch_person(p);
  }
  for (const uint32_t c : mm.children) g.touch_person(c);
  return m;
}

uint8_t* indiv_of(Generation& g, uint32_t p) {
  return detail::indiv_rec(g.ind, g.rin_of[p]);
}
uint8_t* marr_of(Generation& g, uint32_t m) {
  return detail::marr_rec(g.mar, g.mrin_of[m]);
}

std::string damage_sex(Generation& g, Damaged& d) {
  const uint32_t p = pick_person(g, [](const detail::Person& x) { return x.marriages.empty(); });
  if (p == detail::kNone) return "the sex damage needs an individual who is no spouse";
  const uint32_t rin = g.rin_of[p];
  indiv_of(g, p)[indiv::kSex] = '?';
  d.what = fmt("RIN %u has sex code '?'", rin);
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kSexSlot),
              fmt("RIN = %u, incorrect sex code: '?' (3f hex).\n", rin)}};
  return "";
}

std::string damage_day(Generation& g, Damaged& d) {
  const uint32_t p = pick_person(g, [](const detail::Person&) { return true; });
  if (p == detail::kNone) return "the day damage needs an individual";
  // A day one past the end of its month, or more.
  static constexpr int kBadDays[][2] = {{2, 30}, {2, 31}, {4, 31}, {6, 31}, {9, 31}, {11, 31}};
  const auto& bad = kBadDays[g.rng.below(sizeof kBadDays / sizeof *kBadDays)];
  detail::Date date = g.fam.persons[p].birth;
  date.month = bad[0];
  date.day = bad[1];
  detail::put_date(indiv_of(g, p) + indiv::kBirth, date);
  const uint32_t rin = g.rin_of[p];
  d.what = fmt("RIN %u born on day %u", rin, static_cast<unsigned>(bad[1])) +
           fmt(" of month %u", static_cast<unsigned>(bad[0]));
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kBirthSlot),
              fmt("RIN = %u, bad birth date: day = %u", rin, static_cast<unsigned>(bad[1])) +
                  fmt(" when month = %u.\n", static_cast<unsigned>(bad[0]))}};
  return "";
}

std::string damage_pointer(Generation& g, Damaged& d) {
  if (g.n_names >= 65535) return "the pointer damage needs name2.dat below 65535 records";
  const uint32_t p = pick_person(g, [](const detail::Person&) { return true; });
  if (p == detail::kNone) return "the pointer damage needs an individual";
  const uint32_t v = g.n_names + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.n_names));
  put16(indiv_of(g, p) + indiv::kSurname, v);
  const uint32_t rin = g.rin_of[p];
  d.what = fmt("RIN %u's surname pointer is %u", rin, v);
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kSurnameSlot),
              fmt("RIN = %u, Surname pointer out of range: %u.\n", rin, v)}};
  return "";
}

std::string damage_older_less(Generation& g, Damaged& d) {
  if (g.live_people() < 2) return "the olderless damage needs two individuals";
  const uint32_t p = pick_person(g, [](const detail::Person& x) {
    return x.parents == detail::kNone && x.older == detail::kNone;
  });
  if (p == detail::kNone) return "the olderless damage needs an individual without parents";
  uint32_t s;
  do {
    s = g.rng.below(g.live_people());
  } while (s == p);
  const uint32_t rin = g.rin_of[p];
  put16(indiv_of(g, p) + indiv::kOlderSibling, g.rin_of[s]);
  d.what = fmt("RIN %u, without parents, has older sibling RIN %u", rin, g.rin_of[s]);
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kOlderLessSlot),
              fmt("RIN %u has older sibling %u, but no parent's marriage.\n", rin, g.rin_of[s])},
             {kSiblingFault, rin,
              fmt("RIN %u has older sibling ptr but no parent's marriage ptr.\n", rin)}};
  return "";
}

std::string damage_month(Generation& g, Damaged& d) {
  const uint32_t m = pick_marr(g, [](const detail::Marriage& x) { return x.date.year != 0; });
  if (m == detail::kNone) return "the month damage needs a marriage with a date";
  detail::Date date = g.fam.marriages[m].date;
  date.month = g.rng.between(25, 31);
  detail::put_date(marr_of(g, m) + marr::kDate, date);
  const uint32_t mrin = g.mrin_of[m];
  const auto month = static_cast<unsigned>(date.month);
  d.what = fmt("MRIN %u married in month %u", mrin, month);
  d.lines = {{kMarrFault, detail::marr_place(mrin, detail::kMarrDateSlot),
              fmt("MRIN = %u, bad marriage date: month = %u.\n", mrin, month)}};
  return "";
}

// The husband of a marriage who has no other one leaves it (and his own
// marriage pointer goes), but the marriage still names a husband's other
// marriage.
std::string damage_other_marr(Generation& g, Damaged& d) {
  if (g.live_marrs() < 2) return "the othermarr damage needs two marriages";
  const uint32_t m = pick_marr(g, [&](const detail::Marriage& x) {
    return x.husband != detail::kNone && g.fam.persons[x.husband].marriages.size() == 1;
  });
  if (m == detail::kNone) return "the othermarr damage needs a husband with one marriage";
  uint32_t other;
  do {
    other = g.rng.below(g.live_marrs());
  } while (other == m);
  uint8_t* b = marr_of(g, m);
  put16(b + marr::kHusband, 0);
  put16(b + marr::kHusbandOther, g.mrin_of[other]);
  put16(indiv_of(g, g.fam.marriages[m].husband) + indiv::kOwnMarriage, 0);
  const uint32_t mrin = g.mrin_of[m], o = g.mrin_of[other];
  d.what = fmt("MRIN %u has no husband but names his other marriage, MRIN %u", mrin, o);
  d.lines = {{kMarrFault, detail::marr_place(mrin, detail::kHusbandOtherLessSlot),
              fmt("MRIN %u has husband's other marriage ptr (%u) but no husband.\n", mrin, o)},
             {kSpouseFault, detail::kUnreached + 2 * mrin,
              fmt("MRIN %u has dangling husband's other marriage ptr: %u\n", mrin, o)}};
  return "";
}

// A leaf of the tree gets a left link one past the file, or more.
std::string damage_name_link(Generation& g, Damaged& d) {
  if (g.n_names >= 65535) return "the namelink damage needs name2.dat below 65535 records";
  std::vector<uint32_t> leaves;
  for (uint32_t n = 1; n <= g.tree_names; ++n) {
    const uint8_t* b = rec(g.nam, kRecLen[kName], n);
    if (detail::get16(b + name::kLeft) == 0 && detail::get16(b + name::kRight) == 0)
      leaves.push_back(n);
  }
  if (leaves.empty()) return "the namelink damage needs a name";
  const uint32_t n = leaves[g.rng.below(static_cast<uint32_t>(leaves.size()))];
  const uint32_t v = g.n_names + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.n_names));
  put16(rec(g.nam, kRecLen[kName], n) + name::kLeft, v);
  d.what = fmt("name record %u has left link %u", n, v);
  d.lines = {{kNameFault, 0, fmt("Name record = %u, left link out of range: %u.\n", n, v)}};
  return "";
}

// The last record of the RIN free list links back to its head.
std::string damage_free_loop(Generation& g, Damaged& d) {
  if (g.rin_head == 0) return "the freeloop damage needs a deleted individual on the free list";
  uint32_t last = g.rin_head;
  for (;;) {
    const uint32_t next = detail::get32(detail::indiv_rec(g.ind, last) + dblayout::kFreeLink);
    if (next == 0) break;
    last = next;
  }
  put32(detail::indiv_rec(g.ind, last) + dblayout::kFreeLink, g.rin_head);
  d.what = fmt("deleted RIN %u links back to the head of the free list, RIN %u", last, g.rin_head);
  d.lines = {{kRinFreeFault, 0, "Deleted RIN chain is an endless loop.\n"}};
  return "";
}

// Someone without a notepad gets one past the end of notes2.dat, or more.
std::string damage_notepad(Generation& g, Damaged& d) {
  if (g.notes >= 65535) return "the notepad damage needs notes2.dat below 65535 records";
  const uint32_t p = pick_person(g, [](const detail::Person& x) { return x.notes == 0; });
  if (p == detail::kNone) return "the notepad damage needs an individual without notes";
  const uint32_t v = g.notes + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.notes));
  put16(indiv_of(g, p) + indiv::kNotepad, v);
  const uint32_t rin = g.rin_of[p];
  d.what = fmt("RIN %u's notepad is note %u", rin, v);
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kNotepadSlot),
              fmt("RIN = %u, Notepad pointer out of range: %u.\n", rin, v)},
             {kNoteFault, rin, fmt("RIN = %u, notepad pointer out of range: %u.\n", rin, v)}};
  return "";
}

// The last note of a notepad links past the end of notes2.dat, or more.
std::string damage_next_note(Generation& g, Damaged& d) {
  if (g.notes >= 65535) return "the nextnote damage needs notes2.dat below 65535 records";
  const uint32_t p = pick_person(g, [](const detail::Person& x) { return x.notes > 0; });
  if (p == detail::kNone) return "the nextnote damage needs a notepad";
  const detail::Person& x = g.fam.persons[p];
  const uint32_t last = g.note_rec[x.notepad + static_cast<uint32_t>(x.notes) - 1];
  const uint32_t v = g.notes + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.notes));
  put16(rec(g.nts, kRecLen[kNotes], last) + note::kNext, v);
  d.what = fmt("note %u links to note %u", last, v);
  d.lines = {{kNoteFault, detail::kNoteRecords + last,
              fmt("Note record = %u, notepad pointer out of range: %u.\n", last, v)}};
  return "";
}

// The second oldest child's older sibling pointer is cleared: the chain
// ends there, and the oldest child is in no chain.
std::string damage_child_chain(Generation& g, Damaged& d) {
  const uint32_t m = pick_marr(g, [](const detail::Marriage& x) { return x.children.size() >= 2; });
  if (m == detail::kNone) return "the childchain damage needs a marriage with two children";
  const std::vector<uint32_t>& kids = g.fam.marriages[m].children;
  put16(indiv_of(g, kids[1]) + indiv::kOlderSibling, 0);
  const uint32_t mrin = g.mrin_of[m];
  std::string lines =
      fmt("Bad sibling chain starting at MRIN %u, child ptr %u\n", mrin, g.rin_of[kids.back()]) +
      "The following RINs were not found in the children chain:" +
      fmt("\n    %5u\n", g.rin_of[kids.front()]) +
      fmt("The following RINs have parent's marriage ptrs to MRIN %u:", mrin) +
      children_list(g, kids);
  d.what = fmt("RIN %u is left out of MRIN %u's children", g.rin_of[kids.front()], mrin);
  d.lines = {{kSiblingFault, detail::kSiblingMarriages + mrin, lines}};
  return "";
}

std::string damage_own_marr(Generation& g, Damaged& d) {
  const uint32_t m = pick_marr(g, [&](const detail::Marriage& x) {
    return x.husband != detail::kNone && g.fam.persons[x.husband].marriages.size() == 1;
  });
  if (m == detail::kNone) return "the ownmarr damage needs a husband with one marriage";
  const uint32_t h = g.fam.marriages[m].husband;
  put16(indiv_of(g, h) + indiv::kOwnMarriage, 0);
  const uint32_t mrin = g.mrin_of[m], rin = g.rin_of[h];
  d.what = fmt("RIN %u, husband in MRIN %u, has own marriage 0", rin, mrin);
  d.lines = {{kSpouseFault, detail::kUnreached + 2 * mrin,
              fmt("MRIN %u has dangling husband ptr: %u\n", mrin, rin)}};
  return "";
}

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

}  // namespace

const DamageInfo kDamageInfo[kDamageKinds] = {
    {"sex", "a sex code of '?' on someone who is no spouse", damage_sex},
    {"day", "a birth date with a day its month does not have", damage_day},
    {"pointer", "a surname pointer beyond name2.dat", damage_pointer},
    {"olderless", "an older sibling of someone without parents", damage_older_less},
    {"month", "a marriage date in month 25 to 31", damage_month},
    {"othermarr", "a marriage without husband naming his other one", damage_other_marr},
    {"namelink", "a name tree link beyond name2.dat", damage_name_link},
    {"freeloop", "the free list of individuals looping", damage_free_loop},
    {"notepad", "a notepad pointer beyond notes2.dat", damage_notepad},
    {"nextnote", "a note's next pointer beyond notes2.dat", damage_next_note},
    {"childchain", "a child left out of the chain of children", damage_child_chain},
    {"ownmarr", "a husband whose own marriage pointer is 0", damage_own_marr},
};

std::string parse_faults(const std::string& text, unsigned* mask) {
  return parse_kinds(text, kFaultInfo, "fault", mask);
}

std::string parse_damage(const std::string& text, unsigned* mask) {
  return parse_kinds(text, kDamageInfo, "damage kind", mask);
}

bool parse_layout(const std::string& text, Layout* layout) {
  if (text == "ordered") {
    *layout = Layout::kOrdered;
  } else if (text == "spread") {
    *layout = Layout::kSpread;
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The database

std::string Database::findings_of(FaultKind check) const {
  std::vector<const CheckLines*> all;
  std::vector<CheckLines> faults;
  for (const Injected& f : injected) {
    if (f.kind == check) faults.push_back({f.kind, f.place, f.lines});
  }
  for (const CheckLines& l : faults) all.push_back(&l);
  for (const Damaged& d : damaged) {
    for (const CheckLines& l : d.lines) {
      if (l.check == check) all.push_back(&l);
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const CheckLines* a, const CheckLines* b) { return a->place < b->place; });
  std::string s;
  for (const CheckLines* l : all) s += l->text;
  return s;
}

std::string Database::findings() const {
  std::string s;
  for (int k = 0; k < kFaultKinds; ++k) s += findings_of(static_cast<FaultKind>(k));
  return s;
}

std::string Database::write(const std::string& dir) const {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make " + dir + ": " + ec.message();
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    const std::string path = (std::filesystem::path(dir) / dblayout::kFileNames[f]).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes[f].data()),
              static_cast<std::streamsize>(bytes[f].size()));
    if (!out) return "cannot write " + path;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The generator

std::string generate(const Options& opt, Database* db) {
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
  std::vector<uint32_t> rin_of = live_numbers(n_indiv, dead_rins);
  std::vector<uint32_t> mrin_of = live_numbers(n_marr, dead_mrins);

  Family fam(rng, texts, n_indiv - del_indiv, n_marr - del_marr);
  fam.grow();

  // The spread layout draws its places from random numbers of its own, so
  // that the family, the deleted records and the faults are those of the
  // ordered layout: the live records change places, the deleted ones stay.
  Rng spread_rng(opt.seed ^ 0x5B8EADull);
  Rng* const spread = opt.layout == Layout::kSpread ? &spread_rng : nullptr;
  if (spread) {
    spread->shuffle(rin_of, 0);
    spread->shuffle(mrin_of, 0);
  }

  // Notepads: note record 1 stays out of every chain; chains take the
  // records from 2 on in the order of the people (spread, in a random order
  // after that). A full database gives every individual a notepad, as far as
  // the file holds them; any other gives one to about a quarter of them, and
  // leaves room enough that individuals and notes together stay within
  // 65535 (the bytes of a database of any other size depend on it).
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
  // The record of each note of the notepads.
  std::vector<uint32_t> note_rec(notes + 1);
  for (uint32_t k = 0; k <= notes; ++k) note_rec[k] = k;
  if (spread) spread->shuffle(note_rec, 2);

  // A full database pads the name tree with place texts nobody names.
  for (uint32_t k = 1; opt.full && names.size() < 65534; ++k) {
    names.add("Place " + std::to_string(k));
  }

  int depth = 0;
  // The name fault's record is known now, so that the tree's layout does
  // not change with the faults chosen.
  const std::vector<uint8_t> name_recs = names.layout(&depth, spread);
  db->name_depth = depth;
  auto nrec = [&](int handle) -> uint16_t { return handle < 0 ? 0 : names.rec(handle); };

  // indiv2.dat
  std::vector<uint8_t>& ind = db->bytes[kIndiv];
  ind.assign(static_cast<size_t>(n_indiv + 1) * static_cast<size_t>(kRecLen[kIndiv]), 0);
  for (size_t i = 0; i < fam.persons.size(); ++i) {
    const Person& p = fam.persons[i];
    uint8_t* b = indiv_rec(ind, rin_of[i]);
    put16(b + indiv::kSurname, nrec(p.surname));
    put16(b + indiv::kGiven, nrec(p.given1));
    put16(b + indiv::kGiven + 2, nrec(p.given2));
    put16(b + indiv::kTitle, nrec(p.title));
    b[indiv::kSex] = p.male ? 'M' : 'F';
    put_date(b + indiv::kBirth, p.birth);
    const int town = p.born_town;
    const uint16_t place[4] = {nrec(texts.town[town]), nrec(texts.county[town / kTownTailCount]),
                               nrec(texts.state[town % kStateCount]),
                               nrec(texts.country[town % kCountryCount])};
    for (int k = 0; k < 4; ++k) put16(b + indiv::kBirthPlace + 2 * k, place[k]);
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
      put16(b + indiv::kBaptismTemple, nrec(p.bapt_temple));
    }
    if (p.older != kNone) put16(b + indiv::kOlderSibling, rin_of[p.older]);
    if (!p.marriages.empty()) put16(b + indiv::kOwnMarriage, mrin_of[p.marriages.front()]);
    if (p.parents != kNone) put16(b + indiv::kParentsMarriage, mrin_of[p.parents]);
    put16(b + indiv::kNotepad, note_rec[p.notepad]);
  }
  for (uint32_t r : dead_rins) indiv_rec(ind, r)[indiv::kSex] = 'D';
  uint32_t rin_head = chain_free_list(rng, ind, kRecLen[kIndiv], dead_rins);

  // marr2.dat
  std::vector<uint8_t>& mar = db->bytes[kMarr];
  mar.assign(static_cast<size_t>(n_marr + 1) * static_cast<size_t>(kRecLen[kMarr]), 0);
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
    uint8_t* b = marr_rec(mar, mrin_of[i]);
    if (m.husband != kNone) put16(b + marr::kHusband, rin_of[m.husband]);
    if (m.wife != kNone) put16(b + marr::kWife, rin_of[m.wife]);
    if (!m.children.empty()) put16(b + marr::kChild, rin_of[m.children.back()]);
    put_date(b + marr::kDate, m.date);
    put_date(b + marr::kSealing, m.sealing);
    put16(b + marr::kSealingTemple, nrec(m.seal_temple));
    if (husb_next[i] != kNone) put16(b + marr::kHusbandOther, mrin_of[husb_next[i]]);
    if (wife_next[i] != kNone) put16(b + marr::kWifeOther, mrin_of[wife_next[i]]);
    b[marr::kDivorce] = static_cast<uint8_t>(m.divorce);
  }
  for (uint32_t r : dead_mrins) marr_rec(mar, r)[marr::kDivorce] = 'D';
  uint32_t mrin_head = chain_free_list(rng, mar, kRecLen[kMarr], dead_mrins);

  // notes2.dat: each chain's records in order.
  std::vector<uint8_t>& nts = db->bytes[kNotes];
  nts.assign(static_cast<size_t>(notes + 1) * static_cast<size_t>(kRecLen[kNotes]), 0);
  for (size_t i = 0; i < fam.persons.size(); ++i) {
    const Person& p = fam.persons[i];
    for (int k = 0; k < p.notes; ++k) {
      const uint32_t at = p.notepad + static_cast<uint32_t>(k);
      uint8_t* b = rec(nts, kRecLen[kNotes], note_rec[at]);
      if (k + 1 < p.notes) put16(b + note::kNext, note_rec[at + 1]);
      const std::string text = "Notes on " + names.text(p.given1) + " " + names.text(p.surname) +
                               ", page " + std::to_string(k + 1) + ".";
      std::copy(text.begin(), text.end(), b + note::kText);
    }
  }

  // name2.dat
  std::vector<uint8_t>& nam = db->bytes[kName];
  uint32_t n_names = static_cast<uint32_t>(names.size());
  nam.assign(static_cast<size_t>(kRecLen[kName]), 0);
  nam.insert(nam.end(), name_recs.begin(), name_recs.end());

  // namadd2.dat and reptitl2.dat: a few records that kinlint only counts.
  std::vector<uint8_t>& adr = db->bytes[dblayout::kNamadd];
  adr.assign(2 * static_cast<size_t>(kRecLen[dblayout::kNamadd]), 0);
  const std::string address = "Family archive, 12 Orchard Lane, Oakville";
  std::copy(address.begin(), address.end(), rec(adr, kRecLen[dblayout::kNamadd], 1));
  std::vector<uint8_t>& ttl = db->bytes[dblayout::kReptitl];
  const char* const titles[] = {"Family Group Record", "Pedigree Chart", "Descendants"};
  ttl.assign(4 * static_cast<size_t>(kRecLen[dblayout::kReptitl]), 0);
  for (uint32_t k = 0; k < 3; ++k) {
    const std::string t = titles[k];
    std::copy(t.begin(), t.end(), rec(ttl, kRecLen[dblayout::kReptitl], k + 1));
  }

  // Faults, in the order of kinlint's checks. They are chosen with their own
  // random numbers, so the clean part of the database is the same whatever
  // faults are asked for.
  Generation g{Rng(opt.seed ^ 0x5EEDFA17ull),
               fam,
               rin_of,
               mrin_of,
               note_rec,
               ind,
               mar,
               nam,
               nts,
               n_names,
               rin_head,
               mrin_head};
  g.tree_names = n_names;
  g.notes = notes;
  g.busy_person.assign(fam.persons.size(), false);
  g.busy_marr.assign(fam.marriages.size(), false);
  for (int k = 0; k < kFaultKinds; ++k) {
    if (!((opt.faults >> k) & 1u)) continue;
    Injected f{static_cast<FaultKind>(k), "", ""};
    const std::string err = kFaultInfo[k].inject(g, f);
    if (!err.empty()) return err;
    db->injected.push_back(std::move(f));
  }
  // Damage after the faults, with random numbers of its own again, so that
  // the faults are the same whatever damage is asked for.
  g.rng = Rng(opt.seed ^ 0xDA3A6Eull);
  for (int k = 0; k < kDamageKinds; ++k) {
    if (!((opt.damage >> k) & 1u)) continue;
    Damaged d{static_cast<DamageKind>(k), "", {}};
    const std::string err = kDamageInfo[k].inject(g, d);
    if (!err.empty()) return err;
    db->damaged.push_back(std::move(d));
  }

  // Headers last: the faults may change a count or a free-list head.
  const uint32_t counts[dblayout::kFileCount] = {n_indiv, n_marr, g.n_names, notes, 1, 3};
  const uint32_t heads[dblayout::kFileCount] = {g.rin_head, g.mrin_head, 0, 0, 0, 0};
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    const std::vector<uint8_t> h = header(kRecLen[f], counts[f], heads[f]);
    std::copy(h.begin(), h.end(), db->bytes[f].begin());
    db->counts[f] = counts[f];
  }
  db->deleted_indivs = del_indiv;
  db->deleted_marrs = del_marr;
  return "";
}

}  // namespace kingen
