// The settings record in the program's data: the two default directories.
#pragma once

/// Length of a directory field, NUL included.
constexpr int kConfigDirField = 50;

/// The settings record: its two directory fields are copied into the data
/// and scratch directories at the start of a run.
struct config_record {
  char data_dir[kConfigDirField];     ///< default data directory
  char scratch_dir[kConfigDirField];  ///< default scratch directory; empty: the system's
};

/// The program's settings.
extern const config_record config_block;
