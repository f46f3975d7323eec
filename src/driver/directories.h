// Directories as the command line gives them: an existing directory written
// without its trailing separator is used as that directory.
#pragma once

#include <string>

/// Whether `dir` names an existing directory and does not end with its
/// separator: put in front of a file name, it joins its last component.
bool directory_without_separator(const std::string& dir);

/// The database directory `dir` as the run uses it: with a separator added
/// when `dir` names an existing directory, does not end with one, and no
/// file `dir` followed directly by `first_file` exists (so that a prefix
/// such as "/home/ann/family-" still works as given). Anything else is used
/// as it stands.
std::string database_directory(const std::string& dir, const std::string& first_file);

/// The scratch directory `dir` as the run uses it: with a separator added
/// when it names an existing directory and does not end with one.
std::string scratch_directory(const std::string& dir);

/// The scratch directory of a run that names none: $TMPDIR, or /tmp when it
/// is unset or empty, with its trailing separator (a directory by its very
/// name, so that the scratch file lies in it, not beside it).
std::string default_scratch_directory();
