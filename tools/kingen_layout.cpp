// Where the records lie in their files: which records are deleted and how
// the free lists chain them, and the record numbers of the family's
// individuals, marriages and notes, in the order the family grew or spread
// over their files.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kingen_internal.h"

namespace kingen {

bool parse_layout(const std::string& text, Layout* layout) {
  if (text == "ordered") {
    *layout = Layout::kOrdered;
  } else if (text == "spread") {
    *layout = Layout::kSpread;
  } else {
    return false;
  }
  return true;
}

namespace detail {

std::vector<uint32_t> pick_numbers(Rng& rng, uint32_t total, uint32_t count) {
  std::vector<uint32_t> all(total);
  for (uint32_t i = 0; i < total; ++i) all[i] = i + 1;
  for (uint32_t i = 0; i < count; ++i) std::swap(all[i], all[i + rng.below(total - i)]);
  std::vector<uint32_t> chosen(all.begin(), all.begin() + count);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

std::vector<uint32_t> live_numbers(uint32_t total, const std::vector<uint32_t>& deleted,
                                   Rng* spread) {
  std::vector<uint32_t> out;
  size_t d = 0;
  for (uint32_t n = 1; n <= total; ++n) {
    if (d < deleted.size() && deleted[d] == n) {
      ++d;
      continue;
    }
    out.push_back(n);
  }
  if (spread) spread->shuffle(out, 0);
  return out;
}

std::vector<uint32_t> note_numbers(uint32_t notes, Rng* spread) {
  std::vector<uint32_t> note_rec(notes + 1);
  for (uint32_t k = 0; k <= notes; ++k) note_rec[k] = k;
  if (spread) spread->shuffle(note_rec, 2);
  return note_rec;
}

uint32_t chain_free_list(Rng& rng, std::vector<uint8_t>& file, int reclen,
                         std::vector<uint32_t> deleted) {
  for (size_t i = deleted.size(); i > 1; --i) {
    std::swap(deleted[i - 1], deleted[rng.below(static_cast<uint32_t>(i))]);
  }
  uint32_t head = 0;
  for (uint32_t n : deleted) {
    put32(rec(file, reclen, n) + dblayout::kFreeLink, head);
    head = n;
  }
  return head;
}

}  // namespace detail
}  // namespace kingen
