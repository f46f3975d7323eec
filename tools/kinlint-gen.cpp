// kinlint-gen: writes a sample family database for kinlint, optionally with one
// fault for each check. See kingen_lib.h for what the database holds.
//
//   kinlint-gen [--seed N] [--individuals N] [--marriages N] [--faults all|none|LIST]
//               [--full] [--expect] DIR
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kingen_lib.h"

namespace {

void usage(std::FILE* f) {
  std::fprintf(f,
               "usage: kinlint-gen [--seed N] [--individuals N] [--marriages N]\n"
               "                   [--faults all|none|LIST] [--full] [--expect] DIR\n"
               "Writes a consistent family database into DIR (made when missing).\n"
               "  --seed N         random seed (default 1); the same seed gives the same files\n"
               "  --individuals N  records in indiv2.dat, 1 to 65535 (default 60)\n"
               "  --marriages N    records in marr2.dat, 0 to 65535 (default: a third of them)\n"
               "  --full           fill name2.dat and notes2.dat to 65535 records\n"
               "  --expect         print only the findings that kinlint -q will print\n"
               "  --faults LIST    faults to put in, comma-separated (default none):\n");
  for (const kingen::FaultInfo& f_info : kingen::kFaultInfo) {
    std::fprintf(f, "                     %-9s %s\n", f_info.name, f_info.summary);
  }
}

// Reads a whole number from lo to hi; false when it is none.
bool number(const char* text, unsigned long long lo, unsigned long long hi,
            unsigned long long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kingen::Options opt;
  std::string dir;
  bool expect = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long v = 0;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--full") {
      opt.full = true;
    } else if (a == "--expect") {
      expect = true;
    } else if (a == "--seed" && number(value, 0, UINT64_MAX, &v)) {
      opt.seed = v;
      ++i;
    } else if (a == "--individuals" && number(value, 1, 65535, &v)) {
      opt.individuals = static_cast<uint32_t>(v);
      ++i;
    } else if (a == "--marriages" && number(value, 0, 65535, &v)) {
      opt.marriages = static_cast<int64_t>(v);
      ++i;
    } else if (a == "--faults" && value) {
      const std::string err = kingen::parse_faults(value, &opt.faults);
      if (!err.empty()) {
        std::fprintf(stderr, "kinlint-gen: %s\n", err.c_str());
        return 2;
      }
      ++i;
    } else if (a.rfind("--", 0) != 0 && dir.empty()) {
      dir = a;
    } else {
      std::fprintf(stderr, "kinlint-gen: bad argument \"%s\"\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    usage(stderr);
    return 2;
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
  return 0;
}
