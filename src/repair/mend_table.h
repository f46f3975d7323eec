// The table of every mend a repair makes: each mend's id, the kinds of
// finding it answers, the fields it changes and how its line tells their
// values. The mends name their row by its enumerator and the finding a fix
// answers by its kind, so that neither can be misspelt; the manual page's
// list of mends holds the same ids and findings (a test keeps the two in
// step). Beside it, the checks whose results gate the mends, by enumerator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "ufile/finding_kinds.h"

namespace repair {

/// The checks whose results the mends go by.
enum class check_id : unsigned char {
  eof,
  individuals,
  marriages,
  names,
  deleted_rins,
  deleted_mrins,
  notes,
  siblings,
  marriage_chains,
  other,  ///< any check the mends do not go by
};

/// The names the table of kinds gives the checks, by check_id (other aside).
inline constexpr const char* kCheckNames[] = {
    "eof",           "individuals", "marriages", "names",           "deleted-rins",
    "deleted-mrins", "notes",       "siblings",  "marriage-chains",
};
inline constexpr size_t kChecks = sizeof kCheckNames / sizeof kCheckNames[0];
static_assert(kChecks == static_cast<size_t>(check_id::other), "a name for each check");

/// The check of the name `name` (a check of the report's tallies or a kept
/// finding), other for a check the mends do not go by.
check_id check_named(const char* name);

/// A set of kinds of finding.
class kind_set {
 public:
  constexpr kind_set(std::initializer_list<kind_id> kinds) {
    for (const kind_id k : kinds) {
      const auto n = static_cast<size_t>(k);
      bits_[n / 64] |= uint64_t{1} << (n % 64);
    }
  }
  constexpr bool has(kind_id k) const {
    const auto n = static_cast<size_t>(k);
    return (bits_[n / 64] >> (n % 64) & 1) != 0;
  }

 private:
  static_assert(kKindCount <= 128, "room for every kind");
  uint64_t bits_[2] = {};
};

/// Tells a changed range's value, as a person reads it: a number, a code, a
/// date.
using describe_fn = std::string (*)(const uint8_t* bytes);

/// The rows of kMends, in order.
enum class mend_id : unsigned char {
  pointer_cleared,
  code_blanked,
  date_cut,
  name_linked,
  name_tree_rebuilt,
  free_list_rebuilt,
  note_chain_cut,
  sibling_chain_rebuilt,
  marriage_chain_rebuilt,
};

/// One kind of mend.
struct mend_kind {
  mend_id mend;        ///< the row's place in the table
  const char* id;      ///< kebab-case, the fix's "id"
  kind_set answers;    ///< the findings whose fixes it makes
  const char* fields;  ///< what it changes, as the manual page says
  describe_fn show;    ///< how its line tells the values of a record's field
  /// How its line tells the values of a header's field; null for a mend
  /// that changes no header.
  describe_fn show_header = nullptr;
};

std::string show_u16(const uint8_t* bytes);
std::string show_u32(const uint8_t* bytes);
std::string show_code(const uint8_t* bytes);
std::string show_date(const uint8_t* bytes);
std::string show_head(const uint8_t* bytes);

inline constexpr mend_kind kMends[] = {
    {mend_id::pointer_cleared,
     "pointer-cleared",
     {kind_id::individual_pointer_out_of_range, kind_id::marriage_pointer_out_of_range,
      kind_id::notepad_out_of_range, kind_id::next_note_out_of_range,
      kind_id::other_marriage_without_husband, kind_id::other_marriage_without_wife},
     "a pointer of an individual, a marriage or a note record",
     show_u16},
    {mend_id::code_blanked,
     "code-blanked",
     {kind_id::bad_sex_code, kind_id::bad_divorce_code},
     "a sex or divorce code",
     show_code},
    {mend_id::date_cut,
     "date-cut",
     {kind_id::individual_bad_date, kind_id::marriage_bad_date},
     "a date of an individual or a marriage",
     show_date},
    {mend_id::name_linked,
     "name-linked",
     {kind_id::name_multiple_path, kind_id::name_link_out_of_range, kind_id::bad_name_record,
      kind_id::names_not_linked, kind_id::name_tree_inconsistent},
     "the left and right links of name records",
     show_u16},
    {mend_id::name_tree_rebuilt,
     "name-tree-rebuilt",
     {kind_id::name_multiple_path, kind_id::name_link_out_of_range, kind_id::bad_name_record,
      kind_id::names_not_linked, kind_id::name_tree_inconsistent},
     "the left and right links of name records",
     show_u16},
    {mend_id::free_list_rebuilt,
     "free-list-rebuilt",
     {kind_id::rin_free_list_bad_head, kind_id::rin_free_list_bad_link, kind_id::rin_free_list_loop,
      kind_id::rin_on_free_list_not_deleted, kind_id::rin_deleted_not_on_free_list,
      kind_id::mrin_free_list_bad_head, kind_id::mrin_free_list_bad_link,
      kind_id::mrin_free_list_loop, kind_id::mrin_on_free_list_not_deleted,
      kind_id::mrin_deleted_not_on_free_list},
     "the free-list links of deleted records and the header's free-list head",
     show_u32,
     show_head},
    {mend_id::note_chain_cut,
     "note-chain-cut",
     {kind_id::note_cross_link_from_individual, kind_id::note_cross_link_from_note},
     "a notepad pointer or a note record's next note pointer",
     show_u16},
    {mend_id::sibling_chain_rebuilt,
     "sibling-chain-rebuilt",
     {kind_id::older_sibling_ptr_without_parents, kind_id::dangling_child,
      kind_id::bad_sibling_chain, kind_id::not_in_children_chain,
      kind_id::parents_marriage_named_by},
     "a marriage's child pointer and its children's older sibling pointers",
     show_u16},
    {mend_id::marriage_chain_rebuilt,
     "marriage-chain-rebuilt",
     {kind_id::own_marriage_deleted, kind_id::husband_chain_cross_link, kind_id::husband_chain_loop,
      kind_id::husband_chain_deleted_marriage, kind_id::husband_chain_other_husbands,
      kind_id::husband_chain_other_husband, kind_id::dangling_husband,
      kind_id::dangling_husband_other_marriage, kind_id::wife_chain_cross_link,
      kind_id::wife_chain_loop, kind_id::wife_chain_deleted_marriage,
      kind_id::wife_chain_other_wives, kind_id::wife_chain_other_wife, kind_id::dangling_wife,
      kind_id::dangling_wife_other_marriage},
     "a person's own marriage pointer and the other marriage pointers of the person's "
     "marriages",
     show_u16},
};

inline constexpr size_t kMendCount = sizeof kMends / sizeof kMends[0];

/// The row of a mend.
constexpr const mend_kind& mend_of(mend_id m) {
  return kMends[static_cast<size_t>(m)];
}

namespace detail {
constexpr bool rows_in_place() {
  for (size_t i = 0; i < kMendCount; ++i) {
    if (static_cast<size_t>(kMends[i].mend) != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::rows_in_place(), "each row of the mends at its place");

}  // namespace repair
