// Record layouts, field tables and the accessors of individuals and marriages.
#include "famdb/records.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "famdb/pdate.h"
#include "support/dbbuilder.h"
#include "support/fault_disk.h"
#include "support/labels.h"
#include "support/runner.h"
#include "support/tempdir.h"
#include "ufile/ufile.h"

namespace kltest {
namespace {

// What a read of a file that is not open prints.
const char kClosed[] = "Error: Bad file number, file: *UNKNOWN* (ubread).\n";

// The record file library set up on a database directory, with the output
// captured.
class Accessors : public testing::Test {
 protected:
  // Runs even after a fatal assertion ends the test early, and before the members are destroyed,
  // so files still open are closed before `dbdir` goes.
  void TearDown() override { ucloseall(); }
  // Writes the database and makes its directory current for bare names.
  void ready() {
    // Record setters must be called before this point: a test describes its records first, then
    // calls ready(), then opens the files.
    db.write();
    upushdir(dbdir.slash());
    uinit(kUfileSlots);
  }
  // Everything printed since the last call.
  std::string printed() { return out_.take(); }

  // Must stay declared before `db`, whose initializer takes its path; members are initialized in
  // declaration order.
  TempDir dbdir;
  DbBuilder db{dbdir.path()};

 private:
  OutputCapture out_;
};

// A 16-bit value whose two bytes differ, distinct for each k.
uint16_t val(int k) {
  // val(1) is 0x0181 and val(28) is 0x1C9C, so a read with the bytes swapped (0x8101) matches no
  // other value in use. k must stay below 128, or the low byte carries into the high one.
  return static_cast<uint16_t>(k << 8 | (0x80 + k));
}

struct Row {
  std::string label;
  uint16_t value;
};

TEST_F(Accessors, IndividualFieldsAndTablesComeFromTheirOffsets) {
  Indiv r = db.indiv(2);
  // The fill comes before the setters, which overwrite it. A read at a wrong offset then picks up
  // 0xEE bytes, which occur in none of the values below.
  for (size_t i = 0; i < 92; ++i) r.u8(i, 0xEE);  // bytes that are not examined stay so
  r.surname(val(1)).given(1, val(2)).given(2, val(3)).given(3, val(4)).title(val(5)).sex('F');
  // The four groups take consecutive numbers: birth places 6 to 9, christening 10 to 13, death 14
  // to 17 and burial 18 to 21, so the temples go on from 22.
  for (int i = 1; i <= 4; ++i) {
    r.birth_place(i, val(5 + i)).chr_place(i, val(9 + i));
    r.death_place(i, val(13 + i)).burial_place(i, val(17 + i));
  }
  r.bapt_temple(val(22)).endow_temple(val(23)).seal_temple(val(24));
  r.older_sibling(val(25)).own_marriage(val(26)).parents_marriage(val(27)).notepad(val(28));
  // Year, month and day each rise by one from date to date, so the date at index n must read back
  // as 1801 + n, 1 + n, 1 + n.
  r.birth(1801, 1, 1).christen(1802, 2, 2).death(1803, 3, 3).burial(1804, 4, 4);
  r.baptism(1805, 5, 5).endowment(1806, 6, 6).sealing(1807, 7, 7);
  ready();

  ASSERT_EQ(indiv_open(run_famdb()), 1);
  uint8_t buf[kIndivLen];
  const uint8_t* raw = indiv_bytes(run_famdb(), 2, buf);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(raw[kIndivSexAt], 'F');

  // Label i is expected to hold val(i + 1), so the two label lists, joined, must follow the
  // numbering used above: surname first, notepad 28th.
  std::vector<std::string> labels(std::begin(kIndivNameLabels), std::end(kIndivNameLabels));
  labels.insert(labels.end(), std::begin(kIndivFamilyLabels), std::end(kIndivFamilyLabels));
  std::vector<Row> want, got;
  for (size_t i = 0; i < labels.size(); ++i) want.push_back({labels[i], val(int(i) + 1)});
  for (const ptr_field& f : indiv_ptr_fields) got.push_back({f.label, field_value(raw, f)});
  // Fatal, because the loop below indexes `got` by the size of `want`.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].label, want[i].label);
    EXPECT_EQ(got[i].value, want[i].value) << want[i].label;
  }

