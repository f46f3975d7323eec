#include "repair/plan.h"

#include <algorithm>
#include <cstring>

#include "famdb/dbfiles.h"
#include "repair/mends.h"
#include "ufile/bytes.h"

namespace repair {

namespace {

// How the line of a change by `mend` tells a value of record `record` (0
// for the header).
describe_fn shown_by(mend_id mend, uint32_t record) {
  const mend_kind& m = mend_of(mend);
  return record == 0 && m.show_header ? m.show_header : m.show;
}

}  // namespace

void plan::change(int file, uint32_t record, uint64_t offset, const uint8_t* bytes, size_t len,
                  mend_id mend, const kept_finding& why, const std::string& what) {
  const describe_fn show = shown_by(mend, record);
  file_image& f = img_.files[file];
  if (sealed_[file]) return;
  const uint8_t* const now = f.at(offset, len);
  if (!now) return;
  // A range changed before is changed once: its original bytes stay the old
  // ones of the one fix. (Every mend changes whole fields, so two changes
  // of one place begin at the same offset.)
  const uint64_t key = static_cast<uint64_t>(file) << 56 | offset;
  if (const auto it = at_.find(key);
      it != at_.end() && changes_[it->second].f.new_bytes.size() == len) {
    pending& x = changes_[it->second];
    std::memcpy(f.writable(offset, len), bytes, len);
    x.f.new_bytes.assign(bytes, bytes + len);
    x.show = show;
    return;
  }
  if (std::memcmp(now, bytes, len) == 0) return;
  uint8_t* const to = f.writable(offset, len);
  if (!to) return;  // across two records: no mend changes such a range
  fix x{mend, why.kind, why.object, file, record, offset, {}, {}, what, {}};
  x.old_bytes.assign(now, now + len);
  std::memcpy(to, bytes, len);
  x.new_bytes.assign(bytes, bytes + len);
  at_[key] = changes_.size();
  changes_.push_back({std::move(x), show});
}

void plan::set_u16(int file, uint32_t record, int at, uint16_t value, mend_id mend,
                   const kept_finding& why, const std::string& what) {
  uint8_t b[2];
  store_u16(b, value);
  change(file, record, img_.files[file].offset(record) + static_cast<uint64_t>(at), b, 2, mend, why,
         what);
}

void plan::withhold(const std::string& why) {
  if (std::find(withheld_.begin(), withheld_.end(), why) == withheld_.end()) {
    withheld_.push_back(why);
  }
}

std::vector<fix> plan::fixes() const {
  std::vector<fix> out;
  for (const pending& c : changes_) {
    const fix& f = c.f;
    if (f.old_bytes == f.new_bytes) continue;
    fix done = f;
    const std::string where =
        f.record == 0 ? std::string(" header") : " record " + std::to_string(f.record);
    done.text = std::string("Mended ") + db_files[f.file].name + where + ", " + f.field + ": " +
                c.show(f.old_bytes.data()) + " -> " + c.show(f.new_bytes.data()) + " (" +
                kKinds[static_cast<size_t>(f.finding)].id + ").\n";
    out.push_back(std::move(done));
  }
  std::stable_sort(out.begin(), out.end(), fix_order);
  return out;
}

}  // namespace repair
