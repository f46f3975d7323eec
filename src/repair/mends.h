// The mends, one function for each kind of damage. Each changes the image
// through the plan only where the original check found the damage it
// answers, and never guesses: what it cannot mend it leaves for a person.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "famdb/dbfiles.h"
#include "repair/plan.h"

namespace repair {

/// What the mends are told of the original check.
struct mend_context {
  unsigned last_year = 0;  ///< the latest year a date may hold
  /// Whether each check was made whole and whether it found something,
  /// by the check's name in the report.
  bool whole(const char* check) const;
  bool found(const char* check) const;
  /// The id of the first finding of a check: the one a rebuild of what the
  /// whole check judges (the name tree, a free list) answers.
  const char* first(const char* check) const;

  /// Whether the records of file `file` (a row of db_files) are bounded by
  /// a count the run read: the end-of-file check counted the file and the
  /// image holds it. A pointer into a file whose count was not read is never
  /// judged out of range by a mend.
  bool bound_known(int file) const { return known_[file]; }

  /// The id of a finding of `check` about record `record` of file `file`
  /// (or about a list that holds it): the first whose id holds `prefer`,
  /// when one does and `prefer` is given, else the first; null when the
  /// check found nothing about that record.
  const char* about(const char* check, int file, uint32_t record,
                    const char* prefer = nullptr) const;

  /// The records of file `file` that findings of `check` are about (or
  /// about a list that holds them), ascending, each once: the records a mend
  /// that answers only that check's findings about records need visit.
  std::vector<uint32_t> named(const char* check, int file) const;

  /// Takes the findings the run kept and the files whose counts it read;
  /// `ids` gets a copy of the id of each finding, which about and first
  /// answer for it.
  void take_run(const db_image& img, std::deque<std::string>& ids);

 private:
  struct found_about {
    const char* id;
    const char* check;
  };
  bool known_[kDbFiles] = {};
  // The findings by file and record (see key()).
  std::unordered_map<uint64_t, std::vector<found_about>> by_record_;
  // The first finding of each check, by the check's name.
  std::unordered_map<std::string, const char*> first_;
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
