#include "ufile/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/output.h"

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

// The next name of a comma-separated list, advancing past it; "" when the
// list is used up.
std::string next_name(const char*& names) {
  std::string name;
  if (!names) return name;
  while (*names && *names != ',') name += *names++;
  if (*names == ',') ++names;
  return name;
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

// Formats `fmt` with its arguments into `out`, as vprintf would. With
// `values`, each value is also added to it as a JSON value (numbers as
// numbers, characters and texts as strings): the JSON output is made from the
// same pieces as the text, so the two can never differ.
void format_values(const char* fmt, va_list ap, std::vector<std::string>* values,
                   const text_sink& out) {
  char piece[512];
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      const char* end = std::strchr(p, '%');
      if (!end) end = p + std::strlen(p);
      out.put(p, static_cast<size_t>(end - p));
      p = end;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out.put("%", 1);
      ++p;
      continue;
    }
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    int longs = 0;
    for (; *p == 'l'; ++p) ++longs;
    const char conv = *p ? *p++ : '\0';
    const std::string conversion(start, static_cast<size_t>(p - start));
    switch (conv) {
      case 'd':
      case 'i': {
        long long v;
        if (longs > 1) {
          v = va_arg(ap, long long);
          std::snprintf(piece, sizeof piece, conversion.c_str(), v);
        } else if (longs == 1) {
          const long l = va_arg(ap, long);
          std::snprintf(piece, sizeof piece, conversion.c_str(), l);
          v = l;
        } else {
          const int i = va_arg(ap, int);
          std::snprintf(piece, sizeof piece, conversion.c_str(), i);
          v = i;
        }
        if (values) values->push_back(std::to_string(v));
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long v;
        if (longs > 1) {
          v = va_arg(ap, unsigned long long);
          std::snprintf(piece, sizeof piece, conversion.c_str(), v);
        } else if (longs == 1) {
          const unsigned long l = va_arg(ap, unsigned long);
          std::snprintf(piece, sizeof piece, conversion.c_str(), l);
          v = l;
        } else {
          const unsigned u = va_arg(ap, unsigned);
          std::snprintf(piece, sizeof piece, conversion.c_str(), u);
          v = u;
        }
        if (values) values->push_back(std::to_string(v));
        break;
      }
      case 'c': {
        const int c = va_arg(ap, int);
        std::snprintf(piece, sizeof piece, conversion.c_str(), c);
        const char ch = static_cast<char>(c);
        if (values) values->push_back(report_json_string(&ch, 1));
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (values) values->push_back(report_json_string(s, std::strlen(s)));
        const int n = std::snprintf(piece, sizeof piece, conversion.c_str(), s);
        if (n <= 0) continue;
        if (static_cast<size_t>(n) < sizeof piece) {
          out.put(piece, static_cast<size_t>(n));
        } else if (!out.to) {
          // A text longer than the piece buffer is printed whole.
          platform::out_printf(conversion.c_str(), s);
        } else {
          std::string whole(static_cast<size_t>(n) + 1, '\0');
          std::snprintf(whole.data(), whole.size(), conversion.c_str(), s);
          out.put(whole.data(), static_cast<size_t>(n));
        }
        continue;
      }
      default:
        // No conversion the checker uses: shown as written.
        out.put(conversion.data(), conversion.size());
        continue;
    }
    out.put(piece, std::strlen(piece));
  }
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

// Prints a format's text, or in JSON adds it to the open item, its values
// becoming fields named by `names`, or list entries when `names` is null and
// the kind has a list. Names beyond the values become fields that are true.
// Text is printed piece by piece as it comes; JSON waits for the whole item.
void add(const char* names, const char* fmt, va_list ap) {
  if (format == report_format::text) {
    format_values(fmt, ap, nullptr, text_sink{});
    return;
  }
  std::vector<std::string> values;
  format_values(fmt, ap, &values, text_sink{&item.text});
  if (!names && item.kind->list) {
    for (std::string& v : values) item.list.push_back(std::move(v));
    return;
  }
  for (std::string& v : values) {
    std::string name = next_name(names);
    if (!name.empty()) add_field(std::move(name), std::move(v));
  }
  for (std::string name; !(name = next_name(names)).empty();)
    item.fields.emplace_back(name, "true");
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

void begin_finding(const report_kind& k, const char* fmt, va_list ap) {
  open(finding_type, k);
  last_kind = &k;
  if (k.counts) ++counted;
  check_tally& t = tally_of(k);
  if (k.stops_whole) run_whole = t.whole = false;
  if (t.findings++ == 0) t.first_id = k.id;
  ++finding_lines;
  add(k.fields, fmt, ap);
}

// Prints one whole error or info item.
void whole_item(const char* type, const report_kind& k, const char* fmt, va_list ap) {
  open(type, k);
  add(k.fields, fmt, ap);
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

void report(const report_kind& k, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  begin_finding(k, fmt, ap);
  va_end(ap);
  close_item();
}

void report_begin(const report_kind& k, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  begin_finding(k, fmt, ap);
  va_end(ap);
}

void report_more(const char* fmt, ...) {
  if (!reopen()) return;
  va_list ap;
  va_start(ap, fmt);
  add(nullptr, fmt, ap);
  va_end(ap);
}

void report_detail(const char* fields, const char* fmt, ...) {
  if (!reopen()) return;
  va_list ap;
  va_start(ap, fmt);
  add(fields ? fields : "", fmt, ap);
  va_end(ap);
}

void report_value(const char* name, unsigned long long value) {
  if (format != report_format::json || !reopen()) return;
  add_field(name, std::to_string(value));
}

void report_end() {
  close_item();
}

void report_failure(const report_kind& k, const char* fmt, ...) {
  ++failures;
  tally_of(k).whole = false;
  va_list ap;
  va_start(ap, fmt);
  whole_item("error", k, fmt, ap);
  va_end(ap);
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

void report_note(const report_kind& k, const char* fmt, ...) {
  if ((format == report_format::text && quiet) || no_notes) return;
  va_list ap;
  va_start(ap, fmt);
  whole_item("info", k, fmt, ap);
  va_end(ap);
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
