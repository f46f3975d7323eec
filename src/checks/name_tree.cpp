#include "checks/name_tree.h"

#include <cstring>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "ufile/finding_kinds.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

namespace {

constexpr auto kUnlinked = kind_line<kind_id::names_not_linked>;
constexpr auto kInconsistent = kind_line<kind_id::name_tree_inconsistent>;
constexpr auto kDepth = kind_line<kind_id::name_tree_depth>;
constexpr auto kLinkOutOfRange = kind_line<kind_id::name_link_out_of_range>;
constexpr auto kMultiplePath = kind_line<kind_id::name_multiple_path>;
constexpr auto kBadName = kind_line<kind_id::bad_name_record>;
constexpr auto kNoTrailingNull = kind_line<kind_id::bad_name_record, 1>;
constexpr auto kNonAscii = kind_line<kind_id::bad_name_record, 2>;
constexpr auto kOutOfOrder = kind_line<kind_id::bad_name_record, 3>;

// What a pending visit does when it next comes to the top of the stack.
enum class step : uint8_t {
  enter,        // count the visit, test the path, read, take the left link
  after_left,   // the left subtree is done: read again, judge, take the right link
  after_right,  // the right subtree is done: end the visit
};

struct frame {
  uint16_t rec;
  step next;
};

// Every frame below the top belongs to a record that has been read and marked,
// and a marked record never gets a frame that goes further than the path test,
// so the stack holds at most one frame per record number (1..65535) plus one.
constexpr int32_t kMaxFrames = 65536;

// The state of one name tree check.
struct name_walk {
  int slot = -1;  // name2.dat while the check runs
  // Bit (n & 7) of byte (n >> 3) is set once record n has been read.
  uint8_t seen[65536 / 8]{};
  // Cleared by a second path, a text out of order, or records never reached.
  bool tree_ok = true;
  int32_t depth = 0;      // visits now under way
  int32_t max_depth = 0;  // the largest depth reached
  bool first = true;      // until the first record has been judged
  uint16_t prev_rec = 0;  // the record judged last
  // The texts of the record judged last and of the one being judged, each up
  // to its NUL with NULs after it; which is which alternates, so that the
  // text judged becomes the previous one without a copy.
  char names[2][kNameText + 1]{};
  int cur = 0;  // names[cur] is the one being judged
  // The record last read, shared by every level of the walk: its bytes as
  // read, and decoded (judge_name may replace text bytes in memory).
  uint8_t raw[kNameLen]{};
  name_rec rec{};
};

// The stack of pending visits: process-wide scratch memory, not run state.
// No frame is read before the walk under way wrote it, so nothing of one run
// reaches the next. It is the one large piece of the check's memory, so it
// lies in the program's own memory rather than on the heap: a run never has
// to find room for it after the views of the files have taken theirs.
frame frames[kMaxFrames];

bool seen(const name_walk& w, uint16_t r) {
  return (w.seen[r >> 3] >> (r & 7)) & 1;
}

void mark(name_walk& w, uint16_t r) {
  w.seen[r >> 3] = static_cast<uint8_t>(w.seen[r >> 3] | 1 << (r & 7));
}

// Reads record r and decodes it into the walk's record; 0 when the library
// refused it (the record then stays as it was).
int read_name(name_walk& w, uint16_t r) {
  const uint8_t* raw = ubpeek(w.slot, r, w.raw);
  if (!raw) return 0;
  w.rec = decode_name(raw);
  return 1;
}

uint8_t fold(char c) {
  const auto u = static_cast<uint8_t>(c);
  return u >= 'a' && u <= 'z' ? static_cast<uint8_t>(u - 'a' + 'A') : u;
}

// Judges the text of record `r`, now in the walk's buffer: its NUL, its
// characters (non-printable ones become '?') and its order after the text
// judged before it.
void judge_name(name_walk& w, uint16_t r) {
  bool terminated = false;
  bool ascii = true;
  size_t len = 0;
  for (; len < sizeof w.rec.text; ++len) {
    uint8_t& c = w.rec.text[len];
    // One test for the common case, a printable character.
    if (static_cast<uint8_t>(c - ' ') <= '~' - ' ') continue;
    if (c == 0) {
      terminated = true;
      break;
    }
    c = '?';
    ascii = false;
  }
  // The text up to its NUL, NULs after it: what bounded_copy makes of it.
  char* cur_name = w.names[w.cur];
  const char* prev_name = w.names[1 - w.cur];
  std::memcpy(cur_name, w.rec.text, len);
  std::memset(cur_name + len, 0, sizeof w.names[0] - len);

  bool out_of_order = false;
  if (w.first) {
    w.first = false;
  } else if (name_compare(prev_name, cur_name) > 0) {
    out_of_order = true;
    w.tree_ok = false;
  }

  if (!terminated || !ascii || out_of_order) {
    report_begin(kBadName, static_cast<unsigned>(r), cur_name);
    if (!terminated) report_detail(kNoTrailingNull);
    if (!ascii) report_detail(kNonAscii);
    if (out_of_order) report_detail(kOutOfOrder, static_cast<unsigned>(w.prev_rec), prev_name);
    report_end();
  }
  w.prev_rec = r;
  w.cur = 1 - w.cur;
}

// Walks the subtree rooted at record `r` in order: left subtree, the record
// itself, right subtree. Pending visits are held on a stack of the walk's
// own, so any depth the file can reach is safe.
void visit_name(name_walk& w, uint16_t r) {
  const famdb_state& db = run_famdb();
  int32_t top = 0;
  auto push = [&top](uint16_t rec) { frames[top++] = frame{rec, step::enter}; };
  auto leave = [&w, &top] {
    --w.depth;
    --top;
  };
  // Judges the record in the buffer, then takes its right link.
  auto judge_and_go_right = [&](frame& f) {
    judge_name(w, f.rec);
    const uint16_t right = w.rec.right;
    if (right > db.name_count) {
      report(kLinkOutOfRange, static_cast<unsigned>(f.rec), "right", static_cast<unsigned>(right));
    } else if (right != 0) {
      f.next = step::after_right;
      push(right);
      return;
    }
    leave();
  };

  push(r);
  while (top > 0) {
    frame& f = frames[top - 1];
    switch (f.next) {
      case step::enter: {
        if (++w.depth > w.max_depth) w.max_depth = w.depth;
        if (seen(w, f.rec)) {
          report(kMultiplePath, static_cast<unsigned>(f.rec));
          w.tree_ok = false;
          leave();
          break;
        }
        if (!read_name(w, f.rec)) {
          leave();
          break;
        }
        mark(w, f.rec);
        const uint16_t left = w.rec.left;
        if (left > db.name_count) {
          report(kLinkOutOfRange, static_cast<unsigned>(f.rec), "left",
                 static_cast<unsigned>(left));
        } else if (left != 0) {
          f.next = step::after_left;
          push(left);
          break;
        }
        judge_and_go_right(f);
        break;
      }
      case step::after_left:
        // The walk below has overwritten the buffer.
        if (!read_name(w, f.rec)) {
          leave();
          break;
        }
        judge_and_go_right(f);
        break;
      case step::after_right:
        leave();
        break;
    }
  }
}

}  // namespace

