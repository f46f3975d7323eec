#include "checks/marriage_chains.h"

#include <cstring>
#include <memory>
#include <new>

#include "checks/record_list.h"
#include "famdb/check_options.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/in_view.h"
#include "sort/recsort.h"
#include "ufile/bytes.h"
#include "ufile/finding_kinds.h"

namespace {

// Size of one sort key: own MRIN, RIN (u16 each), sex byte.
constexpr int kKeyLen = 5;
// Room of the group table; further individuals of one marriage are dropped.
constexpr int kGroupMax = 10;
// Room of the visited set of one chain walk, the starting marriage included.
constexpr int kChainIdsMax = 120;

constexpr auto kDeleted = kind_line<kind_id::own_marriage_deleted>;
constexpr auto kStrays = kind_line<kind_id::dangling_own_marriage>;

// What differs between the husband's side and the wife's: the fields, the
// sex, and the kinds of line.
struct chain_side {
  uint16_t marr_links::*spouse;  // the husband or the wife
  uint16_t marr_links::*other;   // the spouse's next other marriage
  uint8_t sex;                   // the sex the spouse must have
  // The husband's walk starts from the marriage as the group read it; the
  // wife's reads it once more, a read that can fail by itself (a file cut
  // under the run, a failing disk) and then ends the check as any failed
  // read of a walk does.
  bool reads_start;
  report_line<0, unsigned, unsigned, int, unsigned> wrong_sex;
  report_line<0, unsigned, unsigned> cross_link;
  report_line<0> limit;
  report_line<0, unsigned> loop;
  report_line<0, unsigned, unsigned> deleted, multiple, member;
  report_line<0, int, unsigned> too_long;
  report_line<0, unsigned, unsigned> dangling_spouse, dangling_other;
};

constexpr chain_side kSides[2] = {
    {
        &marr_links::husband,
        &marr_links::husb_other_marr,
        'M',
        false,
        kind_line<kind_id::husband_not_male>,
        kind_line<kind_id::husband_chain_cross_link>,
        kind_line<kind_id::husband_chain_too_long_to_store>,
        kind_line<kind_id::husband_chain_loop>,
        kind_line<kind_id::husband_chain_deleted_marriage>,
        kind_line<kind_id::husband_chain_other_husbands>,
        kind_line<kind_id::husband_chain_other_husband>,
        kind_line<kind_id::husband_chain_long>,
        kind_line<kind_id::dangling_husband>,
        kind_line<kind_id::dangling_husband_other_marriage>,
    },
    {
        &marr_links::wife,
        &marr_links::wife_other_marr,
        'F',
        true,
        kind_line<kind_id::wife_not_female>,
        kind_line<kind_id::wife_chain_cross_link>,
        kind_line<kind_id::wife_chain_too_long_to_store>,
        kind_line<kind_id::wife_chain_loop>,
        kind_line<kind_id::wife_chain_deleted_marriage>,
        kind_line<kind_id::wife_chain_other_wives>,
        kind_line<kind_id::wife_chain_other_wife>,
        kind_line<kind_id::wife_chain_long>,
        kind_line<kind_id::dangling_wife>,
        kind_line<kind_id::dangling_wife_other_marriage>,
    },
};

// One individual that names the marriage being gathered as own marriage.
struct spouse_entry {
  uint16_t rin;
  uint8_t sex;        // the sex byte as stored
  uint8_t unclaimed;  // cleared when the entry is the husband or the wife
};

// One bit per MRIN.
constexpr int kBitmapBytes = 65536 / 8;

bool bit_test(const uint8_t* map, uint16_t m) {
  return (map[m >> 3] >> (m & 7)) & 1;
}
void bit_set(uint8_t* map, uint16_t m) {
  map[m >> 3] = static_cast<uint8_t>(map[m >> 3] | 1 << (m & 7));
}
void bit_clear(uint8_t* map, uint16_t m) {
  map[m >> 3] = static_cast<uint8_t>(map[m >> 3] & ~(1 << (m & 7)));
}

// One side's links of one marriage: its spouse on that side and the
// spouse's next other marriage.
struct side_link {
  uint16_t spouse;
  uint16_t other;
};

// The links of every marriage that the check reads, taken from the file's
// view in one pass: a table for each side, four bytes a marriage, and a bit
// for each deletion mark. A walk of one side jumps far through its table,
// and a table a seventh of the file's size stays in the processor's nearer
// caches where the file would not.
struct link_table {
  std::unique_ptr<uint32_t[]> room;
  const side_link* side[2] = {nullptr, nullptr};  // entry 0 unused
  const uint8_t* deleted = nullptr;               // one bit per MRIN

