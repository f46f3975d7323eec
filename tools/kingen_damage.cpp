// The damage that kinlint --repair mends whole: each injector puts one into
// a database being generated and writes the lines each check prints for it,
// on people and marriages no fault or other damage has touched.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kingen_internal.h"

namespace kingen {

using detail::children_list;
using detail::fmt;

namespace {

/// A person no fault or damage has touched that `fits`, chosen at random and
/// marked; kNone when there is none.
template <typename Fits>
uint32_t pick_person(Generation& g, Fits fits) {
  // Candidates are gathered in index order before the single random draw, so the choice depends
  // only on the family, the marks and the state of the generator.
  std::vector<uint32_t> all;
  for (uint32_t p = 0; p < g.live_people(); ++p) {
    if (!g.busy_person[p] && fits(g.fam.persons[p])) all.push_back(p);
  }
  // With no candidate the function returns before drawing or marking, so the caller can refuse the
  // damage with the database unchanged.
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
    // A marriage counts as free only when it, its spouses and all its children are unmarked; one
    // marked child rules it out.
    bool free = !g.busy_marr[m];
    // A missing spouse is kNone, which is no index: the test for it must come first to keep it out
    // of busy_person.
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
  // The children are marked because a damage may write their records or name them in its lines; a
  // later pick that touched them could make those lines wrong.
  for (const uint32_t c : mm.children) g.touch_person(c);
  return m;
}

// Takes an index into g.fam.persons, not a RIN, and translates it through rin_of. The pointer
// leads into the individual file being generated, so a write through it changes the database but
// not g.fam.
uint8_t* indiv_of(Generation& g, uint32_t p) {
  return detail::indiv_rec(g.ind, g.rin_of[p]);
}
// The same for a marriage: an index into g.fam.marriages is turned into its MRIN to find the
// record in g.mar.
uint8_t* marr_of(Generation& g, uint32_t m) {
  return detail::marr_rec(g.mar, g.mrin_of[m]);
}

// Like every injector here, returns an empty string once the damage is in and d is filled, or the
// reason it cannot be done, before any record is changed. Only someone without marriages is taken,
// so no marriage of the family has the altered individual as husband or wife.
std::string damage_sex(Generation& g, Damaged& d) {
  const uint32_t p = pick_person(g, [](const detail::Person& x) { return x.marriages.empty(); });
  if (p == detail::kNone) return "the sex damage needs an individual who is no spouse";
  const uint32_t rin = g.rin_of[p];
  // The code is written out again in the expected line, as the character and as 3f hex, so a
  // different code here needs both changed there.
  indiv_of(g, p)[indiv::kSex] = '?';
  d.what = fmt("RIN %u has sex code '?'", rin);
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kSexSlot),
              fmt("RIN = %u, incorrect sex code: '?' (3f hex).\n", rin)}};
  return "";
}

// Gives anyone free a birth date whose day does not exist, keeping the year. February starts at 30
// in the table because the 29th is valid in leap years; the other months listed have 30 days, so
// 31 is wrong in any year.
std::string damage_day(Generation& g, Damaged& d) {
  const uint32_t p = pick_person(g, [](const detail::Person&) { return true; });
  if (p == detail::kNone) return "the day damage needs an individual";
  // A day one past the end of its month, or more.
  static constexpr int kBadDays[][2] = {{2, 30}, {2, 31}, {4, 31}, {6, 31}, {9, 31}, {11, 31}};
  const auto& bad = kBadDays[g.rng.below(sizeof kBadDays / sizeof *kBadDays)];
  // This is a copy: the family keeps the true birth date and only the packed date in the record
  // becomes wrong.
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

// Points a surname just past the end of the name file. Pointers have 16 bits, so once the file
// holds 65535 records no number beyond it can be stored, and the damage is refused.
std::string damage_pointer(Generation& g, Damaged& d) {
  if (g.n_names >= 65535) return "the pointer damage needs name2.dat below 65535 records";
  const uint32_t p = pick_person(g, [](const detail::Person&) { return true; });
  if (p == detail::kNone) return "the pointer damage needs an individual";
  // The value lies 1 to 100 past the last record, fewer near the 16-bit limit. With 300 names it
  // is 301 to 400; with 65500 names the draw is below 35, giving 65501 to 65535.
  const uint32_t v = g.n_names + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.n_names));
  put16(indiv_of(g, p) + indiv::kSurname, v);
  const uint32_t rin = g.rin_of[p];
  d.what = fmt("RIN %u's surname pointer is %u", rin, v);
  d.lines = {{kIndivFault, detail::indiv_place(rin, detail::kSurnameSlot),
              fmt("RIN = %u, Surname pointer out of range: %u.\n", rin, v)}};
  return "";
}

