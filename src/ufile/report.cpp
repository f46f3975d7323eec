#include "ufile/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/output.h"
#include "ufile/kind_format.h"

namespace {

// What one finding, failure or note holds while it is written.
struct open_item {
  const char* type = nullptr;  // "finding", "error" or "info"; null: none open
  const report_kind* kind = nullptr;
  std::string text;
  std::vector<std::pair<std::string, std::string>> fields;  // name, JSON value
  std::vector<std::string> list;                            // JSON numbers
  std::string record;  // the value of the kind's record field, once given
};

report_format format = report_format::text;
// The kind of the finding opened last, which text that comes after it was
// closed continues.
const report_kind* last_kind = nullptr;
// The record of the finding closed last, which such text is about too.
std::string last_record;
bool quiet = false;
const char* current_check = nullptr;
int counted = 0;
int finding_lines = 0;
int failures = 0;
bool run_whole = true;
// "finding", or "left" while a repaired copy is checked.
const char* finding_type = "finding";
// No notes at all, in JSON too (the check of a repaired copy).
bool no_notes = false;
open_item item;
// What each check reported, by name.
std::vector<std::pair<std::string, check_tally>> tallies;

check_tally& tally_of(const report_kind& k) {
  const char* name = k.check ? k.check : current_check ? current_check : "run";
  for (auto& [n, t] : tallies) {
    if (n == name) return t;
  }
  tallies.emplace_back(name, check_tally{});
  return tallies.back().second;
}

// Where formatted text goes: the text of a JSON item, or (`to` null) the
// output stream, piece by piece as it comes, which takes no memory: the text
// report goes on whatever the heap has left.
struct text_sink {
  std::string* to = nullptr;
  void put(const char* s, size_t n) const {
    if (to) {
      to->append(s, n);
    } else {
      platform::out_write(s, n);
    }
  }
};

// The printf conversion of `c`, its name left out, as a NUL-ended text.
struct spec_text {
  char s[32];
  explicit spec_text(const kind_format::conversion& c) {
    const size_t n = c.spec_len < sizeof s - 2 ? c.spec_len : sizeof s - 2;
    s[0] = '%';
    std::memcpy(s + 1, c.spec, n);
    s[n + 1] = '\0';
  }
};

// A value of a line, named or not.
struct value {
  std::string name;  // "" for a value JSON leaves out
  std::string json;
};

// Formats `fmt` with `args` into `out`, as printf would; answers the number
// of arguments taken. With `values`, each value is also added to it as a
// JSON value under its name (numbers as numbers, characters and texts as
// strings): the JSON output is made from the same pieces as the text, so the
// two can never differ.
size_t format_values(const char* fmt, const report_arg* args, std::vector<value>* values,
                     const text_sink& out) {
  char piece[512];
  size_t taken = 0;
  size_t literal = 0;
  kind_format::conversion c;
  for (const char* p = fmt; kind_format::next_piece(p, literal, c);) {
    if (literal != 0) {
      // "%%" is one percent sign.
      out.put(p - literal, literal);
      continue;
    }
    const spec_text spec(c);
    const report_arg a = args[taken];
    std::string json;
    int n = 0;
    switch (c.type) {
      case kind_format::arg::int_:
        n = std::snprintf(piece, sizeof piece, spec.s, static_cast<int>(a.i));
        json = std::to_string(static_cast<int>(a.i));
        break;
      case kind_format::arg::long_:
        n = std::snprintf(piece, sizeof piece, spec.s, static_cast<long>(a.i));
        json = std::to_string(static_cast<long>(a.i));
        break;
      case kind_format::arg::llong:
        n = std::snprintf(piece, sizeof piece, spec.s, a.i);
        json = std::to_string(a.i);
        break;
      case kind_format::arg::uint:
        n = std::snprintf(piece, sizeof piece, spec.s, static_cast<unsigned>(a.u));
        json = std::to_string(static_cast<unsigned>(a.u));
        break;
      case kind_format::arg::ulong:
        n = std::snprintf(piece, sizeof piece, spec.s, static_cast<unsigned long>(a.u));
        json = std::to_string(static_cast<unsigned long>(a.u));
        break;
      case kind_format::arg::ullong:
        n = std::snprintf(piece, sizeof piece, spec.s, a.u);
        json = std::to_string(a.u);
        break;
      case kind_format::arg::char_: {
        const int ch = static_cast<int>(a.i);
        n = std::snprintf(piece, sizeof piece, spec.s, ch);
        const char byte = static_cast<char>(ch);
        if (values) json = report_json_string(&byte, 1);
        break;
      }
      case kind_format::arg::text:
        n = std::snprintf(piece, sizeof piece, spec.s, a.s);
        if (values) json = report_json_string(a.s, std::strlen(a.s));
        if (n > 0 && static_cast<size_t>(n) >= sizeof piece) {
          // A text longer than the piece buffer is printed whole.
          if (!out.to) {
            platform::out_printf(spec.s, a.s);
          } else {
            std::string whole(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(whole.data(), whole.size(), spec.s, a.s);
            out.put(whole.data(), static_cast<size_t>(n));
          }
          n = 0;
        }
        break;
      case kind_format::arg::none:
        // No conversion the reporter prints (the table of kinds has none):
        // shown as written.
        out.put(spec.s, std::strlen(spec.s));
        continue;
    }
    ++taken;
    if (n > 0) out.put(piece, std::strlen(piece));
    if (values) values->push_back({std::string(c.name ? c.name : "", c.name_len), std::move(json)});
  }
  return taken;
}

void write_text(const std::string& s) {
  platform::out_write(s.data(), s.size());
}

// Adds a field to the open item. The kind's record field is kept as the
// record too, and a code byte's character follows its value when printable.
void add_field(std::string name, std::string value) {
  const report_kind& k = *item.kind;
  if (item.record.empty() && k.record && name == k.record) item.record = value;
  std::string code_char;
  if (k.code && name == k.code) {
    char* end = nullptr;
    const unsigned long byte = std::strtoul(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && byte >= 0x20 && byte <= 0x7e) {
      const char ch = static_cast<char>(byte);
      code_char = report_json_string(&ch, 1);
    }
  }
  item.fields.emplace_back(name, std::move(value));
  if (!code_char.empty()) item.fields.emplace_back(name + "_char", std::move(code_char));
}

// What a line adds to the open item.
enum class part { head, detail, entry };

// Prints a line of the open item's kind, or in JSON adds it to the open
// item: a detail's flag becomes a field that is true, the values become
// fields under their names (the numbers of an item entries of the list),
// and the first line's unshown value a field after them. Text is printed
// piece by piece as it comes; JSON waits for the whole item.
void add(const char* fmt, const report_arg* args, part what, const char* flag = nullptr) {
  if (format == report_format::text) {
    format_values(fmt, args, nullptr, text_sink{});
    return;
  }
  std::vector<value> values;
  const size_t taken = format_values(fmt, args, &values, text_sink{&item.text});
  if (what == part::entry) {
    for (value& v : values) item.list.push_back(std::move(v.json));
    return;
  }
  if (flag) item.fields.emplace_back(flag, "true");
  for (value& v : values) {
    if (!v.name.empty()) add_field(std::move(v.name), std::move(v.json));
  }
  if (what == part::head && item.kind->unshown) {
    add_field(item.kind->unshown, std::to_string(args[taken].u));
  }
}

// Writes the open item out as one JSON object and forgets it.
void close_item() {
  if (!item.type) return;
  if (format == report_format::json) {
    std::string line = std::string("{\"type\":\"") + item.type + "\",\"id\":" +
                       report_json_string(item.kind->id, std::strlen(item.kind->id)) +
                       ",\"check\":";
    const char* check = item.kind->check ? item.kind->check : current_check ? current_check : "run";
    line += report_json_string(check, std::strlen(check));
    if (item.kind->file) {
      line += ",\"file\":" + report_json_string(item.kind->file, std::strlen(item.kind->file));
    }
    if (!item.record.empty()) line += ",\"record\":" + item.record;
    for (const auto& [name, v] : item.fields) line += ",\"" + name + "\":" + v;
    if (item.kind->list) {
      line += ",\"" + std::string(item.kind->list) + "\":[";
      for (size_t i = 0; i < item.list.size(); ++i) line += (i ? "," : "") + item.list[i];
      line += "]";
    }
    line += ",\"text\":" + report_json_string(item.text.data(), item.text.size()) + "}\n";
    write_text(line);
  }
  if (std::strcmp(item.type, finding_type) == 0) last_record = item.record;
  item = open_item{};
}

// Opens an item of `type`, closing the one before.
void open(const char* type, const report_kind& k) {
  close_item();
  item.type = type;
  item.kind = &k;
}

// More text for a finding that something else closed: it goes on in a
// finding of its own, of the same kind, so that no text is lost.
bool reopen() {
  if (item.type) return true;
  if (!last_kind) return false;
  open(finding_type, *last_kind);
  item.record = last_record;
  ++finding_lines;
  return true;
}

void begin_finding(const report_kind& k, const report_arg* args) {
  open(finding_type, k);
  last_kind = &k;
  if (k.counts) ++counted;
  check_tally& t = tally_of(k);
  if (k.stops_whole) run_whole = t.whole = false;
  if (t.findings++ == 0) t.first_id = k.id;
  ++finding_lines;
  add(k.text, args, part::head);
}

// Prints one whole error or info item.
void whole_item(const char* type, const report_kind& k, const report_arg* args) {
  open(type, k);
  add(k.text, args, part::head);
  close_item();
}

}  // namespace

void report_start(report_format f, bool q) {
  format = f;
  quiet = q;
  finding_type = "finding";
  no_notes = false;
  counted = 0;
  finding_lines = 0;
  failures = 0;
  run_whole = true;
  tallies.clear();
  item = open_item{};
  last_kind = nullptr;
  last_record.clear();
  current_check = nullptr;
}

void report_set_check(const char* check) {
  close_item();
  current_check = check;
}

report_format report_current_format() {
  return format;
}

void report_print(const report_kind& k, const report_arg* args) {
  switch (k.type) {
    case line_type::finding:
      begin_finding(k, args);
      close_item();
      break;
    case line_type::failure:
      ++failures;
      tally_of(k).whole = false;
      whole_item("error", k, args);
      break;
    case line_type::note:
      if ((format == report_format::text && quiet) || no_notes) return;
      whole_item("info", k, args);
      break;
  }
}

void report_open(const report_kind& k, const report_arg* args) {
  begin_finding(k, args);
}

void report_print_detail(const report_kind& k, int line, const report_arg* args) {
  if (!reopen()) return;
  add(k.line(line), args, part::detail, k.details[line - 1].flag);
}

void report_item(unsigned n) {
  if (!reopen()) return;
  const report_arg arg(n);
  add(item.kind->item, &arg, part::entry);
}

void report_layout(const char* blanks) {
  if (!reopen()) return;
  add(blanks, nullptr, part::entry);
}

void report_end() {
  close_item();
}

void report_not_whole() {
  run_whole = false;
}

check_tally report_tally(const char* check) {
  for (const auto& [n, t] : tallies) {
    if (n == check) return t;
  }
  return check_tally{};
}

bool report_whole() {
  return run_whole && failures == 0;
}

void report_start_left() {
  const report_format f = format;
  report_start(f, true);
  finding_type = "left";
  no_notes = true;
}

void report_progress(const char* line) {
  close_item();
  if (format == report_format::text && !quiet) platform::out_printf("%s", line);
}

void report_finish() {
  close_item();
}

void report_abandon() {
  item = open_item{};
}

int report_findings() {
  return counted;
}

int report_finding_lines() {
  return finding_lines;
}

int report_failures() {
  return failures;
}

std::string report_json_string(const char* bytes, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\b':
        s += "\\b";
        break;
      case '\f':
        s += "\\f";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(b));
          s += esc;
        } else {
          s += static_cast<char>(b);
        }
    }
  }
  return s + "\"";
}
