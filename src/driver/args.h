// The command line: the data directory, "-s" with the scratch directory,
// and "-q" for quiet mode.
#pragma once

#include <string>
#include <vector>

/// Reads the arguments first to last into data_dir, scratch_dir and quiet.
/// Options are told by the letter after '-', folded to lower case; other
/// letters and a lone '-' are ignored; anything else is the data directory.
void parse_args(const std::vector<std::string>& args);
