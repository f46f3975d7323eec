// The family: founder couples, their children, the children's marriages to
// each other or to people who marry into the family, remarriages, and the
// notepads of its people.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kingen_internal.h"

namespace kingen {
namespace detail {
namespace {

/// Marriages a person may have; the marriage chain check reports chains of
/// more than 60.
constexpr size_t kMaxMarriages = 40;
/// Children of one marriage; the sibling check reports groups of more than 30.
constexpr size_t kMaxChildren = 30;
/// Children a marriage gets while the family grows.
constexpr int kGrowChildren = 6;

/// Grows a family to exactly `people` individuals and `marrs` marriages.
class Grower {
 public:
  Grower(Rng& rng, const Texts& texts, uint32_t people, uint32_t marrs, Family& fam)
      : persons(fam.persons),
        marriages(fam.marriages),
        rng_(rng),
        t_(texts),
        max_people_(people),
        max_marrs_(marrs) {}

  std::vector<Person>& persons;
  std::vector<Marriage>& marriages;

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
    p.given1 = male ? rng_.pick(t_.male) : rng_.pick(t_.female);
    if (rng_.chance(40)) {
      p.given2 = male ? rng_.pick(t_.male) : rng_.pick(t_.female);
    }
    if (rng_.chance(3)) p.title = rng_.pick(t_.title);
    const Marriage* m = parents != kNone ? &marriages[parents] : nullptr;
    if (m) {
      p.parents = parents;
      if (!m->children.empty()) p.older = m->children.back();
    }
    if (m && (m->husband != kNone || m->wife != kNone)) {
      p.surname = persons[m->husband != kNone ? m->husband : m->wife].surname;
      p.born_town = persons[m->wife != kNone ? m->wife : m->husband].born_town;
    } else {
      p.surname = rng_.pick(t_.surname);
      p.born_town = static_cast<int>(rng_.below(static_cast<uint32_t>(t_.town.size())));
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
      p.bapt_temple = rng_.pick(t_.temple);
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
      m.seal_temple = rng_.pick(t_.temple);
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

}  // namespace

Family grow_family(Rng& rng, const Texts& texts, uint32_t people, uint32_t marrs) {
  Family fam;
  Grower(rng, texts, people, marrs, fam).grow();
  return fam;
}

uint32_t give_notepads(Family& fam, Rng& rng, bool full, uint32_t note_room) {
  // Note record 1 stays out of every chain; chains take the records from 2
  // on in the order of the people.
  uint32_t notes = note_room >= 4 ? 1 : 0;
  for (size_t i = 0; notes > 0 && i < fam.persons.size(); ++i) {
    Person& p = fam.persons[i];
    int want = i == 0 ? 2 : i == 1 ? 1 : full || rng.chance(25) ? rng.between(1, 3) : 0;
    want = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(want), note_room - notes));
    if (want == 0) continue;
    p.notes = want;
    p.notepad = static_cast<uint16_t>(notes + 1);
    notes += static_cast<uint32_t>(want);
  }
  return notes;
}

}  // namespace detail
}  // namespace kingen
