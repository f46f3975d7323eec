#include "checks/sibling_chains.h"

#include "checks/record_list.h"
#include "famdb/check_options.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "sort/recsort.h"
#include "ufile/bytes.h"
#include "ufile/finding_kinds.h"

namespace {

// Size of one sort key: parents' MRIN, RIN, older sibling (u16 each).
constexpr int kKeyLen = 6;
// Room of the group table; further members of one marriage are dropped.
constexpr int kGroupMax = 100;

constexpr auto kSiblingWithoutParents = kind_line<kind_id::older_sibling_ptr_without_parents>;
constexpr auto kChildIsHusband = kind_line<kind_id::child_is_husband>;
constexpr auto kChildIsWife = kind_line<kind_id::child_is_wife>;
constexpr auto kDeletedMarriage = kind_line<kind_id::parents_marriage_deleted>;
constexpr auto kTooMany = kind_line<kind_id::too_many_children>;
constexpr auto kDangling = kind_line<kind_id::dangling_child>;
constexpr auto kBadChain = kind_line<kind_id::bad_sibling_chain>;
constexpr auto kChainLoop = kind_line<kind_id::bad_sibling_chain, 1>;
constexpr auto kChainNotBack = kind_line<kind_id::bad_sibling_chain, 2>;
constexpr auto kNotInChain = kind_line<kind_id::not_in_children_chain>;
constexpr auto kMembers = kind_line<kind_id::parents_marriage_named_by>;
constexpr auto kLimit = kind_line<kind_id::sibling_group_limit>;

// One individual that names the marriage being gathered.
struct sibling_entry {
  uint16_t rin;
  uint16_t older;  // older sibling, 0 when none or out of range
  uint8_t seen;    // reached by the chain walk
};

// The state of one older sibling chain check.
struct sibling_check {
  marr_links marr{};  // the marriage last read
  sibling_entry group[kGroupMax]{};
  int count = 0;
  // The marriage being gathered; 0 before the first key, marr_count + 1
  // after the last call, so it needs more than 16 bits.
  uint32_t mrin = 0;
  const famdb_state* db = nullptr;
};

// The entry of `rin` in the group, or -1.
int find_entry(const sibling_check& c, uint16_t rin) {
  for (int i = 0; i < c.count; ++i) {
    if (c.group[i].rin == rin) return i;
  }
  return -1;
}

// Lists the RINs of every entry, or of those the chain walk did not reach,
// in the open finding.
void print_rins(const sibling_check& c, bool all) {
  record_list list;
  for (int i = 0; i < c.count; ++i) {
    if (all || !c.group[i].seen) list.add(c.group[i].rin);
  }
  list.end();
}

// Judges the marriages first..last, which nobody names as parents' marriage
// (nothing when first > last); 0 when a read failed. The bounds are 32-bit
// so that a range may end at marriage 65535 and start after it.
int check_childless_range(sibling_check& c, uint32_t first, uint32_t last) {
  const famdb_state& db = *c.db;
  for (uint32_t m = first; m <= last; ++m) {
    if (!marr_read_links(db, static_cast<uint16_t>(m), c.marr)) return 0;
    const uint16_t child = c.marr.child;
    if (c.marr.divorce != 'D' && child != 0 && child <= db.indiv_count) {
      report(kDangling, static_cast<unsigned>(m), static_cast<unsigned>(child));
    }
  }
  return 1;
}

// Judges marriage `m` against the gathered group; 0 when its read failed.
int check_sibling_group(sibling_check& c, uint16_t m) {
  if (!marr_read_links(*c.db, m, c.marr)) return 0;
  const marr_links& mr = c.marr;

  int problems = 0;
  bool deleted = false, too_large = false, dangling = false;
  bool bad_chain = false, endless = false, missing = false;
  uint16_t stray = 0;

  if (c.count > kGroupLarge) {
    too_large = true;
    ++problems;
  }
  if (mr.divorce == 'D') {
    deleted = true;
    ++problems;
  } else if (int e = find_entry(c, mr.child); e < 0) {
    dangling = true;
    ++problems;
  } else {
    for (;;) {
      sibling_entry& cur = c.group[e];
      cur.seen = 1;
      if (cur.rin == mr.husband) {
        report(kChildIsHusband, static_cast<unsigned>(m), static_cast<unsigned>(mr.husband));
      }
      if (cur.rin == mr.wife) {
        report(kChildIsWife, static_cast<unsigned>(m), static_cast<unsigned>(mr.wife));
      }
      if (cur.older == 0) break;
      const int next = find_entry(c, cur.older);
      if (next < 0) {
        bad_chain = true;
        stray = cur.older;
        break;
      }
      if (c.group[next].seen) {
        bad_chain = true;
        endless = true;
        break;
      }
      e = next;
    }
    for (int i = 0; i < c.count; ++i) {
      if (!c.group[i].seen) {
        bad_chain = true;
        missing = true;
      }
    }
    if (bad_chain) ++problems;
  }

  if (problems == 0) return 1;
  if (deleted) {
    report(kDeletedMarriage, static_cast<unsigned>(m));
  }
  if (too_large) {
    report(kTooMany, static_cast<unsigned>(m));
  }
  if (dangling) {
    report(kDangling, static_cast<unsigned>(m), static_cast<unsigned>(mr.child));
  }
  if (bad_chain) {
    report_begin(kBadChain, static_cast<unsigned>(m), static_cast<unsigned>(mr.child));
    if (endless) report_detail(kChainLoop);
    if (stray != 0) report_detail(kChainNotBack, static_cast<unsigned>(stray));
    report_end();
    if (missing) {
      report_begin(kNotInChain);
      print_rins(c, false);
    }
  }
  report_begin(kMembers, static_cast<unsigned>(m));
  print_rins(c, true);
  if (c.count >= kGroupMax) report(kLimit, kGroupMax);
  return 1;
}

// The sort's producer: reads individual `n` and fills `key`; 1 to sort it.
int sibling_produce(void* ctx, uint8_t* key, uint32_t n) {
  const famdb_state& db = *static_cast<const sibling_check*>(ctx)->db;
  const uint16_t rin = static_cast<uint16_t>(n);
  // Only the deletion mark and the two links are looked at.
  uint8_t buf[kIndivLen];
  const uint8_t* raw = indiv_bytes(db, rin, buf);
  if (!raw || raw[kIndivSexAt] == 'D') return 0;
  uint16_t older = load_u16(raw + kIndivOlderSiblingAt);
  const uint16_t parents = load_u16(raw + kIndivParentsMarriageAt);
  if (older != 0 && parents == 0) {
    report(kSiblingWithoutParents, static_cast<unsigned>(rin));
    older = 0;
  }
  if (older > db.indiv_count) older = 0;
  if (parents == 0 || parents > db.marr_count) return 0;
  store_u16(key, parents);
  store_u16(key + 2, rin);
  store_u16(key + 4, older);
  return 1;
}

// The sort's consumer, also called once with null after the sort: gathers
// the keys of one marriage and judges each finished group together with the
// unnamed marriages before the next one. 0 when a marriage read failed.
int sibling_consume(void* ctx, const uint8_t* key) {
  sibling_check& c = *static_cast<sibling_check*>(ctx);
  const famdb_state& db = *c.db;
  const uint32_t k = key ? load_u16(key) : static_cast<uint32_t>(db.marr_count) + 1;
  if (k != c.mrin) {
    if (c.mrin != 0 && !check_sibling_group(c, static_cast<uint16_t>(c.mrin))) return 0;
    if (!check_childless_range(c, c.mrin + 1, k - 1)) return 0;
    c.mrin = k;
    c.count = 0;
  }
  if (!key || c.count == kGroupMax) return 1;
  c.group[c.count++] = sibling_entry{load_u16(key + 2), load_u16(key + 4), 0};
  return 1;
}

}  // namespace

int check_sibling_chains(check_context& ctx) {
  famdb_state& db = ctx.famdb;
  if (!indiv_open(db) || !marr_open(db)) return 1;
  sibling_check c;
  c.db = &db;
  // A sort that did not finish leaves groups unseen: judging what follows
  // them would call every later marriage childless.
  if (recsort_numbered(ctx.sort, sibling_produce, sibling_consume, &c, db.indiv_count, kKeyLen,
                       ctx.opts.scratch_dir)) {
    sibling_consume(&c, nullptr);
  }
  indiv_close(db);
  marr_close(db);
  return 1;
}
