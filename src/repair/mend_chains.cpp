#include <algorithm>
#include <vector>

#include "checks/marriage_chains.h"
#include "checks/sibling_chains.h"
#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {
namespace {

// The check's limits on one family: more children than it reports, or more
// marriages in one chain, are left for a person.
constexpr size_t kMaxChildren = kGroupLarge;
constexpr size_t kMaxMarriages = kChainLong;

constexpr kind_set kSiblingWithoutParents = {kind_id::older_sibling_ptr_without_parents};
// The findings of each side of a marriage, the chain check's and the
// marriage check's: those a mend of that side's chain prefers to answer.
constexpr kind_set kHusbandSide = {
    kind_id::husband_not_male,
    kind_id::husband_chain_cross_link,
    kind_id::husband_chain_too_long_to_store,
    kind_id::husband_chain_loop,
    kind_id::husband_chain_deleted_marriage,
    kind_id::husband_chain_other_husbands,
    kind_id::husband_chain_other_husband,
    kind_id::husband_chain_long,
    kind_id::dangling_husband,
    kind_id::dangling_husband_other_marriage,
    kind_id::other_marriage_without_husband,
};
constexpr kind_set kWifeSide = {
    kind_id::wife_not_female,
    kind_id::wife_chain_cross_link,
    kind_id::wife_chain_too_long_to_store,
    kind_id::wife_chain_loop,
    kind_id::wife_chain_deleted_marriage,
    kind_id::wife_chain_other_wives,
    kind_id::wife_chain_other_wife,
    kind_id::wife_chain_long,
    kind_id::dangling_wife,
    kind_id::dangling_wife_other_marriage,
    kind_id::other_marriage_without_wife,
};
// What a rebuild of a chain whose own marriage is deleted answers first.
constexpr kept_finding kOwnMarriageDeleted = {kind_id::own_marriage_deleted,
                                              check_id::marriage_chains, -1};

// A date's year, month and day as one number that sorts them, with no date
// after every date.
uint32_t date_key(const uint8_t* b) {
  const uint32_t ymd = date_value(date_at(b)) >> 2;
  return ymd == 0 ? UINT32_MAX : ymd;
}

// The same with the later dates first, and no date still after every date:
// a chain of children runs from the youngest to the oldest.
uint32_t latest_first_key(const uint8_t* b) {
  const uint32_t key = date_key(b);
  return key == UINT32_MAX ? key : UINT32_MAX - 1 - key;
}

// A chain rebuilt over `members`: the part of the old chain from `head`
// through `next` that stays among the members and meets none twice, in its
// order, then the other members by `key`, then number. Empty when the old
// chain was sound and holds every member: nothing is to change.
template <typename Next, typename Key>
std::vector<uint16_t> rebuilt(const std::vector<uint16_t>& members, uint16_t head, Next next,
                              Key key, bool& sound) {
  std::vector<uint16_t> order;
  std::vector<uint16_t> rest = members;  // ascending
  auto take = [&](uint16_t n) {
    const auto it = std::lower_bound(rest.begin(), rest.end(), n);
    if (it == rest.end() || *it != n) return false;
    rest.erase(it);
    return true;
  };
  uint16_t n = head;
  bool ended = n == 0;
  while (n != 0 && take(n)) {
    order.push_back(n);
    n = next(n);
    ended = n == 0;
  }
  sound = ended && rest.empty();
  std::stable_sort(rest.begin(), rest.end(),
                   [&](uint16_t a, uint16_t b) { return key(a) < key(b); });
  order.insert(order.end(), rest.begin(), rest.end());
  return order;
}

// Where a chain over `members` (ascending) through `next` begins: of the
// members that no other member names, the first by `key`, then number; 0
// when every member is named by another (the chain is one loop).
template <typename Next, typename Key>
uint16_t chain_start(const std::vector<uint16_t>& members, Next next, Key key) {
  std::vector<bool> named(members.size(), false);
  for (uint16_t m : members) {
    const uint16_t n = next(m);
    const auto it = std::lower_bound(members.begin(), members.end(), n);
    if (n != m && it != members.end() && *it == n) {
      named[static_cast<size_t>(it - members.begin())] = true;
    }
  }
  uint16_t start = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!named[i] && (start == 0 || key(members[i]) < key(start))) start = members[i];
  }
  return start;
}

