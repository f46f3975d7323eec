// The mends, one function for each kind of damage. Each changes the image
// through the plan only where the original check found the damage it
// answers, and never guesses: what it cannot mend it leaves for a person.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "famdb/dbfiles.h"
#include "repair/mend_table.h"
#include "repair/plan.h"
#include "repair/repair.h"
#include "ufile/report.h"

namespace repair {

/// A finding of the original check as the mends look it up: its kind, its
/// check, and its place among the run's finding objects (-1 for none: a
/// fix answers a kind of finding no one object stands for).
struct kept_finding {
  kind_id kind{};
  check_id check = check_id::other;
  int object = -1;
};

/// What the mends are told of the original check: its record counts, the
/// results of each check and the findings it kept. Made by the repair's
/// entry point from the run handed to it; nothing of it changes while the
/// mends run, on any of their threads.
class mend_context {
 public:
  /// Takes the results of the checks from the run's report.
  explicit mend_context(const checked_run& run);

  const famdb_state& db;     ///< the record counts the run read
  const unsigned last_year;  ///< the latest year a date may hold

  /// Whether the check was made whole (and, for a check whose mends rebuild
  /// what it judges as a whole, none of its findings was accepted), and
  /// whether it found something.
  bool whole(check_id check) const;
  bool found(check_id check) const { return tally(check).findings > 0; }
  /// The check's tally in the run's report.
  const check_tally& tally(check_id check) const { return tallies_[static_cast<size_t>(check)]; }

  /// The first finding of a check: the one a rebuild of what the whole
  /// check judges (the name tree, a free list) answers. Null for none.
  const kept_finding* first(check_id check) const { return first_[static_cast<size_t>(check)]; }

  /// Whether the records of file `file` (a row of db_files) are bounded by
  /// a count the run read: the end-of-file check counted the file and the
  /// image holds it. A pointer into a file whose count was not read is never
  /// judged out of range by a mend.
  bool bound_known(int file) const { return known_[file]; }

  /// A finding of `check` about record `record` of file `file` (or about a
  /// list that holds it): the first of a kind of `prefer`, when one is and
  /// `prefer` is given, else the first; null when the check found nothing
  /// about that record.
  const kept_finding* about(check_id check, int file, uint32_t record,
                            const kind_set* prefer = nullptr) const;

  /// The first finding of `check` about that record of a kind of `kinds`;
  /// null when there is none (a finding a person accepted is none).
  const kept_finding* of_kind(check_id check, int file, uint32_t record,
                              const kind_set& kinds) const;

  /// The records of file `file` that findings of `check` are about (or
  /// about a list that holds them), ascending, each once: the records a mend
  /// that answers only that check's findings about records need visit.
  std::vector<uint32_t> named(check_id check, int file) const;

  /// Takes the findings the run kept, and the files whose counts it read.
  void take_findings(const db_image& img);

 private:
  const report_state& report_;
  bool known_[kDbFiles] = {};
  check_tally tallies_[kChecks + 1];
  // One entry for each finding object, in their order.
  std::deque<kept_finding> kept_;
  // The findings by file and record (see key()).
  std::unordered_map<uint64_t, std::vector<const kept_finding*>> by_record_;
  // The first finding of each check.
  const kept_finding* first_[kChecks + 1] = {};
  static uint64_t key(int file, uint32_t record) {
    return static_cast<uint64_t>(file) << 32 | record;
  }
};

/// Pointers out of range to 0, impossible sex and divorce codes to blank,
/// impossible dates cut to their sound parts (individuals and marriages).
void mend_records(plan& p, const mend_context& c);

/// The free lists of individuals and marriages mended from the deletion
/// marks: each keeps the part of it that is sound, in its order, and gains
/// the deleted records it lacks, ascending; the header's head is written
/// only when it changes.
void mend_free_lists(plan& p, const mend_context& c);

/// The headers of indiv2.dat and marr2.dat that fail their test only
/// because the free-list head is beyond the count, with a count that the
/// file's size agrees with: the damage mend_free_lists mends with the list.
/// Their number, or -1 when one of the two fails its test otherwise.
int heads_beyond_count(const db_image& img);

/// The links of the name tree rebuilt so that every record is reached once.
void mend_name_tree(plan& p, const mend_context& c);

/// Of two note chains that run into one note record, the one of the higher
/// RIN cut just before it.
void mend_note_chains(plan& p, const mend_context& c);

/// Each marriage's chain of children rebuilt from the individuals whose
/// parents' marriage it is.
void mend_sibling_chains(plan& p, const mend_context& c);

/// Each person's chain of other marriages rebuilt from the marriages that
/// name the person.
void mend_marriage_chains(plan& p, const mend_context& c);

}  // namespace repair
