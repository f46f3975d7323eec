// The list of record numbers a finding ends with, as every check prints one:
// ten numbers to a line, each line begun on a line of its own four columns
// in, each number in its kind's item format, and a line break after the
// last.
#pragma once

#include <cstdint>

#include "ufile/report.h"

/// A list of the open finding, printed number by number as it grows.
class record_list {
 public:
  /// A list of the finding the caller has just opened.
  record_list() = default;
  /// A list whose finding `heading` opens at its first number: without
  /// numbers, nothing is printed.
  explicit record_list(report_line<0> heading) : heading_(heading.kind), open_(false) {}

  void add(uint16_t number) {
    if (!open_ && heading_) {
      report_begin(report_line<0>{heading_});
      open_ = true;
    }
    if (printed_ % 10 == 0) report_layout("\n    ");
    report_item(number);
    ++printed_;
  }

  /// Ends the last line and closes the finding, when it was opened.
  void end() {
    if (!open_) return;
    report_layout("\n");
    report_end();
    open_ = false;
  }

 private:
  const report_kind* heading_ = nullptr;
  bool open_ = true;
  int printed_ = 0;
};
