// The texts of the name file: given names, surnames, places, temples and
// titles, and the balanced tree they are laid out in.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kingen_internal.h"

namespace kingen {
namespace detail {
namespace {

// Builds the stock of texts that people, places and temples draw on, and lays out a table of texts
// as a balanced search tree of name records. The Texts constructor puts the word lists and their
// combinations into a NameTable and keeps what add returns for each, so later code handles numbers
// instead of strings. layout then sorts the table, gives each text its record number and returns
// the record bytes. The texts a database needs must therefore be in the table before layout runs,
// and record numbers hold only after it. places_of depends on the order in which the constructor
// adds towns and counties.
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

/// The order of the name tree: letters compared as upper case, every other
/// byte as it is.
int name_order(const std::string& a, const std::string& b) {
  // A text that has ended counts as byte 0, so a prefix sorts before a longer text ("Ash" before
  // "Ashby"). Reaching 0 on both sides ends the loop with a result of 0, which also makes texts
  // differing only in letter case equal.
  for (size_t i = 0;; ++i) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const int ca = i < a.size() ? fold(static_cast<unsigned char>(a[i])) : 0;
    const int cb = i < b.size() ? fold(static_cast<unsigned char>(b[i])) : 0;
    if (ca != cb || ca == 0) return ca - cb;
  }
}

}  // namespace

// Halving the ranges keeps the tree as shallow as its size allows: 6 texts give depth 3, and an
// empty table gives depth 0 and no bytes. The result holds records alone, without a header area. A
// null `spread` keeps the level-by-level numbering.
std::vector<uint8_t> NameTable::layout(int* depth, Rng* spread) {
  const size_t n = texts_.size();
  std::vector<int> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  // Sorting positions rather than texts leaves texts_ in place, so the numbers already handed out
  // stay valid. The stable sort keeps texts that compare equal in the order they were added.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return name_order(texts_[static_cast<size_t>(a)], texts_[static_cast<size_t>(b)]) < 0;
  });
  // Each subtree is a range of the sorted texts; its middle is its root.
  struct Range {
    size_t lo, hi;  // [lo, hi)
    int level;
  };
  struct Node {
    // A position in the sorted order, not a text number; order[mid] gives the text.
    size_t mid;
    // Level-by-level record numbers, where 0 means no child.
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
    // A copy, because the push_back calls below may move the queue's storage.
    const Range r = queue[q];
    // For 6 texts the root is sorted position 3, leaving [0, 3) and [4, 6). Their middles, 1 and
    // 5, become records 2 and 3.
    const size_t mid = r.lo + (r.hi - r.lo) / 2;
    const auto recno = static_cast<uint16_t>(nodes.size() + 1);
    nodes.push_back({mid});
    rec_[static_cast<size_t>(order[mid])] = recno;
    *depth = std::max(*depth, r.level);
    // A parent is numbered before its children, so its link is filled in when the child's turn
    // comes. Slot 3, for example, is the right side of node 1, which is record 2.
    if (parent_slot[q] != SIZE_MAX) {
      Node& p = nodes[parent_slot[q] / 2];
      (parent_slot[q] % 2 ? p.right : p.left) = recno;
    }
    // Empty halves are not queued, so every range has a middle. queue and parent_slot must grow
    // together, since both are read at the same index.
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
  // Starting at 2 leaves entry 0 as "no child" and keeps the root at record 1.
  if (spread) spread->shuffle(number, 2);
  // rec_ and the links below must go through the same map, or pointers from other files would
  // reach the wrong names.
  for (uint16_t& r : rec_) r = number[r];
  const auto len = static_cast<size_t>(kRecLen[kName]);
  std::vector<uint8_t> out(n * len, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Record 1 lies at offset 0 here, hence the minus 1.
    uint8_t* b = &out[(number[i + 1] - 1u) * len];
    put16(b + name::kLeft, number[nodes[i].left]);
    const std::string& t = texts_[static_cast<size_t>(order[nodes[i].mid])];
    std::copy(t.begin(), t.end(), b + name::kText);
    put16(b + name::kRight, number[nodes[i].right]);
  }
  return out;
}

Texts::Texts(NameTable& t) {
  for (const char* n : kMaleNames) male.push_back(t.add(n));
  for (const char* n : kFemaleNames) female.push_back(t.add(n));
  for (const char* head : kSurnameHeads) {
    for (const char* tail : kSurnameTails) surname.push_back(t.add(std::string(head) + tail));
    // Towns come in blocks of one head with each tail, and each head adds one county after them.
    // places_of finds the county by division, so this order must stay.
    for (const char* tail : kTownTails) town.push_back(t.add(std::string(head) + tail));
    county.push_back(t.add(std::string(head) + " County"));
  }
  for (const char* n : kStates) state.push_back(t.add(n));
  for (const char* n : kCountries) country.push_back(t.add(n));
  for (const char* n : kTemples) temple.push_back(t.add(n));
  for (const char* n : kTitles) title.push_back(t.add(n));
}

// `at` must be an index into town. Town 7 is Blackhaven: 7 / 5 gives county 1, Black County, 7 % 8
// gives Harrow and 7 % 3 gives Westmark. The same town thus gets the same county, state and
// country each time.
std::array<int, 4> Texts::places_of(int at) const {
  const size_t i = static_cast<size_t>(at);
  const size_t tails = sizeof kTownTails / sizeof *kTownTails;
  return {town[i], county[i / tails], state[i % state.size()], country[i % country.size()]};
}

}  // namespace detail
}  // namespace kingen
