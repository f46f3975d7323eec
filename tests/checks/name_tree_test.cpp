// Name tree check: links, second paths, texts, order, unreached records and
// the depth of the walk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "checks/name_tree.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "support/db_test.h"
#include "support/fault_disk.h"
#include "support/run_text.h"

namespace kltest {
namespace {

const std::string kInconsistent = "===> Name file internal pointers are not consistent! <===\n";

std::string depth(int d) {
  return "Maximum depth of name tree is " + std::to_string(d) + "\n";
}

// Makes records 1..texts.size() a chain of right links with these texts.
void right_chain(DbBuilder& db, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto n = static_cast<uint32_t>(i + 1);
    db.name(n).name(texts[i]).right(i + 1 < texts.size() ? static_cast<uint16_t>(n + 1) : 0);
  }
}

struct TreeCase {
  const char* title;
  std::function<void(DbBuilder&)> build;
  std::string expected;  // after the progress line; "@DIR@" stands for the database directory
  int status;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.title;
}

const TreeCase kTreeCases[] = {
    {"one record without links", [](DbBuilder& db) { db.name(1).name("Smith"); }, depth(1), 0},
    {"ascending inserts make a chain as deep as the file",
     [](DbBuilder& db) {
       right_chain(db, {"Adams", "Baker", "Clark", "Davis", "Evans"});
     },
     depth(5), 0},
    {"equal texts, case, prefixes and the underscore after letters are in order",
     [](DbBuilder& db) {
       right_chain(db, {"Ann", "ANN", "anna", "Anne", "ANNE", "z", "Z[", "_"});
     },
     depth(8), 0},
    {"an underscore text before a letter text is out of order",
     [](DbBuilder& db) {
       right_chain(db, {"_x", "a"});
     },
     "Name record 2, name = \"a\"\n"
     "    Out of order in tree.    Previous tree record is 1, name = \"_x\"\n" +
         kInconsistent + depth(2),
     1},
    {"a left link back to the root",
     [](DbBuilder& db) {
       db.name(1).name("B").left(2);
       db.name(2).name("A").left(1);
     },
     "Multiple path to name record 1\n" + kInconsistent + depth(3), 1},
    {"a record reached from two parents is judged once",
     [](DbBuilder& db) {
       db.name(1).name("M").left(2).right(3);
       db.name(2).name("C").right(4);
       db.name(3).name("T").left(4);
       db.name(4).name("F");
     },
     "Multiple path to name record 4\n" + kInconsistent + depth(3), 1},
    {"the walk is in order: left subtree, record, right subtree",
     [](DbBuilder& db) {
       // A balanced tree whose every text holds a tab, so each judged record
       // prints its line.
       db.name(1).name("D\t").left(2).right(5);
       db.name(2).name("B\t").left(3).right(4);
       db.name(3).name("A\t");
       db.name(4).name("C\t");
       db.name(5).name("F\t").left(6).right(7);
       db.name(6).name("E\t");
       db.name(7).name("G\t");
     },
     "Name record 3, name = \"A?\"\n    Non-ASCII characters in name.\n"
     "Name record 2, name = \"B?\"\n    Non-ASCII characters in name.\n"
     "Name record 4, name = \"C?\"\n    Non-ASCII characters in name.\n"
     "Name record 1, name = \"D?\"\n    Non-ASCII characters in name.\n"
     "Name record 6, name = \"E?\"\n    Non-ASCII characters in name.\n"
     "Name record 5, name = \"F?\"\n    Non-ASCII characters in name.\n"
     "Name record 7, name = \"G?\"\n    Non-ASCII characters in name.\n" +
         depth(3),
     1},
    {"a text of 17 bytes without NUL", [](DbBuilder& db) { db.name(1).name("ABCDEFGHIJKLMNOPQ"); },
     "Name record 1, name = \"ABCDEFGHIJKLMNOPQ\"\n    No trailing null character.\n" + depth(1),
     1},
    {"a tab is shown as '?' and takes part in the order test",
     // '?' sorts after '5', a tab before it.
     [](DbBuilder& db) {
       right_chain(db, {"A\t\x7f\xe9", "A5"});
     },
     "Name record 1, name = \"A???\"\n    Non-ASCII characters in name.\n"
     "Name record 2, name = \"A5\"\n"
     "    Out of order in tree.    Previous tree record is 1, name = \"A???\"\n" +
         kInconsistent + depth(2),
     1},
    {"all three findings of one record, in their order",
     [](DbBuilder& db) {
       db.name(1)
           .name(
               "A\x01"
               "CDEFGHIJKLMNOPQ")
           .left(2);
       db.name(2).name("M");
     },
     "Name record 1, name = \"A?CDEFGHIJKLMNOPQ\"\n"
     "    No trailing null character.\n"
     "    Non-ASCII characters in name.\n"
     "    Out of order in tree.    Previous tree record is 2, name = \"M\"\n" +
         kInconsistent + depth(2),
     1},
    {"a name file of 0 records is an empty tree", [](DbBuilder&) {}, depth(0), 0},
    {"a record on the name file's free list is not linked",
     [](DbBuilder& db) {
       right_chain(db, {"A", "B"});
       db.name(3).u32(0, 0);
       db.file(kName).free_head = 3;
     },
     "There are 1 records not linked in the name tree.\n" + kInconsistent + depth(2), 1},
    {"a left link out of range with the rest of the tree intact",
     [](DbBuilder& db) {
       db.name(1).name("B").left(3).right(2);
       db.name(2).name("C");
     },
     "Name record = 1, left link out of range: 3.\n" + depth(2), 1},
    {"a right link out of range loses its subtree",
     [](DbBuilder& db) {
       db.name(1).name("B").left(2).right(9);
       db.name(2).name("A");
       db.name(3).name("C");
       db.name(4).name("D").left(3);
     },
     "Name record = 1, right link out of range: 9.\n"
     "There are 2 records not linked in the name tree.\n" +
         kInconsistent + depth(2),
     1},
    {"a record beyond the end of a short file stays unmarked",
     [](DbBuilder& db) {
       db.name(1).name("A").right(3);
       db.name(2).name("B");
       db.file(kName).count = 3;
     },
     "Error: ???, file: @DIR@name2.dat (uread).\n"
     "There are 2 records not linked in the name tree.\n" +
         kInconsistent + depth(2),
     2},
};

class NameTreeCases : public DbTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(NameTreeCases, Section) {
  const TreeCase& c = GetParam();
  c.build(db);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNameTreeProgress), with_dir(c.expected, dbdir.slash())) << r.body;
  EXPECT_EQ(r.status, c.status) << r.body;
}

