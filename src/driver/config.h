// The settings record in the program's data: a marker and the two default
// directories.
#pragma once

/// Length of a directory field, NUL included.
constexpr int kConfigDirField = 50;

/// The settings record. Only the two directory fields are used: they are
/// copied into the data and scratch directories at the start of a run.
struct config_record {
  char marker[8];                     ///< "<<cFg>>", never read
  char data_dir[kConfigDirField];     ///< default data directory
  char scratch_dir[kConfigDirField];  ///< default scratch directory; empty: the system's
};

/// The program's settings.
extern const config_record config_block;
