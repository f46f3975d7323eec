// What the checks of one run are told by the check sequence: the settings
// they need and the gate of the note check. (Whether notes are printed is
// the reporter's business.)
#pragma once

#include <string>

struct check_options {
  /// Directory of the sorts' scratch file, a prefix like every directory.
  std::string scratch_dir;
  /// The latest year a date may hold: the year of the run's own clock.
  unsigned last_year = 0;
  /// Gates the note check and the two files after notes2.dat; the end of
  /// file check clears it when notes2.dat cannot be opened.
  bool check_notes = true;
};
