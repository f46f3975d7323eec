#include "ufile/accept_rules.h"

#include <cstring>

#include "ufile/finding_kinds.h"

accept_rules::accept_rules() : rows_(kKindCount) {}

accept_rules::added accept_rules::add(const std::string& entry, const std::string& id,
                                      bool any_record, unsigned record) {
  bool found = false;
  bool named = false;
  for (const report_kind& k : kKinds) {
    if (k.type == line_type::finding && id == k.id) {
      found = true;
      named = named || k.record != nullptr;
    }
  }
  if (!found) return added::no_finding_id;
  if (!any_record && !named) return added::no_record;
  // The same entry twice is one entry, told of under its first text.
  const std::string key = any_record ? id : id + ":" + std::to_string(record);
  const int at = static_cast<int>(entries_.size());
  if (!keys_.emplace(key, at).second) return added::ok;
  entries_.push_back(entry);
  for (size_t i = 0; i < kKindCount; ++i) {
    const report_kind& k = kKinds[i];
    if (k.type != line_type::finding || id != k.id) continue;
    row_rules& row = rows_[i];
    if (any_record) {
      row.every = at;
    } else if (k.record) {
      row.by_record.emplace(record, at);
    }
  }
  return added::ok;
}

int accept_rules::match(const report_kind& k, bool has_record, unsigned record) const {
  const row_rules& row = rows_[static_cast<size_t>(k.kind)];
  if (has_record && !row.by_record.empty()) {
    const auto it = row.by_record.find(record);
    if (it != row.by_record.end()) return it->second;
  }
  return row.every;
}

bool accept_rules::goes_on_from(const report_kind& k, const report_kind* before) {
  if (!before) return false;
  // The lines after "Multiple husbands in other marriage chain:" (and the
  // wives' line) each name one more marriage of the chain: findings of
  // their own, which without their heading would stand for nothing.
  static constexpr kind_id members[][2] = {
      {kind_id::husband_chain_other_husband, kind_id::husband_chain_other_husbands},
      {kind_id::wife_chain_other_wife, kind_id::wife_chain_other_wives},
  };
  for (const auto& m : members) {
    if (k.kind == m[0] && (before->kind == m[0] || before->kind == m[1])) return true;
  }
  return false;
}
