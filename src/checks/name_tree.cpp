#include "checks/name_tree.h"

#include <cstring>

#include "driver/globals.h"
#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "platform/output.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

using platform::out_printf;

uint8_t name_seen[65536 / 8];
int16_t name_tree_ok = 1;
int32_t name_depth = 0;
int32_t name_max_depth = 0;
int16_t name_first = 1;
uint16_t prev_name_rec = 0;
char prev_name[kNameText + 1];
char cur_name[kNameText + 1];

namespace {

int name_slot = -1;
// The record last read, shared by every level of the walk: its bytes as
// read, and decoded (judge_name may replace text bytes in memory).
uint8_t name_raw[kNameLen];
name_rec name_buf;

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
frame frames[kMaxFrames];

bool seen(uint16_t r) {
  return (name_seen[r >> 3] >> (r & 7)) & 1;
}

void mark(uint16_t r) {
  name_seen[r >> 3] = static_cast<uint8_t>(name_seen[r >> 3] | 1 << (r & 7));
}

// Reads record r into the walk's buffer; 0 when the library refused it.
int read_name(uint16_t r) {
  if (!ubread(name_slot, name_raw, r)) return 0;
  name_buf = decode_name(name_raw);
  return 1;
}

uint8_t fold(char c) {
  const auto u = static_cast<uint8_t>(c);
  return u >= 'a' && u <= 'z' ? static_cast<uint8_t>(u - 'a' + 'A') : u;
}

}  // namespace

void name_tree_reset() {
  name_slot = -1;
  std::memset(name_seen, 0, sizeof name_seen);
  name_tree_ok = 1;
  name_depth = 0;
  name_max_depth = 0;
  name_first = 1;
  prev_name_rec = 0;
  std::memset(prev_name, 0, sizeof prev_name);
  std::memset(cur_name, 0, sizeof cur_name);
}

int check_name_tree() {
  name_slot = uopen("name2.dat", U_HEADER | U_RDONLY, kNameLen);
  if (name_slot < 0) return 0;
  std::memset(name_seen, 0, sizeof name_seen);
  name_tree_ok = 1;

  visit_name(1);

  uint32_t unlinked = 0;
  for (uint32_t n = 1; n <= name_count; ++n) {
    if (!seen(static_cast<uint16_t>(n))) ++unlinked;
  }
  if (unlinked != 0) {
    errors_found = 1;
    out_printf("There are %u records not linked in the name tree.\n",
               static_cast<unsigned>(unlinked));
    name_tree_ok = 0;
  }
  uclose(name_slot);
  if (!name_tree_ok) {
    errors_found = 1;
    out_printf("===> Name file internal pointers are not consistent! <===\n");
  }
  if (!quiet) out_printf("Maximum depth of name tree is %d\n", static_cast<int>(name_max_depth));
  return 1;
}

void visit_name(uint16_t r) {
  int32_t top = 0;
  auto push = [&top](uint16_t rec) { frames[top++] = frame{rec, step::enter}; };
  auto leave = [&top] {
    --name_depth;
    --top;
  };
  // Judges the record in the buffer, then takes its right link.
  auto judge_and_go_right = [&](frame& f) {
    judge_name(f.rec);
    const uint16_t right = name_buf.right;
    if (right > name_count) {
      errors_found = 1;
      out_printf("Name record = %u, right link out of range: %u.\n", static_cast<unsigned>(f.rec),
                 static_cast<unsigned>(right));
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
        if (++name_depth > name_max_depth) name_max_depth = name_depth;
        if (seen(f.rec)) {
          errors_found = 1;
          out_printf("Multiple path to name record %u\n", static_cast<unsigned>(f.rec));
          name_tree_ok = 0;
          leave();
          break;
        }
        if (!read_name(f.rec)) {
          leave();
          break;
        }
        mark(f.rec);
        const uint16_t left = name_buf.left;
        if (left > name_count) {
          errors_found = 1;
          out_printf("Name record = %u, left link out of range: %u.\n",
                     static_cast<unsigned>(f.rec), static_cast<unsigned>(left));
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
        if (!read_name(f.rec)) {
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

void judge_name(uint16_t r) {
  bool terminated = false;
  bool ascii = true;
  for (uint8_t& c : name_buf.text) {
    if (c == 0) {
      terminated = true;
      break;
    }
    if (c < ' ' || c > '~') {
      c = '?';
      ascii = false;
    }
  }
  bounded_copy(cur_name, reinterpret_cast<const char*>(name_buf.text), sizeof cur_name);

  bool out_of_order = false;
  if (name_first) {
    name_first = 0;
  } else if (name_compare(prev_name, cur_name) > 0) {
    out_of_order = true;
    name_tree_ok = 0;
  }

  if (!terminated || !ascii || out_of_order) {
    errors_found = 1;
    out_printf("Name record %u, name = \"%s\"\n", static_cast<unsigned>(r), cur_name);
    if (!terminated) out_printf("    No trailing null character.\n");
    if (!ascii) out_printf("    Non-ASCII characters in name.\n");
    if (out_of_order) {
      out_printf("    Out of order in tree.");
      out_printf("    Previous tree record is %u, name = \"%s\"\n",
                 static_cast<unsigned>(prev_name_rec), prev_name);
    }
  }
  prev_name_rec = r;
  std::memcpy(prev_name, cur_name, sizeof prev_name);
}

int name_compare(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    const uint8_t fa = fold(a[i]);
    const uint8_t fb = fold(b[i]);
    if (fa != fb || a[i] == '\0') return fa - fb;
  }
}
