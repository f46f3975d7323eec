#include <algorithm>
#include <vector>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "repair/mends.h"

namespace repair {
namespace {

constexpr int kIndivFile = 0;
constexpr int kMarrFile = 1;
// The check's limits on one family: more children than this, or more
// marriages in one chain, are left for a person.
constexpr size_t kMaxChildren = 30;
constexpr size_t kMaxMarriages = 60;

// A date's year, month and day as one number that sorts them, with no date
// after every date.
uint32_t date_key(const uint8_t* b) {
  const uint32_t v = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
  const uint32_t ymd = v >> 2;
  return ymd == 0 ? UINT32_MAX : ymd;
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

}  // namespace

void mend_sibling_chains(plan& p, const mend_context& c) {
  if (!c.whole("siblings") || !c.found("siblings")) return;
  file_image& indivs = p.image().files[kIndivFile];
  file_image& marrs = p.image().files[kMarrFile];
  const char* finding = c.first("siblings");
  std::vector<std::vector<uint16_t>> groups(static_cast<size_t>(marr_count) + 1);
  for (uint32_t rin = 1; rin <= indiv_count; ++rin) {
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    const uint16_t parents = load_u16(person + kIndivParentsMarriageAt);
    if (parents == 0) {
      if (load_u16(person + kIndivOlderSiblingAt) != 0) {
        p.set_u16(kIndivFile, rin, kIndivOlderSiblingAt, 0, "sibling-chain-rebuilt",
                  "older-sibling-ptr-without-parents", "Older sibling pointer");
      }
      continue;
    }
    if (parents <= marr_count) groups[parents].push_back(static_cast<uint16_t>(rin));
  }
  for (uint32_t mrin = 1; mrin <= marr_count; ++mrin) {
    const uint8_t* m = marrs.record(mrin);
    if (!m || m[kMarrDivorceAt] == 'D') continue;  // children of a deleted marriage: a person's
    const std::vector<uint16_t>& members = groups[mrin];
    if (members.size() > kMaxChildren) continue;
    const uint16_t child = load_u16(m + kMarrChildAt);
    if (members.empty() && (child == 0 || child > indiv_count)) continue;
    bool sound = false;
    const std::vector<uint16_t> order = rebuilt(
        members, child,
        [&](uint16_t r) {
          const uint16_t older = load_u16(indivs.record(r) + kIndivOlderSiblingAt);
          return older > indiv_count ? uint16_t{0} : older;
        },
        [&](uint16_t r) { return date_key(indivs.record(r) + 11); }, sound);
    if (sound) continue;
    const auto m16 = static_cast<uint16_t>(mrin);
    p.set_u16(kMarrFile, m16, kMarrChildAt, order.empty() ? 0 : order[0], "sibling-chain-rebuilt",
              finding, "Child pointer");
    for (size_t i = 0; i < order.size(); ++i) {
      p.set_u16(kIndivFile, order[i], kIndivOlderSiblingAt, i + 1 < order.size() ? order[i + 1] : 0,
                "sibling-chain-rebuilt", finding, "Older sibling pointer");
    }
  }
}

void mend_marriage_chains(plan& p, const mend_context& c) {
  if (!c.whole("marriage-chains") || !c.found("marriage-chains")) return;
  file_image& indivs = p.image().files[kIndivFile];
  file_image& marrs = p.image().files[kMarrFile];
  const char* finding = c.first("marriage-chains");
  struct side {
    int spouse_at, other_at;
    uint8_t sex;
    const char* label;
  };
  const side sides[2] = {
      {kMarrHusbandAt, kMarrHusbOtherAt, 'M', "Husband's other marriage pointer"},
      {kMarrWifeAt, kMarrWifeOtherAt, 'F', "Wife's other marriage pointer"}};
  // The marriages that name each person, per side; and who names each
  // marriage as own marriage without being its husband or wife.
  std::vector<std::vector<uint16_t>> named[2];
  named[0].resize(static_cast<size_t>(indiv_count) + 1);
  named[1].resize(static_cast<size_t>(indiv_count) + 1);
  std::vector<bool> claimed_by_stranger(static_cast<size_t>(marr_count) + 1, false);
  for (uint32_t mrin = 1; mrin <= marr_count; ++mrin) {
    const uint8_t* m = marrs.record(mrin);
    if (!m || m[kMarrDivorceAt] == 'D') continue;
    for (int s = 0; s < 2; ++s) {
      const uint16_t spouse = load_u16(m + sides[s].spouse_at);
      if (spouse != 0 && spouse <= indiv_count) {
        named[s][spouse].push_back(static_cast<uint16_t>(mrin));
      } else if (spouse == 0 && load_u16(m + sides[s].other_at) != 0) {
        // Nobody's chain passes a side without a spouse.
        p.set_u16(kMarrFile, mrin, sides[s].other_at, 0, "marriage-chain-rebuilt", finding,
                  sides[s].label);
      }
    }
  }
  for (uint32_t rin = 1; rin <= indiv_count; ++rin) {
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    const uint16_t own = load_u16(person + kIndivOwnMarriageAt);
    if (own == 0 || own > marr_count) continue;
    const uint8_t* m = marrs.record(own);
    if (!m) continue;
    if (load_u16(m + kMarrHusbandAt) != rin && load_u16(m + kMarrWifeAt) != rin) {
      claimed_by_stranger[own] = true;
    }
  }
  for (uint32_t rin = 1; rin <= indiv_count; ++rin) {
    const uint8_t* person = indivs.record(rin);
    if (!person || person[kIndivSexAt] == 'D') continue;
    const bool husband = !named[0][rin].empty();
    const bool wife = !named[1][rin].empty();
    if (husband == wife) continue;  // no marriage, or both husband and wife: a person's
    const int s = husband ? 0 : 1;
    const side& sd = sides[s];
    if (person[kIndivSexAt] != sd.sex) continue;  // the wrong sex: a person's
    const std::vector<uint16_t>& members = named[s][rin];
    if (members.size() > kMaxMarriages) continue;
    bool stranger = false;
    for (uint16_t m : members) stranger = stranger || claimed_by_stranger[m];
    if (stranger) continue;
    const uint16_t own = load_u16(person + kIndivOwnMarriageAt);
    if (own != 0 && own <= marr_count && !std::binary_search(members.begin(), members.end(), own)) {
      continue;  // a marriage the person is no spouse of: a person's
    }
    bool sound = false;
    const std::vector<uint16_t> order = rebuilt(
        members, own,
        [&](uint16_t m) {
          const uint16_t other = load_u16(marrs.record(m) + sd.other_at);
          return other > marr_count ? uint16_t{0} : other;
        },
        [&](uint16_t m) { return date_key(marrs.record(m) + kMarrDateAt); }, sound);
    if (sound) continue;
    p.set_u16(kIndivFile, rin, kIndivOwnMarriageAt, order[0], "marriage-chain-rebuilt", finding,
              "Own marriage pointer");
    for (size_t i = 0; i < order.size(); ++i) {
      p.set_u16(kMarrFile, order[i], sd.other_at, i + 1 < order.size() ? order[i + 1] : 0,
                "marriage-chain-rebuilt", finding, sd.label);
    }
  }
}

}  // namespace repair