// The records that name each owner (a marriage's children, a person's
// marriages), as lists threaded through two arrays: the first record of an
// owner, and the next one of the same owner, in ascending order.
struct owner_lists {
  std::vector<uint16_t> first, last, next;
  std::vector<uint16_t> count;
  owner_lists(size_t owners, size_t records)
      : first(owners + 1, 0), last(owners + 1, 0), next(records + 1, 0), count(owners + 1, 0) {}
  void add(uint16_t owner, uint16_t record) {
    if (first[owner] == 0) {
      first[owner] = record;
    } else {
      next[last[owner]] = record;
    }
    last[owner] = record;
    ++count[owner];
  }
  std::vector<uint16_t> members(uint16_t owner) const {
    std::vector<uint16_t> out;
    for (uint16_t r = first[owner]; r != 0; r = next[r]) out.push_back(r);
    return out;
  }
};

// Whether the chain from `head` through `next` passes exactly the `count`
// records that `belongs` accepts, each once, and ends: the common case,
// found without a list. `stamp` marks the records of this walk.
template <typename Next, typename Belongs>
bool chain_sound(uint16_t head, uint16_t count, Next next, Belongs belongs,
                 std::vector<uint32_t>& marks, uint32_t stamp) {
  uint32_t steps = 0;
  for (uint16_t n = head; n != 0; n = next(n)) {
    if (!belongs(n) || marks[n] == stamp || ++steps > count) return false;
    marks[n] = stamp;
  }
  return steps == count;
}

}  // namespace

void mend_sibling_chains(plan& p, const mend_context& c) {
  const famdb_state& db = c.db;
  if (!c.whole(check_id::siblings) || !c.found(check_id::siblings)) return;
  file_image& indivs = p.image().files[kIndivFile];
  file_image& marrs = p.image().files[kMarrFile];
  owner_lists children(db.marr_count, db.indiv_count);
  // The fields the chain walks follow, taken in file order once: a walk
  // through the records themselves would wait for memory at every step.
  // Kept as the mends change them.
  const size_t people = static_cast<size_t>(db.indiv_count) + 1;
  std::vector<uint16_t> older_of(people, 0), parents_of(people, 0);
  std::vector<uint8_t> live(people, 0);
  for (uint32_t rin = 1; rin <= db.indiv_count; ++rin) {
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    live[rin] = 1;
    const uint16_t parents = load_u16(person + kIndivParentsMarriageAt);
    older_of[rin] = load_u16(person + kIndivOlderSiblingAt);
    parents_of[rin] = parents;
    if (parents == 0) {
      const kept_finding* finding =
          older_of[rin] != 0 ? c.about(check_id::siblings, kIndivFile, rin, &kSiblingWithoutParents)
                             : nullptr;
      if (finding) {
        p.set_u16(kIndivFile, rin, kIndivOlderSiblingAt, 0, mend_id::sibling_chain_rebuilt,
                  *finding, "Older sibling pointer");
        older_of[rin] = 0;
      }
      continue;
    }
    if (parents <= db.marr_count) children.add(parents, static_cast<uint16_t>(rin));
  }
  auto older = [&](uint16_t r) {
    const uint16_t o = older_of[r];
    return o > db.indiv_count ? uint16_t{0} : o;
  };
  // The marriages whose chains a mend may change: those a finding is about,
  // and the parents' marriage of each child a finding is about (a chain is
  // rebuilt only where a finding is about the marriage or one of its
  // children); no other chain is walked.
  std::vector<uint8_t> may_change(static_cast<size_t>(db.marr_count) + 1, 0);
  for (const uint32_t mrin : c.named(check_id::siblings, kMarrFile)) {
    if (mrin <= db.marr_count) may_change[mrin] = 1;
  }
  for (const uint32_t rin : c.named(check_id::siblings, kIndivFile)) {
    if (rin <= db.indiv_count && parents_of[rin] <= db.marr_count) may_change[parents_of[rin]] = 1;
  }
  may_change[0] = 0;
  std::vector<uint32_t> marks(people, 0);
  for (uint32_t mrin = 1; mrin <= db.marr_count; ++mrin) {
    if (!may_change[mrin]) continue;
    const uint8_t* m = marrs.record(mrin);
    if (!m || m[kMarrDivorceAt] == 'D') continue;  // children of a deleted marriage: a person's
    const auto m16 = static_cast<uint16_t>(mrin);
    if (children.count[m16] > kMaxChildren) continue;
    const uint16_t child = load_u16(m + kMarrChildAt);
    if (children.count[m16] == 0 && (child == 0 || child > db.indiv_count)) continue;
    const auto of_this_marriage = [&](uint16_t r) { return live[r] && parents_of[r] == m16; };
    if (child <= db.indiv_count &&
        chain_sound(child, children.count[m16], older, of_this_marriage, marks, mrin)) {
      continue;
    }
    // The rebuild answers a finding about this marriage's chain: about
    // the marriage, or else about one of its children. None: the check
    // judged the chain sound, and it stays.
    const std::vector<uint16_t> members = children.members(m16);
    const kept_finding* finding = c.about(check_id::siblings, kMarrFile, m16);
    for (size_t i = 0; !finding && i < members.size(); ++i) {
      finding = c.about(check_id::siblings, kIndivFile, members[i]);
    }
    if (!finding) continue;
    bool sound = false;
    const std::vector<uint16_t> order = rebuilt(
        members, child, older,
        [&](uint16_t r) { return latest_first_key(indivs.record(r) + kIndivBirthDateAt); }, sound);
    p.set_u16(kMarrFile, m16, kMarrChildAt, order.empty() ? 0 : order[0],
              mend_id::sibling_chain_rebuilt, *finding, "Child pointer");
    for (size_t i = 0; i < order.size(); ++i) {
      const uint16_t next = i + 1 < order.size() ? order[i + 1] : 0;
      p.set_u16(kIndivFile, order[i], kIndivOlderSiblingAt, next, mend_id::sibling_chain_rebuilt,
                *finding, "Older sibling pointer");
      older_of[order[i]] = next;
    }
  }
}

