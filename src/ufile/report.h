// The one reporter of a run: every finding of the checks, every failure of
// the record file library and the sort, and the notes that are neither (the
// record counts, the depth of the name tree) go through it. It prints them on
// the output stream, as text for people or as one JSON object a line for
// programs, and keeps count, which is all the driver needs to know for the
// exit status: no check or library sets a status of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/installed.h"
#include "ufile/kind_format.h"

/// How a run's report is printed.
enum class report_format {
  text,  ///< the lines people read
  json,  ///< JSON Lines: one object for each finding, failure and note
};

/// The rows of the table of kinds, by name (ufile/finding_kinds.h).
enum class kind_id : unsigned char;

class accept_rules;
struct report_state;

/// What a kind of line is to the run.
enum class line_type : unsigned char {
  finding,  ///< a finding of a check: JSON type "finding" ("left" for a repaired copy)
  failure,  ///< a failure of the run itself (a library error, a sort that could not
            ///< finish): JSON type "error"; the run was not made whole
  note,     ///< neither (a record count, the depth of the name tree): JSON type
            ///< "info", left out of the text by -q
};

/// A further line of a finding, which its check prints when it applies.
struct detail_line {
  /// A JSON field that is true when the line is printed; null for none.
  const char* flag = nullptr;
  /// Its format, the names of its values inside it (see ufile/kind_format.h).
  const char* text = nullptr;
};

/// One kind of line the reporter prints: a row of the table of kinds
/// (ufile/finding_kinds.h). A stable id naming what it says, the check (or
/// part of the program) that says it, its text with the name of each value
/// beside the value's conversion, and the file and record it is about.
/// Written with designated initialisers, every member by its name.
struct report_kind {
  /// The row's place in the table; the compiler holds every row to it.
  kind_id kind{};
  const char* id;  ///< kebab-case, the same in every run and every version
  /// Which check makes it: "eof", "individuals", ...; null for the reports
  /// of the library and the sort, which belong to the check under way.
  const char* check = nullptr;
  line_type type = line_type::finding;
  /// The database file (a bare name) the finding is about, given in JSON as
  /// "file": the file of `record` when there is one, else the file of the
  /// records it lists, or the file as a whole. Null for the reports of the
  /// library and the sort, and for the end-of-file check's, whose field
  /// "file" names their file.
  const char* file = nullptr;
  /// The value whose number is the record of `file` that the finding is
  /// about, given again in JSON as "record": the record its text names
  /// first, wherever that stands in the text. Null when it names none before
  /// its list, or none at all.
  const char* record = nullptr;
  /// The first line (or lines), printed by report or report_begin: a printf
  /// format whose conversions carry the names of their values, "%{rin}u";
  /// a value without a name is left out of the JSON fields.
  const char* text = nullptr;
  /// The further lines of a finding, printed by report_detail in any
  /// subset, in this order.
  detail_line details[3] = {};
  /// The array that the numbers of report_item join (a list of records),
  /// and the format of one number.
  const char* list = nullptr;
  const char* item = nullptr;
  /// The value that is a code byte (a sex or divorce code) as a number: when
  /// the byte is printable, 0x20 to 0x7e, it is followed by a field of the
  /// same name with "_char" added, the byte as a string of one character.
  const char* code = nullptr;
  /// A value that JSON gives and the text does not show whole (a code byte
  /// the text shows as '?'): the last argument of the first line, after the
  /// values of its conversions.
  const char* unshown = nullptr;
  /// False for the few findings that leave the exit status alone.
  bool counts = true;
  /// True for the findings after which the database was not checked in full
  /// (a file that cannot be opened, a free list too long to follow): the run
  /// was not made whole, as after a failure.
  bool stops_whole = false;

  /// The format of line `n`: 0 the first, then the details.
  constexpr const char* line(int n) const { return n == 0 ? text : details[n - 1].text; }
};

/// One value of a line, as its conversion takes it.
struct report_arg {
  union {
    long long i;
    unsigned long long u;
    const char* s;
  };
  constexpr report_arg() : u(0) {}
  constexpr report_arg(int v) : i(v) {}
  constexpr report_arg(long v) : i(v) {}
  constexpr report_arg(long long v) : i(v) {}
  constexpr report_arg(unsigned v) : u(v) {}
  constexpr report_arg(unsigned long v) : u(v) {}
  constexpr report_arg(unsigned long long v) : u(v) {}
  constexpr report_arg(const char* v) : s(v) {}
};

