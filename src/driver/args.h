// The command line: the data directory, "-s" with the scratch directory,
// "-q" for quiet mode, and the requests for the usage text and the version.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// What the command line asks for.
enum class run_action {
  check,       ///< check the database
  help,        ///< print the usage text and check nothing
  version,     ///< print the version and check nothing
  bad_format,  ///< --format named no format: check nothing, status 2
  refused,     ///< an unknown long option, or --repair without NEWDIR: check
               ///< nothing, status 2
};

/// An --accept entry (ID or ID:RECORD) or an --accept-file of entries.
struct accept_arg {
  bool file = false;
  std::string text;
};

/// What the command line held besides the settings it makes.
struct command_line {
  run_action action = run_action::check;
  std::vector<std::string> dirs;          ///< the directory arguments, first to last
  std::vector<size_t> dir_args;           ///< where each of them stands in the arguments
  std::vector<std::string> unknown;       ///< the option letters that mean nothing here, ignored
  std::vector<std::string> unknown_long;  ///< the long options that mean nothing here
  bool scratch_given = false;             ///< "-s" was given
  bool repair = false;                    ///< --repair: mend the database into `repair_dir`
  std::string repair_dir;                 ///< the new directory of the mended copy
  /// --repair came without NEWDIR: last of all, or before an argument that
  /// begins with '-', which the separate form never takes.
  bool repair_dir_missing = false;
  bool dry_run = false;         ///< --dry-run: plan the repair, write nothing
  bool scratch_alone = false;   ///< the last "-s" came alone: at the end, or before an option
  std::string format = "text";  ///< --format=text (the default) or --format=json
  /// --show=LIST, each value as given: show these records instead of checking.
  std::vector<std::string> show;
  bool names = false;               ///< --names: a line of names after each finding about people
  std::vector<accept_arg> accepts;  ///< --accept and --accept-file, first to last
};

/// The synopsis, as the usage text and the notes show it.
extern const char* const kSynopsis;

/// Reads the arguments first to last into data_dir, scratch_dir and quiet.
/// "--help", "--version", "--quiet" and "--format=FORMAT" (or "--format
/// FORMAT"), "--names" and "--show=LIST" are taken whole (the last --format counts; one that names
/// neither text nor json makes the action bad_format); the first of --help/-h and
/// --version decides the action. "--repair=NEWDIR" and "--repair NEWDIR"
/// name the new directory of a repair, the separate form only with an
/// argument that does not begin with '-'; "--dry-run" asks for its plan
/// alone. Any other argument beginning with "--" is listed as an unknown
/// long option, and such an option, like a --repair without NEWDIR (unless
/// --dry-run is given), makes the action refused, whatever else is asked.
/// Otherwise options are told by the letter after '-', folded to lower case
/// (s, q, and h for help); "-s" takes its directory in the same argument or
/// as the next one, unless that begins with '-'; other letters and a lone
/// '-' are ignored and listed as unknown; anything else is a data directory.
/// After "--" every argument is a data directory.
command_line parse_args(const std::vector<std::string>& args);

/// Prints the usage text to the output stream.
void print_usage();

/// Prints the program name and version to the output stream.
void print_version();
