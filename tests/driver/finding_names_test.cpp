// The names of the people a finding is about: in JSON always, in the text
// with --names, read as the name check reads the name texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db_layout.h"
#include "kingen_lib.h"
#include "support/db_test.h"
#include "support/generated_db.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// Names 1 to 4, a text not sound (5) and one without its NUL (6); the
// individuals 1 and 2 married in marriage 1.
void family(DbBuilder& db) {
  db.name(1).name("Hartham").left(2).right(3);
  db.name(2).name("Ann");
  db.name(3).name("John");
  db.name(4).name("William");
  db.name(5).name("Bad\x01");
  db.name(6).name("ABCDEFGHIJKLMNOPQ");
  db.indiv(1).surname(1).given(1, 3).given(2, 4).sex('M').own_marriage(1);
  db.indiv(2).surname(1).given(1, 2).sex('F').own_marriage(1);
  db.marr(1).husband(1).wife(2).divorce('N');
}

struct NameCase {
  std::string name;
  std::function<void(DbBuilder&)> fault;    // a finding about the people to name
  std::string id;                           // the finding's id
  std::map<std::string, std::string> keys;  // its name keys; "" marks a key left out
  std::string text_line;                    // the line --names adds after it
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

const NameCase kCases[] = {
    {"an individual, surname first and the given names in order",
     [](DbBuilder& db) { db.indiv(1).sex('x'); },
     "bad-sex-code",
     {{"name", "Hartham, John William"}},
     "    (RIN 1: Hartham, John William)\n"},
    {"a part whose pointer is 0 is left out, a given name without a surname",
     [](DbBuilder& db) { db.indiv(1).surname(0).given(1, 0).sex('x'); },
     "bad-sex-code",
     {{"name", "William"}},
     "    (RIN 1: William)\n"},
    {"parts out of range, not sound or without their NUL stand as ?",
     [](DbBuilder& db) { db.indiv(1).surname(5).given(1, 6).given(2, 7).given(3, 2); },
     "pointer-out-of-range",
     {{"name", "?, ? ? Ann"}},
     "    (RIN 1: ?, ? ? Ann)\n"},
    {"a marriage names its husband and wife",
     [](DbBuilder& db) { db.marr(1).divorce('X'); },
     "bad-divorce-code",
     {{"husband_name", "Hartham, John William"}, {"wife_name", "Hartham, Ann"}},
     "    (MRIN 1: husband RIN 1 Hartham, John William; wife RIN 2 Hartham, Ann)\n"},
    {"a marriage without a wife has no wife's name",
     [](DbBuilder& db) { db.marr(1).wife(0).divorce('X'); },
     "bad-divorce-code",
     {{"husband_name", "Hartham, John William"}, {"wife_name", ""}},
     "    (MRIN 1: husband RIN 1 Hartham, John William)\n"},
    {"a husband out of range stands as ?",
     [](DbBuilder& db) { db.marr(1).husband(9); },
     "pointer-out-of-range",
     {{"husband_name", "?"}, {"wife_name", "Hartham, Ann"}},
     "    (MRIN 1: husband RIN 9 ?; wife RIN 2 Hartham, Ann)\n"},
    {"a deleted record has no name",
     [](DbBuilder& db) {
       db.indiv(2).sex('D');
       db.marr(1).wife(0);
     },
     "deleted-not-on-free-list",
     {{"name", ""}},
     "    (RIN 2: deleted)\n"},
};

// Runs the checker on the database written, with `args` after it.
class NamesTest : public DbTest {
 protected:
  RunResult run_on_db(std::vector<std::string> args) {
    db.write();
    args.insert(args.begin(), dbdir.slash());
    return run_checker(args);
  }
};

// `body` without the lines of names.
std::string without_names(const std::string& body) {
  std::string out;
  size_t start = 0;
  for (size_t nl; (nl = body.find('\n', start)) != std::string::npos; start = nl + 1) {
    if (body.compare(start, 5, "    (") != 0) out += body.substr(start, nl + 1 - start);
  }
  return out + body.substr(start);
}

class NameCases : public NamesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameCases, InJsonAndWithNames) {
  const NameCase& c = GetParam();
  family(db);
  c.fault(db);
  const RunResult json = run_on_db({"-q", "--format=json"});
  JsonRun run;
  ASSERT_EQ(read_json_run(json.out, json.status, run), "") << json.out;
  const JsonValue* found = nullptr;
  for (const JsonValue* f : objects_of(run, "finding")) {
    if (f->members.at("id").text == c.id) found = f;
  }
  ASSERT_NE(found, nullptr) << json.out;
  for (const auto& [key, value] : c.keys) {
    const auto it = found->members.find(key);
    if (value.empty()) {
      EXPECT_EQ(it, found->members.end()) << key;
    } else {
      ASSERT_NE(it, found->members.end()) << key;
      EXPECT_EQ(it->second.text, value) << key;
    }
  }

