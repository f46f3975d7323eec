// The faults, one for each check of kinlint: each injector puts one into a
// database being generated and writes the lines kinlint prints for it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check_progress.h"
#include "kingen_internal.h"

namespace kingen {

namespace detail {

// The list opens with a line break because callers append it to a heading that ends in a colon.
// The number is right-aligned in five columns and, unlike in children_list, a space follows it:
// RIN 42 gives "\n", four spaces, "   42 " and "\n".
std::string rin_list_line(uint32_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\n    %5u \n", static_cast<unsigned>(n));
  return buf;
}

// The format may hold at most two conversions, both for unsigned values; with only one, `b` is
// passed but ignored. Text past 159 characters is cut off.
std::string fmt(const char* f, unsigned a, unsigned b) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

// `kids` holds person indexes, not RINs. They are sorted after the mapping, since a spread layout
// gives RINs that don't follow the order of the children.
std::string children_list(const Generation& g, const std::vector<uint32_t>& kids) {
  std::vector<uint32_t> rins;
  for (const uint32_t k : kids) rins.push_back(g.rin_of[k]);
  std::sort(rins.begin(), rins.end());
  std::string lines;
  for (size_t k = 0; k < rins.size(); ++k) {
    // Breaks fall before entries 0, 10, 20 and so on, so 12 children make a line of ten and a line
    // of two.
    if (k % 10 == 0) lines += "\n    ";
    lines += fmt("%5u", rins[k]);
  }
  return lines + "\n";
}

}  // namespace detail

namespace {

using detail::children_list;
using detail::fmt;

// Only the record's bytes change; g.fam keeps the original birth. Drawing from the living people
// means a deleted record is never hit.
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
  // A database may be asked for with 0 marriages, and below(0) would divide by zero.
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
  // Name records have 16-bit numbers. A full database pads its names only up to 65534, which
  // leaves record 65535 for this one.
  if (g.n_names >= 65535) return "the name fault needs room for one more name";
  std::vector<uint8_t> stray(static_cast<size_t>(kRecLen[kName]), 0);
  const std::string t = "Unlinked";
  std::copy(t.begin(), t.end(), stray.begin() + name::kText);
  g.nam.insert(g.nam.end(), stray.begin(), stray.end());
  // The count must grow along with the bytes: generate() writes it into the header afterwards, and
  // it is also the new record's number. tree_names stays as it was.
  ++g.n_names;
  f.place = detail::kAtTheEnd;
  f.what = fmt("name record %u is outside the tree", g.n_names);
  f.lines =
      "There are 1 records not linked in the name tree.\n"
      "===> Name file internal pointers are not consistent! <===\n";
  return "";
}

// Takes the head off the free list while its record keeps the 'D' mark. With a list 9, 3, 7 the
// head becomes 3 and only 9 is lost; with a single deleted record the list becomes empty.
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
  // As with the RINs, only the head moves on. The rest of the chain stays whole, so just one
  // record is reported.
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
  // The chain run into needs a second note to point at, and the other chain must belong to someone
  // else. With fewer than two notepads the loop below would never end.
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
  // A notepad is a position in note_rec, not a record number: notepad 5 with 3 notes has its last
  // record at note_rec[7].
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

// Children are held oldest first, so pointing the oldest at the youngest closes the chain: with A,
// B, C it runs C, B, A and back to C. The parents' marriage pointers are left alone, which is why
// the list names all the children.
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
  // The loop runs through every child, so damage to any one of them would change these lines.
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
    // The kNone test must come first, as kNone is no index into persons. A husband with exactly
    // one marriage has a chain of this single record, so overwriting its link cuts off no other
    // marriage.
    if (h != detail::kNone && g.fam.persons[h].marriages.size() == 1) single.push_back(m);
  }
  if (single.empty()) return "the spouse fault needs a husband with one marriage";
  const uint32_t m = single[g.rng.below(static_cast<uint32_t>(single.size()))];
  put16(detail::marr_rec(g.mar, g.mrin_of[m]) + marr::kHusbandOther, g.mrin_of[m]);
  g.touch_marr(m);
  g.touch_person(g.fam.marriages[m].husband);
  // The bare MRIN, at most 65535, sorts before the lines placed from kUnreached on.
  f.place = g.mrin_of[m];
  f.what = fmt("MRIN %u names itself as the husband's other marriage", g.mrin_of[m]);
  f.lines = fmt("Husband's other marriage chain from MRIN %u is an endless loop.\n", g.mrin_of[m]);
  return "";
}

}  // namespace

// The order is fixed: an entry's index is its FaultKind and its bit in the fault mask. It is also
// the order of injection, and the injectors share one random sequence, so choosing an earlier
// fault can change which records a later one hits.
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

// Names are separated by commas, with no spaces: "indiv,notes" sets bits 0 and 5, a mask of 33. An
// empty text is an error, while "none" adds nothing. After an error the mask may already hold the
// kinds read before the unknown word.
std::string parse_faults(const std::string& text, unsigned* mask) {
  return detail::parse_kinds(text, kFaultInfo, "fault", mask);
}

}  // namespace kingen