/// Line `L` of a kind (0 its first, then its details), which the calls
/// below print: the types `A` are those of its conversions, in order (and an
/// unsigned for the kind's unshown value after them, on its first line), so
/// that a call can pass nothing else. Made by kind_line
/// (ufile/finding_kinds.h) or line_of.
template <int L, class... A>
struct report_line {
  const report_kind* kind;
};

namespace report_lines {
template <class Line, class... B>
struct append;
template <int L, class... A, class... B>
struct append<report_line<L, A...>, B...> {
  using type = report_line<L, A..., B...>;
};

// The line `L` of the row that `Row::get()` answers, typed by its format.
template <class Row, int L, size_t... I>
constexpr auto make(std::index_sequence<I...>) {
  constexpr const report_kind& k = Row::get();
  using shown = report_line<
      L, typename kind_format::arg_type<kind_format::conversion_at(k.line(L), I).type>::type...>;
  using typed = std::conditional_t<L == 0 && k.unshown != nullptr,
                                   typename append<shown, unsigned>::type, shown>;
  return typed{&k};
}
template <class Row, int L>
constexpr auto line() {
  static_assert(L >= 0 && L <= 3, "a kind has its first line and three details at most");
  static_assert(Row::get().line(L) != nullptr, "the kind has no such line");
  return make<Row, L>(std::make_index_sequence<kind_format::conversions(Row::get().line(L))>{});
}
template <const report_kind& K>
struct own_row {
  static constexpr const report_kind& get() { return K; }
};
}  // namespace report_lines

/// Line `L` of the kind `K`, a row of its own (the table's rows are reached
/// through kind_line).
template <const report_kind& K, int L = 0>
inline constexpr auto line_of = report_lines::line<report_lines::own_row<K>, L>();

/// Starts a run's report on the fresh state installed: the format, and
/// whether notes and progress lines are left out of the text (-q).
void report_start(report_format format, bool quiet);

/// Starts the report of the check of a repaired copy on the fresh state
/// installed for it, after the run's own: the run's format `format`, no
/// progress lines and no notes, and each finding an object of the type
/// "left" (a finding left for a person).
void report_start_left(report_format format);

/// Names the check now under way: the reports whose kind names no check of
/// its own (a library error, a sort's failure) are that check's.
void report_set_check(const char* check);

/// The format of the run's report.
report_format report_current_format();

// The untyped calls the typed ones below make: `args` holds the values of
// the line's conversions, in order (and the unshown value after them). The
// typed ones are out of line, so that a check's loop is as small as with a
// plain call: the inlining of the record reads around it is what it costs.
void report_print(const report_kind& k, const report_arg* args);
void report_open(const report_kind& k, const report_arg* args);
void report_print_detail(const report_kind& k, int line, const report_arg* args);

/// Prints a whole line of its kind's first line, as the kind's type says: a
/// finding; a failure of the run itself (a library error or a sort that
/// could not finish), after which the run was not made whole; or a note (in
/// the text unless quiet, in JSON always).
template <class... A>
[[gnu::noinline]] void report(const report_line<0, A...>& l, std::type_identity_t<A>... a) {
  const report_arg args[sizeof...(A) + 1] = {report_arg(a)...};
  report_print(*l.kind, args);
}

/// Begins a finding with its first line, which report_detail, report_item
/// and report_layout continue (lines that belong together, a list) and
/// report_end closes. Any other report closes it too.
template <class... A>
[[gnu::noinline]] void report_begin(const report_line<0, A...>& l, std::type_identity_t<A>... a) {
  const report_arg args[sizeof...(A) + 1] = {report_arg(a)...};
  report_open(*l.kind, args);
}

/// A further line of the open finding (a detail of its kind): its values
/// become fields, and its flag a field `true`.
template <int L, class... A>
[[gnu::noinline]] void report_detail(const report_line<L, A...>& l, std::type_identity_t<A>... a) {
  static_assert(L > 0, "a detail line, not the first");
  const report_arg args[sizeof...(A) + 1] = {report_arg(a)...};
  report_print_detail(*l.kind, L, args);
}

/// One number of the open finding's list, in its kind's item format.
void report_item(unsigned n);
/// The blanks and line breaks that lay out the open finding's list.
void report_layout(const char* blanks);
/// Closes the open finding.
void report_end();

