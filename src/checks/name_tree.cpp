#include "checks/name_tree.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "platform/in_view.h"
#include "ufile/bytes.h"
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

// A frame of the stack (name_frame) holds its step as a byte.
constexpr uint8_t as_byte(step s) {
  return static_cast<uint8_t>(s);
}

// The state of one name tree check.
struct name_walk {
  int slot = -1;  // name2.dat while the check runs
  const famdb_state* db = nullptr;
  // The stack of pending visits, kNameFrames of them, in the check's
  // context. No frame is read before the walk under way wrote it, so
  // nothing of one walk reaches the next.
  name_frame* frames = nullptr;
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
  const size_t len = judge_name_text(w.rec.text, terminated, ascii);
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

// Walks the tree from record 1 in order: left subtree, the record itself,
// right subtree. Pending visits are held on a stack of the walk's own, so
// any depth the file can reach is safe. `Visit` reads the records and tells
// what the walk finds:
//   bool read(rec)           reads the record on entering it; false: leave it
//   bool read_again(rec)     reads it again after its left subtree
//   uint16_t left(rec), right(rec)   its links, as read
//   void judge(rec)          judges its text
//   void multiple_path(rec)  a second path reached it
//   void out_of_range(rec, side, link)   a link beyond the file
enum class link_side { left, right };

template <typename Visit>
void walk_tree(name_walk& w, Visit& v) {
  const famdb_state& db = *w.db;
  name_frame* const frames = w.frames;
  int32_t top = 0;
  auto push = [frames, &top](uint16_t rec) {
    frames[top++] = name_frame{rec, as_byte(step::enter)};
  };
  auto leave = [&w, &top] {
    --w.depth;
    --top;
  };
  // Judges the record read, then takes its right link.
  auto judge_and_go_right = [&](name_frame& f) {
    v.judge(f.rec);
    const uint16_t right = v.right(f.rec);
    if (right > db.name_count) {
      v.out_of_range(f.rec, link_side::right, right);
    } else if (right != 0) {
      f.next = as_byte(step::after_right);
      push(right);
      return;
    }
    leave();
  };

  push(1);
  while (top > 0) {
    name_frame& f = frames[top - 1];
    switch (static_cast<step>(f.next)) {
      case step::enter: {
        if (++w.depth > w.max_depth) w.max_depth = w.depth;
        if (seen(w, f.rec)) {
          v.multiple_path(f.rec);
          w.tree_ok = false;
          leave();
          break;
        }
        if (!v.read(f.rec)) {
          leave();
          break;
        }
        mark(w, f.rec);
        const uint16_t left = v.left(f.rec);
        if (left > db.name_count) {
          v.out_of_range(f.rec, link_side::left, left);
        } else if (left != 0) {
          f.next = as_byte(step::after_left);
          push(left);
          break;
        }
        judge_and_go_right(f);
        break;
      }
      case step::after_left:
        if (!v.read_again(f.rec)) {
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

// The walk through the file: each record read as the walk comes to it, and
// every finding reported at once.
struct file_visit {
  name_walk& w;
  bool read(uint16_t rec) { return read_name(w, rec) != 0; }
  // The walk below has overwritten the buffer.
  bool read_again(uint16_t rec) { return read_name(w, rec) != 0; }
  uint16_t left(uint16_t) const { return w.rec.left; }
  uint16_t right(uint16_t) const { return w.rec.right; }
  void judge(uint16_t rec) { judge_name(w, rec); }
  void multiple_path(uint16_t rec) { report(kMultiplePath, static_cast<unsigned>(rec)); }
  void out_of_range(uint16_t rec, link_side side, uint16_t link) {
    report(kLinkOutOfRange, static_cast<unsigned>(rec), side == link_side::left ? "left" : "right",
           static_cast<unsigned>(link));
  }
};

// The walk over a table of the links. With every record in the file's view,
// the links of each (4 bytes of its 21) are copied from it in one pass into
// a table that stays in the processor's nearer caches, and the walk goes
// through the table, writing down what it finds in order: the records to
// judge, in the order of the tree, and the links out of range and the
// second paths. Then the records are judged in that order, each fetched
// into the caches a few records ahead, and every finding is reported where
// the walk through the file would have reported it.

struct link_pair {
  uint16_t left;
  uint16_t right;
};

// What the walk found, in its order: one entry an event, its kind above the
// record number, and for a link out of range a second entry, the link.
enum class event_kind : uint32_t { judge, multiple_path, left_out_of_range, right_out_of_range };

void add_event(std::vector<uint32_t>& events, event_kind kind, uint16_t rec) {
  events.push_back(static_cast<uint32_t>(kind) << 16 | rec);
}
void add_link_event(std::vector<uint32_t>& events, event_kind kind, uint16_t rec, uint16_t link) {
  add_event(events, kind, rec);
  events.push_back(link);
}
event_kind kind_of(uint32_t e) {
  return static_cast<event_kind>(e >> 16);
}
// Entries of the event at `e`.
size_t entries_of(uint32_t e) {
  const event_kind k = kind_of(e);
  return k == event_kind::left_out_of_range || k == event_kind::right_out_of_range ? 2 : 1;
}
// The position of the first record to judge at or after position `i`.
size_t judge_from(const std::vector<uint32_t>& events, size_t i) {
  while (i < events.size() && kind_of(events[i]) != event_kind::judge) i += entries_of(events[i]);
  return i;
}

// Judging looks this many records ahead.
constexpr size_t kJudgeAhead = 12;

// The walk through the table `links` (entries 1..name_count): what it finds
// is written down in `events`.
struct table_visit {
  const link_pair* links;
  std::vector<uint32_t>& events;
  bool read(uint16_t) const { return true; }
  bool read_again(uint16_t) const { return true; }
  uint16_t left(uint16_t rec) const { return links[rec].left; }
  uint16_t right(uint16_t rec) const { return links[rec].right; }
  void judge(uint16_t rec) { add_event(events, event_kind::judge, rec); }
  void multiple_path(uint16_t rec) { add_event(events, event_kind::multiple_path, rec); }
  void out_of_range(uint16_t rec, link_side side, uint16_t link) {
    add_link_event(
        events,
        side == link_side::left ? event_kind::left_out_of_range : event_kind::right_out_of_range,
        rec, link);
  }
};

// Walks the tree through a table of its links and reports what the walk
// through the file would; false, with nothing reported and the walk's state
// as it was, where the file has no view of every record, shrank while the
// links were copied, or there is no memory for the table.
bool visit_by_table(name_walk& w) {
  const famdb_state& db = *w.db;
  const uint32_t count = db.name_count;
  const unsigned before = platform::view_faults_now();
  const unsigned char* first = ubview_all(w.slot, count);
  if (!first) return false;
  std::unique_ptr<link_pair[]> links(new (std::nothrow) link_pair[count + 1u]);
  if (!links) return false;
  const unsigned char* b = first;
  for (uint32_t n = 1; n <= count; ++n, b += kNameLen) {
    links[n] = link_pair{load_u16(b + kNameLeftAt), load_u16(b + kNameRightAt)};
  }
  if (platform::view_faults_now() != before) return false;
  std::vector<uint32_t> events;
  try {
    events.reserve(count + 1u);
    table_visit v{links.get(), events};
    walk_tree(w, v);
  } catch (const std::bad_alloc&) {
    std::memset(w.seen, 0, sizeof w.seen);
    w.tree_ok = true;
    w.depth = w.max_depth = 0;
    return false;
  }
  links.reset();

  // The record kJudgeAhead records to judge ahead is fetched as each is
  // judged.
  size_t ahead = judge_from(events, 0);
  for (size_t k = 0; k < kJudgeAhead && ahead < events.size(); ++k) {
    ahead = judge_from(events, ahead + 1);
  }
  // What was written down is read and reported as the walk through the
  // file reads and reports it.
  file_visit report_as{w};
  for (size_t i = 0; i < events.size(); i += entries_of(events[i])) {
    const uint32_t e = events[i];
    const auto rec = static_cast<uint16_t>(e);
    switch (kind_of(e)) {
      case event_kind::judge:
        if (ahead < events.size()) {
          const auto r = static_cast<uint16_t>(events[ahead]);
          const unsigned char* p = first + (r - 1u) * static_cast<size_t>(kNameLen);
          __builtin_prefetch(p);
          __builtin_prefetch(p + kNameLen - 1);
          ahead = judge_from(events, ahead + 1);
        }
        if (report_as.read(rec)) report_as.judge(rec);
        break;
      case event_kind::multiple_path:
        report_as.multiple_path(rec);
        break;
      case event_kind::left_out_of_range:
        report_as.out_of_range(rec, link_side::left, static_cast<uint16_t>(events[i + 1]));
        break;
      case event_kind::right_out_of_range:
        report_as.out_of_range(rec, link_side::right, static_cast<uint16_t>(events[i + 1]));
        break;
    }
  }
  return true;
}

}  // namespace

int check_name_tree(check_context& ctx) {
  const famdb_state& db = ctx.famdb;
  name_walk w;
  w.db = &db;
  w.frames = ctx.name_frames;
  w.slot = uopen("name2.dat", U_HEADER | U_RDONLY, kNameLen);
  if (w.slot < 0) return 0;
  // A file without records is an empty tree: it has no root to read.
  if (db.name_count != 0 && !visit_by_table(w)) {
    // The walk jumps through the file in the order of the tree: the records
    // are read once in file order first, so that the processor's caches
    // hold them when the walk comes.
    ubwarm(w.slot);
    file_visit v{w};
    walk_tree(w, v);
  }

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
