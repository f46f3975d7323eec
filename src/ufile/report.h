// The one reporter of a run: every finding of the checks, every failure of
// the record file library and the sort, and the notes that are neither (the
// record counts, the depth of the name tree) go through it. It prints them on
// the output stream, as text for people or as one JSON object a line for
// programs, and keeps count, which is all the driver needs to know for the
// exit status: no check or library sets a status of its own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

/// How a run's report is printed.
enum class report_format {
  text,  ///< the lines people read
  json,  ///< JSON Lines: one object for each finding, failure and note
};

/// One kind of line the reporter prints: a stable id naming what it says and
/// the check (or part of the program) that says it, with the names under
/// which the JSON output gives the values in its text, and the file and
/// record it is about. Written with designated initialisers, every member by
/// its name.
struct report_kind {
  const char* id;  ///< kebab-case, the same in every run and every version
  /// Which check makes it: "eof", "individuals", ...; null for the reports
  /// of the library and the sort, which belong to the check under way.
  const char* check;
  /// The database file (a bare name) the finding is about, given in JSON as
  /// "file": the file of `record` when there is one, else the file of the
  /// records it lists, or the file as a whole. Null for the reports of the
  /// library and the sort, and for the end-of-file check's, whose field
  /// "file" names their file.
  const char* file = nullptr;
  /// The field whose value is the record of `file` that the finding is
  /// about, given again in JSON as "record": the record its text names
  /// first, wherever that stands in the text. Null when it names none before
  /// its list, or none at all.
  const char* record = nullptr;
  /// One name for each conversion of the format, comma-separated, in order;
  /// an empty name leaves that value out of the fields.
  const char* fields = "";
  /// The array that the numbers of report_more join (a list of records).
  const char* list = nullptr;
  /// The field whose value is a code byte (a sex or divorce code) as a
  /// number: when the byte is printable, 0x20 to 0x7e, the field is followed
  /// by one of the same name with "_char" added, the byte as a string of one
  /// character.
  const char* code = nullptr;
  /// False for the few findings that leave the exit status alone.
  bool counts = true;
  /// True for the findings after which the database was not checked in full
  /// (a file that cannot be opened, a free list too long to follow): the run
  /// was not made whole, as after a failure.
  bool stops_whole = false;
};

/// Starts a run's report: the format, and whether notes and progress lines
/// are left out of the text (-q). Forgets everything reported before.
void report_start(report_format format, bool quiet);

/// Starts the report of the check of a repaired copy, after the run's own:
/// the same format, no progress lines and no notes, and each finding an
/// object of the type "left" (a finding left for a person). Forgets the
/// counts, as report_start does.
void report_start_left();

/// Names the check now under way: the reports whose kind names no check of
/// its own (a library error, a sort's failure) are that check's.
void report_set_check(const char* check);

/// The format of the run's report.
report_format report_current_format();

/// Prints a whole finding with a printf format.
void report(const report_kind& k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// Begins a finding that report_more and report_detail continue (a list, or
/// lines that belong together) and report_end closes. Any other report
/// closes it too.
void report_begin(const report_kind& k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/// More text of the open finding; its numbers join the finding's list.
void report_more(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// More text of the open finding, whose values become the fields `fields`
/// (named as in report_kind); a name beyond the values is a field `true`.
void report_detail(const char* fields, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/// Adds to the open finding, in JSON only, the field `name` with a number
/// that its text does not give whole (a code byte the text shows as '?').
void report_value(const char* name, unsigned long long value);
/// Closes the open finding.
void report_end();

/// Prints a failure of the run itself: a library error or a sort that could
/// not finish. Such a run did not check everything: it was not made whole.
void report_failure(const report_kind& k, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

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
};

/// The tally of the check named `check` ("individuals", ...); all zero for a
/// check that reported nothing (or did not run).
check_tally report_tally(const char* check);

/// Prints a note that is no finding (a record count, the depth of the tree):
/// in the text unless quiet, in JSON always.
void report_note(const report_kind& k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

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