  // The same tables, lent: the copy does not own them.
  link_table lent() const {
    link_table t;
    t.side[0] = side[0];
    t.side[1] = side[1];
    t.deleted = deleted;
    return t;
  }
};

// The table of marriages 1..count; empty where the file has no view of them
// all or shrank while they were copied, or there is no memory for it: the
// marriages are then read from the file one by one, each read reporting its
// own failure.
link_table copy_links(int slot, uint16_t count) {
  link_table t;
  if (count == 0) return t;
  const unsigned before = platform::view_faults_now();
  const unsigned char* first = ubview_all(slot, count);
  if (!first) return t;
  const size_t entries = count + 1u;
  std::unique_ptr<uint32_t[]> room(new (std::nothrow) uint32_t[2 * entries + kBitmapBytes / 4]);
  if (!room) return t;
  auto* husbands = reinterpret_cast<side_link*>(room.get());
  side_link* wives = husbands + entries;
  auto* deleted = reinterpret_cast<uint8_t*>(wives + entries);
  std::memset(deleted, 0, kBitmapBytes);
  const unsigned char* b = first;
  for (uint32_t m = 1; m <= count; ++m, b += kMarrLen) {
    husbands[m] = side_link{load_u16(b + kMarrHusbandAt), load_u16(b + kMarrHusbOtherAt)};
    wives[m] = side_link{load_u16(b + kMarrWifeAt), load_u16(b + kMarrWifeOtherAt)};
    if (b[kMarrDivorceAt] == 'D') bit_set(deleted, static_cast<uint16_t>(m));
  }
  if (platform::view_faults_now() != before) return t;
  t.room = std::move(room);
  t.side[0] = husbands;
  t.side[1] = wives;
  t.deleted = deleted;
  return t;
}

// The visited set of one chain walk: the marriages it reached, in order,
// and a bit for each, cleared by the next walk from the list.
struct walk_set {
  uint16_t ids[kChainIdsMax]{};
  int count = 0;
  uint8_t bits[kBitmapBytes]{};

