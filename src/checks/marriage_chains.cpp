#include "checks/marriage_chains.h"

#include <cstring>

#include "driver/globals.h"
#include "famdb/bytes.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/output.h"
#include "sort/pool.h"
#include "sort/recsort.h"

using platform::out_printf;

namespace {

// One individual that names the marriage being gathered as own marriage.
struct spouse_entry {
  uint16_t rin;
  uint8_t sex;        // the sex byte as stored
  uint8_t unclaimed;  // cleared when the entry is the husband or the wife
};

spouse_entry spouse_group[kSpouseGroupMax];
int spouse_count = 0;
uint16_t spouse_mrin = 0;  // the marriage being gathered; 0 for none

// One bit per MRIN: reached by some husband's (wife's) chain walk.
constexpr int kBitmapBytes = 65536 / 8;
uint8_t husb_chain_seen[kBitmapBytes];
uint8_t wife_chain_seen[kBitmapBytes];

// Storage of the visited set of one walk; the sort holds the work pool.
uint16_t chain_ids[kChainIdsMax];

bool bit_test(const uint8_t* map, uint16_t m) {
  return (map[m >> 3] >> (m & 7)) & 1;
}
void bit_set(uint8_t* map, uint16_t m) {
  map[m >> 3] = static_cast<uint8_t>(map[m >> 3] | 1 << (m & 7));
}

// Walks the husband's (husb) or the wife's chain of other marriages that
// starts at m, whose spouse is `spouse`, marking every marriage reached.
// marr_buf holds m on entry for the husband's walk. 0 when a read failed.
int walk_chain(uint16_t m, uint16_t spouse, bool husb) {
  uint8_t* seen = husb ? husb_chain_seen : wife_chain_seen;
  if (bit_test(seen, m)) {
    errors_found = 1;
    out_printf(husb ? "Husband's other marriage chain from MRIN %u cross-linked at MRIN %u\n"
                    : "Wife's other marriage chain from MRIN %u cross-linked at MRIN %u\n",
               static_cast<unsigned>(m), static_cast<unsigned>(m));
  }
  bit_set(seen, m);

  idset_init(chain_ids, kChainIdsMax);
  idset_add(m);
  // The husband's walk may have left another marriage in marr_buf.
  if (!husb && !marr_read(m, 1)) return 0;
  uint16_t prev = m;
  int count = 1;
  bool heading = false;
  for (;;) {
    const uint16_t x = husb ? marr_buf.husb_other_marr : marr_buf.wife_other_marr;
    if (x == 0 || x > marr_count) break;
    const int added = idset_add(x);
    if (added < 0) {
      errors_found = 1;
      out_printf("*** kinlint internal limit reached ***\n");
      out_printf(husb ? "*** Out of memory to store husband's other marriage chain. ***\n"
                      : "*** Out of memory to store wife's other marriage chain. ***\n");
      break;
    }
    if (added > 0) {
      errors_found = 1;
      out_printf(husb ? "Husband's other marriage chain from MRIN %u is an endless loop.\n"
                      : "Wife's other marriage chain from MRIN %u is an endless loop.\n",
                 static_cast<unsigned>(m));
      break;
    }
    if (!marr_read(x, 1)) return 0;
    if (marr_buf.divorce == 'D') {
      errors_found = 1;
      out_printf(husb ? "MRIN %u husband other marriage ptr points to deleted MRIN %u\n"
                      : "MRIN %u wife's other marriage ptr points to deleted MRIN %u\n",
                 static_cast<unsigned>(prev), static_cast<unsigned>(x));
      break;
    }
    ++count;
    const uint16_t other_spouse = husb ? marr_buf.husband : marr_buf.wife;
    if (other_spouse != spouse) {
      if (!heading) {
        heading = true;
        errors_found = 1;
        out_printf(husb ? "Multiple husbands in other marriage chain:\n"
                        : "Multiple wifes in other marriage chain:\n");
        out_printf(husb ? "    MRIN %u, husband = %u\n" : "    MRIN %u, wife = %u\n",
                   static_cast<unsigned>(m), static_cast<unsigned>(spouse));
      }
      out_printf(husb ? "    MRIN %u, husband = %u\n" : "    MRIN %u, wife = %u\n",
                 static_cast<unsigned>(x), static_cast<unsigned>(other_spouse));
    }
    if (bit_test(seen, x)) {
      errors_found = 1;
      out_printf(husb ? "Husband's other marriage chain from MRIN %u cross-linked at MRIN %u\n"
                      : "Wife's other marriage chain from MRIN %u cross-linked at MRIN %u\n",
                 static_cast<unsigned>(m), static_cast<unsigned>(x));
    }
    bit_set(seen, x);
    prev = x;
  }
  if (count > kChainLong) {
    errors_found = 1;
    out_printf(husb ? "Found %d marriages in husband's other marriage chain from MRIN %u.\n"
                    : "Found %d marriages in wife's other marriage chain from MRIN %u.\n",
               count, static_cast<unsigned>(m));
  }
  return 1;
}

}  // namespace

void marriage_chains_reset() {
  spouse_count = 0;
  spouse_mrin = 0;
  for (spouse_entry& e : spouse_group) e = spouse_entry{};
  std::memset(husb_chain_seen, 0, sizeof husb_chain_seen);
  std::memset(wife_chain_seen, 0, sizeof wife_chain_seen);
}

int printable_char(int c) {
  return c >= 32 && c <= 126 ? c : '?';
}

