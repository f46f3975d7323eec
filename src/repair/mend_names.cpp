#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "checks/name_tree.h"
#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "repair/mends.h"
#include "ufile/bytes.h"
#include "ufile/uheader.h"

namespace repair {
namespace {

// The text of a name record as the check judges it (judge_name_text).
struct judged {
  char text[kNameText + 1];
  explicit judged(const uint8_t* rec) {
    uint8_t bytes[kNameText];
    std::memcpy(bytes, rec + kNameTextAt, kNameText);
    bool terminated = false;
    bool printable = true;
    const size_t len = judge_name_text(bytes, terminated, printable);
    std::memcpy(text, bytes, len);
    text[len] = '\0';
  }
};

std::string judged_text(const uint8_t* rec) {
  return judged(rec).text;
}

// The records of name2.dat's own free list, followed from its header as the
// record file format keeps it; a link out of range or a loop ends it.
std::vector<bool> on_free_list(const file_image& f, const famdb_state& db) {
  std::vector<bool> on(static_cast<size_t>(db.name_count) + 1, false);
  const uint8_t* header = f.at(0, kHeaderText);
  if (!header) return on;
  int32_t count = 0;
  int32_t head = 0;
  ub_parse_header(reinterpret_cast<const char*>(header), count, head);
  uint32_t n = static_cast<uint32_t>(head);
  while (n >= 1 && n <= db.name_count && !on[n]) {
    on[n] = true;
    const uint8_t* rec = f.record(n);
    if (!rec) break;
    n = static_cast<uint32_t>(free_link(rec));
  }
  return on;
}

struct tree_builder {
  plan& p;
  const kept_finding& finding;
  std::vector<uint16_t> order;  // the records in the order of their texts

  // Links order[lo, hi) under a balanced subtree; answers its root (0: none).
  uint16_t build(size_t lo, size_t hi) {
    if (lo >= hi) return 0;
    const size_t mid = lo + (hi - lo) / 2;
    const uint16_t root = order[mid];
    link(root, build(lo, mid), build(mid + 1, hi));
    return root;
  }
  void link(uint16_t rec, uint16_t left, uint16_t right) {
    p.set_u16(kNameFile, rec, kNameLeftAt, left, mend_id::name_tree_rebuilt, finding, "left link");
    p.set_u16(kNameFile, rec, kNameRightAt, right, mend_id::name_tree_rebuilt, finding,
              "right link");
  }
};

// The records the tree reaches from its root, in order, when every link is
// in range, no record is reached twice and the texts come in order; false
// when the tree is not sound so far.
bool sound_walk(const file_image& f, const famdb_state& db, std::vector<bool>& reached,
                size_t& depth) {
  // Records whose left subtree is being walked, each with its depth.
  std::vector<std::pair<uint16_t, size_t>> stack;
  judged prev(f.record(1));
  bool first = true;
  depth = 0;
  uint32_t n = 1;
  size_t d = 1;  // the depth of n
  while (n != 0 || !stack.empty()) {
    while (n != 0) {
      if (n > db.name_count || reached[n] || !f.record(n)) return false;
      reached[n] = true;
      depth = std::max(depth, d);
      stack.emplace_back(static_cast<uint16_t>(n), d);
      n = load_u16(f.record(n) + kNameLeftAt);
      ++d;
    }
    const auto [r, rd] = stack.back();
    stack.pop_back();
    const judged text(f.record(r));
    if (!first && name_compare(prev.text, text.text) > 0) return false;
    first = false;
    prev = text;
    n = load_u16(f.record(r) + kNameRightAt);
    d = rd + 1;
  }
  return true;
}

// Hangs record `rec` as a leaf where its text belongs: left of a text it
// sorts before, right of one it does not.
void insert_leaf(plan& p, const file_image& f, uint16_t rec, const kept_finding& finding) {
  const judged text(f.record(rec));
  uint16_t at = 1;
  for (;;) {
    const uint8_t* node = f.record(at);
    const bool left = name_compare(text.text, judged(node).text) < 0;
    const int link_at = left ? kNameLeftAt : kNameRightAt;
    const uint16_t next = load_u16(node + link_at);
    if (next == 0) {
      p.set_u16(kNameFile, at, link_at, rec, mend_id::name_linked, finding,
                left ? "left link" : "right link");
      return;
    }
    at = next;
  }
}

}  // namespace

void mend_name_tree(plan& p, const mend_context& c) {
  const famdb_state& db = c.db;
  if (!c.whole(check_id::names) || !c.found(check_id::names) || !c.first(check_id::names)) return;
  const kept_finding& finding = *c.first(check_id::names);
  const file_image& f = p.image().files[kNameFile];
  const std::vector<bool> free = on_free_list(f, db);
  if (db.name_count == 0 || free[1] || !f.record(1)) return;  // no root to build on
  // A tree that is sound as far as it reaches keeps its links: each record
  // it does not reach is hung in as a leaf, two bytes a record.
  std::vector<bool> reached(static_cast<size_t>(db.name_count) + 1, false);
  size_t depth = 0;
  size_t unreached = 0;
  const bool sound = sound_walk(f, db, reached, depth);
  for (uint32_t n = 2; sound && n <= db.name_count; ++n) {
    if (!reached[n] && !free[n] && f.record(n)) ++unreached;
  }
  // Each leaf is found by a walk down the tree: with many of them on a deep
  // tree (a chain) the rebuild below costs far less.
  constexpr size_t kLeafWork = size_t{1} << 22;
  if (sound && unreached * (depth + 1) <= kLeafWork) {
    for (uint32_t n = 2; n <= db.name_count; ++n) {
      if (reached[n] || free[n] || !f.record(n)) continue;
      p.set_u16(kNameFile, n, kNameLeftAt, 0, mend_id::name_linked, finding, "left link");
      p.set_u16(kNameFile, n, kNameRightAt, 0, mend_id::name_linked, finding, "right link");
      insert_leaf(p, f, static_cast<uint16_t>(n), finding);
    }
    return;
  }
  struct entry {
    std::string text;
    uint16_t rec;
  };
  std::vector<entry> all;
  for (uint32_t n = 1; n <= db.name_count; ++n) {
    const uint8_t* rec = f.record(n);
    if (!rec || free[n]) continue;
    all.push_back({judged_text(rec), static_cast<uint16_t>(n)});
  }
  // Equal texts keep the order of their records, so that the order is one.
  std::stable_sort(all.begin(), all.end(), [](const entry& a, const entry& b) {
    return name_compare(a.text.c_str(), b.text.c_str()) < 0;
  });
  tree_builder t{p, finding, {}};
  size_t root_at = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    t.order.push_back(all[i].rec);
    if (all[i].rec == 1) root_at = i;
  }
  // Record 1 is the root; the texts before it hang on its left, the ones
  // after it on its right, each side balanced.
  t.link(1, t.build(0, root_at), t.build(root_at + 1, t.order.size()));
}

}  // namespace repair
