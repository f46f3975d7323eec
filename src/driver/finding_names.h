// The names of the people a finding is about, looked up for the reporter
// when the finding closes: read straight from the database's files through
// the disk in use, beside the record file library's slots, so that a check
// under way (on a thread of its own, too) keeps its slots and its reports.
#pragma once

#include <memory>

#include "ufile/report.h"

/// A namer for the run state installed: the files of the library's current
/// directory, their records bounded by the counts the end-of-file check
/// read. Each state makes its own; the files open at its first look-up.
std::unique_ptr<report_namer> make_finding_namer();