int spouse_produce(uint8_t* key, uint32_t n) {
  const uint16_t rin = static_cast<uint16_t>(n);
  if (!indiv_read(rin, 0)) return 0;
  const uint16_t own = indiv_buf.own_marriage;
  if (own == 0 || own > marr_count) return 0;
  store_u16(key, own);
  store_u16(key + 2, rin);
  key[4] = indiv_buf.sex;
  return 1;
}

int spouse_consume(const uint8_t* key) {
  if (!key || load_u16(key) != spouse_mrin) {
    if (spouse_mrin != 0 && !check_spouse_group(spouse_mrin)) {
      spouse_mrin = 0;
      return 0;
    }
    if (key) spouse_mrin = load_u16(key);
    spouse_count = 0;
  }
  if (!key || spouse_count == kSpouseGroupMax) return 1;
  spouse_group[spouse_count++] = spouse_entry{load_u16(key + 2), key[4], 1};
  return 1;
}

int check_spouse_group(uint16_t m) {
  if (!marr_read(m, 1)) return 0;
  uint16_t h = marr_buf.husband;
  uint16_t w = marr_buf.wife;
  if (marr_buf.divorce == 'D') {
    errors_found = 1;
    out_printf("MRIN %u has been deleted.\n", static_cast<unsigned>(m));
    h = 0;
    w = 0;
  }

  int husb_entry = -1, wife_entry = -1;
  bool strays = false;
  for (int i = 0; i < spouse_count; ++i) {
    spouse_entry& e = spouse_group[i];
    if (e.rin == h) {
      husb_entry = i;
      e.unclaimed = 0;
    } else if (e.rin == w) {
      wife_entry = i;
      e.unclaimed = 0;
    } else {
      strays = true;
    }
  }

  if (h != 0 && husb_entry >= 0) {
    const spouse_entry& e = spouse_group[husb_entry];
    if (e.sex != 'M') {
      errors_found = 1;
      out_printf("Husband in MRIN %u (RIN %u) not male, sex = '%c'\n", static_cast<unsigned>(m),
                 static_cast<unsigned>(e.rin), printable_char(e.sex));
    }
    if (!walk_chain(m, h, true)) return 0;
  }
  if (w != 0 && wife_entry >= 0) {
    const spouse_entry& e = spouse_group[wife_entry];
    if (e.sex != 'F') {
      errors_found = 1;
      out_printf("Wife in MRIN %u (RIN %u) not female, sex = '%c'\n", static_cast<unsigned>(m),
                 static_cast<unsigned>(e.rin), printable_char(e.sex));
    }
    if (!walk_chain(m, w, false)) return 0;
  }

  if (strays) {
    errors_found = 1;
    out_printf("Dangling individual marriage ptrs to MRIN %u found in these RINs:",
               static_cast<unsigned>(m));
    int printed = 0;
    for (int i = 0; i < spouse_count; ++i) {
      if (!spouse_group[i].unclaimed) continue;
      if (printed % 10 == 0) out_printf("\n    ");
      out_printf("%5d ", static_cast<int>(spouse_group[i].rin));
      ++printed;
    }
    out_printf("\n");
  }
  return 1;
}

int check_marriage_chains() {
  if (!indiv_open() || !marr_open()) return 1;
  std::memset(husb_chain_seen, 0, sizeof husb_chain_seen);
  std::memset(wife_chain_seen, 0, sizeof wife_chain_seen);
  // A sort that did not finish leaves marriages unwalked: the last group and
  // the final pass would report every one of them as nobody's.
  if (!recsort(spouse_produce, spouse_consume, key_compare, indiv_count, kSpouseKeyLen,
               scratch_dir)) {
    indiv_close();
    marr_close();
    return 1;
  }
  spouse_consume(nullptr);

  for (uint32_t mrin = 1; mrin <= marr_count; ++mrin) {
    const uint16_t m = static_cast<uint16_t>(mrin);
    const bool husb_seen = bit_test(husb_chain_seen, m);
    const bool wife_seen = bit_test(wife_chain_seen, m);
    if (husb_seen && wife_seen) continue;
    if (!marr_read(m, 1)) return 1;
    if (marr_buf.divorce == 'D') continue;
    // A marriage without husband (or wife) is reached by no chain of that
    // side; only a pointer that some chain should have followed is a finding.
    // Pointers out of range are the marriage record check's to report.
    if (!husb_seen) {
      if (marr_buf.husband != 0 && marr_buf.husband <= indiv_count) {
        errors_found = 1;
        out_printf("MRIN %u has dangling husband ptr: %u\n", static_cast<unsigned>(m),
                   static_cast<unsigned>(marr_buf.husband));
      }
      if (marr_buf.husb_other_marr != 0 && marr_buf.husb_other_marr <= marr_count) {
        errors_found = 1;
        out_printf("MRIN %u has dangling husband's other marriage ptr: %u\n",
                   static_cast<unsigned>(m), static_cast<unsigned>(marr_buf.husb_other_marr));
      }
    }
    if (!wife_seen) {
      if (marr_buf.wife != 0 && marr_buf.wife <= indiv_count) {
        errors_found = 1;
        out_printf("MRIN %u has dangling wife ptr: %u\n", static_cast<unsigned>(m),
                   static_cast<unsigned>(marr_buf.wife));
      }
      if (marr_buf.wife_other_marr != 0 && marr_buf.wife_other_marr <= marr_count) {
        errors_found = 1;
        out_printf("MRIN %u has dangling wife's other marriage ptr: %u\n", static_cast<unsigned>(m),
                   static_cast<unsigned>(marr_buf.wife_other_marr));
      }
    }
  }
  indiv_close();
  marr_close();
  return 1;
}
