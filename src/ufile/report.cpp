#include "ufile/report.h"

#include "platform/output.h"

namespace {

int findings = 0;
int failures = 0;

}  // namespace

void report(const report_kind& k, const char* fmt, ...) {
  if (k.counts) ++findings;
  va_list ap;
  va_start(ap, fmt);
  platform::out_vprintf(fmt, ap);
  va_end(ap);
}

void report_begin(const report_kind& k, const char* fmt, ...) {
  if (k.counts) ++findings;
  va_list ap;
  va_start(ap, fmt);
  platform::out_vprintf(fmt, ap);
  va_end(ap);
}

void report_more(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  platform::out_vprintf(fmt, ap);
  va_end(ap);
}

void report_end() {}

void report_failure(const report_kind&, const char* fmt, ...) {
  ++failures;
  va_list ap;
  va_start(ap, fmt);
  platform::out_vprintf(fmt, ap);
  va_end(ap);
}

void report_note(const report_kind&, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  platform::out_vprintf(fmt, ap);
  va_end(ap);
}

void report_progress(const char* line) {
  platform::out_printf("%s", line);
}

int report_findings() {
  return findings;
}

int report_failures() {
  return failures;
}

void report_reset() {
  findings = 0;
  failures = 0;
}
