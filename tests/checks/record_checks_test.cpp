// The individual and marriage record checks together, end to end: empty,
// short and unopenable files, and the largest files there can be.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/db_test.h"
#include "support/fault_disk.h"
#include "support/run_text.h"

namespace kltest {
namespace {

class RecordChecks : public DbTest {};

TEST_F(RecordChecks, EmptyFilesPrintNothing) {
  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body), eof_part(0, 0, 0) + kIndivProgress + kMarrProgress);
  // A freshly made database, every file without records, is sound.
  EXPECT_EQ(r.body.find("Error:"), std::string::npos) << r.body;
  EXPECT_EQ(r.status, 0);
}

// The headers claim 4 records; the files hold 2 and a half. Records 3 and 4
// cannot be read: the library reports each and the checks go on.
TEST_F(RecordChecks, RecordsBeyondTheEndOfAShortFileAreReportedAndSkipped) {
  db.indiv(1).sex('?');
  db.indiv(2).older_sibling(1);
  db.file(kIndiv).count = 4;
  db.file(kIndiv).tail.assign(46, 'Z');
  db.marr(1).divorce('?');
  db.marr(2).wife_other(1);
  db.file(kMarr).count = 4;
  db.file(kMarr).tail.assign(14, 'Z');
  RunResult r = check();
  const std::string indiv = "Error: ???, file: " + dbdir.slash() + "indiv2.dat (uread).\n";
  const std::string marr = "Error: ???, file: " + dbdir.slash() + "marr2.dat (uread).\n";
  EXPECT_EQ(through_record_checks(r.body),
            std::string(kEofProgress) +
                "indiv2.dat: Contains 4 record(s).\n"
                "indiv2.dat: File size indicates there are 2 record(s).\n"
                "marr2.dat: Contains 4 record(s).\n"
                "marr2.dat: File size indicates there are 2 record(s).\n"
                "name2.dat: Contains 0 record(s).\n"
                "notes2.dat: Contains 0 record(s).\n"
                "namadd2.dat: Contains 0 record(s).\n"
                "reptitl2.dat: Contains 0 record(s).\n" +
                kIndivProgress + "RIN = 1, incorrect sex code: '?' (3f hex).\n" +
                "RIN 2 has older sibling 1, but no parent's marriage.\n" + indiv + indiv +
                kMarrProgress + "MRIN = 1, incorrect divorce code: '?' (3f hex).\n" +
                "MRIN 2 has wife's other marriage ptr (1) but no wife.\n" + marr + marr);
  EXPECT_EQ(r.status, 2);
}

// The first open of each file is the end-of-file check's; the second is the
// record check's own.
struct UnopenableCase {
  const char* file;
  std::string before;  // what the run prints after the individual check's progress line
};

void PrintTo(const UnopenableCase& c, std::ostream* os) {
  *os << c.file;
}

const UnopenableCase kUnopenableCases[] = {
    {"indiv2.dat", ""},
    {"marr2.dat", "RIN = 1, incorrect sex code: '?' (3f hex).\n" + std::string(kMarrProgress)},
};

class FileThatCannotBeOpened : public RecordChecks,
                               public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(FileThatCannotBeOpened, StopsTheRun) {
  const UnopenableCase& c = GetParam();
  FaultDisk disk;
  disk.add(Fault::fail(DiskOp::kOpen, 2, EACCES, c.file));
  FaultDisk::Installed guard(&disk);
  db.indiv(1).sex('?');
  RunResult r = check();
  EXPECT_EQ(r.body, eof_part(1, 0, 0) + kIndivProgress + c.before +
                        "Error: Permission denied, file: " + dbdir.slash() + c.file +
                        " (uopen).\n");
  EXPECT_EQ(r.status, 2);
}

INSTANTIATE_TEST_SUITE_P(RecordChecks, FileThatCannotBeOpened,
                         ::testing::ValuesIn(kUnopenableCases));

// The largest files there can be, checked to the end: faults are placed in
// the last records, and the loops must stop after them.
TEST_F(RecordChecks, LargestFilesAreCheckedToTheLastRecord) {
  db.indiv(65535).sex('x').older_sibling(65535).title(1);
  db.marr(65535).divorce('y').husb_other(65535).wife(65535).child(65535);
  RunResult r = check();
  EXPECT_EQ(through_record_checks(r.body),
            eof_part(65535, 65535, 0) + kIndivProgress +
                "RIN = 65535, incorrect sex code: 'x' (78 hex).\n"
                "RIN = 65535, Title pointer out of range: 1.\n"
                "RIN 65535 has older sibling 65535, but no parent's marriage.\n" +
                kMarrProgress + "MRIN = 65535, incorrect divorce code: 'y' (79 hex).\n" +
                "MRIN 65535 has husband's other marriage ptr (65535) but no husband.\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kltest
