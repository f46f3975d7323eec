#include "ufile/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/output.h"
#include "ufile/accept_rules.h"
#include "ufile/kind_format.h"

namespace {

using open_item = report_state::open_item;

// The state installed.
report_state& rs() {
  return platform::installed<report_state>();
}

// The tally of the check named `check` in `r`, or null while it has none.
template <typename State>
auto find_tally(State& r, const std::string& check) -> decltype(&r.tallies.front().second) {
  for (auto& [n, t] : r.tallies) {
    if (n == check) return &t;
  }
  return nullptr;
}

// The check a finding of `k` is of: its own, else the check under way.
const char* check_of(const report_kind& k) {
  report_state& r = rs();
  return k.check ? k.check : r.current_check ? r.current_check : "run";
}

check_tally& tally_of(const report_kind& k) {
  report_state& r = rs();
  const char* name = check_of(k);
  if (check_tally* t = find_tally(r, name)) return *t;
  r.tallies.emplace_back(name, check_tally{});
  return r.tallies.back().second;
}

// Where formatted text goes: the text of a JSON item, or (`to` null) the
// output stream, piece by piece as it comes, which takes no memory: the text
// report goes on whatever the heap has left.
// Text written to the stream keeps `mid_line` told whether the line it
// ended is still open (a list's numbers, a heading without its line break).
struct text_sink {
  std::string* to = nullptr;
  bool* mid_line = nullptr;
  void put(const char* s, size_t n) const {
    if (to) {
      to->append(s, n);
    } else {
      platform::out_write(s, n);
      if (n > 0 && mid_line) *mid_line = s[n - 1] != '\n';
    }
  }
};

// The printf conversion of `c`, its name left out, as a NUL-ended text.
struct directive_text {
  char s[32];
  explicit directive_text(const kind_format::conversion& c) {
    const size_t n = c.directive_len < sizeof s - 2 ? c.directive_len : sizeof s - 2;
    s[0] = '%';
    std::memcpy(s + 1, c.directive, n);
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
    const directive_text directive(c);
    const report_arg a = args[taken];
    std::string json;
    int n = 0;
    switch (c.type) {
      case kind_format::arg::int_:
        n = std::snprintf(piece, sizeof piece, directive.s, static_cast<int>(a.i));
        json = std::to_string(static_cast<int>(a.i));
        break;
      case kind_format::arg::long_:
        n = std::snprintf(piece, sizeof piece, directive.s, static_cast<long>(a.i));
        json = std::to_string(static_cast<long>(a.i));
        break;
      case kind_format::arg::llong:
        n = std::snprintf(piece, sizeof piece, directive.s, a.i);
        json = std::to_string(a.i);
        break;
      case kind_format::arg::uint:
        n = std::snprintf(piece, sizeof piece, directive.s, static_cast<unsigned>(a.u));
        json = std::to_string(static_cast<unsigned>(a.u));
        break;
      case kind_format::arg::ulong:
        n = std::snprintf(piece, sizeof piece, directive.s, static_cast<unsigned long>(a.u));
        json = std::to_string(static_cast<unsigned long>(a.u));
        break;
      case kind_format::arg::ullong:
        n = std::snprintf(piece, sizeof piece, directive.s, a.u);
        json = std::to_string(a.u);
        break;
      case kind_format::arg::char_: {
        const int ch = static_cast<int>(a.i);
        n = std::snprintf(piece, sizeof piece, directive.s, ch);
        const char byte = static_cast<char>(ch);
        if (values) json = report_json_string(&byte, 1);
        break;
      }
      case kind_format::arg::text:
        n = std::snprintf(piece, sizeof piece, directive.s, a.s);
        if (values) json = report_json_string(a.s, std::strlen(a.s));
        if (n > 0 && static_cast<size_t>(n) >= sizeof piece) {
          // A text longer than the piece buffer is printed whole; the
          // stream takes it straight, so that the text report needs no
          // memory for it.
          if (!out.to) {
            platform::out_printf(directive.s, a.s);
            const size_t len = std::strlen(a.s);
            if (out.mid_line && len > 0) *out.mid_line = a.s[len - 1] != '\n';
          } else {
            std::string whole(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(whole.data(), whole.size(), directive.s, a.s);
            out.put(whole.data(), static_cast<size_t>(n));
          }
          n = 0;
        }
        break;
      case kind_format::arg::none:
        // No conversion the reporter prints (the table of kinds has none):
        // shown as written.
        out.put(directive.s, std::strlen(directive.s));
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
  report_state& r = rs();
  const report_kind& k = *r.item.kind;
  if (r.item.record.empty() && k.record && name == k.record) r.item.record = value;
  std::string code_char;
  if (k.code && name == k.code) {
    char* end = nullptr;
    const unsigned long byte = std::strtoul(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && byte >= 0x20 && byte <= 0x7e) {
      const char ch = static_cast<char>(byte);
      code_char = report_json_string(&ch, 1);
    }
  }
  r.item.fields.emplace_back(name, std::move(value));
  if (!code_char.empty()) r.item.fields.emplace_back(name + "_char", std::move(code_char));
}

// What a line adds to the open item.
enum class part { head, detail, entry };

// Prints a line of the open item's kind, or in JSON adds it to the open
// item: a detail's flag becomes a field that is true, the values become
// fields under their names (the numbers of an item entries of the list),
// and the first line's unshown value a field after them. Text is printed
// piece by piece as it comes; JSON waits for the whole item.
void add(const char* fmt, const report_arg* args, part what, const char* flag = nullptr) {
  report_state& r = rs();
  if (r.item.accepted) return;
  if (r.format == report_format::text) {
    format_values(fmt, args, nullptr, text_sink{nullptr, &r.mid_line});
    return;
  }
  std::vector<value> values;
  const size_t taken = format_values(fmt, args, &values, text_sink{&r.item.text});
  if (what == part::entry) {
    for (value& v : values) r.item.list.push_back(std::move(v.json));
    return;
  }
  if (flag) r.item.fields.emplace_back(flag, "true");
  for (value& v : values) {
    if (!v.name.empty()) add_field(std::move(v.name), std::move(v.json));
  }
  if (what == part::head && r.item.kind->unshown) {
    add_field(r.item.kind->unshown, std::to_string(args[taken].u));
  }
}

// Whether the records of `k` are individuals ("rins") or marriages.
bool about_individuals(const char* file) {
  return std::strcmp(file, "indiv2.dat") == 0;
}

// The names of the people the open item is about: JSON fields for its
// record, and in the text the lines of names, for its record and then for
// each record of its list. A finding that goes on from one closed before
// has had its names.
std::vector<std::pair<std::string, std::string>> item_names(report_state& r) {
  std::vector<std::pair<std::string, std::string>> fields;
  const report_kind& k = *r.item.kind;
  if (!r.make_namer || r.item.goes_on || std::strcmp(r.item.type, r.finding_type) != 0) {
    return fields;
  }
  const bool json = r.format == report_format::json;
  if (!json && (!r.names_in_text || r.mid_line)) return fields;
  const bool record =
      k.record && k.file && (about_individuals(k.file) || std::strcmp(k.file, "marr2.dat") == 0);
  if (!record && (json || r.item.listed.empty())) return fields;
  if (!r.namer) r.namer = r.make_namer();
  std::string lines;
  const auto name = [&r, &lines](bool individual, unsigned n,
                                 std::vector<std::pair<std::string, std::string>>& to) {
    const std::string text = individual ? r.namer->individual(n, to) : r.namer->marriage(n, to);
    if (!text.empty()) {
      lines += std::string("    (") + (individual ? "RIN " : "MRIN ") + std::to_string(n) + ": " +
               text + ")\n";
    }
  };
  if (record) name(about_individuals(k.file), r.item.record_number, fields);
  if (!json) {
    std::vector<std::pair<std::string, std::string>> unused;
    const bool individuals = k.list && std::strcmp(k.list, "rins") == 0;
    for (const unsigned n : r.item.listed) name(individuals, n, unused);
    platform::out_write(lines.data(), lines.size());
  }
  return fields;
}

// Writes the open item out as one JSON object and forgets it.
void close_item() {
  report_state& r = rs();
  if (!r.item.type) return;
  const std::vector<std::pair<std::string, std::string>> names =
      r.item.accepted ? std::vector<std::pair<std::string, std::string>>{} : item_names(r);
  if (r.format == report_format::json && !r.item.accepted) {
    std::string line = std::string("{\"type\":\"") + r.item.type + "\",\"id\":" +
                       report_json_string(r.item.kind->id, std::strlen(r.item.kind->id)) +
                       ",\"check\":";
    const char* check = r.item.kind->check ? r.item.kind->check
                        : r.current_check  ? r.current_check
                                           : "run";
    line += report_json_string(check, std::strlen(check));
    if (r.item.kind->file) {
      line += ",\"file\":" + report_json_string(r.item.kind->file, std::strlen(r.item.kind->file));
    }
    if (!r.item.record.empty()) line += ",\"record\":" + r.item.record;
    for (const auto& [name, v] : r.item.fields) line += ",\"" + name + "\":" + v;
    for (const auto& [name, v] : names) line += ",\"" + name + "\":" + v;
    if (r.item.kind->list) {
      line += ",\"" + std::string(r.item.kind->list) + "\":[";
      for (size_t i = 0; i < r.item.list.size(); ++i) line += (i ? "," : "") + r.item.list[i];
      line += "]";
    }
    line += ",\"text\":" + report_json_string(r.item.text) + "}\n";
    write_text(line);
  }
  if (std::strcmp(r.item.type, r.finding_type) == 0) r.last_record = r.item.record;
  r.item = open_item{};
}

// Opens an item of `type`, closing the one before.
void open(const char* type, const report_kind& k) {
  report_state& r = rs();
  close_item();
  r.item.type = type;
  r.item.kind = &k;
}

// More text for a finding that something else closed: it goes on in a
// finding of its own, of the same kind, so that no text is lost.
bool reopen() {
  report_state& r = rs();
  if (r.item.type) return true;
  if (!r.last_kind) {
    r.went_on_from_before = true;
    return false;
  }
  open(r.finding_type, *r.last_kind);
  r.item.record = r.last_record;
  r.item.goes_on = true;
  // What goes on from an accepted finding is held back with it.
  r.item.accepted = r.last_accepted;
  if (!r.item.accepted) ++r.finding_lines;
  return true;
}

// Where the value of the first line of `k` named `name` stands among the
// line's arguments, with its conversion; -1 when it has none.
int named_at(const report_kind& k, const char* name, kind_format::arg& type) {
  size_t literal = 0;
  int taken = 0;
  kind_format::conversion c;
  for (const char* p = k.text; kind_format::next_piece(p, literal, c);) {
    if (literal != 0 || c.type == kind_format::arg::none) continue;
    if (kind_format::named(c, name)) {
      type = c.type;
      return taken;
    }
    ++taken;
  }
  return -1;
}

// The value of the first line of `k` named `name`, as a number; 0 when it
// has none.
unsigned long long named_number(const report_kind& k, const report_arg* args, const char* name) {
  kind_format::arg type{};
  const int at = named_at(k, name, type);
  return at < 0 ? 0 : args[at].u;
}

// The text of the first line of `k` named `name`; null when it has none.
const char* named_text(const report_kind& k, const report_arg* args, const char* name) {
  kind_format::arg type{};
  const int at = named_at(k, name, type);
  return at < 0 || type != kind_format::arg::text ? nullptr : args[at].s;
}

// Keeps the finding of `k` about `record` of its file when findings are
// kept. The end-of-file check's findings name their file as a value.
void keep(const report_kind& k, const report_arg* args, unsigned record) {
  report_state& r = rs();
  if (!r.keep_findings) return;
  const char* file = k.file;
  if (!file && args) file = named_text(k, args, "file");
  // The finding under way is the last object counted.
  const unsigned object = static_cast<unsigned>(r.finding_lines - (args ? 0 : 1));
  r.kept.push_back({k.id, check_of(k), file, record, object, k.kind});
}

// Opens the finding of `k`, about `record`, held back when a person has
// accepted it (or the one it goes on from); true when it did.
bool hold_back(const report_kind& k, unsigned record) {
  report_state& r = rs();
  const int entry = r.accepting->match(k, k.record != nullptr, record);
  const bool with_before = r.last_accepted && accept_rules::goes_on_from(k, r.last_kind);
  r.last_kind = &k;
  r.last_accepted = entry >= 0 || with_before;
  if (!r.last_accepted) return false;
  open(r.finding_type, k);
  r.item.accepted = true;
  if (entry >= 0) ++r.accept_hits[static_cast<size_t>(entry)];
  ++r.accepted;
  check_tally& t = tally_of(k);
  ++t.accepted;
  // What it left unchecked stays unchecked.
  if (k.stops_whole) r.run_whole = t.whole = false;
  return true;
}

void begin_finding(const report_kind& k, const report_arg* args) {
  report_state& r = rs();
  // The record the finding is about, looked up only for what asks for it:
  // accepting, keeping the findings or naming their people.
  const unsigned record = k.record && (r.accepting || r.keep_findings || r.make_namer)
                              ? static_cast<unsigned>(named_number(k, args, k.record))
                              : 0;
  if (r.accepting && hold_back(k, record)) return;
  if (r.keep_findings) keep(k, args, record);
  open(r.finding_type, k);
  r.item.record_number = record;
  r.last_kind = &k;
  if (k.counts) ++r.counted;
  check_tally& t = tally_of(k);
  if (k.stops_whole) r.run_whole = t.whole = false;
  if (t.findings++ == 0) t.first_id = k.id;
  ++r.finding_lines;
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
  report_state& r = rs();
  r.format = f;
  r.quiet = q;
}

void report_set_check(const char* check) {
  report_state& r = rs();
  close_item();
  r.current_check = check;
}

report_format report_current_format() {
  report_state& r = rs();
  return r.format;
}

void report_print(const report_kind& k, const report_arg* args) {
  report_state& r = rs();
  switch (k.type) {
    case line_type::finding:
      begin_finding(k, args);
      close_item();
      break;
    case line_type::failure:
      ++r.failures;
      tally_of(k).whole = false;
      // An error line starts a line of its own: a list's line that is
      // still open ends first, in the text of its finding in JSON too.
      if (r.format == report_format::text && r.mid_line) {
        platform::out_write("\n", 1);
        r.mid_line = false;
      } else if (r.format == report_format::json && r.item.type && !r.item.text.empty() &&
                 r.item.text.back() != '\n') {
        r.item.text += '\n';
      }
      whole_item("error", k, args);
      break;
    case line_type::note:
      if ((r.format == report_format::text && r.quiet) || r.no_notes) return;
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
  report_state& r = rs();
  if (!reopen()) return;
  const report_arg arg(n);
  if (r.keep_findings && !r.item.accepted) keep(*r.item.kind, nullptr, n);
  if (r.names_in_text && r.format == report_format::text && !r.item.accepted) {
    r.item.listed.push_back(n);
  }
  add(r.item.kind->item, &arg, part::entry);
}

void report_layout(const char* blanks) {
  if (!reopen()) return;
  add(blanks, nullptr, part::entry);
}

void report_end() {
  close_item();
}

void report_not_whole() {
  report_state& r = rs();
  r.run_whole = false;
}

check_tally report_tally(const char* check) {
  return report_tally(rs(), check);
}

check_tally report_tally(const report_state& r, const char* check) {
  const check_tally* t = find_tally(r, check);
  return t ? *t : check_tally{};
}

std::vector<std::string> report_checks_not_whole() {
  std::vector<std::string> names;
  for (const auto& [name, t] : rs().tallies) {
    if (!t.whole) names.push_back(name);
  }
  return names;
}

bool report_whole() {
  report_state& r = rs();
  return r.run_whole && r.failures == 0;
}

void report_start_left(report_format f) {
  report_state& r = rs();
  r.format = f;
  r.quiet = true;
  r.finding_type = "left";
  r.no_notes = true;
}

namespace {

// One line of a repair: its text, or in JSON the object of the type `type`
// with `members` (each a name and a JSON value) and the text; a line with
// no type is text only.
void repair_line(const char* type, const std::vector<std::pair<const char*, std::string>>& members,
                 const std::string& text) {
  if (report_current_format() == report_format::text) {
    platform::out_write(text.data(), text.size());
    return;
  }
  if (!type) return;
  std::string object = std::string("{\"type\":\"") + type + "\"";
  for (const auto& [name, value] : members) object += std::string(",\"") + name + "\":" + value;
  object += ",\"text\":" + report_json_string(text) + "}\n";
  platform::out_write(object.data(), object.size());
}

std::string quoted(const char* s) {
  return std::string("\"") + s + "\"";
}

std::string hex_string(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "\"";
  for (const uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s + "\"";
}

}  // namespace

void report_fix(const report_fix_line& f) {
  if (report_current_format() == report_format::text) {
    repair_line("fix", {}, f.text);
    return;
  }
  repair_line("fix",
              {{"id", quoted(f.id)},
               {"finding", quoted(f.finding)},
               {"file", quoted(f.file)},
               {"record", std::to_string(f.record)},
               {"offset", std::to_string(f.offset)},
               {"old", hex_string(f.old_bytes)},
               {"new", hex_string(f.new_bytes)}},
              f.text);
}

void report_blocked(const std::string& text, const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) {
    list += (list.empty() ? "" : ",") + report_json_string(id);
  }
  repair_line("blocked", {{"findings", "[" + list + "]"}}, text);
}

void report_repair_done(int fixes, bool dry_run, int left) {
  repair_line(nullptr, {},
              "Repair: " + std::to_string(fixes) + " change(s)" +
                  (dry_run ? " planned, nothing written" : "") + ", " + std::to_string(left) +
                  " finding(s) left for a person.\n");
}

void report_repair_unwritten(int fixes, const char* why) {
  repair_line(
      nullptr, {},
      "Repair: " + std::to_string(fixes) + " change(s) planned, nothing written: " + why + ".\n");
}

void report_repair_not_made() {
  repair_line(nullptr, {},
              "Repair: nothing planned, nothing written: the database was not checked in full.\n");
}

void report_progress(const char* line) {
  report_state& r = rs();
  close_item();
  if (r.format == report_format::text && !r.quiet) platform::out_printf("%s", line);
}

void report_finish() {
  close_item();
  rs().namer.reset();
}

void report_name_people(report_namer_maker make, bool in_text) {
  report_state& r = rs();
  r.make_namer = make;
  r.names_in_text = in_text;
}

void report_abandon() {
  rs().item = open_item{};
}

void report_state_copy_settings(report_state& to, const report_state& from) {
  to.format = from.format;
  to.quiet = from.quiet;
  to.finding_type = from.finding_type;
  to.no_notes = from.no_notes;
  to.keep_findings = from.keep_findings;
  to.make_namer = from.make_namer;
  to.names_in_text = from.names_in_text;
  to.accepting = from.accepting;
  to.accept_hits.assign(from.accept_hits.size(), 0);
}

void report_take(report_state& from) {
  report_state& r = rs();
  close_item();
  r.counted += from.counted;
  r.finding_lines += from.finding_lines;
  r.failures += from.failures;
  r.run_whole = r.run_whole && from.run_whole;
  // The objects of `from` come after those counted before them.
  const unsigned before = static_cast<unsigned>(r.finding_lines - from.finding_lines);
  for (finding_ref f : from.kept) {
    f.object += before;
    r.kept.push_back(f);
  }
  r.accepted += from.accepted;
  for (size_t i = 0; i < from.accept_hits.size() && i < r.accept_hits.size(); ++i) {
    r.accept_hits[i] += from.accept_hits[i];
  }
  if (from.last_kind) {
    r.last_kind = from.last_kind;
    r.last_record = std::move(from.last_record);
    r.last_accepted = from.last_accepted;
  }
  for (auto& [name, t] : from.tallies) {
    check_tally* mine = find_tally(r, name);
    if (!mine) {
      r.tallies.emplace_back(name, t);
      continue;
    }
    if (mine->findings == 0) mine->first_id = t.first_id;
    mine->findings += t.findings;
    mine->accepted += t.accepted;
    mine->whole = mine->whole && t.whole;
  }
  if (from.current_check) r.current_check = from.current_check;
}

void report_accept(const accept_rules* rules) {
  report_state& r = rs();
  r.accepting = rules;
  r.accept_hits.assign(rules ? rules->entries().size() : 0, 0);
}

const accept_rules* report_accepting() {
  return rs().accepting;
}

int report_accepted() {
  return rs().accepted;
}

const std::vector<int>& report_accept_hits() {
  return rs().accept_hits;
}

void report_keep_findings() {
  rs().keep_findings = true;
}

bool report_went_on_from_before() {
  return rs().went_on_from_before;
}

int report_findings() {
  report_state& r = rs();
  return r.counted;
}

int report_finding_lines() {
  report_state& r = rs();
  return r.finding_lines;
}

int report_failures() {
  report_state& r = rs();
  return r.failures;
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
