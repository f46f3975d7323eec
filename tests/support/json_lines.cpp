/*
 * Reads a run's JSON Lines output back with a recursive-descent parser and cross-checks what its
 * objects claim against the text they carry. read_json_run gives each line to parse_json and each
 * finding or info object to check_subject, keeps the accepted lines in a JsonRun, and judges the
 * run and end objects once the lines are in. objects_of then picks lines out of that JsonRun by
 * type, and apply_fixes replays fix objects on file contents held in memory. Outside the parser,
 * which returns false and keeps a reason, a problem comes back as text and an empty string means
 * none.
 */
#include "support/json_lines.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "db_layout.h"
#include "ufile/finding_kinds.h"

namespace kltest {
namespace {

// A cursor over text it only refers to, so the text must outlive it. A method that succeeds leaves
// `at` just past what it took; only value() skips blanks before a token, and callers deal with
// what follows.
struct Parser {
  const std::string& s;
  size_t at = 0;
  std::string error;

  // Keeps the first reason only, with the cursor's place at that moment. The constant false lets a
  // caller fail with a single return.
  bool fail(const std::string& why) {
    if (error.empty()) error = why + " at byte " + std::to_string(at);
    return false;
  }
  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  // compare() shortens its range at the end of the input, so a cut "tru" is refused without a
  // length test. What follows the word is left to the caller: in "truex" the x is refused there.
  bool word(const char* w, JsonValue& v, JsonValue::Kind k, bool b) {
    const size_t n = std::strlen(w);
    if (s.compare(at, n, w) != 0) return fail("unknown word");
    at += n;
    v.kind = k;
    v.boolean = b;
    return true;
  }
  // Appends the decoded bytes to `out`, which callers pass empty. The cursor must stand on the
  // opening quote and ends past the closing one.
  bool string(std::string& out) {
    if (at >= s.size() || s[at] != '"') return fail("a string expected");
    ++at;
    while (at < s.size() && s[at] != '"') {
      const auto c = static_cast<unsigned char>(s[at]);
      if (c < 0x20) return fail("a raw control character in a string");
      if (c >= 0x80) return fail("a byte above 0x7f in a string (the output is ASCII)");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++at;
        continue;
      }
      if (++at >= s.size()) return fail("an escape cut short");
      const char e = s[at++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at + 4 > s.size()) return fail("a \\u escape cut short");
          char* end = nullptr;
          const std::string hex = s.substr(at, 4);
          const long v = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return fail("a bad \\u escape");
          if (v > 0xFF) return fail("a character above U+00FF");
          out += static_cast<char>(v);
          at += 4;
          break;
        }
        default:
          return fail("an unknown escape");
      }
    }
    if (at >= s.size()) return fail("a string without its end");
    ++at;
    return true;
  }
  bool number(JsonValue& v) {
    const size_t start = at;
    if (at < s.size() && s[at] == '-') ++at;
    if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("a number expected");
    // A zero may stand alone or before a point or exponent: 0.5 passes, 05 and -05 do not.
    if (s[at] == '0' && at + 1 < s.size() && s[at + 1] >= '0' && s[at + 1] <= '9') {
      return fail("a number with a leading zero");
    }
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || std::strchr(".eE+-", s[at]))) ++at;
    v.kind = JsonValue::kNumber;
    v.number = std::strtod(s.substr(start, at - start).c_str(), nullptr);
    return true;
  }
  bool value(JsonValue& v, int depth) {
    // Each array or object adds one level to the recursion, so this bound also limits the stack a
    // deeply nested input can use. The outermost value has depth 0.
    if (depth > 64) return fail("nested too deep");
    blanks();
    if (at >= s.size()) return fail("a value expected");
    const char c = s[at];
    if (c == '{') {
      ++at;
      v.kind = JsonValue::kObject;
      blanks();
      // The empty object is settled before the loop, because the loop demands a key each time
      // round. That is also why a comma before the closing brace is refused.
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        blanks();
        std::string key;
        if (!string(key)) return false;
        // Tested before members[key] below creates the entry; afterwards a repeated key could not
        // be told from a new one, and its value would be parsed over the first.
        if (v.members.count(key)) return fail("a repeated key \"" + key + "\"");
        blanks();
        if (at >= s.size() || s[at] != ':') return fail("':' expected");
        ++at;
        if (!value(v.members[key], depth + 1)) return false;
        blanks();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == '}') return ++at, true;
        return fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      ++at;
      v.kind = JsonValue::kArray;
      blanks();
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        // The element is parsed in place. The reference to back() stays good during the recursion,
        // which adds only to the new element's own items and not to this vector.
        v.items.emplace_back();
        if (!value(v.items.back(), depth + 1)) return false;
        blanks();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == ']') return ++at, true;
        return fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::kString;
      return string(v.text);
    }
    if (c == 't') return word("true", v, JsonValue::kBool, true);
    if (c == 'f') return word("false", v, JsonValue::kBool, false);
    if (c == 'n') return word("null", v, JsonValue::kNull, false);
    // Whatever starts no other kind of value ends here, so a stray character is reported as "a
    // number expected".
    return number(v);
  }
};