void mend_marriage_chains(plan& p, const mend_context& c) {
  const famdb_state& db = c.db;
  if (!c.whole(check_id::marriage_chains) || !c.found(check_id::marriage_chains)) return;
  file_image& indivs = p.image().files[kIndivFile];
  file_image& marrs = p.image().files[kMarrFile];
  struct side {
    int spouse_at, other_at;
    uint8_t sex;
    const char* label;
    const kind_set* findings;  // the side's own
  };
  const side sides[2] = {
      {kMarrHusbandAt, kMarrHusbOtherAt, 'M', "Husband's other marriage pointer", &kHusbandSide},
      {kMarrWifeAt, kMarrWifeOtherAt, 'F', "Wife's other marriage pointer", &kWifeSide}};
  // The fields the chain walks follow, taken in file order once (see the
  // sibling chains) and kept as the mends change them; and the marriages
  // that name each person, per side.
  const size_t marriages = static_cast<size_t>(db.marr_count) + 1;
  std::vector<uint16_t> spouse_of[2] = {std::vector<uint16_t>(marriages, 0),
                                        std::vector<uint16_t>(marriages, 0)};
  std::vector<uint16_t> other_of[2] = {std::vector<uint16_t>(marriages, 0),
                                       std::vector<uint16_t>(marriages, 0)};
  std::vector<uint8_t> live(marriages, 0), deleted(marriages, 0);
  owner_lists named[2] = {owner_lists(db.indiv_count, db.marr_count),
                          owner_lists(db.indiv_count, db.marr_count)};
  for (uint32_t mrin = 1; mrin <= db.marr_count; ++mrin) {
    const uint8_t* m = marrs.record(mrin);
    if (!m) continue;
    for (int s = 0; s < 2; ++s) {
      spouse_of[s][mrin] = load_u16(m + sides[s].spouse_at);
      other_of[s][mrin] = load_u16(m + sides[s].other_at);
    }
    if (m[kMarrDivorceAt] == 'D') {
      deleted[mrin] = 1;
      continue;
    }
    live[mrin] = 1;
    for (int s = 0; s < 2; ++s) {
      const uint16_t spouse = spouse_of[s][mrin];
      if (spouse != 0 && spouse <= db.indiv_count) {
        named[s].add(spouse, static_cast<uint16_t>(mrin));
      } else if (spouse == 0 && other_of[s][mrin] != 0) {
        // Nobody's chain passes a side without a spouse: the finding is the
        // chain check's about this marriage, or the marriage check's.
        const kept_finding* finding =
            c.about(check_id::marriage_chains, kMarrFile, mrin, sides[s].findings);
        if (!finding) finding = c.about(check_id::marriages, kMarrFile, mrin, sides[s].findings);
        if (finding) {
          p.set_u16(kMarrFile, mrin, sides[s].other_at, 0, mend_id::marriage_chain_rebuilt,
                    *finding, sides[s].label);
          other_of[s][mrin] = 0;
        }
      }
    }
  }
  // Marriages are looked up by these marks, taken in file order above,
  // rather than in their records, met in no order.
  const auto deleted_marriage = [&](uint16_t m) { return deleted[m] != 0; };
  // Who names each marriage as own marriage without being its husband or
  // wife. And the people whose chains a mend may change: those whose own
  // marriage is deleted, those a finding is about, and the husband and wife
  // of each marriage a finding is about (a chain is rebuilt only where a
  // finding is about the person or a marriage of the chain); nobody else's
  // chain is walked.
  std::vector<bool> claimed_by_stranger(marriages, false);
  std::vector<uint8_t> may_change(static_cast<size_t>(db.indiv_count) + 1, 0);
  for (uint32_t rin = 1; rin <= db.indiv_count; ++rin) {
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    const uint16_t own = load_u16(person + kIndivOwnMarriageAt);
    if (own == 0 || own > db.marr_count || !(live[own] || deleted[own])) continue;
    if (spouse_of[0][own] != rin && spouse_of[1][own] != rin) claimed_by_stranger[own] = true;
    if (deleted_marriage(own)) may_change[rin] = 1;
  }
  for (const uint32_t rin : c.named(check_id::marriage_chains, kIndivFile)) {
    if (rin <= db.indiv_count) may_change[rin] = 1;
  }
  for (const uint32_t mrin : c.named(check_id::marriage_chains, kMarrFile)) {
    if (mrin > db.marr_count) continue;
    for (int s = 0; s < 2; ++s) {
      if (spouse_of[s][mrin] <= db.indiv_count) may_change[spouse_of[s][mrin]] = 1;
    }
  }
  std::vector<uint32_t> marks(marriages, 0);
  for (uint32_t rin = 1; rin <= db.indiv_count; ++rin) {
    if (!may_change[rin]) continue;
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    const auto r16 = static_cast<uint16_t>(rin);
    const bool husband = named[0].count[r16] != 0;
    const bool wife = named[1].count[r16] != 0;
    // An own marriage that is deleted names nobody: its first bytes are a
    // free-list link. The person's chain starts afresh, or there is none.
    const uint16_t own = load_u16(person + kIndivOwnMarriageAt);
    const bool own_deleted = own != 0 && own <= db.marr_count && deleted_marriage(own);
    if (!husband && !wife && own_deleted) {
      p.set_u16(kIndivFile, rin, kIndivOwnMarriageAt, 0, mend_id::marriage_chain_rebuilt,
                kOwnMarriageDeleted, "Own marriage pointer");
      continue;
    }
    if (husband == wife) continue;  // no marriage, or both husband and wife: a person's
    const int s = husband ? 0 : 1;
    const side& sd = sides[s];
    if (person[kIndivSexAt] != sd.sex) continue;  // the wrong sex: a person's
    if (named[s].count[r16] > kMaxMarriages) continue;
    std::vector<uint16_t>& others = other_of[s];
    const std::vector<uint16_t>& spouses = spouse_of[s];
    const auto other = [&](uint16_t m) {
      const uint16_t o = others[m];
      return o > db.marr_count ? uint16_t{0} : o;
    };
    const auto names_this_person = [&](uint16_t m) { return live[m] && spouses[m] == r16; };
    if (own <= db.marr_count &&
        chain_sound(own, named[s].count[r16], other, names_this_person, marks, rin)) {
      continue;
    }
    const std::vector<uint16_t> members = named[s].members(r16);
    bool stranger = false;
    for (uint16_t m : members) stranger = stranger || claimed_by_stranger[m];
    if (stranger) continue;
    if (!own_deleted && own != 0 && own <= db.marr_count &&
        !std::binary_search(members.begin(), members.end(), own)) {
      continue;  // a marriage the person is no spouse of: a person's
    }
    // The rebuild answers a finding about this person's chain: about the
    // person, or one of the marriages in it (the own marriage first), the
    // side's own findings before the other's.
    const kept_finding* finding = c.about(check_id::marriage_chains, kIndivFile, r16, sd.findings);
    if (!finding && own != 0 && own <= db.marr_count) {
      finding = c.about(check_id::marriage_chains, kMarrFile, own, sd.findings);
    }
    for (size_t i = 0; !finding && i < members.size(); ++i) {
      finding = c.about(check_id::marriage_chains, kMarrFile, members[i], sd.findings);
    }
    if (!finding && !own_deleted) continue;
    // A deleted own marriage is what the rebuild answers first.
    const kept_finding& why = own_deleted ? kOwnMarriageDeleted : *finding;
    const auto by_date = [&](uint16_t m) { return date_key(marrs.record(m) + kMarrDateAt); };
    // In place of a deleted own marriage the chain starts where the old one
    // began: at a marriage that no other of the person's marriages names,
    // the earliest of them.
    const uint16_t start = own_deleted ? chain_start(members, other, by_date) : own;
    bool sound = false;
    const std::vector<uint16_t> order = rebuilt(members, start, other, by_date, sound);
    p.set_u16(kIndivFile, rin, kIndivOwnMarriageAt, order[0], mend_id::marriage_chain_rebuilt, why,
              "Own marriage pointer");
    for (size_t i = 0; i < order.size(); ++i) {
      const uint16_t next = i + 1 < order.size() ? order[i + 1] : 0;
      p.set_u16(kMarrFile, order[i], sd.other_at, next, mend_id::marriage_chain_rebuilt, why,
                sd.label);
      others[order[i]] = next;
    }
  }
}

}  // namespace repair