  // --names adds its line right after the finding's and keeps every other
  // line in its order.
  const RunResult plain = run_on_db({"-q"});
  const RunResult named = run_on_db({"-q", "--names"});
  EXPECT_EQ(named.status, plain.status);
  EXPECT_EQ(without_names(named.body), plain.body);
  const std::string finding = found->members.at("text").text;
  EXPECT_NE(named.body.find(finding + c.text_line), std::string::npos) << named.body;
}

INSTANTIATE_TEST_SUITE_P(Names, NameCases, ::testing::ValuesIn(kCases));

class FindingNames : public NamesTest {};

// After a list, a line for each record listed; a text run without --names
// looks nothing up and prints what it always did.
TEST_F(FindingNames, ListsNameEachRecord) {
  family(db);
  db.indiv(3).surname(1).given(1, 2).parents_marriage(1);
  db.indiv(4).surname(1).parents_marriage(1);
  const RunResult named = run_on_db({"-q", "--names"});
  EXPECT_NE(named.body.find("The following RINs have parent's marriage ptrs to MRIN 1:\n"
                            "        3    4\n"
                            "    (MRIN 1: husband RIN 1 Hartham, John William; wife RIN 2 "
                            "Hartham, Ann)\n"
                            "    (RIN 3: Hartham, Ann)\n"
                            "    (RIN 4: Hartham)\n"),
            std::string::npos)
      << named.body;
  const RunResult plain = check({"-q"});
  EXPECT_EQ(plain.body.find("    ("), std::string::npos) << plain.body;
  EXPECT_EQ(without_names(named.body), plain.body);
}

// The names of a generated database's findings, ordered and spread, are
// those its records hold, read here from the bytes of the files on their
// own: an individual's parts by their pointers into name2.dat, a text that
// is not sound or a pointer beyond the count as "?", a deleted record or a
// record 0 with no name.
class GeneratedNames : public ::testing::TestWithParam<kingen::Layout> {};

std::string file_bytes(const std::string& path) {
  return read_file(path);
}

// The record count of a file's header.
uint32_t header_count(const std::string& bytes) {
  return static_cast<uint32_t>(std::strtoul(bytes.substr(1, 10).c_str(), nullptr, 10));
}

const uint8_t* record_at(const std::string& bytes, int file, uint32_t n) {
  const size_t len = static_cast<size_t>(dblayout::kRecLen[file]);
  const size_t hdr = (dblayout::kHeaderText + len - 1) / len;  // record slots of the header
  const size_t at = (n + hdr - 1) * len;
  return n == 0 || at + len > bytes.size() ? nullptr
                                           : reinterpret_cast<const uint8_t*>(bytes.data() + at);
}