INSTANTIATE_TEST_SUITE_P(NameTree, NameTreeCases, ::testing::ValuesIn(kTreeCases));

class NameTree : public DbTest {};

TEST_F(NameTree, QuietKeepsEverythingButTheDepthLine) {
  db.name(1).name("B").left(2).right(7);
  db.name(2).name("C");
  RunResult r = check({"-q"});
  EXPECT_EQ(r.body,
            "Name record 1, name = \"B\"\n"
            "    Out of order in tree.    Previous tree record is 2, name = \"C\"\n"
            "Name record = 1, right link out of range: 7.\n" +
                kInconsistent);
  EXPECT_EQ(r.status, 1);
}

// The read of a record again after its left subtree fails: the record stays
// marked, is not judged and its right link is not followed.
TEST_F(NameTree, FailedSecondReadEndsTheVisit) {
  db.name(1).name("B").left(2).right(3);
  db.name(2).name("A");
  db.name(3).name("C");
  FaultDisk disk;
  // Reads of name2.dat: the end-of-file check's open and header test, this
  // check's open, then records 1, 2 and 1 again.
  disk.add(Fault::fail(DiskOp::kRead, 6, EIO, "name2.dat"));
  FaultDisk::Installed guard(&disk);
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNameTreeProgress),
            std::string("Error: ") + std::strerror(EIO) + ", file: " + dbdir.slash() +
                "name2.dat (uread).\n"
                "There are 1 records not linked in the name tree.\n" +
                kInconsistent + depth(2));
}

// A chain of every record the file can hold, whose last link leads back to
// the first: the walk goes 65,536 visits deep without native recursion.
TEST_F(NameTree, DeepestChainIsWalkedToTheEnd) {
  constexpr uint32_t kRecords = 65535;
  for (uint32_t n = 1; n <= kRecords; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(n));
    db.name(n).name(text).right(static_cast<uint16_t>(n == kRecords ? 1 : n + 1));
  }
  RunResult r = check();
  EXPECT_EQ(check_lines(r, kNameTreeProgress),
            "Multiple path to name record 1\n" + kInconsistent + depth(65536));
  EXPECT_EQ(r.status, 1);
}

// With a view of the whole file the walk goes through a table of the links
// and judges the texts afterwards, in the tree's order; without one it reads
// the records as it goes. Both report every finding in the same place.
TEST_F(NameTree, TableWalkReportsWhatTheFileWalkReports) {
  // 1 "M": left 2, right 3. 2 "D": left 4 (a second path to 4 below), right
  // 9 (out of range). 3 "T": left 4 again, right 5. 4 "B\x01": a non-ASCII
  // byte. 5 "A": out of order after "T", left 70 (out of range). 6, 7 and
  // 8 unreached.
  db.name(1).name("M").left(2).right(3);
  db.name(2).name("D").left(4).right(9);
  db.name(3).name("T").left(4).right(5);
  db.name(4).name("B\x01");
  db.name(5).name("A").left(70);
  db.name(6).name("X");
  db.name(7).name("Y").right(6);
  db.name(8).name("ABCDEFGHIJKLMNOPQ").right(1);
  db.file(kName).count = 8;
  platform::use_direct_disk(false);
  const RunResult viewed = check();
  platform::use_direct_disk(true);
  const RunResult read = check();
  platform::use_direct_disk(platform::direct_disk_asked());
  EXPECT_EQ(viewed.body, read.body);
  EXPECT_EQ(viewed.status, read.status);
  const std::string lines = check_lines(viewed, kNameTreeProgress);
  for (const char* finding : {"Multiple path to name record 4", "right link out of range: 9",
                              "left link out of range: 70", "Non-ASCII", "Out of order in tree",
                              "There are 3 records not linked"}) {
    EXPECT_NE(lines.find(finding), std::string::npos) << finding << "\n" << lines;
  }
}

// The order of texts: letters folded, every other byte as it is, a text
// before its extensions; a case difference decides nothing, wherever it is.
TEST(NameCompare, FoldsLettersOnly) {
  struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"", "", 0},     {"Ann", "aNN", 0},   {"aBc", "AbC", 0},   {"ab", "AC", -1},
               {"aB", "Ab", 0}, {"Ann", "Anna", -1}, {"anna", "ANN", 1},  {"z", "_", -1},
               {"Z[", "z", 1},  {"a", "", 1},        {"Mc", "MC\x7f", -1}};
  for (const auto& c : cases) {
    const int got = name_compare(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(name_compare(c.b, c.a), -got) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace kltest
