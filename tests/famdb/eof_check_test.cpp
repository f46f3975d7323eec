// End-of-file check: record counts, headers, sizes and missing files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "famdb/check_options.h"
#include "famdb/dbfiles.h"
#include "support/db_test.h"
#include "support/run_text.h"
#include "support/runner.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

namespace kltest {
namespace {

class EofCheck : public DbTest {
 protected:
  // A small sound database: one record in each of the four main files.
  void SetUp() override {
    db.indiv(1);
    db.marr(1);
    db.name(1);
    db.note(1);
  }
  // The lines of the end-of-file check; the run in `r`.
  std::string eof_lines(std::vector<std::string> args = {}) {
    r = check(std::move(args));
    return check_lines(r, kEofProgress);
  }
  // The lines of the end-of-file check run by itself, without the checks
  // after it, as a run sets it up; the database must come out unchanged.
  std::string eof_alone() {
    db.write();
    const auto before = snapshot(dbdir.path());
    uinit(kUfileSlots);
    upushdir(dbdir.slash());
    OutputCapture out;
    report_set_check("eof");
    check_options o;
    o.scratch_dir = scratch.slash();
    EXPECT_EQ(check_eof_markers(run_famdb(), o), 1);
    report_finish();
    ucloseall();
    EXPECT_TRUE(snapshot(dbdir.path()) == before) << "the database is as it was";
    return out.text();
  }
  RunResult r;
};

TEST_F(EofCheck, SoundDatabase) {
  EXPECT_EQ(eof_lines(),
            "indiv2.dat: Contains 1 record(s).\n"
            "marr2.dat: Contains 1 record(s).\n"
            "name2.dat: Contains 1 record(s).\n"
            "notes2.dat: Contains 1 record(s).\n"
            "namadd2.dat: Contains 0 record(s).\n"
            "reptitl2.dat: Contains 0 record(s).\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(EofCheck, QuietPrintsNothingForASoundDatabase) {
  r = check({"-q"});
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(EofCheck, MissingNotesTurnsOffTheNoteFiles) {
  db.remove(kNotes);
  db.remove(kNamadd);  // not even looked for
  EXPECT_EQ(eof_lines(),
            "indiv2.dat: Contains 1 record(s).\n"
            "marr2.dat: Contains 1 record(s).\n"
            "name2.dat: Contains 1 record(s).\n");
  EXPECT_EQ(r.body.find(kNotesProgress), std::string::npos) << "the note check is skipped";
  EXPECT_EQ(r.status, 0) << "a database may have no notes";
  EXPECT_EQ(without_summary(r.err),
            "kinlint: there is no \"" + dbdir.slash() +
                "notes2.dat\": the note check is left out, and every notepad pointer "
                "reads as out of range\n");
}

// A notes file that is there but cannot be opened leaves the note check
// unmade: the report is that of a database without notes, the status is not.
TEST_F(EofCheck, UnreadableNotesLeaveTheRunUnmade) {
  db.file(kNotes).size = 12;  // shorter than its header
  EXPECT_EQ(eof_lines(),
            "indiv2.dat: Contains 1 record(s).\n"
            "marr2.dat: Contains 1 record(s).\n"
            "name2.dat: Contains 1 record(s).\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(without_summary(r.err),
            "kinlint: could not open \"" + dbdir.slash() +
                "notes2.dat\": its record file header could not be read; the note check "
                "is left out, and every notepad pointer reads as out of range\n");
}

TEST_F(EofCheck, MissingTrailingFileIsReportedAndTheNextExamined) {
  db.remove(kNamadd);
  db.file(kReptitl).count = 2;
  r = check({"-q"});
  EXPECT_EQ(r.body,
            "*** Could not open \"namadd2.dat\" ***\n"
            "reptitl2.dat: File size indicates there are 0 record(s).\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(EofCheck, MissingEssentialFileStopsTheRun) {
  db.remove(kMarr);
  r = check();
  EXPECT_EQ(r.body, std::string(kEofProgress) +
                        "indiv2.dat: Contains 1 record(s).\n"
                        "*** Could not open \"marr2.dat\" ***\n");
  EXPECT_EQ(r.status, 2);

  db.remove(kIndiv);
  r = check();
  EXPECT_EQ(r.body, std::string(kEofProgress) + "*** Could not open \"indiv2.dat\" ***\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(EofCheck, DirectoryInPlaceOfAFile) {
  db.file(kName).as_directory = true;
  r = check();
  EXPECT_EQ(r.body, std::string(kEofProgress) +
                        "indiv2.dat: Contains 1 record(s).\n"
                        "marr2.dat: Contains 1 record(s).\n"
                        "Error: Is a directory, file: " +
                        dbdir.slash() +
                        "name2.dat (uopen).\n"
                        "*** Could not open \"name2.dat\" ***\n");
  EXPECT_EQ(r.status, 2);
}

struct DamagedHeader {
  const char* header;
  std::string lines;  // of indiv2.dat; one line alone means the run is clean
};

void PrintTo(const DamagedHeader& c, std::ostream* os) {
  *os << '"' << c.header << '"';
}

const DamagedHeader kDamagedHeaders[] = {
    {" 1x        0         ",
     "indiv2.dat: Contains 1 record(s).\n"
     "indiv2.dat: File header may be corrupted.\n"},
    {"x1         0         ",
     "indiv2.dat: Contains 1 record(s).\n"
     "indiv2.dat: File header may be corrupted.\n"},
    {" 1         2         ",
     "indiv2.dat: Contains 1 record(s).\n"
     "indiv2.dat: File header may be corrupted.\n"},
    {" 1         1         ", "indiv2.dat: Contains 1 record(s).\n"},  // head may equal count
    {" 1 7       0         ", "indiv2.dat: Contains 1 record(s).\n"},  // second group ignored
    {"                     ",
     "indiv2.dat: Contains 0 record(s).\n"
     "indiv2.dat: File size indicates there are 1 record(s).\n"},
    // Digits beyond 32 bits: the value read wraps, the header test fails.
    {" 4294967296 0         ",
     "indiv2.dat: Contains 0 record(s).\n"
     "indiv2.dat: File header may be corrupted.\n"
     "indiv2.dat: File size indicates there are 1 record(s).\n"},
    {" 2147483648 0         ",
     "indiv2.dat: Contains -2147483648 record(s).\n"
     "indiv2.dat: File header may be corrupted.\n"
     "indiv2.dat: File size indicates there are 1 record(s).\n"},
    {" 1         4294967297",
     "indiv2.dat: Contains 1 record(s).\n"
     "indiv2.dat: File header may be corrupted.\n"},
};

class DamagedHeaders : public EofCheck, public ::testing::WithParamInterface<DamagedHeader> {};

TEST_P(DamagedHeaders, IndividualsLines) {
  const DamagedHeader& c = GetParam();
  db.file(kIndiv).raw_header = c.header;
  // A head of 1 puts record 1 on the free list, where it has to be deleted.
  db.indiv(1).sex(c.header[11] == '1' ? 'D' : 0);
  std::string lines = eof_lines();
  EXPECT_EQ(lines.substr(0, lines.find("marr2.dat")), c.lines);
  EXPECT_EQ(r.status, c.lines.find("\n") + 1 == c.lines.size() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(EofCheck, DamagedHeaders, ::testing::ValuesIn(kDamagedHeaders));

// A count above 65535 is a finding of its own, and 65535 records are
// assumed for the checks after it (which, reading past the one record the
// file holds, make the whole run one that was not made whole).
TEST_F(EofCheck, CountsAtAndBeyondTheLimit) {
  db.file(kIndiv).count = 70000;
  std::string lines = eof_alone();
  EXPECT_EQ(lines.substr(0, lines.find("marr2.dat")),
            "indiv2.dat: Invalid number of records (70000) - 65535 assumed.\n"
            "indiv2.dat: File header may be corrupted.\n"
            "indiv2.dat: File size indicates there are 1 record(s).\n");
  EXPECT_EQ(run_famdb().indiv_count, 65535);
  EXPECT_EQ(report_findings(), 3);
  EXPECT_TRUE(report_whole()) << "the end-of-file check itself checked every file";
}

TEST_F(EofCheck, NegativeCount) {
  db.file(kMarr).count = -3;
  std::string lines = eof_lines();
  lines = lines.substr(lines.find("marr2.dat"));
  EXPECT_EQ(lines.substr(0, lines.find("name2.dat")),
            "marr2.dat: Contains -3 record(s).\n"
            "marr2.dat: File header may be corrupted.\n"
            "marr2.dat: File size indicates there are 1 record(s).\n");
}

TEST_F(EofCheck, SizeMismatches) {
  db.indiv(10);
  db.file(kIndiv).tail.assign(50, 0);  // a trailing partial record is not counted
  db.file(kIndiv).count = 11;
  db.file(kMarr).size = 21;  // header text but no complete first record
  db.file(kMarr).count = 0;
  std::string lines = eof_lines();
  EXPECT_EQ(lines.substr(0, lines.find("name2.dat")),
            "indiv2.dat: Contains 11 record(s).\n"
            "indiv2.dat: File size indicates there are 10 record(s).\n"
            "marr2.dat: Contains 0 record(s).\n"
            "marr2.dat: File size indicates there are -1 record(s).\n");
}

// A file of more than 2 GiB (a sparse one) is measured in full.
TEST_F(EofCheck, SizesPastTwoGibAreMeasuredInFull) {
  db.write();
  const int64_t size = int64_t{5} << 30;
  ASSERT_EQ(::truncate(dbdir.file("indiv2.dat").c_str(), size), 0);
  // Not check(): it would read the whole file to compare it afterwards.
  r = run_checker({dbdir.slash(), "-s" + scratch.slash()});
  const std::string lines = check_lines(r, kEofProgress);
  EXPECT_EQ(lines.substr(0, lines.find("marr2.dat")),
            "indiv2.dat: Contains 1 record(s).\n"
            "indiv2.dat: File size indicates there are " +
                std::to_string(size / 92 - 1) + " record(s).\n");
  struct stat st {};
  ASSERT_EQ(::stat(dbdir.file("indiv2.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size) << "the file is as it was";
}

TEST_F(EofCheck, MaximumCountIsValid) {
  db.file(kName).count = 65535;
  db.file(kName).size = 21 + 65535 * 21;
  std::string lines = eof_lines();
  lines = lines.substr(lines.find("name2.dat"));
  EXPECT_EQ(lines.substr(0, lines.find("notes2.dat")), "name2.dat: Contains 65535 record(s).\n");
}

}  // namespace
}  // namespace kltest
