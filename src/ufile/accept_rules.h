// The findings a person has accepted: entries that name a kind of finding
// by its id, every finding of it or the one about a record. The reporter
// holds an accepted finding back (it is neither printed nor counted) and
// counts, for each entry, the findings it matched.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct report_kind;

/// The accepted findings of a run, by row of the table of kinds.
class accept_rules {
 public:
  accept_rules();

  /// What add answers.
  enum class added { ok, no_finding_id, no_record };

  /// Adds the entry `entry` (where and how it was given, for the notes): every
  /// finding with the id `id`, or with `any_record` false only the one
  /// whose record (its JSON "record") is `record`. Answers no_finding_id
  /// when no finding of the table has that id, no_record when none of its
  /// findings names a record and one was given.
  added add(const std::string& entry, const std::string& id, bool any_record, unsigned record);

  /// The entry that accepts a finding of `k` about `record` (`has_record`
  /// false for a kind that names none), or -1 when none does. An entry for
  /// the record comes before one for the whole id.
  int match(const report_kind& k, bool has_record, unsigned record) const;

  /// Whether a finding of `k` goes on from the one of `before` printed
  /// just before it, as one of the members a chain's heading lists does:
  /// it is accepted with it.
  static bool goes_on_from(const report_kind& k, const report_kind* before);

  /// The entries as given, in their order.
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  struct row_rules {
    int every = -1;                               // the entry for every finding
    std::unordered_map<unsigned, int> by_record;  // the entries for one record
  };
  std::vector<row_rules> rows_;
  std::vector<std::string> entries_;
  std::unordered_map<std::string, int> keys_;  // each entry as "id" or "id:record"
};
