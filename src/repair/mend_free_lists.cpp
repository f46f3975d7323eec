/*
 * Rebuilds the lists of deleted records in the person and marriage files from the deletion marks
 * alone, without following the old links. For each file whose check had findings, one ascending
 * pass links each marked record to the next, then the last link and the header's head field are
 * written through the plan.
 */
#include <cstdio>
#include <cstring>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {
namespace {

// What differs between the two files.
struct list_kind {
  int file;
  const char* check;
  int mark_at;  // offset of the deletion mark
  // A pointer to member, so the count is read from the run's state when the mend runs.
  uint16_t famdb_state::*count;
};

const list_kind kLists[2] = {
    {kIndivFile, "deleted-rins", kIndivSexAt, &famdb_state::indiv_count},
    {kMarrFile, "deleted-mrins", kMarrDivorceAt, &famdb_state::marr_count},
};

// The free-list head field of the header: ten characters at byte 11.
constexpr int kHeadAt = 11;
constexpr int kHeadLen = 10;

// Trims spaces at both ends; a field with nothing else shows as "blank".
std::string show_head(const uint8_t* b) {
  char s[kHeadLen + 1];
  std::memcpy(s, b, kHeadLen);
  s[kHeadLen] = '\0';
  size_t start = 0;
  while (s[start] == ' ') ++start;
  size_t end = std::strlen(s);
  while (end > start && s[end - 1] == ' ') --end;
  return end > start ? std::string(s + start, end - start) : "blank";
}

std::string show_link(const uint8_t* b) {
  return std::to_string(load_u32(b));
}

}  // namespace

void mend_free_lists(plan& p, const mend_context& c) {
  for (const list_kind& k : kLists) {
    if (!c.whole(k.check) || !c.found(k.check)) continue;
    file_image& f = p.image().files[k.file];
    const char* finding = c.first(k.check);
    // The deleted records, ascending, each pointing at the next.
    uint32_t head = 0;
    uint32_t prev = 0;
    const uint16_t count = run_famdb().*k.count;
    // Each link is written one step late, once the next marked record is known. Marked records 3,
    // 7 and 9 give head 3, then 3 to 7 and 7 to 9, with 9 ended after the loop.
    for (uint32_t n = 1; n <= count; ++n) {
      const uint8_t* rec = f.record(n);
      if (!rec || rec[k.mark_at] != 'D') continue;
      if (prev == 0) {
        head = n;
      } else {
        uint8_t link[4];
        store_u32(link, n);
        p.change(k.file, prev, f.offset(prev), link, 4, "free-list-rebuilt", finding,
                 "free list link", show_link);
      }
      prev = n;
    }
    // With no marked record there is no link to end, and head stays 0.
    if (prev != 0) {
      const uint8_t end[4] = {0, 0, 0, 0};
      p.change(k.file, prev, f.offset(prev), end, 4, "free-list-rebuilt", finding, "free list link",
               show_link);
    }
    char field[kHeadLen + 1];
    // Pads with spaces on the right to fill all ten characters, so no old digits remain; the
    // closing NUL is not passed on.
    std::snprintf(field, sizeof field, "%-10u", static_cast<unsigned>(head));
    p.change(k.file, 0, kHeadAt, reinterpret_cast<const uint8_t*>(field), kHeadLen,
             "free-list-rebuilt", finding, "free list head", show_head);
  }
}

}  // namespace repair
