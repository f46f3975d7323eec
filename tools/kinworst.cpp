// kinworst: writes the databases that make kinlint's checks work hardest, for
// the benchmark: every file that a shape does not need holds one empty record.
//
//   kinworst SHAPE DIR
//
// Shapes:
//   freelist   32,000 deleted individuals and 32,000 deleted marriages on their
//              free lists, among 65,535 of each
//   namechain  65,535 name records, each the right child of the one before
//   siblings   65,500 children in groups of 100 under 655 marriages
//   chains     65,450 marriages in chains of 119 under 550 husbands
//   loops      every chain loops: a free list, the name tree, every sibling
//              chain and every husband's chain of marriages
#include <cstdio>
#include <string>

#include "kingen_lib.h"

namespace {

using dblayout::kIndiv;
using dblayout::kMarr;
using dblayout::kName;
using dblayout::kRecLen;
using kingen::Database;
using kingen::header;
using kingen::put16;
using kingen::put32;
using kingen::rec;
namespace indiv = dblayout::indiv;
namespace marr = dblayout::marr;
namespace name = dblayout::name;

// Gives every file `counts[f]` zero-filled records under a header (at least
// one record each), the free-list heads set afterwards by the shapes.
void size_files(Database& db, const uint32_t (&counts)[dblayout::kFileCount]) {
  for (int f = 0; f < dblayout::kFileCount; ++f) {
    const uint32_t n = counts[f] ? counts[f] : 1;
    db.counts[f] = n;
    db.bytes[f] = header(kRecLen[f], n, 0);
    db.bytes[f].resize(static_cast<size_t>(kRecLen[f]) * (n + 1), 0);
  }
}

void set_free_head(Database& db, int f, uint32_t head) {
  const auto h = header(kRecLen[f], db.counts[f], head);
  std::copy(h.begin(), h.begin() + dblayout::kHeaderText, db.bytes[f].begin());
}

// Puts records first..first+n-1 of a file on its free list, marked deleted.
void delete_run(Database& db, int f, uint32_t first, uint32_t n, size_t mark_at, char mark) {
  uint32_t head = 0;
  for (uint32_t r = first; r < first + n; ++r) {
    uint8_t* p = rec(db.bytes[f], kRecLen[f], r);
    put32(p + dblayout::kFreeLink, head);
    p[mark_at] = static_cast<uint8_t>(mark);
    head = r;
  }
  set_free_head(db, f, head);
}

// A chain of name records, each the right child of the one before, with
// ascending texts; the last one links back to `back` (0: the chain ends).
void name_chain(Database& db, uint32_t n, uint32_t back) {
  for (uint32_t r = 1; r <= n; ++r) {
    uint8_t* p = rec(db.bytes[kName], kRecLen[kName], r);
    std::snprintf(reinterpret_cast<char*>(p + name::kText), name::kTextLen, "NAME%05u",
                  static_cast<unsigned>(r));
    put16(p + name::kRight, r < n ? r + 1 : back);
  }
}

// Groups of `per` children under marriages 1..groups, linked youngest to
// oldest; with `loop`, each oldest child names the youngest as older sibling.
void sibling_groups(Database& db, uint32_t groups, uint32_t per, bool loop) {
  for (uint32_t m = 1; m <= groups; ++m) {
    const uint32_t first = (m - 1) * per + 1, last = m * per;
    for (uint32_t r = first; r <= last; ++r) {
      uint8_t* p = rec(db.bytes[kIndiv], kRecLen[kIndiv], r);
      put16(p + indiv::kOlderSibling, r > first ? r - 1 : (loop ? last : 0));
      put16(p + indiv::kParentsMarriage, m);
    }
    put16(rec(db.bytes[kMarr], kRecLen[kMarr], m) + marr::kChild, last);
  }
}

// Husbands h = 1..husbands, each with `per` marriages chained through the
// husband's other marriage; with `loop`, the last leads back to the first.
void husband_chains(Database& db, uint32_t husbands, uint32_t per, bool loop) {
  for (uint32_t h = 1; h <= husbands; ++h) {
    const uint32_t first = (h - 1) * per + 1, last = h * per;
    uint8_t* man = rec(db.bytes[kIndiv], kRecLen[kIndiv], h);
    man[indiv::kSex] = 'M';
    put16(man + indiv::kOwnMarriage, first);
    for (uint32_t m = first; m <= last; ++m) {
      uint8_t* p = rec(db.bytes[kMarr], kRecLen[kMarr], m);
      put16(p + marr::kHusband, h);
      put16(p + marr::kHusbandOther, m < last ? m + 1 : (loop ? first : 0));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kinworst freelist|namechain|siblings|chains|loops DIR\n");
    return 2;
  }
  const std::string shape = argv[1];
  Database db;
  if (shape == "freelist") {
    size_files(db, {65535, 65535, 1, 1, 0, 0});
    delete_run(db, kIndiv, 1, 32000, indiv::kSex, 'D');
    delete_run(db, kMarr, 1, 32000, marr::kDivorce, 'D');
  } else if (shape == "namechain") {
    size_files(db, {1, 1, 65535, 1, 0, 0});
    name_chain(db, 65535, 0);
  } else if (shape == "siblings") {
    size_files(db, {65500, 655, 1, 1, 0, 0});
    sibling_groups(db, 655, 100, false);
  } else if (shape == "chains") {
    size_files(db, {550, 65450, 1, 1, 0, 0});
    husband_chains(db, 550, 119, false);
  } else if (shape == "loops") {
    size_files(db, {65500, 65450, 65535, 1, 0, 0});
    delete_run(db, kIndiv, 65001, 500, indiv::kSex, 'D');
    put32(rec(db.bytes[kIndiv], kRecLen[kIndiv], 65001) + dblayout::kFreeLink,
          65500);  // the list's last record leads back
    name_chain(db, 65535, 2);
    sibling_groups(db, 650, 100, true);
    husband_chains(db, 550, 119, true);
  } else {
    std::fprintf(stderr, "kinworst: no shape \"%s\"\n", shape.c_str());
    return 2;
  }
  const std::string err = db.write(argv[2]);
  if (!err.empty()) {
    std::fprintf(stderr, "kinworst: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