// Null both for an absent key and for a value of another kind, so one test covers the two. The
// pointer leads into `o` and lasts only while `o` stays unchanged.
const JsonValue* member(const JsonValue& o, const char* key, JsonValue::Kind kind) {
  auto it = o.members.find(key);
  return it != o.members.end() && it->second.kind == kind ? &it->second : nullptr;
}

// The ids of the findings about one record, each with the place of that
// record among the numbers of its text: the first, but for the long chains
// ("Found 61 marriages in ... from MRIN 5."). Both come from the table of
// kinds: the kinds that name a record, and where its value stands in the
// first line.
const std::map<std::string, int>& record_ids() {
  static const std::map<std::string, int> ids = [] {
    std::map<std::string, int> found;
    for (const report_kind& k : kKinds) {
      if (!k.record) continue;
      for (size_t i = 0; i < kind_format::conversions(k.text); ++i) {
        if (kind_format::named(kind_format::conversion_at(k.text, i), k.record)) {
          // Places count from 1, to match the counter in check_subject. If several conversions of
          // a kind match its record, the last one stands.
          found[k.id] = static_cast<int>(i) + 1;
        }
      }
    }
    return found;
  }();
  return ids;
}

bool is_db_file(const std::string& name) {
  for (const char* f : dblayout::kFileNames) {
    if (name == f) return true;
  }
  return false;
}

bool ends_with(const std::string& s, const char* tail) {
  // The size test must come before the subtraction, which would wrap round for a string shorter
  // than the tail.
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The file whose record the words before a number name ("RIN = 5",
// "MRIN #7", "Note record 3", "name record 4", "Individual 2"); "" for none.
std::string file_named_by(std::string words) {
  while (!words.empty() && std::strchr(" =#", words.back())) words.pop_back();
  // MRIN goes before RIN: "MRIN" also ends with "RIN", so in the other order marriages would be
  // taken for individuals.
  if (ends_with(words, "MRIN")) return "marr2.dat";
  if (ends_with(words, "RIN") || ends_with(words, "Individual")) return "indiv2.dat";
  if (ends_with(words, "Note") || ends_with(words, "Note record") ||
      ends_with(words, "Note records")) {
    return "notes2.dat";
  }
  // Leaving off the first letter lets one test match both "Name record" and "name record".
  if (ends_with(words, "ame record")) return "name2.dat";
  return "";
}

// What is wrong with the file, record and code of a finding or info object
// with the id `id` and the text `text`, or "".
std::string check_subject(const JsonValue& v, const std::string& id, const std::string& text) {
  const JsonValue* file = member(v, "file", JsonValue::kString);
  if (!file || !is_db_file(file->text)) return "no database file";
  const auto place = record_ids().find(id);
  // Looked up directly and not through member(), so that a record of the wrong kind counts as
  // present and is reported as such, not as missing.
  const auto record = v.members.find("record");
  if (place == record_ids().end()) {
    if (record != v.members.end()) return "a record, about no one record";
  } else {
    if (record == v.members.end()) return "no record";
    const JsonValue& r = record->second;
    if (r.kind != JsonValue::kNumber || r.number < 0 || r.number > 65535 ||
        r.number != std::floor(r.number)) {
      return "a record that is no record number";
    }
    // The number of the text at the record's place, and the file the words
    // before it name.
    int seen = 0;
    // Walks the numbers of the text, counting one only where no letter or digit stands before it,
    // so the 2 of "notes2.dat" is passed over. In "Found 61 marriages in ... from MRIN 5." with
    // place 2, 61 is the first number and 5 the second; 5 must equal the record, and the words
    // before it, ending in "MRIN ", must give marr2.dat.
    for (size_t at = 0; at < text.size(); ++at) {
      const bool digit = text[at] >= '0' && text[at] <= '9';
      if (!digit || (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])))) continue;
      size_t end = at;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (++seen == place->second) {
        if (std::strtod(text.substr(at, end - at).c_str(), nullptr) != r.number) {
          return "a record that is not the one its text names";
        }
        if (file_named_by(text.substr(0, at)) != file->text) {
          return "a file that is not the one its text names";
        }
        break;
      }
      at = end;
    }
    if (seen < place->second) return "a record its text does not name";
  }
  const JsonValue* code = member(v, "code", JsonValue::kNumber);
  const auto code_char = v.members.find("code_char");
  if (code) {
    if (code->number < 0 || code->number > 255 || code->number != std::floor(code->number)) {
      return "a code that is no byte";
    }
    const bool printable = code->number >= 0x20 && code->number <= 0x7e;
    // The character must be there exactly when the code is printable ASCII: 65 needs "A" beside
    // it, 10 must have none.
    if (printable != (code_char != v.members.end())) {
      return "a code_char that does not say whether the code is printable";
    }
    if (printable && code_char->second.text != std::string(1, static_cast<char>(code->number))) {
      return "a code_char that is not the code";
    }
  } else if (code_char != v.members.end()) {
    return "a code_char without a code";
  }
  return "";
}

}  // namespace

