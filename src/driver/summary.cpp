/*
 * Composes and prints the closing line of a text run. note_summary takes the finding count from
 * the reporter, plans a repair in memory to learn how many findings it would answer, joins the
 * names of the checks not made whole, and gives it all to summary_line, which only builds the
 * text. The planning uses the installed database and report states, so both must still be in place
 * from the check.
 */
#include "driver/summary.h"

#include <new>
#include <vector>

#include "famdb/dbfiles.h"
#include "platform/output.h"
#include "repair/repair.h"
#include "ufile/report.h"

std::string summary_line(int findings, int mended, int accepted, bool whole,
                         const std::string& not_whole, bool stopped) {
  std::string line;
  if (findings == 0) {
    line = accepted > 0 ? "no findings but those accepted" : "no findings";
    // Findings held back as accepted withhold the claim that the database is sound, even after a
    // whole run.
    if (whole) return line + (accepted > 0 ? "" : ": the database is sound");
  } else {
    line = std::to_string(findings) + (findings == 1 ? " finding" : " findings");
    if (mended >= 0) {
      // With 5 findings and 3 mended the line reads "5 findings; --repair=NEWDIR mends 3 of them".
      line += "; --repair=NEWDIR mends ";
      if (findings == 1) {
        line += mended > 0 ? "it" : "none";
      } else {
        line += mended == 0 ? "none of them" : std::to_string(mended) + " of them";
      }
    }
    if (whole) return line;
  }
  // A whole run has returned in either branch above, so the rest is only for one that was not.
  line += findings == 0 ? ", but the database was not checked in full" : "; not checked in full";
  if (!not_whole.empty()) line += ": " + not_whole;
  if (stopped) line += " (the checks after it did not run)";
  return line;
}

void note_summary(const std::string& dir, unsigned last_year, bool stopped) {
  const int findings = report_finding_lines();
  // -1 leaves the mends out of the line; a stopped run with findings keeps 0 and so says that none
  // are mended.
  int mended = findings > 0 ? 0 : -1;
  // A run that stopped is not repaired at all.
  if (findings > 0 && !stopped) {
    // What keeps the mends from being counted is told, and the count left
    // out: the check itself was made.
    try {
      repair::outcome plan;
      plan.quiet = true;
      repair::plan_repair(dir, {run_famdb(), platform::installed<report_state>(), last_year}, plan);
      if (plan.image.error.empty()) {
        mended = static_cast<int>(repair::findings_answered(plan));
      } else {
        mended = -1;
        platform::note_printf("the mends of --repair=NEWDIR could not be counted: %s",
                              plan.image.error.c_str());
      }
    } catch (const std::bad_alloc&) {
      mended = -1;
      platform::note_printf("too little memory to count the mends of --repair=NEWDIR");
    }
  }
  std::string not_whole;
  for (const std::string& check : report_checks_not_whole()) {
    not_whole += (not_whole.empty() ? "" : ", ") + check;
  }
  const std::string line =
      summary_line(findings, mended, report_accepted(), report_whole(), not_whole, stopped);
  platform::note_printf("%s", line.c_str());
}
