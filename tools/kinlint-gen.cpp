// kinlint-gen: writes a sample family database for kinlint, optionally with one
// fault for each check and damage that a repair mends. See kingen_lib.h for
// what the database holds.
//
//   kinlint-gen [--seed N] [--individuals N] [--marriages N] [--faults all|none|LIST]
//               [--damage all|none|LIST] [--full] [--layout ordered|spread]
//               [--expect] [--force] DIR
//   kinlint-gen --help | --version
//
// An option's value follows it as the next argument or after an equals sign
// (--seed 5, --seed=5).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "kingen_lib.h"

namespace {

void usage(std::FILE* f) {
  std::fprintf(f,
               "usage: kinlint-gen [--seed N] [--individuals N] [--marriages N]\n"
               "                   [--faults all|none|LIST] [--damage all|none|LIST]\n"
               "                   [--full] [--layout ordered|spread] [--expect] [--force] DIR\n"
               "       kinlint-gen --help | --version\n"
               "Writes a consistent family database into DIR (made when missing); a DIR\n"
               "that holds any file is refused unless --force is given.\n"
               "  --seed N         random seed, 0 to 18446744073709551615 (default 1);\n"
               "                   the same seed gives the same files\n"
               "  --individuals N  records in indiv2.dat, 1 to 65535 (default 60)\n"
               "  --marriages N    records in marr2.dat, 0 to 65535 (default: a third of the\n"
               "                   individuals, at least 1)\n"
               "  --full           pad name2.dat to 65534 names and give every individual a\n"
               "                   notepad of 1 to 3 notes (at most 65535 notes)\n"
               "  --layout NAME    where the records lie: ordered (the default), in the order\n"
               "                   the family grew, or spread, at places drawn from the seed,\n"
               "                   each family's records far apart; the findings are the same\n"
               "  --expect         print only the findings that kinlint -q will print\n"
               "  --force          write into DIR even when it holds files, replacing the\n"
               "                   database files there\n"
               "  --faults LIST    faults to put in, comma-separated: all (one of each), none\n"
               "                   (the default), or any of these:\n");
  for (const kingen::FaultInfo& f_info : kingen::kFaultInfo) {
    std::fprintf(f, "                     %-9s %s\n", f_info.name, f_info.summary);
  }
  std::fprintf(f,
               "  --damage LIST    damage that kinlint --repair mends, comma-separated: all\n"
               "                   (one of each), none (the default), or any of these:\n");
  for (const kingen::DamageInfo& d_info : kingen::kDamageInfo) {
    std::fprintf(f, "                     %-11s%s\n", d_info.name, d_info.summary);
  }
  std::fprintf(f,
               "  --help, -h       print this text and write nothing\n"
               "  --version        print the version and write nothing\n"
               "A value may also follow its option after an equals sign: --seed=5.\n");
}

/// An option that takes a whole number, and the numbers it takes.
struct NumberOption {
  const char* name;
  unsigned long long lo, hi;
};

constexpr NumberOption kSeed = {"--seed", 0, UINT64_MAX};
constexpr NumberOption kIndividuals = {"--individuals", 1, 65535};
constexpr NumberOption kMarriages = {"--marriages", 0, 65535};

/// Reads a whole number of decimal digits alone (no sign, no blanks) from
/// `o.lo` to `o.hi`; false when `text` is none.
bool number(const std::string& text, const NumberOption& o, unsigned long long* out) {
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < o.lo || v > o.hi) return false;
  *out = v;
  return true;
}

/// The error line of an argument on standard error, pointing to --help for
/// the usage; answers the status for it.
int refuse(const std::string& message) {
  std::fprintf(stderr, "kinlint-gen: %s (kinlint-gen --help tells more)\n", message.c_str());
  return 2;
}

/// Whether `dir` exists and holds anything: a database there is not written
/// over without --force. A directory that cannot be read counts as holding
/// something, so that nothing is written over unseen.
bool holds_files(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) return false;
  if (!std::filesystem::is_directory(dir, ec)) return false;  // the write says why
  const std::filesystem::directory_iterator it(dir, ec);
  return ec || it != std::filesystem::directory_iterator();
}