  const char* const date_labels[] = {"birth",   "christen",  "death",  "burial",
                                     "baptism", "endowment", "sealing"};
  int n = 0;
  for (const date_field& f : indiv_date_fields) {
    // Stops a table that is too long before `date_labels` is read past its end; the count after
    // the loop catches one that is too short.
    ASSERT_LT(n, 7);
    date_parts p;
    date_unpack(field_date(raw, f), p);
    EXPECT_STREQ(f.label, date_labels[n]);
    EXPECT_EQ(p.year, 1801 + n) << f.label;
    EXPECT_EQ(p.month, 1 + n) << f.label;
    EXPECT_EQ(p.day, 1 + n) << f.label;
    ++n;
  }
  EXPECT_EQ(n, 7);
}

TEST_F(Accessors, MarriageFieldsAndTableComeFromTheirOffsets) {
  Marr m = db.marr(1);
  for (size_t i = 0; i < 28; ++i) m.u8(i, 0xEE);
  // The numbers follow the order of `labels` below, not that of the setter calls: entry n must
  // hold val(n + 1).
  m.husband(val(1)).wife(val(2)).child(val(3)).seal_temple(val(4));
  m.husb_other(val(5)).wife_other(val(6)).divorce('Y');
  m.marriage(1850, 6, 12).sealing(1851, 7, 13);
  ready();

  ASSERT_EQ(marr_open(run_famdb()), 1);
  uint8_t buf[kMarrLen];
  const uint8_t* raw = marr_bytes(run_famdb(), 1, buf);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[kMarrDivorceAt], 'Y');
  date_parts p;
  date_unpack(date_at(raw + kMarrDateAt), p);
  // Folds the date into one number so that a single comparison covers all three parts: 1850 *
  // 10000 + 6 * 100 + 12 = 18500612.
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 18500612);
  date_unpack(date_at(raw + kMarrSealDateAt), p);
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 18510713);

  const char* const labels[] = {"Husband",
                                "Wife",
                                "Child",
                                "W to H sealing temple",
                                "Husband's other marriage",
                                "Wife's other marriage"};
  int n = 0;
  for (const ptr_field& f : marr_ptr_fields) {
    ASSERT_LT(n, 6);
    EXPECT_STREQ(f.label, labels[n]);
    EXPECT_EQ(field_value(raw, f), val(n + 1)) << f.label;
    ++n;
  }
  EXPECT_EQ(n, 6);
}

TEST_F(Accessors, RecordNumberOutsideTheFileIsReportedByTheLibrary) {
  // Makes 3 the last record, so 0 and 4 are the nearest numbers outside the file on either side.
  db.indiv(3);
  ready();
  ASSERT_EQ(indiv_open(run_famdb()), 1);
  const std::string path = dbdir.slash() + "indiv2.dat";
  uint8_t buf[kIndivLen];
  EXPECT_EQ(indiv_bytes(run_famdb(), 0, buf), nullptr);
  EXPECT_EQ(printed(), "Error: Bad record number (0), file: " + path + " (ubread).\n");
  EXPECT_EQ(indiv_bytes(run_famdb(), 4, buf), nullptr);
  EXPECT_EQ(printed(), "Error: Bad record number (4), file: " + path + " (ubread).\n");
  EXPECT_NE(indiv_bytes(run_famdb(), 3, buf), nullptr);
}

TEST_F(Accessors, OpenOnceCloseOnce) {
  // No faults are planned: the disk only counts calls. It is installed before ready() and the
  // opens.
  FaultDisk disk;
  FaultDisk::Installed guard(&disk);
  ready();
  EXPECT_EQ(indiv_open(run_famdb()), 1);
  EXPECT_EQ(indiv_open(run_famdb()), 1);
  EXPECT_EQ(marr_open(run_famdb()), 1);
  EXPECT_EQ(marr_open(run_famdb()), 1);
  // Four successful calls but one open per file: the repeated call answers 1 without reaching the
  // disk.
  EXPECT_EQ(disk.calls(DiskOp::kOpen), 2);
  indiv_close(run_famdb());
  indiv_close(run_famdb());
  marr_close(run_famdb());
  marr_close(run_famdb());
  // Likewise, the second close of each file neither reaches the disk nor prints an error.
  EXPECT_EQ(disk.calls(DiskOp::kClose), 2);
  EXPECT_EQ(printed(), "");
  uint8_t buf[kIndivLen];
  EXPECT_EQ(indiv_bytes(run_famdb(), 1, buf), nullptr) << "a closed file is not read";
  EXPECT_EQ(printed(), std::string(kClosed));
  EXPECT_EQ(indiv_open(run_famdb()), 1);  // open again after a close
  EXPECT_EQ(disk.calls(DiskOp::kOpen), 3);
}

TEST_F(Accessors, MissingFileIsReportedAndNotOpen) {
  db.remove(kIndiv);
  ready();
  EXPECT_EQ(indiv_open(run_famdb()), 0);
  EXPECT_EQ(printed(),
            "Error: No such file or directory, file: " + dbdir.slash() + "indiv2.dat (uopen).\n");
  uint8_t buf[kIndivLen];
  EXPECT_EQ(indiv_bytes(run_famdb(), 1, buf), nullptr);
  // The failed open leaves nothing to read from, so the message is the one a closed file gives.
  EXPECT_EQ(printed(), std::string(kClosed));
  // The marriage file opens all the same: one missing file does not block the other.
  EXPECT_EQ(marr_open(run_famdb()), 1);
}

}  // namespace
}  // namespace kltest
