#include "checks/marriage_chains.h"

#include <cstring>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "sort/pool.h"
#include "sort/recsort.h"
#include "ufile/bytes.h"
#include "ufile/report.h"

namespace {

// Size of one sort key: own MRIN, RIN (u16 each), sex byte.
constexpr int kKeyLen = 5;
// Room of the group table; further individuals of one marriage are dropped.
constexpr int kGroupMax = 10;
// Room of the visited set of one chain walk, the starting marriage included.
constexpr int kChainIdsMax = 120;
// A chain of more marriages than this is reported.
constexpr int kChainLong = 60;

constexpr report_kind kDeleted = {.id = "own-marriage-deleted",
                                  .check = "marriage-chains",
                                  .file = "marr2.dat",
                                  .record = "mrin",
                                  .fields = "mrin"};
constexpr report_kind kStrays = {.id = "dangling-own-marriage",
                                 .check = "marriage-chains",
                                 .file = "marr2.dat",
                                 .record = "mrin",
                                 .fields = "mrin",
                                 .list = "rins"};

// What differs between the husband's side and the wife's: the fields, the
// sex, and the texts. Some texts are kept letter for letter although they
// read oddly ("husband other marriage ptr", "wifes"): users' scripts and
// documents quote them.
struct chain_side {
  uint16_t marr_links::*spouse;  // the husband or the wife
  uint16_t marr_links::*other;   // the spouse's next other marriage
  uint8_t sex;                   // the sex the spouse must have
  // The husband's walk starts from the marriage as the group read it. The
  // wife's reads it once more: that read can fail by itself, and a run whose
  // disk fails there reports it and ends the check at that point.
  bool reads_start;
  report_kind wrong_sex, cross_link, limit, loop, deleted, multiple, member, too_long,
      dangling_spouse, dangling_other;
  const char* wrong_sex_line;
  const char* cross_link_line;
  const char* out_of_memory_line;
  const char* loop_line;
  const char* deleted_line;
  const char* multiple_line;
  const char* member_line;
  const char* too_long_line;
  const char* dangling_spouse_line;
  const char* dangling_other_line;
};

const chain_side kSides[2] = {
    {
        &marr_links::husband,
        &marr_links::husb_other_marr,
        'M',
        false,
        {.id = "husband-not-male",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,rin,sex",
         .code = "code"},
        {.id = "husband-chain-cross-link",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,at_mrin"},
        {.id = "husband-chain-too-long-to-store", .check = "marriage-chains", .file = "marr2.dat"},
        {.id = "husband-chain-loop",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin"},
        {.id = "husband-chain-deleted-marriage",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,deleted_mrin"},
        {.id = "husband-chain-other-husbands",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin"},
        {.id = "husband-chain-other-husband",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,rin"},
        {.id = "husband-chain-long",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "marriages,mrin"},
        {.id = "dangling-husband",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,rin"},
        {.id = "dangling-husband-other-marriage",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,other_mrin"},
        "Husband in MRIN %u (RIN %u) not male, sex = '%c'\n",
        "Husband's other marriage chain from MRIN %u cross-linked at MRIN %u\n",
        "*** Out of memory to store husband's other marriage chain. ***\n",
        "Husband's other marriage chain from MRIN %u is an endless loop.\n",
        "MRIN %u husband other marriage ptr points to deleted MRIN %u\n",
        "Multiple husbands in other marriage chain:\n",
        "    MRIN %u, husband = %u\n",
        "Found %d marriages in husband's other marriage chain from MRIN %u.\n",
        "MRIN %u has dangling husband ptr: %u\n",
        "MRIN %u has dangling husband's other marriage ptr: %u\n",
    },
    {
        &marr_links::wife,
        &marr_links::wife_other_marr,
        'F',
        true,
        {.id = "wife-not-female",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,rin,sex",
         .code = "code"},
        {.id = "wife-chain-cross-link",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,at_mrin"},
        {.id = "wife-chain-too-long-to-store", .check = "marriage-chains", .file = "marr2.dat"},
        {.id = "wife-chain-loop",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin"},
        {.id = "wife-chain-deleted-marriage",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,deleted_mrin"},
        {.id = "wife-chain-other-wives",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin"},
        {.id = "wife-chain-other-wife",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,rin"},
        {.id = "wife-chain-long",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "marriages,mrin"},
        {.id = "dangling-wife",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,rin"},
        {.id = "dangling-wife-other-marriage",
         .check = "marriage-chains",
         .file = "marr2.dat",
         .record = "mrin",
         .fields = "mrin,other_mrin"},
        "Wife in MRIN %u (RIN %u) not female, sex = '%c'\n",
        "Wife's other marriage chain from MRIN %u cross-linked at MRIN %u\n",
        "*** Out of memory to store wife's other marriage chain. ***\n",
        "Wife's other marriage chain from MRIN %u is an endless loop.\n",
        "MRIN %u wife's other marriage ptr points to deleted MRIN %u\n",
        "Multiple wifes in other marriage chain:\n",
        "    MRIN %u, wife = %u\n",
        "Found %d marriages in wife's other marriage chain from MRIN %u.\n",
        "MRIN %u has dangling wife ptr: %u\n",
        "MRIN %u has dangling wife's other marriage ptr: %u\n",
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

// The state of one marriage chain check.
struct chain_check {
  marr_links marr{};  // the marriage of the group being judged
  spouse_entry group[kGroupMax]{};
  int count = 0;
  uint16_t mrin = 0;  // the marriage being gathered; 0 for none
  // Per side: the marriages some chain walk of that side reached.
  uint8_t seen[2][kBitmapBytes]{};
  // Storage of the visited set of one walk; the sort holds the work pool.
  uint16_t chain_ids[kChainIdsMax]{};
};

bool bit_test(const uint8_t* map, uint16_t m) {
  return (map[m >> 3] >> (m & 7)) & 1;
}
void bit_set(uint8_t* map, uint16_t m) {
  map[m >> 3] = static_cast<uint8_t>(map[m >> 3] | 1 << (m & 7));
}

int printable_char(int ch) {
  return ch >= 32 && ch <= 126 ? ch : '?';
}

// Walks one side's chain of other marriages that starts at m, whose spouse
// is `spouse`, marking every marriage reached. 0 when a read failed.
int walk_chain(chain_check& c, const chain_side& side, uint16_t m, uint16_t spouse) {
  uint8_t* seen = c.seen[&side - kSides];
  if (bit_test(seen, m)) {
    report(side.cross_link, side.cross_link_line, static_cast<unsigned>(m),
           static_cast<unsigned>(m));
  }
  bit_set(seen, m);

  idset_init(c.chain_ids, kChainIdsMax);
  idset_add(m);
  marr_links cur = c.marr;
  if (side.reads_start && !marr_read_links(m, cur)) return 0;
  uint16_t prev = m;
  int count = 1;
  bool heading = false;
  for (;;) {
    const uint16_t x = cur.*side.other;
    if (x == 0 || x > marr_count) break;
    const int added = idset_add(x);
    if (added < 0) {
      report_begin(side.limit, "*** kinlint internal limit reached ***\n");
      report_more("%s", side.out_of_memory_line);
      report_end();
      break;
    }
    if (added > 0) {
      report(side.loop, side.loop_line, static_cast<unsigned>(m));
      break;
    }
    if (!marr_read_links(x, cur)) return 0;
    if (cur.divorce == 'D') {
      report(side.deleted, side.deleted_line, static_cast<unsigned>(prev),
             static_cast<unsigned>(x));
      break;
    }
    ++count;
    const uint16_t other_spouse = cur.*side.spouse;
    if (other_spouse != spouse) {
      if (!heading) {
        heading = true;
        report_begin(side.multiple, "%s", side.multiple_line);
        report_detail("mrin,rin", side.member_line, static_cast<unsigned>(m),
                      static_cast<unsigned>(spouse));
        report_end();
      }
      report(side.member, side.member_line, static_cast<unsigned>(x),
             static_cast<unsigned>(other_spouse));
    }
    if (bit_test(seen, x)) {
      report(side.cross_link, side.cross_link_line, static_cast<unsigned>(m),
             static_cast<unsigned>(x));
    }
    bit_set(seen, x);
    prev = x;
  }
  if (count > kChainLong) {
    report(side.too_long, side.too_long_line, count, static_cast<unsigned>(m));
  }
  return 1;
}

// Judges marriage `m` against the gathered group and walks the chains of
// its husband and wife; 0 when a marriage read failed.
int check_spouse_group(chain_check& c, uint16_t m) {
  if (!marr_read_links(m, c.marr)) return 0;
  uint16_t spouse[2] = {c.marr.husband, c.marr.wife};
  if (c.marr.divorce == 'D') {
    report(kDeleted, "MRIN %u has been deleted.\n", static_cast<unsigned>(m));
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
      report_begin(side.wrong_sex, side.wrong_sex_line, static_cast<unsigned>(m),
                   static_cast<unsigned>(e.rin), printable_char(e.sex));
      report_value("code", e.sex);
      report_end();
    }
    if (!walk_chain(c, side, m, spouse[s])) return 0;
  }

  if (strays) {
    report_begin(kStrays, "Dangling individual marriage ptrs to MRIN %u found in these RINs:",
                 static_cast<unsigned>(m));
    int printed = 0;
    for (int i = 0; i < c.count; ++i) {
      if (!c.group[i].unclaimed) continue;
      if (printed % 10 == 0) report_more("\n    ");
      report_more("%5d ", static_cast<int>(c.group[i].rin));  // signed, as it always was
      ++printed;
    }
    report_more("\n");
    report_end();
  }
  return 1;
}

// The sort's producer: reads individual `n` and fills `key`; 1 to sort it.
int spouse_produce(void*, uint8_t* key, uint32_t n) {
  const uint16_t rin = static_cast<uint16_t>(n);
  // Only the sex code, which also marks a deleted record, and the own
  // marriage are looked at.
  uint8_t buf[kIndivLen];
  const uint8_t* raw = indiv_bytes(rin, buf);
  if (!raw || raw[kIndivSexAt] == 'D') return 0;
  const uint16_t own = load_u16(raw + kIndivOwnMarriageAt);
  if (own == 0 || own > marr_count) return 0;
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
  if (!key || load_u16(key) != c.mrin) {
    if (c.mrin != 0 && !check_spouse_group(c, c.mrin)) {
      c.mrin = 0;
      return 0;
    }
    if (key) c.mrin = load_u16(key);
    c.count = 0;
  }
  if (!key || c.count == kGroupMax) return 1;
  c.group[c.count++] = spouse_entry{load_u16(key + 2), key[4], 1};
  return 1;
}

}  // namespace

int check_marriage_chains(check_options& o) {
  if (!indiv_open() || !marr_open()) return 1;
  chain_check c;
  // A sort that did not finish leaves marriages unwalked: the last group and
  // the final pass would report every one of them as nobody's.
  if (!recsort(spouse_produce, spouse_consume, &c, indiv_count, kKeyLen, o.scratch_dir)) {
    indiv_close();
    marr_close();
    return 1;
  }
  spouse_consume(&c, nullptr);

  marr_links r{};
  for (uint32_t mrin = 1; mrin <= marr_count; ++mrin) {
    const uint16_t m = static_cast<uint16_t>(mrin);
    const bool reached[2] = {bit_test(c.seen[0], m), bit_test(c.seen[1], m)};
    if (reached[0] && reached[1]) continue;
    if (!marr_read_links(m, r)) return 1;
    if (r.divorce == 'D') continue;
    // A marriage without husband (or wife) is reached by no chain of that
    // side; only a pointer that some chain should have followed is a finding.
    // Pointers out of range are the marriage record check's to report.
    for (int s = 0; s < 2; ++s) {
      if (reached[s]) continue;
      const chain_side& side = kSides[s];
      const uint16_t spouse = r.*side.spouse;
      const uint16_t other = r.*side.other;
      if (spouse != 0 && spouse <= indiv_count) {
        report(side.dangling_spouse, side.dangling_spouse_line, static_cast<unsigned>(m),
               static_cast<unsigned>(spouse));
      }
      if (other != 0 && other <= marr_count) {
        report(side.dangling_other, side.dangling_other_line, static_cast<unsigned>(m),
               static_cast<unsigned>(other));
      }
    }
  }
  indiv_close();
  marr_close();
  return 1;
}