std::string range_of(const NumberOption& o) {
  return "a whole number from " + std::to_string(o.lo) + " to " + std::to_string(o.hi);
}

}  // namespace

int main(int argc, char** argv) {
  kingen::Options opt;
  std::string dir;
  bool expect = false;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // "--name=value" is "--name value".
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const bool joined = eq != std::string::npos;
    const std::string name = joined ? a.substr(0, eq) : a;
    std::string value = joined ? a.substr(eq + 1) : "";
    // The value of an option that takes one: after the equals sign, or the
    // next argument; false when there is none.
    auto take_value = [&]() {
      if (joined) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    auto take_number = [&](const NumberOption& o, unsigned long long* v) -> std::string {
      if (!take_value()) return std::string(o.name) + " takes " + range_of(o) + "; none was given";
      if (!number(value, o, v))
        return std::string(o.name) + " takes " + range_of(o) + ", not \"" + value + "\"";
      return "";
    };
    unsigned long long v = 0;
    if (!joined && (a == "--help" || a == "-h")) {
      usage(stdout);
      return 0;
    } else if (!joined && a == "--version") {
      std::printf("kinlint-gen %s\n", KINLINT_VERSION);
      return 0;
    } else if (!joined && a == "--full") {
      opt.full = true;
    } else if (!joined && a == "--expect") {
      expect = true;
    } else if (!joined && a == "--force") {
      force = true;
    } else if (name == kSeed.name) {
      const std::string err = take_number(kSeed, &v);
      if (!err.empty()) return refuse(err);
      opt.seed = v;
    } else if (name == kIndividuals.name) {
      const std::string err = take_number(kIndividuals, &v);
      if (!err.empty()) return refuse(err);
      opt.individuals = static_cast<uint32_t>(v);
    } else if (name == kMarriages.name) {
      const std::string err = take_number(kMarriages, &v);
      if (!err.empty()) return refuse(err);
      opt.marriages = static_cast<int64_t>(v);
    } else if (name == "--faults") {
      if (!take_value()) return refuse("--faults takes a list of faults; none was given");
      const std::string err = kingen::parse_faults(value, &opt.faults);
      if (!err.empty()) return refuse(err);
    } else if (name == "--layout") {
      if (!take_value()) return refuse("--layout takes ordered or spread; none was given");
      if (!kingen::parse_layout(value, &opt.layout))
        return refuse("--layout takes ordered or spread, not \"" + value + "\"");
    } else if (name == "--damage") {
      if (!take_value()) return refuse("--damage takes a list of damage kinds; none was given");
      const std::string err = kingen::parse_damage(value, &opt.damage);
      if (!err.empty()) return refuse(err);
    } else if (a.empty() || a[0] != '-') {
      // A name beginning with '-' would be taken for a mistyped option; such
      // a directory is given as ./-name.
      if (!dir.empty()) return refuse("one directory only: \"" + dir + "\" and \"" + a + "\"");
      dir = a;
    } else {
      return refuse("bad argument \"" + a + "\"");
    }
  }
  if (dir.empty()) return refuse("no directory was named");
  if (!force && holds_files(dir)) {
    return refuse("\"" + dir + "\" holds files already; --force writes over them");
  }

  kingen::Database db;
  std::string err = kingen::generate(opt, &db);
  if (err.empty()) err = db.write(dir);
  if (!err.empty()) {
    std::fprintf(stderr, "kinlint-gen: %s\n", err.c_str());
    return 1;
  }
  if (expect) {
    // Exactly the findings that kinlint -q prints after its heading.
    std::fputs(db.findings().c_str(), stdout);
    return 0;
  }
  std::printf(
      "kinlint-gen: wrote %s: %u individuals (%u deleted), %u marriages (%u deleted), "
      "%u names, %u notes\n",
      dir.c_str(), db.counts[0], db.deleted_indivs, db.counts[1], db.deleted_marrs, db.counts[2],
      db.counts[3]);
  for (const kingen::Injected& f : db.injected) {
    std::printf("fault %s: %s\n", kingen::kFaultInfo[f.kind].name, f.what.c_str());
  }
  for (const kingen::Damaged& d : db.damaged) {
    std::printf("damage %s: %s\n", kingen::kDamageInfo[d.kind].name, d.what.c_str());
  }
  return 0;
}