uint16_t u16(const uint8_t* b) {
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

TEST_P(GeneratedNames, AreTheNamesTheRecordsHold) {
  TempDir dir;
  kingen::Options opt;
  opt.individuals = 600;
  opt.faults = (1u << kingen::kFaultKinds) - 1;
  opt.layout = GetParam();
  ASSERT_EQ(write_generated(opt, dir.path()), "");
  const std::string indivs = file_bytes(dir.file("indiv2.dat"));
  const std::string marrs = file_bytes(dir.file("marr2.dat"));
  const std::string names = file_bytes(dir.file("name2.dat"));
  const uint32_t indiv_count = header_count(indivs), name_count = header_count(names);
  auto part = [&](uint16_t n) -> std::string {
    const uint8_t* r = n <= name_count ? record_at(names, 2, n) : nullptr;
    if (!r) return "?";
    const uint8_t* text = r + dblayout::name::kText;
    const void* nul = std::memchr(text, 0, dblayout::name::kTextLen);
    if (!nul) return "?";
    const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
    for (size_t i = 0; i < len; ++i) {
      if (text[i] < 0x20 || text[i] > 0x7e) return "?";
    }
    return std::string(reinterpret_cast<const char*>(text), len);
  };
  // The name of individual `rin`, or nothing when it has none.
  auto name_of = [&](uint32_t rin, bool& has) -> std::string {
    const uint8_t* r = rin <= indiv_count ? record_at(indivs, 0, rin) : nullptr;
    has = r != nullptr && r[dblayout::indiv::kSex] != 'D';
    if (!has) return "";
    std::string name;
    if (const uint16_t s = u16(r + dblayout::indiv::kSurname)) name = part(s);
    std::string given;
    for (int g = 0; g < 3; ++g) {
      const uint16_t n = u16(r + dblayout::indiv::kGiven + 2 * g);
      if (n) given += (given.empty() ? "" : " ") + part(n);
    }
    if (!given.empty()) name += (name.empty() ? "" : ", ") + given;
    return name;
  };
  const RunResult r = run_checker({dir.slash(), "-q", "--format=json", "-s/tmp/"});
  JsonRun run;
  ASSERT_EQ(read_json_run(r.out, r.status, run), "");
  int named = 0;
  for (const JsonValue* f : objects_of(run, "finding")) {
    const auto& m = f->members;
    if (!m.count("file") || !m.count("record")) continue;
    const auto record = static_cast<uint32_t>(m.at("record").number);
    bool has = false;
    if (m.at("file").text == "indiv2.dat") {
      const std::string want = name_of(record, has);
      ASSERT_EQ(m.count("name"), has ? 1u : 0u) << m.at("text").text;
      if (has) {
        EXPECT_EQ(m.at("name").text, want) << m.at("text").text;
      }
      named += has;
    } else if (m.at("file").text == "marr2.dat") {
      const uint8_t* mr = record_at(marrs, 1, record);
      if (!mr || mr[dblayout::marr::kDivorce] == 'D') continue;
      for (const auto& [key, at] : {std::pair{"husband_name", dblayout::marr::kHusband},
                                    std::pair{"wife_name", dblayout::marr::kWife}}) {
        const uint16_t spouse = u16(mr + at);
        const std::string want = spouse == 0 ? "" : name_of(spouse, has);
        if (spouse == 0 || (!has && spouse <= indiv_count)) {
          EXPECT_EQ(m.count(key), 0u) << key << ": " << m.at("text").text;
        } else if (spouse > indiv_count) {
          EXPECT_EQ(m.at(key).text, "?") << m.at("text").text;
        } else {
          ASSERT_EQ(m.count(key), 1u) << key << ": " << m.at("text").text;
          EXPECT_EQ(m.at(key).text, want) << m.at("text").text;
          ++named;
        }
      }
    }
  }
  EXPECT_GT(named, 3) << "the findings of every fault name some people";
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeneratedNames,
                         ::testing::Values(kingen::Layout::kOrdered, kingen::Layout::kSpread),
                         [](const auto& info) {
                           return std::string(info.param == kingen::Layout::kSpread ? "Spread"
                                                                                    : "Ordered");
                         });

}  // namespace
}  // namespace kltest