/// Marks the run as not made whole without a line of the report: something
/// was left unchecked that the notes on standard error tell of.
void report_not_whole();

/// Whether the run was made whole: no failure printed, no finding that left
/// something unchecked, no report_not_whole.
bool report_whole();

/// What one check reported in the run so far.
struct check_tally {
  int findings = 0;                ///< finding objects, counted or not
  const char* first_id = nullptr;  ///< the id of its first finding
  bool whole = true;               ///< no failure, no finding that left something unchecked
  int accepted = 0;                ///< findings held back, which `findings` leaves out
};

/// The tally of the check named `check` ("individuals", ...); all zero for a
/// check that reported nothing (or did not run).
check_tally report_tally(const char* check);
/// The same of the report `r`.
check_tally report_tally(const report_state& r, const char* check);

/// The checks whose tallies were not made whole, in the order they first
/// reported.
std::vector<std::string> report_checks_not_whole();

/// One finding as the repair looks it up: its id, its check, the file it is
/// about and the record of that file (0 when it names none). A finding with
/// a list of records stands once for each of them.
struct finding_ref {
  const char* id = nullptr;
  const char* check = nullptr;
  const char* file = nullptr;  ///< a bare file name; null when the finding names none
  unsigned record = 0;
  /// The finding's place among the finding objects of the run, from 0: the
  /// refs of one finding (a list's) share it.
  unsigned object = 0;
  kind_id kind{};  ///< its row in the table of kinds
};

/// Holds back, from now on in the run, the findings that `rules` accepts
/// (null: none): they are neither printed nor counted, kept or tallied,
/// though one that left something unchecked still leaves the run not whole.
void report_accept(const accept_rules* rules);
/// The rules given to report_accept, or null.
const accept_rules* report_accepting();
/// The findings held back so far, and for each entry of the rules how many
/// of them it matched.
int report_accepted();
const std::vector<int>& report_accept_hits();

/// Keeps, from now on in the run, a finding_ref of every finding, in the
/// order they come (report_state::kept): a repair looks up the findings each
/// mend answers.
void report_keep_findings();

/// Looks up who the records of findings are, for the names the report adds
/// to a finding about an individual or a marriage (see report_name_people).
class report_namer {
 public:
  virtual ~report_namer() = default;
  /// Adds to `fields` the JSON fields (name, JSON value) that name the
  /// individual `rin` (or the husband and wife of marriage `mrin`), and
  /// answers what the line of names shows of it in the text ("" for nothing).
  virtual std::string individual(unsigned rin,
                                 std::vector<std::pair<std::string, std::string>>& fields) = 0;
  virtual std::string marriage(unsigned mrin,
                               std::vector<std::pair<std::string, std::string>>& fields) = 0;
};

/// Makes a namer for the state installed, at its first finding about people.
using report_namer_maker = std::unique_ptr<report_namer> (*)();

/// From now on, each finding about an individual or a marriage has its
/// people's names in JSON, looked up by a namer that `make` makes when the
/// first such finding closes; with `in_text`, the text has a line of names
/// after it too ("    (RIN 26: Hartham, John)"), and after a list one for
/// each record listed.
void report_name_people(report_namer_maker make, bool in_text);

/// The reporter's part of a run's state: the format, the counts, the tallies
/// and the item being written. A run makes one and installs it for its
/// length (see report_scope); a fresh one has counted nothing and prints
/// text.
struct report_state {
  /// What one finding, failure or note holds while it is written.
  struct open_item {
    const char* type = nullptr;  ///< "finding", "error" or "info"; null: none open
    const report_kind* kind = nullptr;
    std::string text;
    std::vector<std::pair<std::string, std::string>> fields;  ///< name, JSON value
    std::vector<std::string> list;                            ///< JSON numbers
    std::string record;  ///< the value of the kind's record field, once given
    /// The number of the kind's record field, when names are looked up.
    unsigned record_number = 0;
    /// The numbers of its list, kept when the text names their people.
    std::vector<unsigned> listed;
    /// It goes on from a finding that something else closed.
    bool goes_on = false;
    bool accepted = false;  ///< held back: a person has accepted it
  };

