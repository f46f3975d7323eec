#include "driver/finding_names.h"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "famdb/dbfiles.h"
#include "famdb/people.h"
#include "famdb/records.h"
#include "platform/disk.h"
#include "ufile/ufile.h"

namespace {

// The three files names are made of, by their db_files row.
constexpr int kNamedFiles = 3;

// Records read by their offsets through the disk in use, which for checks
// beside each other is the run's shared disk behind its lock. A read that
// fails or falls short is no record: the check reports its own reads. Name
// records are kept once read: a database names few people often.
class disk_reader : public record_reader {
 public:
  disk_reader() {
    const famdb_state& db = run_famdb();
    for (int row = 0; row < kNamedFiles; ++row) {
      path_[row] = upath(db_files[row].name);
      count_[row] = db.counted[row] ? db.*db_files[row].count : 0;
    }
  }
  ~disk_reader() override {
    for (const int h : handle_) {
      if (h >= 0) platform::file_close(h);
    }
  }
  disk_reader(const disk_reader&) = delete;
  disk_reader& operator=(const disk_reader&) = delete;

  const uint8_t* read(int row, uint16_t n, uint8_t* buf) override {
    if (row >= kNamedFiles) return nullptr;
    if (row == kNameFile) {
      if (const auto it = names_.find(n); it != names_.end()) return it->second.data();
    }
    if (!tried_[row]) {
      tried_[row] = true;
      handle_[row] = platform::file_open(path_[row], platform::kReadOnly);
    }
    if (handle_[row] < 0) return nullptr;
    const size_t len = static_cast<size_t>(db_files[row].reclen);
    // Record n follows the header, which fills the first record's place.
    const auto at = static_cast<int64_t>(n) * static_cast<int64_t>(len);
    if (platform::disk().read_at(handle_[row], buf, len, at) != static_cast<long>(len)) {
      return nullptr;
    }
    if (row == kNameFile) {
      std::array<uint8_t, kNameLen>& kept = names_[n];
      std::copy(buf, buf + kNameLen, kept.begin());
    }
    return buf;
  }
  uint16_t count(int row) const override { return row < kNamedFiles ? count_[row] : 0; }

 private:
  std::string path_[kNamedFiles];
  uint16_t count_[kNamedFiles] = {};
  int handle_[kNamedFiles] = {-1, -1, -1};
  bool tried_[kNamedFiles] = {};
  std::unordered_map<uint16_t, std::array<uint8_t, kNameLen>> names_;
};

class finding_namer : public report_namer {
 public:
  std::string individual(unsigned rin,
                         std::vector<std::pair<std::string, std::string>>& fields) override {
    const person p = person_of(reader_, static_cast<uint16_t>(rin));
    add(fields, "name", p);
    return person_text(p);
  }
  std::string marriage(unsigned mrin,
                       std::vector<std::pair<std::string, std::string>>& fields) override {
    const couple c = couple_of(reader_, static_cast<uint16_t>(mrin));
    add(fields, "husband_name", c.husband);
    add(fields, "wife_name", c.wife);
    return c.state == who_state::none ? "" : couple_text(c);
  }

 private:
  // The field `key` of the person, where the person has one.
  static void add(std::vector<std::pair<std::string, std::string>>& fields, const char* key,
                  const person& p) {
    std::string value = person_json_value(p);
    if (!value.empty()) fields.emplace_back(key, std::move(value));
  }

  disk_reader reader_;
};

}  // namespace

std::unique_ptr<report_namer> make_finding_namer() {
  return std::make_unique<finding_namer>();
}
