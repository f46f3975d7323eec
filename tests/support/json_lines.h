// Reading the JSON Lines output of a run back: a small strict parser, and
// the checks every JSON run must pass against the text run of the same
// database.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kltest {

/// One JSON value. Strings hold bytes: each character must be at most
/// U+00FF, and stands for the byte of its value.
struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;
};

/// Parses one whole JSON text; false (with the reason in `error`) when it is
/// not valid JSON or holds a character above U+00FF.
bool parse_json(const std::string& in, JsonValue& out, std::string& error);

/// What a JSON run printed, taken apart.
struct JsonRun {
  std::vector<JsonValue> lines;
  std::string texts;       ///< the texts of the finding and error objects, in order
  std::string info_texts;  ///< the texts of the info objects, in order
  std::string all_texts;   ///< the texts of every finding, error and info object, in order
  std::set<std::string> ids;
};

/// Reads a JSON run's standard output and checks its shape: every line an
/// object, the run object first and the end object last (its status equal
/// to `status`), every finding and error with an id, a check and a text.
/// Every finding and info object names one of the six database files; one
/// about a single record (by its id) has that record, the number its text
/// names first in that file, and no other has a record; a code byte is a
/// number with its character beside it when printable. Answers "" or what is
/// wrong.
std::string read_json_run(const std::string& out, int status, JsonRun& run);

/// Applies a repair's fix objects to the files of the original (by name):
/// answers "" when each fix's old bytes are the original's there, old and
/// new are as long, and no two fixes overlap; or else what is wrong.
std::string apply_fixes(std::map<std::string, std::string>& files,
                        const std::vector<const JsonValue*>& fixes);

/// The objects of a JSON run whose type is `type`.
std::vector<const JsonValue*> objects_of(const JsonRun& run, const std::string& type);

/// The ids that the manual page's table lists.
const std::set<std::string>& manual_page_ids();

/// `body` without the progress lines of the check sequence.
std::string without_progress(std::string body);

}  // namespace kltest