  report_format format = report_format::text;
  /// The kind of the finding opened last, which text that comes after it was
  /// closed continues.
  const report_kind* last_kind = nullptr;
  /// The record of the finding closed last, which such text is about too.
  std::string last_record;
  bool quiet = false;
  /// The text printed last left its line open (a list's numbers so far).
  bool mid_line = false;
  const char* current_check = nullptr;
  int counted = 0;
  int finding_lines = 0;
  int failures = 0;
  bool run_whole = true;
  /// "finding", or "left" while a repaired copy is checked.
  const char* finding_type = "finding";
  /// No notes at all, in JSON too (the check of a repaired copy).
  bool no_notes = false;
  open_item item;
  /// What each check reported, by name.
  std::vector<std::pair<std::string, check_tally>> tallies;
  /// Whether each finding is kept in `kept` (a run that repairs).
  bool keep_findings = false;
  std::vector<finding_ref> kept;
  /// Text came that goes on from a finding when none was open and none had
  /// been closed: in a run of one check after another, the finding of an
  /// earlier check.
  bool went_on_from_before = false;
  /// Makes the namer of the findings about people; null: no names.
  report_namer_maker make_namer = nullptr;
  /// The text has a line of names after each finding about people.
  bool names_in_text = false;
  /// Made at the first finding that needs it; let go of by report_finish.
  std::unique_ptr<report_namer> namer;
  /// The findings a person has accepted (null: none), the findings each of
  /// its entries matched, how many were held back, and whether the finding
  /// opened last was.
  const accept_rules* accepting = nullptr;
  std::vector<int> accept_hits;
  int accepted = 0;
  bool last_accepted = false;
};

/// Gives `to`, a fresh state, the settings of `from`: the format, quiet,
/// the type of a finding, whether notes are printed, whether findings are
/// kept and how their people are named (each state makes a namer of its
/// own).
void report_state_copy_settings(report_state& to, const report_state& from);

/// Takes into the state installed what `from` counted, as if the lines
/// `from` took were reported after those of the state installed: the counts,
/// the tallies, whether the run is whole, and the finding closed last.
void report_take(report_state& from);

/// Whether text of the state installed went on from a finding before it
/// (see report_state::went_on_from_before).
bool report_went_on_from_before();

/// Installs a state for the scope's length (see platform/installed.h).
using report_scope = platform::install_scope<report_state>;

/// The lines of a repair, after the check of the original: one for each
/// changed byte range, the line of the findings that blocked every mend,
/// and the repair's last line. Each goes through one printer: its text, or
/// in JSON its object (a last line is text only).
struct report_fix_line {
  const char* id;       ///< the mend's id
  const char* finding;  ///< the id of the finding it answers
  const char* file;     ///< a bare file name
  unsigned record;      ///< 0 for the header
  unsigned long long offset;
  const std::vector<uint8_t>& old_bytes;
  const std::vector<uint8_t>& new_bytes;
  const std::string& text;  ///< newline included
};
void report_fix(const report_fix_line& f);
/// `text` the line ("Repair: no mend was made: ...", newline included),
/// `ids` the findings that blocked the mends, each once.
void report_blocked(const std::string& text, const std::vector<std::string>& ids);
/// The last line of a repair that wrote its copy (or planned it, on a dry
/// run) and checked it: `fixes` changes, `left` findings left for a person.
void report_repair_done(int fixes, bool dry_run, int left);
/// The last line of a repair whose `fixes` planned changes were not
/// written, and why.
void report_repair_unwritten(int fixes, const char* why);
/// The last line of a repair not made: the check was not made whole.
void report_repair_not_made();

/// Prints a progress line of the check sequence (text only, unless quiet).
void report_progress(const char* line);

/// Closes whatever is still open, at the end of a run.
void report_finish();

/// Drops the item under way without printing more of it, for the end of a
/// run that ran out of memory: a JSON object is made whole in memory before
/// it is printed, and there is none left to make it with. (The text of a
/// finding is printed as it comes, so what was printed of it stays.)
void report_abandon();

/// Findings printed since report_start that count for the exit status.
int report_findings();
/// Finding objects printed since report_start, counted or not.
int report_finding_lines();
/// Failures printed since report_start.
int report_failures();

/// `n` bytes as a JSON string, quotes included: each byte stands for the
/// character of the same value (0x80 to 0xFF as \u0080 to \u00ff, control
/// bytes escaped), so that encoding the string as Latin-1 gives the bytes
/// back.
std::string report_json_string(const char* bytes, size_t n);

/// The bytes of `s` as a JSON string, as report_json_string above.
inline std::string report_json_string(const std::string& s) {
  return report_json_string(s.data(), s.size());
}
