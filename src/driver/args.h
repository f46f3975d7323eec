// The command line: the data directory, "-s" with the scratch directory,
// "-q" for quiet mode, and the requests for the usage text and the version.
#pragma once

#include <string>
#include <vector>

/// What the command line asks for.
enum class run_action {
  check,       ///< check the database
  help,        ///< print the usage text and check nothing
  version,     ///< print the version and check nothing
  bad_format,  ///< --format named no format: check nothing, status 1
};

/// An --accept entry (ID or ID:RECORD) or an --accept-file of entries.
struct accept_arg {
  bool file = false;
  std::string text;
};

/// What the command line held besides the settings it makes.
struct command_line {
  run_action action = run_action::check;
  std::vector<std::string> dirs;     ///< the directory arguments, first to last
  std::vector<std::string> unknown;  ///< the options that mean nothing here, ignored
  bool scratch_given = false;        ///< "-s" was given
  bool repair = false;               ///< --repair: mend the database into `repair_dir`
  std::string repair_dir;            ///< the new directory of the mended copy
  bool dry_run = false;              ///< --dry-run: plan the repair, write nothing
  bool scratch_alone = false;        ///< "-s" was given alone, before another argument
  std::string format = "text";       ///< --format=text (the default) or --format=json
  std::vector<accept_arg> accepts;   ///< --accept and --accept-file, first to last
};

/// The synopsis, as the usage text and the notes show it.
extern const char* const kSynopsis;

/// Reads the arguments first to last into data_dir, scratch_dir and quiet.
/// "--help", "--version", "--quiet" and "--format=FORMAT" (or "--format
/// FORMAT") are taken whole (the last --format counts; one that names neither
/// text nor json makes the action bad_format); the first of --help/-h and
/// --version decides the action. Any other argument beginning with "--" is
/// ignored and listed as unknown. Otherwise options are told by the letter
/// after '-', folded to lower case (s, q, and h for help); other letters and
/// a lone '-' are ignored and listed as unknown; anything else is the data
/// directory. After "--" every argument is a data directory.
command_line parse_args(const std::vector<std::string>& args);

/// Prints the usage text to the output stream.
void print_usage();

/// Prints the program name and version to the output stream.
void print_version();