  void start() {
    for (int i = 0; i < count; ++i) bit_clear(bits, ids[i]);
    count = 0;
  }
  // -1 when the set is full, 1 when `m` is in it already, 0 when added.
  int add(uint16_t m) {
    if (count >= kChainIdsMax) return -1;
    if (bit_test(bits, m)) return 1;
    bit_set(bits, m);
    ids[count++] = m;
    return 0;
  }
};

// The state of one marriage chain check.
struct chain_check {
  marr_links marr{};  // the marriage of the group being judged
  spouse_entry group[kGroupMax]{};
  int count = 0;
  uint16_t mrin = 0;  // the marriage being gathered; 0 for none
  // Per side: the marriages some chain walk of that side reached.
  uint8_t seen[2][kBitmapBytes]{};
  walk_set walk;
  // The marriages' links (see copy_links); empty: read from the file. Taken
  // once the sort has read the individuals, just before the first group is
  // judged, so that the walks find them where they were written, in the
  // nearer caches, which the sort's pass through the individuals would
  // otherwise have emptied.
  link_table links;
  bool links_taken = false;
  const famdb_state* db = nullptr;
};

// Groups come in the order of their MRINs, and a walk's first steps jump
// far through its side's table: the marriages that the walks of the groups
// a little ahead will reach first and second are fetched into the caches
// while this group is judged. A prefetch changes nothing but the time. The
// function is always inlined: a function that only prefetches has no effect
// the compiler must keep, and a call of it is dropped.
constexpr uint32_t kAheadFirst = 16;
constexpr uint32_t kAheadSecond = 8;

[[gnu::always_inline]] inline void fetch_ahead(const chain_check& c, uint16_t m) {
  const uint32_t count = c.db->marr_count;
  for (int s = 0; s < 2; ++s) {
    const side_link* t = c.links.side[s];
    if (m + kAheadFirst <= count) {
      const uint16_t x = t[m + kAheadFirst].other;
      if (x != 0 && x <= count) __builtin_prefetch(&t[x]);
    }
    if (m + kAheadSecond <= count) {
      const uint16_t x = t[m + kAheadSecond].other;
      if (x != 0 && x <= count) {
        const uint16_t y = t[x].other;
        if (y != 0 && y <= count) __builtin_prefetch(&t[y]);
      }
    }
  }
}

void take_links(chain_check& c) {
  if (c.links_taken) return;
  c.links_taken = true;
  const famdb_state& db = *c.db;
  c.links = copy_links(db.marr_slot, db.marr_count);
}

// Reads the links of marriage `m` (1..marr_count) into `r`, the child's
// aside, and of the divorce code only whether it is the deletion mark 'D';
// 0 when the read failed (reported).
int read_links(const chain_check& c, uint16_t m, marr_links& r) {
  if (!c.links.deleted) return marr_read_links(*c.db, m, r);
  r.husband = c.links.side[0][m].spouse;
  r.husb_other_marr = c.links.side[0][m].other;
  r.wife = c.links.side[1][m].spouse;
  r.wife_other_marr = c.links.side[1][m].other;
  r.divorce = bit_test(c.links.deleted, m) ? 'D' : 0;
  return 1;
}

// One side's links of marriage `m` and whether it is deleted; 0 when the
// read failed (reported).
[[gnu::always_inline]] inline int read_side(const chain_check& c, int s, uint16_t m, side_link& l,
                                            bool& deleted) {
  if (c.links.deleted) {
    l = c.links.side[s][m];
    deleted = bit_test(c.links.deleted, m);
    return 1;
  }
  marr_links r;
  if (!marr_read_links(*c.db, m, r)) return 0;
  l = side_link{r.*kSides[s].spouse, r.*kSides[s].other};
  deleted = r.divorce == 'D';
  return 1;
}

int printable_char(int ch) {
  return ch >= 32 && ch <= 126 ? ch : '?';
}

// Walks one side's chain of other marriages that starts at m, whose spouse
// is `spouse`, marking every marriage reached. 0 when a read failed.
int walk_chain(chain_check& c, int s, uint16_t m, uint16_t spouse) {
  const famdb_state& db = *c.db;
  const chain_side& side = kSides[s];
  uint8_t* seen = c.seen[s];
  if (bit_test(seen, m)) {
    report(side.cross_link, static_cast<unsigned>(m), static_cast<unsigned>(m));
  }
  bit_set(seen, m);

  c.walk.start();
  c.walk.add(m);
  side_link cur{c.marr.*side.spouse, c.marr.*side.other};
  bool deleted = false;
  if (side.reads_start && !read_side(c, s, m, cur, deleted)) return 0;
  uint16_t prev = m;
  int count = 1;
  bool heading = false;
  for (;;) {
    const uint16_t x = cur.other;
    if (x == 0 || x > db.marr_count) break;
    const int added = c.walk.add(x);
    if (added < 0) {
      report(side.limit);
      break;
    }
    if (added > 0) {
      report(side.loop, static_cast<unsigned>(m));
      break;
    }
    if (!read_side(c, s, x, cur, deleted)) return 0;
    if (deleted) {
      report(side.deleted, static_cast<unsigned>(prev), static_cast<unsigned>(x));
      break;
    }
    ++count;
    const uint16_t other_spouse = cur.spouse;
    if (other_spouse != spouse) {
      if (!heading) {
        heading = true;
        report(side.multiple, static_cast<unsigned>(m), static_cast<unsigned>(spouse));
      }
      report(side.member, static_cast<unsigned>(x), static_cast<unsigned>(other_spouse));
    }
    if (bit_test(seen, x)) {
      report(side.cross_link, static_cast<unsigned>(m), static_cast<unsigned>(x));
    }
    bit_set(seen, x);
    prev = x;
  }
  if (count > kChainLong) {
    report(side.too_long, count, static_cast<unsigned>(m));
  }
  return 1;
}

// Judges marriage `m` against the gathered group and walks the chains of
// its husband and wife; 0 when a marriage read failed.
int check_spouse_group(chain_check& c, uint16_t m) {
  if (!read_links(c, m, c.marr)) return 0;
  uint16_t spouse[2] = {c.marr.husband, c.marr.wife};
  if (c.marr.divorce == 'D') {
    report(kDeleted, static_cast<unsigned>(m));
    spouse[0] = spouse[1] = 0;
  }

  // An individual who is both husband and wife is taken as the husband.
  int entry[2] = {-1, -1};
  bool strays = false;
  for (int i = 0; i < c.count; ++i) {
    spouse_entry& e = c.group[i];
    if (e.rin == spouse[0]) {
      entry[0] = i;
      e.unclaimed = 0;
    } else if (e.rin == spouse[1]) {
      entry[1] = i;
      e.unclaimed = 0;
    } else {
      strays = true;
    }
  }

  for (int s = 0; s < 2; ++s) {
    if (spouse[s] == 0 || entry[s] < 0) continue;
    const chain_side& side = kSides[s];
    const spouse_entry& e = c.group[entry[s]];
    if (e.sex != side.sex) {
      // The text shows the code only when it is printable; JSON has it whole.
      report(side.wrong_sex, static_cast<unsigned>(m), static_cast<unsigned>(e.rin),
             printable_char(e.sex), e.sex);
    }
    if (!walk_chain(c, s, m, spouse[s])) return 0;
  }

  if (strays) {
    report_begin(kStrays, static_cast<unsigned>(m));
    record_list list;
    for (int i = 0; i < c.count; ++i) {
      if (c.group[i].unclaimed) list.add(c.group[i].rin);
    }
    list.end();
  }
  return 1;
}

// The sort's producer: reads individual `n` and fills `key`; 1 to sort it.
int spouse_produce(void* ctx, uint8_t* key, uint32_t n) {
  const famdb_state& db = *static_cast<const chain_check*>(ctx)->db;
  const uint16_t rin = static_cast<uint16_t>(n);
  // Only the sex code, which also marks a deleted record, and the own
  // marriage are looked at.
  uint8_t buf[kIndivLen];
  const uint8_t* raw = indiv_bytes(db, rin, buf);
  if (!raw || raw[kIndivSexAt] == 'D') return 0;
  const uint16_t own = load_u16(raw + kIndivOwnMarriageAt);
  if (own == 0 || own > db.marr_count) return 0;
  store_u16(key, own);
  store_u16(key + 2, rin);
  key[4] = raw[kIndivSexAt];
  return 1;
}

// The sort's consumer, also called once with null after the sort: gathers
// the keys of one marriage and judges each finished group. 0 when a
// marriage read failed.
int spouse_consume(void* ctx, const uint8_t* key) {
  chain_check& c = *static_cast<chain_check*>(ctx);
  take_links(c);
  if (!key || load_u16(key) != c.mrin) {
    if (c.mrin != 0 && !check_spouse_group(c, c.mrin)) {
      c.mrin = 0;
      return 0;
    }
    if (key) {
      c.mrin = load_u16(key);
      if (c.links.deleted) fetch_ahead(c, c.mrin);
    }
    c.count = 0;
  }
  if (!key || c.count == kGroupMax) return 1;
  c.group[c.count++] = spouse_entry{load_u16(key + 2), key[4], 1};
  return 1;
}

// The check's records in two parts (see sort_parts): a part begins with a
// marriage's group, and the second part is judged in a check state of its
// own that walks the same tables. Its walks reach the marriages they would
// reach after the first part, but its cross-links are found against its own
// marks only: it stands where no marriage was reached by both parts.
void* chain_fork(void* ctx) {
  chain_check& c = *static_cast<chain_check*>(ctx);
  take_links(c);
  if (!c.links.deleted) return nullptr;
  auto* part = new (std::nothrow) chain_check;
  if (!part) return nullptr;
  part->links = c.links.lent();
  part->links_taken = true;
  part->db = c.db;
  return part;
}

int chain_end_part(void* state) {
  chain_check& c = *static_cast<chain_check*>(state);
  if (c.mrin == 0) return 1;
  const int judged = check_spouse_group(c, c.mrin);
  c.mrin = 0;
  c.count = 0;
  return judged;
}

bool chain_join(void* ctx, void* part) {
  chain_check& c = *static_cast<chain_check*>(ctx);
  const chain_check& p = *static_cast<const chain_check*>(part);
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < kBitmapBytes; ++i) {
      if (c.seen[s][i] & p.seen[s][i]) return false;
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < kBitmapBytes; ++i)
      c.seen[s][i] = static_cast<uint8_t>(c.seen[s][i] | p.seen[s][i]);
  }
  return true;
}

