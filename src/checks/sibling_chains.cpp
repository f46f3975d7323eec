#include "checks/sibling_chains.h"

#include "driver/globals.h"
#include "famdb/bytes.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/output.h"
#include "sort/recsort.h"

using platform::out_printf;

namespace {

// One individual that names the marriage being gathered.
struct sibling_entry {
  uint16_t rin;
  uint16_t older;  // older sibling, 0 when none or out of range
  uint8_t seen;    // reached by the chain walk
};

sibling_entry sibling_group[kSiblingGroupMax];
int sibling_count = 0;
// The marriage being gathered; 0 before the first key, marr_count + 1 after
// the last call, so it needs more than 16 bits.
uint32_t sibling_mrin = 0;

// The entry of `rin` in the group, or -1.
int find_entry(uint16_t rin) {
  for (int i = 0; i < sibling_count; ++i) {
    if (sibling_group[i].rin == rin) return i;
  }
  return -1;
}

// Prints the RINs of the entries whose `seen` equals `seen`, or of every
// entry when `all`; ten to a line, each in five columns.
void print_rins(bool all, uint8_t seen) {
  int printed = 0;
  for (int i = 0; i < sibling_count; ++i) {
    if (!all && sibling_group[i].seen != seen) continue;
    if (printed % 10 == 0) out_printf("\n    ");
    out_printf("%5u", static_cast<unsigned>(sibling_group[i].rin));
    ++printed;
  }
  out_printf("\n");
}

}  // namespace

void sibling_chains_reset() {
  sibling_count = 0;
  sibling_mrin = 0;
  for (sibling_entry& e : sibling_group) e = sibling_entry{};
}

int sibling_produce(uint8_t* key, uint32_t n) {
  const uint16_t rin = static_cast<uint16_t>(n);
  if (!indiv_read(rin, 0)) return 0;
  uint16_t older = indiv_buf.older_sibling;
  const uint16_t parents = indiv_buf.parents_marriage;
  if (older != 0 && parents == 0) {
    errors_found = 1;
    out_printf("RIN %u has older sibling ptr but no parent's marriage ptr.\n",
               static_cast<unsigned>(rin));
    older = 0;
  }
  if (older > indiv_count) older = 0;
  if (parents == 0 || parents > marr_count) return 0;
  store_u16(key, parents);
  store_u16(key + 2, rin);
  store_u16(key + 4, older);
  return 1;
}

int sibling_consume(const uint8_t* key) {
  const uint32_t k = key ? load_u16(key) : static_cast<uint32_t>(marr_count) + 1;
  if (k != sibling_mrin) {
    if (sibling_mrin != 0 && !check_sibling_group(static_cast<uint16_t>(sibling_mrin))) return 0;
    if (!check_childless_range(sibling_mrin + 1, k - 1)) return 0;
    sibling_mrin = k;
    sibling_count = 0;
  }
  if (!key || sibling_count == kSiblingGroupMax) return 1;
  sibling_group[sibling_count++] = sibling_entry{load_u16(key + 2), load_u16(key + 4), 0};
  return 1;
}

int check_childless_range(uint32_t first, uint32_t last) {
  for (uint32_t m = first; m <= last; ++m) {
    if (!marr_read(static_cast<uint16_t>(m), 1)) return 0;
    const uint16_t child = marr_buf.child;
    if (marr_buf.divorce != 'D' && child != 0 && child <= indiv_count) {
      errors_found = 1;
      out_printf("MRIN %u has dangling child ptr: %u\n", static_cast<unsigned>(m),
                 static_cast<unsigned>(child));
    }
  }
  return 1;
}

int check_sibling_group(uint16_t m) {
  if (!marr_read(m, 1)) return 0;
  const marr_rec mr = marr_buf;

  int problems = 0;
  bool deleted = false, too_large = false, dangling = false;
  bool bad_chain = false, endless = false, missing = false;
  uint16_t stray = 0;

  if (sibling_count > kSiblingGroupLarge) {
    too_large = true;
    ++problems;
  }
  if (mr.divorce == 'D') {
    deleted = true;
    ++problems;
  } else if (int e = find_entry(mr.child); e < 0) {
    dangling = true;
    ++problems;
  } else {
    for (;;) {
      sibling_entry& cur = sibling_group[e];
      cur.seen = 1;
      if (cur.rin == mr.husband) {
        errors_found = 1;
        out_printf("MRIN %u has a child that is also the husband: %u\n", static_cast<unsigned>(m),
                   static_cast<unsigned>(mr.husband));
      }
      if (cur.rin == mr.wife) {
        errors_found = 1;
        out_printf("MRIN %u has a child that is also the wife: %u\n", static_cast<unsigned>(m),
                   static_cast<unsigned>(mr.wife));
      }
      if (cur.older == 0) break;
      const int next = find_entry(cur.older);
      if (next < 0) {
        bad_chain = true;
        stray = cur.older;
        break;
      }
      if (sibling_group[next].seen) {
        bad_chain = true;
        endless = true;
        break;
      }
      e = next;
    }
    for (int i = 0; i < sibling_count; ++i) {
      if (!sibling_group[i].seen) {
        bad_chain = true;
        missing = true;
      }
    }
    if (bad_chain) ++problems;
  }

  if (problems == 0) return 1;
  errors_found = 1;
  if (deleted)
    out_printf("Found dangling ptrs pointing to deleted MRIN %u\n", static_cast<unsigned>(m));
  if (too_large) {
    out_printf("Too many parent's marriage ptrs point to MRIN %u\n", static_cast<unsigned>(m));
  }
  if (dangling) {
    out_printf("MRIN %u has dangling child ptr: %u\n", static_cast<unsigned>(m),
               static_cast<unsigned>(mr.child));
  }
  if (bad_chain) {
    out_printf("Bad sibling chain starting at MRIN %u, child ptr %u\n", static_cast<unsigned>(m),
               static_cast<unsigned>(mr.child));
    if (endless) out_printf("The chain is an endless loop.\n");
    if (stray != 0) {
      out_printf("RIN %u parent's marriage ptr does not point back.\n",
                 static_cast<unsigned>(stray));
    }
    if (missing) {
      out_printf("The following RINs were not found in the children chain:");
      print_rins(false, 0);
    }
  }
  out_printf("The following RINs have parent's marriage ptrs to MRIN %u:",
             static_cast<unsigned>(m));
  print_rins(true, 0);
  if (sibling_count >= kSiblingGroupMax) {
    out_printf("*** kinlint internal limit reached. ***\n");
    out_printf("*** Only the first %d RINs were displayed. ***\n", kSiblingGroupMax);
  }
  return 1;
}

int check_sibling_chains() {
  if (!indiv_open() || !marr_open()) return 1;
  // A sort that did not finish leaves groups unseen: judging what follows
  // them would call every later marriage childless.
  if (recsort(sibling_produce, sibling_consume, key_compare, indiv_count, kSiblingKeyLen,
              scratch_dir)) {
    sibling_consume(nullptr);
  }
  indiv_close();
  marr_close();
  return 1;
}
