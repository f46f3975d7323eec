#include "driver/hints.h"

#include <cerrno>
#include <string>

#include "driver/directories.h"
#include "driver/driver_state.h"
#include "famdb/dbfiles.h"
#include "platform/disk.h"
#include "platform/output.h"
#include "sort/recsort.h"

using platform::note_printf;

namespace {

// The system's reason, or what else kept the file from being opened.
std::string reason(int err) {
  return err ? platform::error_text(err) : "its record file header could not be read";
}

void tell_open_failure(const db_file& row, const std::string& path, int err) {
  if (&row == &db_files[kNotesFile]) {
    // The report says nothing of it, yet every notepad pointer of the
    // individual check is then out of range.
    if (err == ENOENT) {
      note_printf(
          "there is no \"%s\": the note check is left out, and every notepad pointer "
          "reads as out of range",
          path.c_str());
    } else {
      note_printf(
          "could not open \"%s\": %s; the note check is left out, and every notepad "
          "pointer reads as out of range",
          path.c_str(), reason(err).c_str());
    }
    return;
  }
  const driver_state& d = run_driver();
  if (!d.dir_given && &row == &db_files[0]) {
    note_printf("no directory was given, so the current directory \"%s\" was checked: \"%s\": %s",
                d.data_dir.c_str(), path.c_str(), reason(err).c_str());
    note_printf("usage: %s (kinlint --help tells more)", kSynopsis);
    return;
  }
  note_printf("could not open \"%s\": %s", path.c_str(), reason(err).c_str());
  if (directory_without_separator(d.data_dir)) {
    note_printf(
        "\"%s\" is a directory, and the file names are put right after it: "
        "give it with its trailing separator, \"%s/\"",
        d.data_dir.c_str(), d.data_dir.c_str());
  }
}

// The scratch file of a sort could not be made: once a run, where and why,
// and how to choose another place.
void tell_scratch_failure(const std::string& dir, int err) {
  bool& told = run_driver().scratch_told;
  if (told) return;
  told = true;
  const std::string where = dir.empty() ? "the current directory" : "\"" + dir + "\"";
  note_printf(
      "the sort's scratch file could not be made in %s: %s; -sDIRECTORY/ chooses another "
      "scratch directory",
      where.c_str(), err ? platform::error_text(err).c_str() : "the disk refused it");
}

}  // namespace

void hints_begin(const command_line& cl) {
  run_driver().dir_given = !cl.dirs.empty();
  set_scratch_failure_hook(tell_scratch_failure);
  set_open_failure_hook(tell_open_failure);
}

void hints_end() {
  set_open_failure_hook(nullptr);
  set_scratch_failure_hook(nullptr);
}