// `out` is cleared first, so a value can be used again, but after a failure it may hold part of
// the input. Blanks may follow the value and nothing else may: "{} {}" fails at byte 3.
bool parse_json(const std::string& in, JsonValue& out, std::string& error) {
  Parser p{in, 0, {}};
  out = JsonValue{};
  if (!p.value(out, 0)) {
    error = p.error;
    return false;
  }
  p.blanks();
  if (p.at != in.size()) {
    error = "text after the value at byte " + std::to_string(p.at);
    return false;
  }
  return true;
}

// Stops at the first problem, leaving in `run` what was gathered up to then.
std::string read_json_run(const std::string& out, int status, JsonRun& run) {
  run = JsonRun{};
  // Tested here because getline yields an unfinished last line just like a finished one.
  if (out.empty() || out.back() != '\n') return "the output does not end with a newline";
  std::istringstream lines(out);
  std::string line;
  for (size_t n = 1; std::getline(lines, line); ++n) {
    JsonValue v;
    std::string error;
    if (!parse_json(line, v, error)) return "line " + std::to_string(n) + ": " + error;
    if (v.kind != JsonValue::kObject) return "line " + std::to_string(n) + " is no object";
    const JsonValue* type = member(v, "type", JsonValue::kString);
    if (!type) return "line " + std::to_string(n) + " has no type";
    if (type->text == "finding" || type->text == "error" || type->text == "info") {
      const JsonValue* id = member(v, "id", JsonValue::kString);
      const JsonValue* check = member(v, "check", JsonValue::kString);
      const JsonValue* text = member(v, "text", JsonValue::kString);
      if (!id || id->text.empty()) return "line " + std::to_string(n) + " has no id";
      if (!check || check->text.empty()) return "line " + std::to_string(n) + " has no check";
      if (!text) return "line " + std::to_string(n) + " has no text";
      // Error objects are held to an id, a check and a text only; their file and record are not
      // looked at.
      if (type->text != "error") {
        const std::string wrong = check_subject(v, id->text, text->text);
        if (!wrong.empty()) return "line " + std::to_string(n) + " has " + wrong;
      }
      run.ids.insert(id->text);
      (type->text == "info" ? run.info_texts : run.texts) += text->text;
      run.all_texts += text->text;
    } else if (type->text == "fix" || type->text == "left") {
      // A repair's objects: a changed byte range, a finding of the copy.
      if (!member(v, "id", JsonValue::kString) || !member(v, "text", JsonValue::kString)) {
        return "line " + std::to_string(n) + ": a " + type->text + " without id or text";
      }
    } else if (type->text == "blocked") {
      // A repair whose every mend findings blocked: their ids and the line.
      const JsonValue* ids = member(v, "findings", JsonValue::kArray);
      if (!ids || ids->items.empty() || !member(v, "text", JsonValue::kString)) {
        return "line " + std::to_string(n) + ": a blocked object without findings or text";
      }
    } else if (type->text != "run" && type->text != "end") {
      return "line " + std::to_string(n) + " has the unknown type " + type->text;
    }
    // The move comes last in the loop, since `type` and the other pointers lead into v.
    run.lines.push_back(std::move(v));
  }
  // Two lines at least, so that front() and back() exist and are different objects. The member()
  // results below need no null test, as a line without a string type never got into run.lines.
  if (run.lines.size() < 2) return "no run and end objects";
  if (member(run.lines.front(), "type", JsonValue::kString)->text != "run") {
    return "the first line is not the run object";
  }
  const JsonValue& end = run.lines.back();
  if (member(end, "type", JsonValue::kString)->text != "end") return "the last line is not the end";
  const JsonValue* st = member(end, "status", JsonValue::kNumber);
  if (!st || st->number != status) return "the end object's status is not the exit status";
  const JsonValue* complete = member(end, "complete", JsonValue::kBool);
  // `complete` must be false for status 2 and true for every other status.
  if (!complete || complete->boolean != (status != 2)) {
    return "the end object's complete does not say whether the status is 2";
  }
  for (size_t i = 1; i + 1 < run.lines.size(); ++i) {
    const std::string& t = member(run.lines[i], "type", JsonValue::kString)->text;
    if (t == "run" || t == "end") return "a run or end object inside the run";
  }
  return "";
}

