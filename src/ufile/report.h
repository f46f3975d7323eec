// The one reporter of a run: every finding of the checks, every failure of
// the record file library and the sort, and the notes that are neither (the
// record counts, the depth of the name tree) go through it. It prints them on
// the output stream and keeps count, which is all the driver needs to know
// for the exit status: no check or library sets a status of its own.
#pragma once

#include <cstdarg>

/// One kind of line the reporter prints: a stable id naming what it says and
/// the check (or part of the program) that says it. `counts` is false for the
/// few findings that leave the exit status alone.
struct report_kind {
  const char* id;     ///< kebab-case, the same in every run and every version
  const char* check;  ///< which check makes it: "eof", "individuals", ...
  bool counts = true;
};

/// Prints a whole finding with a printf format.
void report(const report_kind& k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// Begins a finding that report_more continues (a list, or lines that belong
/// together) and report_end closes.
void report_begin(const report_kind& k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/// Prints more text of the finding that report_begin opened.
void report_more(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// Closes the open finding.
void report_end();

/// Prints a failure of the run itself: a library error or a sort that could
/// not finish. Such a run did not check everything, and ends with status 1.
void report_failure(const report_kind& k, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

/// Prints a note that is no finding (a record count, the depth of the tree).
void report_note(const report_kind& k, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// Prints a progress line of the check sequence.
void report_progress(const char* line);

/// Findings printed since report_reset that count for the exit status.
int report_findings();
/// Failures printed since report_reset.
int report_failures();

/// Forgets everything reported, as at the start of a run.
void report_reset();