void chain_drop(void* part) {
  delete static_cast<chain_check*>(part);
}

constexpr sort_parts kChainParts{chain_fork, chain_end_part, chain_join, chain_drop};

}  // namespace

int check_marriage_chains(check_context& ctx) {
  famdb_state& db = ctx.famdb;
  if (!indiv_open(db) || !marr_open(db)) return 1;
  chain_check c;
  c.db = &db;
  // A sort that did not finish leaves marriages unwalked: the last group and
  // the final pass would report every one of them as nobody's.
  if (!recsort_numbered(ctx.sort, spouse_produce, spouse_consume, &c, db.indiv_count, kKeyLen,
                        ctx.opts.scratch_dir, kChainParts, ctx.parts)) {
    indiv_close(db);
    marr_close(db);
    return 1;
  }
  spouse_consume(&c, nullptr);

  marr_links r{};
  for (uint32_t mrin = 1; mrin <= db.marr_count; ++mrin) {
    const uint16_t m = static_cast<uint16_t>(mrin);
    const bool reached[2] = {bit_test(c.seen[0], m), bit_test(c.seen[1], m)};
    if (reached[0] && reached[1]) continue;
    if (!read_links(c, m, r)) return 1;
    if (r.divorce == 'D') continue;
    // A marriage without husband (or wife) is reached by no chain of that
    // side; only a pointer that some chain should have followed is a finding.
    // Pointers out of range are the marriage record check's to report.
    for (int s = 0; s < 2; ++s) {
      if (reached[s]) continue;
      const chain_side& side = kSides[s];
      const uint16_t spouse = r.*side.spouse;
      const uint16_t other = r.*side.other;
      if (spouse != 0 && spouse <= db.indiv_count) {
        report(side.dangling_spouse, static_cast<unsigned>(m), static_cast<unsigned>(spouse));
      }
      if (other != 0 && other <= db.marr_count) {
        report(side.dangling_other, static_cast<unsigned>(m), static_cast<unsigned>(other));
      }
    }
  }
  indiv_close(db);
  marr_close(db);
  return 1;
}
