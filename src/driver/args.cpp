#include "driver/args.h"

#include "driver/globals.h"
#include "platform/output.h"

#ifndef KINLINT_VERSION
#error "KINLINT_VERSION must be defined by the build"
#endif

const char* const kSynopsis = "kinlint [DIRECTORY] [-sSCRATCH] [-q] [--format=json]";

namespace {

// Records an action unless an earlier argument chose one.
void choose(command_line& cl, run_action a) {
  if (cl.action == run_action::check) cl.action = a;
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
      } else if (a == "--repair") {
        cl.repair = true;
        cl.repair_dir = i + 1 < args.size() ? args[++i] : "";
      } else if (a == "--dry-run") {
        cl.dry_run = true;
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
        cl.unknown.push_back(a);
      }
      continue;
    }
    char letter = a.size() > 1 ? a[1] : '\0';
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter == 's') {
      run_driver().scratch_dir = a.substr(2);
      cl.scratch_given = true;
      // "-s /tmp/" makes the current directory the scratch directory and
      // takes /tmp/ as the database: worth a note.
      if (a.size() == 2 && i + 1 < args.size()) cl.scratch_alone = true;
    } else if (letter == 'q') {
      run_driver().quiet = 1;
    } else if (letter == 'h') {
      choose(cl, run_action::help);
    } else {
      cl.unknown.push_back(a);
    }
  }
  if (cl.format != "text" && cl.format != "json" && cl.action == run_action::check) {
    cl.action = run_action::bad_format;
  }
  return cl;
}

void print_usage() {
  platform::out_printf(
      "Usage: %s\n"
      "       kinlint --help | --version\n"
      "Checks the integrity of the family-history database in DIRECTORY: reads its\n"
      "six files, changes none, and prints a line for every inconsistency found.\n"
      "\n"
      "  DIRECTORY     the database directory (/home/ann/family/), put in front of\n"
      "                each file name; a directory given without its separator is\n"
      "                used as that directory, unless DIRECTORYindiv2.dat exists;\n"
      "                default B:\n"
      "  -sSCRATCH     the directory of the sort's scratch file merge.tmp, in the same\n"
      "                argument (default A:; -s alone: the current one)\n"
      "  -q, --quiet   leave out the progress lines, the record counts and the depth\n"
      "                of the name tree; findings and errors are still printed\n"
      "  -h, --help    print this text and check nothing\n"
      "  --version     print the version and check nothing\n"
      "  --format=json print the report as JSON Lines, one object for each finding\n"
      "                (--format=text, the default: the lines people read)\n"
      "  --repair=NEWDIR  after the check, write a mended copy of the database into\n"
      "                the new directory NEWDIR and check it (--dry-run: only plan it)\n"
      "  --accept=ID[:RECORD]  accept the findings of ID (only the one about RECORD):\n"
      "                not printed, not counted, not mended; may be repeated\n"
      "  --accept-file=FILE  the --accept entries of FILE, one a line (# comments)\n"
      "  --            ends the options: what follows is a directory\n"
      "Option letters may be upper or lower case, and only the letter counts.\n"
      "\n"
      "Exit status: 0 when the check was made whole and found nothing, 1 when it\n"
      "found something, 2 when the database could not be checked in full (the\n"
      "manual page tells when); --help and --version end with 0.\n"
      "\n"
      "A text run ends with a note: its findings and how many --repair mends.\n"
      "The manual page, man kinlint, lists every finding.\n",
      kSynopsis);
}

void print_version() {
  platform::out_printf("kinlint %s\n", KINLINT_VERSION);
}
