#include "support/json_lines.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kltest {
namespace {

struct Parser {
  const std::string& s;
  size_t at = 0;
  std::string error;

  bool fail(const std::string& why) {
    if (error.empty()) error = why + " at byte " + std::to_string(at);
    return false;
  }
  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  bool word(const char* w, JsonValue& v, JsonValue::Kind k, bool b) {
    const size_t n = std::strlen(w);
    if (s.compare(at, n, w) != 0) return fail("unknown word");
    at += n;
    v.kind = k;
    v.boolean = b;
    return true;
  }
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
    if (s[at] == '0' && at + 1 < s.size() && s[at + 1] >= '0' && s[at + 1] <= '9') {
      return fail("a number with a leading zero");
    }
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || std::strchr(".eE+-", s[at]))) ++at;
    v.kind = JsonValue::kNumber;
    v.number = std::strtod(s.substr(start, at - start).c_str(), nullptr);
    return true;
  }
  bool value(JsonValue& v, int depth) {
    if (depth > 64) return fail("nested too deep");
    blanks();
    if (at >= s.size()) return fail("a value expected");
    const char c = s[at];
    if (c == '{') {
      ++at;
      v.kind = JsonValue::kObject;
      blanks();
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        blanks();
        std::string key;
        if (!string(key)) return false;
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
    return number(v);
  }
};

const JsonValue* member(const JsonValue& o, const char* key, JsonValue::Kind kind) {
  auto it = o.members.find(key);
  return it != o.members.end() && it->second.kind == kind ? &it->second : nullptr;
}

}  // namespace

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

std::string read_json_run(const std::string& out, int status, JsonRun& run) {
  run = JsonRun{};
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
      run.ids.insert(id->text);
      (type->text == "info" ? run.info_texts : run.texts) += text->text;
      run.all_texts += text->text;
    } else if (type->text == "fix" || type->text == "left") {
      // A repair's objects: a changed byte range, a finding of the copy.
      if (!member(v, "id", JsonValue::kString) || !member(v, "text", JsonValue::kString)) {
        return "line " + std::to_string(n) + ": a " + type->text + " without id or text";
      }
    } else if (type->text != "run" && type->text != "end") {
      return "line " + std::to_string(n) + " has the unknown type " + type->text;
    }
    run.lines.push_back(std::move(v));
  }
  if (run.lines.size() < 2) return "no run and end objects";
  if (member(run.lines.front(), "type", JsonValue::kString)->text != "run") {
    return "the first line is not the run object";
  }
  const JsonValue& end = run.lines.back();
  if (member(end, "type", JsonValue::kString)->text != "end") return "the last line is not the end";
  const JsonValue* st = member(end, "status", JsonValue::kNumber);
  if (!st || st->number != status) return "the end object's status is not the exit status";
  const JsonValue* complete = member(end, "complete", JsonValue::kBool);
  if (!complete || complete->boolean != (status != 2)) {
    return "the end object's complete does not say whether the status is 2";
  }
  for (size_t i = 1; i + 1 < run.lines.size(); ++i) {
    const std::string& t = member(run.lines[i], "type", JsonValue::kString)->text;
    if (t == "run" || t == "end") return "a run or end object inside the run";
  }
  return "";
}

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
    for (size_t at; (at = body.find(p)) != std::string::npos;) body.erase(at, n);
  }
  return body;
}

}  // namespace kltest