int check_name_tree(check_options&) {
  const famdb_state& db = run_famdb();
  name_walk w;
  w.slot = uopen("name2.dat", U_HEADER | U_RDONLY, kNameLen);
  if (w.slot < 0) return 0;
  // The walk jumps through the file in the order of the tree: the records
  // are read once in file order first, so that the processor's caches hold
  // them when the walk comes.
  ubwarm(w.slot);

  // A file without records is an empty tree: it has no root to read.
  if (db.name_count != 0) visit_name(w, 1);

  uint32_t unlinked = 0;
  for (uint32_t n = 1; n <= db.name_count; ++n) {
    if (!seen(w, static_cast<uint16_t>(n))) ++unlinked;
  }
  if (unlinked != 0) {
    report(kUnlinked, static_cast<unsigned>(unlinked));
    w.tree_ok = false;
  }
  uclose(w.slot);
  if (!w.tree_ok) report(kInconsistent);
  report(kDepth, static_cast<int>(w.max_depth));
  return 1;
}

int name_compare(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    // Equal bytes fold equal: only the end of both texts stops there.
    if (a[i] == b[i]) {
      if (a[i] == '\0') return 0;
      continue;
    }
    const uint8_t fa = fold(a[i]);
    const uint8_t fb = fold(b[i]);
    if (fa != fb) return fa - fb;
  }
}