namespace {

// Two digits make one byte: "0aff" gives 10 and 255. std::stoi throws on a pair that does not
// start as a number.
std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

// Changes `files` in place, one fix after another, so after a problem the earlier fixes remain
// applied. The fields are read with at(), which throws when one is absent. An unknown file name
// gets an empty entry, and its fix then fails the length test.
std::string apply_fixes(std::map<std::string, std::string>& files,
                        const std::vector<const JsonValue*>& fixes) {
  std::map<std::string, std::vector<std::pair<size_t, size_t>>> ranges;
  for (const JsonValue* f : fixes) {
    const std::string& file = f->members.at("file").text;
    std::string& bytes = files[file];
    const auto at = static_cast<size_t>(f->members.at("offset").number);
    const std::vector<uint8_t> old_bytes = unhex(f->members.at("old").text);
    const std::vector<uint8_t> new_bytes = unhex(f->members.at("new").text);
    if (old_bytes.size() != new_bytes.size()) return "a fix whose old and new differ in length";
    if (old_bytes == new_bytes) return "a fix that changes nothing";
    // The length test guards the compare. The bytes already hold the earlier fixes, so a fix that
    // overlaps one of them may be refused here, before the overlap test is reached.
    if (at + old_bytes.size() > bytes.size() ||
        bytes.compare(at, old_bytes.size(), std::string(old_bytes.begin(), old_bytes.end())) != 0) {
      return "a fix of " + file + " at " + std::to_string(at) + " whose old bytes are not there";
    }
    for (auto [a, n] : ranges[file]) {
      // Ranges are half open. After a fix of 4 bytes at 10, one at 14 only touches it and passes,
      // while one at 13 overlaps.
      if (at < a + n && a < at + old_bytes.size()) {
        return "two fixes of " + file + " overlap at " + std::to_string(at);
      }
    }
    ranges[file].push_back({at, old_bytes.size()});
    // Old and new have equal length, so the file keeps its size and the offsets of later fixes
    // still hold.
    std::copy(new_bytes.begin(), new_bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return "";
}

// The pointers lead into run.lines, so `run` must outlive them and gain no lines meanwhile.
std::vector<const JsonValue*> objects_of(const JsonRun& run, const std::string& type) {
  std::vector<const JsonValue*> out;
  for (const JsonValue& v : run.lines) {
    if (v.members.at("type").text == type) out.push_back(&v);
  }
  return out;
}

// Reads the page once, on the first call, and keeps the set for later ones. If the page cannot be
// opened the set is empty.
const std::set<std::string>& manual_page_ids() {
  static const std::set<std::string> ids = [] {
    std::set<std::string> found;
    std::ifstream page(KINLINT_SOURCE_DIR "/kinlint.1");
    std::string line;
    bool in_table = false;
    while (std::getline(page, line)) {
      if (line == ".TS") in_table = true;
      if (line == ".TE") in_table = false;
      // A row of the table of ids begins with the id, in bold, then a tab.
      if (in_table && line.rfind("\\fB", 0) == 0) {
        const size_t end = line.find("\\fR");
        if (end == std::string::npos) continue;
        std::string id = line.substr(3, end - 3);
        // The page writes a hyphen as a backslash and a minus; erasing the backslash turns "a\-b"
        // into "a-b". Each pass removes one such pair, so the loop ends.
        for (size_t at; (at = id.find("\\-")) != std::string::npos;) id.erase(at, 1);
        found.insert(id);
      }
    }
    return found;
  }();
  return ids;
}

std::string without_progress(std::string body) {
  static const char* const kProgress[] = {
      "Checking end of file markers ...\n",
      "Checking pointer and data ranges in individual file ...\n",
      "Checking pointer and data ranges in marriage file ...\n",
      "Checking name file integrity ...\n",
      "Checking deleted RINs ...\n",
      "Checking deleted MRINs ...\n",
      "Checking note file for pointer range and cross-links ...\n",
      "Checking older sibling chains ...\n",
      "Checking marriage chains ...\n",
  };
  for (const char* p : kProgress) {
    const size_t n = std::strlen(p);
    // Erases every occurrence together with its newline, so no empty line is left where a progress
    // line stood.
    for (size_t at; (at = body.find(p)) != std::string::npos;) body.erase(at, n);
  }
  return body;
}

}  // namespace kltest
