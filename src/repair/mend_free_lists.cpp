#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"
#include "ufile/uheader.h"

namespace repair {
namespace {

// What differs between the two files.
struct list_kind {
  int file;
  check_id check;
  int mark_at;  // offset of the deletion mark
  // A pointer to member, so the count is read from the run's state when the mend runs.
  uint16_t famdb_state::*count;
};

const list_kind kLists[2] = {
    {kIndivFile, check_id::deleted_rins, kIndivSexAt, &famdb_state::indiv_count},
    {kMarrFile, check_id::deleted_mrins, kMarrDivorceAt, &famdb_state::marr_count},
};

// The head the header holds, read as the record file library reads it.
int32_t head_of(const file_image& f) {
  const uint8_t* hdr = f.at(0, kHeaderText);
  if (!hdr) return 0;
  int32_t count = 0;
  int32_t head = 0;
  ub_parse_header(reinterpret_cast<const char*>(hdr), count, head);
  return head;
}

// The list as it is to be: the part of the old one that is sound, in its
// order, then the deleted records it lacks, ascending. The old list is
// followed from the head while each link names a record of the file that is
// deleted and not met before; a record on it that is not deleted is left off,
// and followed past only when its first bytes, which are its own data then,
// name such a record too. The first link that names none ends the sound part.
// A head that leads to no deleted record (beyond the count, 0, a record in
// use) leaves the links of the deleted records as they stand: the sound part
// is then followed from the lowest deleted record that no other one links
// to, where the old list began (from the lowest one when each is linked to).
std::vector<uint16_t> mended_list(const file_image& f, const list_kind& k, uint16_t count) {
  const auto deleted = [&](int64_t n) {
    if (n < 1 || n > count) return false;
    const uint8_t* rec = f.record(static_cast<uint32_t>(n));
    return rec && rec[k.mark_at] == 'D';
  };
  std::vector<uint8_t> on(static_cast<size_t>(count) + 1, 0);
  std::vector<uint16_t> order;
  const auto follow = [&](int64_t n) {
    bool after_live = false;
    while (n >= 1 && n <= count && !on[static_cast<size_t>(n)]) {
      const bool dead = deleted(n);
      if (!dead && after_live) break;
      const uint8_t* rec = f.record(static_cast<uint32_t>(n));
      if (!rec) break;
      on[static_cast<size_t>(n)] = 1;
      if (dead) order.push_back(static_cast<uint16_t>(n));
      after_live = !dead;
      n = free_link(rec);
    }
  };
  follow(head_of(f));
  if (order.empty()) {
    std::fill(on.begin(), on.end(), 0);
    std::vector<uint8_t> linked_to(on.size(), 0);
    for (uint32_t r = 1; r <= count; ++r) {
      if (!deleted(r)) continue;
      const int32_t next = free_link(f.record(r));
      if (next != static_cast<int32_t>(r) && deleted(next))
        linked_to[static_cast<size_t>(next)] = 1;
    }
    for (uint32_t r = 1; r <= count && order.empty(); ++r) {
      if (deleted(r) && !linked_to[r]) follow(r);
    }
    // Every deleted record linked to by another: a loop, begun at its lowest.
    for (uint32_t r = 1; r <= count && order.empty(); ++r) {
      if (deleted(r)) follow(r);
    }
  }
  for (uint32_t r = 1; r <= count; ++r) {
    if (!on[r] && deleted(r)) order.push_back(static_cast<uint16_t>(r));
  }
  return order;
}

}  // namespace

int heads_beyond_count(const db_image& img) {
  int found = 0;
  for (const list_kind& k : kLists) {
    const file_image& f = img.files[k.file];
    const uint8_t* hdr = f.present ? f.at(0, kHeaderText) : nullptr;
    if (!hdr || header_ok(hdr)) continue;
    // Blanks and digits only, and with a head of 0 the header passes its
    // test: the head was its one fault.
    for (int i = 0; i < kHeaderText; ++i) {
      if (hdr[i] != ' ' && (hdr[i] < '0' || hdr[i] > '9')) return -1;
    }
    char head_text[kHeaderField + 1];
    std::memcpy(head_text, hdr + kHeaderHeadAt, kHeaderField);
    head_text[kHeaderField] = '\0';
    if (!ub_number_fits(head_text)) return -1;
    uint8_t emptied[kHeaderText];
    std::memcpy(emptied, hdr, kHeaderText);
    std::memset(emptied + kHeaderHeadAt, ' ', kHeaderField);
    emptied[kHeaderHeadAt] = '0';
    if (!header_ok(emptied)) return -1;
    int32_t count = 0;
    int32_t head = 0;
    ub_parse_header(reinterpret_cast<const char*>(hdr), count, head);
    const uint64_t by_size = f.size() / static_cast<uint64_t>(f.reclen);
    if (count != static_cast<int32_t>(f.count) ||
        by_size != static_cast<uint64_t>(count) + static_cast<uint64_t>(f.hdr_recs)) {
      return -1;
    }
    ++found;
  }
  return found;
}

void mend_free_lists(plan& p, const mend_context& c) {
  for (const list_kind& k : kLists) {
    if (!c.whole(k.check) || !c.found(k.check)) continue;
    file_image& f = p.image().files[k.file];
    const kept_finding* finding = c.first(k.check);
    if (!finding) continue;
    const uint16_t count = c.db.*k.count;
    const std::vector<uint16_t> order = mended_list(f, k, count);
    // Each link set to the record after it; the bytes that already hold it
    // leave no fix.
    for (size_t i = 0; i < order.size(); ++i) {
      uint8_t link[4];
      store_u32(link, i + 1 < order.size() ? order[i + 1] : 0u);
      p.change(k.file, order[i], f.offset(order[i]), link, sizeof link, mend_id::free_list_rebuilt,
               *finding, "free list link");
    }
    const uint32_t head = order.empty() ? 0u : order[0];
    if (head_of(f) == static_cast<int32_t>(head)) continue;
    char field[kHeaderField + 1];
    std::snprintf(field, sizeof field, "%-*u", kHeaderField, static_cast<unsigned>(head));
    p.change(k.file, 0, kHeaderHeadAt, reinterpret_cast<const uint8_t*>(field), kHeaderField,
             mend_id::free_list_rebuilt, *finding, "free list head");
  }
}

}  // namespace repair
