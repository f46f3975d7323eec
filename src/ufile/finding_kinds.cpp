// What the compiler holds the table of kinds to: each row at its place, each
// format one the reporter prints, every value of a kind under a name of its
// own, and the record, the code and the list naming what is there.
#include "ufile/finding_kinds.h"

namespace {

// Stops the constant evaluation below: the compiler's message names the
// row's id and what is wrong with it.
void bad_row(const char* /*id*/, const char* /*problem*/) {}

constexpr bool same(const char* a, size_t a_len, const char* b, size_t b_len) {
  if (a_len != b_len) return false;
  for (size_t i = 0; i < a_len; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr size_t length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A JSON field name: lower-case letters and underscores.
constexpr bool good_name(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!((s[i] >= 'a' && s[i] <= 'z') || s[i] == '_')) return false;
  }
  return true;
}

// Every name a kind gives a value or a flag, in the order its lines give
// them, with the number of them.
struct names {
  const char* name[16] = {};
  size_t len[16] = {};
  size_t count = 0;
  constexpr bool has(const char* s, size_t n) const {
    for (size_t i = 0; i < count; ++i) {
      if (same(name[i], len[i], s, n)) return true;
    }
    return false;
  }
  constexpr bool add(const char* s, size_t n) {
    if (has(s, n) || count == 16) return false;
    name[count] = s;
    len[count++] = n;
    return true;
  }
};

// Adds the names of the values of `fmt`; false when a conversion is none
// the reporter prints, a name is ill-formed or one is given twice.
constexpr bool add_values(names& all, const char* fmt) {
  size_t literal = 0;
  kind_format::conversion c;
  for (const char* p = fmt; kind_format::next_piece(p, literal, c);) {
    if (literal != 0) continue;
    if (c.type == kind_format::arg::none) return false;
    if (!c.name) continue;
    if (!good_name(c.name, c.name_len) || !all.add(c.name, c.name_len)) return false;
  }
  return true;
}

constexpr bool check_row(const report_kind& k, size_t at) {
  if (static_cast<size_t>(k.kind) != at) bad_row(k.id, "the row stands at another place");
  if (!k.id || !k.text) bad_row(k.id, "a row needs an id and a text");
  if ((k.check == nullptr) != (k.type == line_type::failure)) {
    bad_row(k.id, "the failures belong to the check under way, every other kind to its own");
  }
  names all;
  if (!add_values(all, k.text)) bad_row(k.id, "the first line's values");
  // The record is a value of the first line; nothing before it is the file's.
  if (k.record && !all.has(k.record, length(k.record))) bad_row(k.id, "no value is the record");
  for (const detail_line& d : k.details) {
    if (!d.text) {
      if (d.flag) bad_row(k.id, "a flag without its line");
      continue;
    }
    if (k.type != line_type::finding) bad_row(k.id, "details of a line that is no finding");
    if (d.flag && (!good_name(d.flag, length(d.flag)) || !all.add(d.flag, length(d.flag)))) {
      bad_row(k.id, "a detail's flag");
    }
    if (!add_values(all, d.text)) bad_row(k.id, "a detail's values");
  }
  if (k.unshown && !all.add(k.unshown, length(k.unshown))) bad_row(k.id, "the unshown value");
  if (k.code && !all.has(k.code, length(k.code))) bad_row(k.id, "no value is the code");
  if ((k.list == nullptr) != (k.item == nullptr)) bad_row(k.id, "a list needs its item format");
  if (k.list) {
    if (!all.add(k.list, length(k.list))) bad_row(k.id, "the list's name");
    const kind_format::conversion c = kind_format::conversion_at(k.item, 0);
    if (kind_format::conversions(k.item) != 1 || c.type != kind_format::arg::uint || c.name) {
      bad_row(k.id, "an item is one number without a name");
    }
  }
  // The members every object has are no value's.
  for (const char* fixed : {"type", "id", "check", "record", "text"}) {
    if (all.has(fixed, length(fixed))) bad_row(k.id, "a value under a member every object has");
  }
  if (k.file && all.has("file", 4)) bad_row(k.id, "a value named file beside the kind's file");
  return true;
}

constexpr bool check_table() {
  for (size_t i = 0; i < kKindCount; ++i) check_row(kKinds[i], i);
  return true;
}

static_assert(check_table());

}  // namespace
