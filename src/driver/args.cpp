#include "driver/args.h"

#include "driver/driver_state.h"
#include "platform/output.h"

#ifndef KINLINT_VERSION
#error "KINLINT_VERSION must be defined by the build"
#endif

const char* const kSynopsis = "kinlint [DIRECTORY...] [-sSCRATCH] [-q] [--format=json]";

namespace {

// Records an action unless an earlier argument chose one.
void choose(command_line& cl, run_action a) {
  // The default action doubles as "nothing chosen yet", so "--help --version" stays with help.
  if (cl.action == run_action::check) cl.action = a;
}

// Whether the argument after `i` is a value an option may take as its own:
// one that is there and is not empty and not an option ("--" included).
bool value_follows(const std::vector<std::string>& args, size_t i) {
  return i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-';
}

}  // namespace

command_line parse_args(const std::vector<std::string>& args) {
  command_line cl;
  bool options = true;  // until "--"
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options || a.empty() || a[0] != '-') {
      run_driver().data_dir = a;
      cl.dirs.push_back(a);
      cl.dir_args.push_back(i);
      continue;
    }
    if (a == "--") {
      options = false;
      continue;
    }
    if (a.rfind("--", 0) == 0) {
      if (a == "--help") {
        choose(cl, run_action::help);
      } else if (a == "--version") {
        choose(cl, run_action::version);
      } else if (a == "--quiet") {
        run_driver().quiet = 1;
      } else if (a.rfind("--format=", 0) == 0) {
        cl.format = a.substr(9);
      } else if (a.rfind("--repair=", 0) == 0) {
        cl.repair = true;
        cl.repair_dir = a.substr(9);
        cl.repair_dir_missing = false;
      } else if (a == "--repair") {
        // The separate form takes no option, "--" included, for its
        // directory: "--repair --dry-run db/" must not write into
        // ./--dry-run. A NEWDIR beginning with '-' goes with '='.
        cl.repair = true;
        cl.repair_dir.clear();
        cl.repair_dir_missing = !value_follows(args, i);
        if (!cl.repair_dir_missing) cl.repair_dir = args[++i];
      } else if (a == "--dry-run") {
        cl.dry_run = true;
      } else if (a.rfind("--show=", 0) == 0) {
        cl.show.push_back(a.substr(7));
      } else if (a == "--names") {
        cl.names = true;
      } else if (a.rfind("--accept=", 0) == 0 || a.rfind("--accept-file=", 0) == 0) {
        const bool file = a[8] != '=';
        cl.accepts.push_back({file, a.substr(file ? 14 : 9)});
      } else if (a == "--accept" || a == "--accept-file") {
        // The entry or the file as the next argument; without one, an empty
        // entry, which is refused.
        cl.accepts.push_back({a.size() > 8, i + 1 < args.size() ? args[++i] : ""});
      } else if (a == "--format") {
        // The value as the next argument; without one, no format is named.
        cl.format = i + 1 < args.size() ? args[++i] : "";
      } else {
        cl.unknown_long.push_back(a);
      }
      continue;
    }
    char letter = a.size() > 1 ? a[1] : '\0';
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter == 's') {
      cl.scratch_given = true;
      cl.scratch_alone = false;
      if (a.size() > 2) {
        run_driver().scratch_dir = a.substr(2);
      } else if (value_follows(args, i)) {
        // "-s /tmp/": the directory as the next argument, which is never an
        // option.
        run_driver().scratch_dir = args[++i];
      } else {
        // Alone at the end or before an option: the current directory,
        // worth a note.
        run_driver().scratch_dir.clear();
        cl.scratch_alone = true;
      }
    } else if (letter == 'q') {
      run_driver().quiet = 1;
    } else if (letter == 'h') {
      choose(cl, run_action::help);
    } else {
      cl.unknown.push_back(a);
    }
  }
  // A mistyped long option may have meant anything, a repair's target or
  // --dry-run above all: nothing is done on a guess.
  if (!cl.unknown_long.empty() || (cl.repair_dir_missing && !cl.dry_run)) {
    cl.action = run_action::refused;
  }
  if (cl.format != "text" && cl.format != "json" && cl.action == run_action::check) {
    cl.action = run_action::bad_format;
  }
  return cl;
}

void print_usage() {
  platform::out_printf(
      "Usage: %s\n"
      "       kinlint --repair=NEWDIR [--dry-run] [OPTIONS] DIRECTORY\n"
      "       kinlint --help | --version\n"
      "Checks the integrity of the family-history database in DIRECTORY: reads its\n"
      "six files, changes none, and prints a line for every inconsistency found.\n"
      "Each DIRECTORY named is checked in turn, as a run of its own; the status is\n"
      "the highest of the runs.\n"
      "\n"
      "  DIRECTORY     the database directory (/home/ann/family/), put in front of\n"
      "                each file name; a directory given without its separator is\n"
      "                used as that directory, unless DIRECTORYindiv2.dat exists;\n"
      "                default: the current directory, ./\n"
      "  -sSCRATCH, -s SCRATCH\n"
      "                the directory of the sort's scratch file merge.tmp (default:\n"
      "                $TMPDIR, or /tmp when it is unset or empty; -s alone: the\n"
      "                current directory)\n"
      "  -q, --quiet   leave out the progress lines, the record counts and the depth\n"
      "                of the name tree; findings and errors are still printed\n"
      "  -h, --help    print this text and check nothing\n"
      "  --version     print the version and check nothing\n"
      "  --format=json print the report as JSON Lines, one object for each finding\n"
      "                (--format=text, the default: the lines people read)\n"
      "  --repair=NEWDIR  after the check, write a mended copy of the database into\n"
      "                the new directory NEWDIR and check it; --repair NEWDIR takes\n"
      "                no NEWDIR that begins with '-' (give it as --repair=-NEWDIR)\n"
      "  --dry-run     with --repair: plan the repair and check the copy in memory,\n"
      "                but write nothing (NEWDIR may exist, or be left out)\n"
      "  --names       after each finding about people, a line with their names\n"
      "  --show=LIST   show records decoded instead of checking: LIST holds rin:N,\n"
      "                mrin:N, name:N or note:N (a note chain), comma-separated\n"
      "  --accept=ID[:RECORD]  accept the findings of ID (only the one about RECORD):\n"
      "                not printed, not counted, not mended; may be repeated\n"
      "  --accept-file=FILE  the --accept entries of FILE, one a line (# comments)\n"
      "  --            ends the options: what follows is a directory\n"
      "Option letters may be upper or lower case, and only the letter counts; an\n"
      "unknown letter is ignored with a note, an unknown long option is refused.\n"
      "\n"
      "Exit status: 0 when the check was made whole and found nothing, 1 when it\n"
      "found something, 2 when the database could not be checked in full or the\n"
      "command line was refused (the manual page tells when); --help and\n"
      "--version end with 0.\n"
      "\n"
      "A text run ends with a note: its findings and how many --repair mends.\n"
      "The manual page, man kinlint, lists every finding.\n",
      kSynopsis);
}

void print_version() {
  // The macro has to expand to a string, as it is printed with %s.
  platform::out_printf("kinlint %s\n", KINLINT_VERSION);
}