// Gives an older sibling to someone who has neither parents nor a sibling pointer. Two checks
// notice it, each with its own wording, so two lines are expected.
std::string damage_older_less(Generation& g, Damaged& d) {
  if (g.live_people() < 2) return "the olderless damage needs two individuals";
  const uint32_t p = pick_person(g, [](const detail::Person& x) {
    return x.parents == detail::kNone && x.older == detail::kNone;
  });
  if (p == detail::kNone) return "the olderless damage needs an individual without parents";
  uint32_t s;
  // Draws again until the sibling is someone else; the test for two individuals above is what lets
  // this loop end. The sibling is not marked, since only its RIN is used and its record stays as
  // it was.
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

// Only a marriage with a year is taken, as year 0 stands for no date. The day and year are kept
// and the month alone is replaced.
std::string damage_month(Generation& g, Damaged& d) {
  const uint32_t m = pick_marr(g, [](const detail::Marriage& x) { return x.date.year != 0; });
  if (m == detail::kNone) return "the month damage needs a marriage with a date";
  detail::Date date = g.fam.marriages[m].date;
  // A packed month has 5 bits, so 31 is the largest that can be stored; 32 would come back as 0.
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
  // He must have exactly one marriage, so that after he is taken out of it no other marriage of
  // the family still has him as husband.
  const uint32_t m = pick_marr(g, [&](const detail::Marriage& x) {
    return x.husband != detail::kNone && g.fam.persons[x.husband].marriages.size() == 1;
  });
  if (m == detail::kNone) return "the othermarr damage needs a husband with one marriage";
  uint32_t other;
  // The marriage named must differ from the damaged one, which needs at least two to choose from.
  // It may be one already marked, as its record is not written.
  do {
    other = g.rng.below(g.live_marrs());
  } while (other == m);
  uint8_t* b = marr_of(g, m);
  put16(b + marr::kHusband, 0);
  put16(b + marr::kHusbandOther, g.mrin_of[other]);
  // The husband is still found through g.fam, although his field in the marriage record is already
  // 0. Without this write he would go on pointing to a marriage that no longer names him, a fault
  // the expected lines do not cover.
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
  // Name records count from 1, and a link of 0 means no child. The search covers the tree's own
  // records, while the bad link below has to pass n_names, the end of the whole file.
  for (uint32_t n = 1; n <= g.tree_names; ++n) {
    const uint8_t* b = rec(g.nam, kRecLen[kName], n);
    if (detail::get16(b + name::kLeft) == 0 && detail::get16(b + name::kRight) == 0)
      leaves.push_back(n);
  }
  if (leaves.empty()) return "the namelink damage needs a name";
  const uint32_t n = leaves[g.rng.below(static_cast<uint32_t>(leaves.size()))];
  const uint32_t v = g.n_names + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.n_names));
  // The left link of a leaf was 0, so overwriting it cuts no names off the tree.
  put16(rec(g.nam, kRecLen[kName], n) + name::kLeft, v);
  d.what = fmt("name record %u has left link %u", n, v);
  d.lines = {{kNameFault, 0, fmt("Name record = %u, left link out of range: %u.\n", n, v)}};
  return "";
}

// The last record of the RIN free list links back to its head.
std::string damage_free_loop(Generation& g, Damaged& d) {
  if (g.rin_head == 0) return "the freeloop damage needs a deleted individual on the free list";
  // Follows the links to the record whose link is 0, so the list must still end properly here. For
  // a list 7, 3 the walk stops at 3, which then links to 7; a list of one record links to itself.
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
  // Someone without notes is needed so that no existing chain of notes loses its owner when the
  // pointer is overwritten.
  const uint32_t p = pick_person(g, [](const detail::Person& x) { return x.notes == 0; });
  if (p == detail::kNone) return "the notepad damage needs an individual without notes";
  const uint32_t v = g.notes + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.notes));
  put16(indiv_of(g, p) + indiv::kNotepad, v);
  const uint32_t rin = g.rin_of[p];
  d.what = fmt("RIN %u's notepad is note %u", rin, v);
  // Both the individual check and the note check report this pointer. Their texts differ in the
  // capital of "Notepad", so one cannot be copied for the other.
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
  // notepad is the position of the first note and the chain takes consecutive positions, which
  // note_rec turns into record numbers. With notepad 2 and two notes, the last is at position 2 +
  // 2 - 1 = 3.
  const uint32_t last = g.note_rec[x.notepad + static_cast<uint32_t>(x.notes) - 1];
  const uint32_t v = g.notes + 1 + g.rng.below(std::min<uint32_t>(100, 65535 - g.notes));
  put16(rec(g.nts, kRecLen[kNotes], last) + note::kNext, v);
  d.what = fmt("note %u links to note %u", last, v);
  // The place is counted by note record, after kNoteRecords, where the notepad damage uses the
  // RIN: here the fault is in the note and not in its owner.
  d.lines = {{kNoteFault, detail::kNoteRecords + last,
              fmt("Note record = %u, notepad pointer out of range: %u.\n", last, v)}};
  return "";
}

// The second oldest child's older sibling pointer is cleared: the chain
// ends there, and the oldest child is in no chain.
std::string damage_child_chain(Generation& g, Damaged& d) {
  const uint32_t m = pick_marr(g, [](const detail::Marriage& x) { return x.children.size() >= 2; });
  if (m == detail::kNone) return "the childchain damage needs a marriage with two children";
  // Children are stored oldest first and each points to the one before. For A, B, C the chain runs
  // C, B, A; clearing B's pointer ends it at B and leaves out A.
  const std::vector<uint32_t>& kids = g.fam.marriages[m].children;
  put16(indiv_of(g, kids[1]) + indiv::kOlderSibling, 0);
  const uint32_t mrin = g.mrin_of[m];
  // One entry holds the whole report: the chain's start at the youngest child, the oldest as the
  // one not found, then all the children, because the parents' marriage pointers are untouched.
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

// Clears a husband's own marriage pointer while the marriage goes on naming him, the reverse of
// the othermarr damage, which also empties the husband field. As it is his only marriage, just one
// marriage is left dangling and one line is expected.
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

}  // namespace

// Ties each name accepted on request to its description and injector. A new damage needs a row
// here and a matching kDamageKinds: too many rows do not compile, while too few leave entries
// without an injector.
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

// Names are looked up in the table above, so a kind added there is known here without further
// change.
std::string parse_damage(const std::string& text, unsigned* mask) {
  return detail::parse_kinds(text, kDamageInfo, "damage kind", mask);
}

}  // namespace kingen
