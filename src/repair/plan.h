// The plan of a repair: every byte range the mends change in the image of the
// database, with the bytes it held in the original, the bytes it holds in
// the copy, and why.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "famdb/dbfiles.h"
#include "repair/image.h"
#include "repair/mend_table.h"

namespace repair {

struct kept_finding;

/// One changed byte range of one file.
struct fix {
  mend_id mend;     ///< what the mend does: its row in the table of mends
  kind_id finding;  ///< the kind of the finding it answers
  /// The finding's place among the run's finding objects; -1 where no one
  /// object stands for it.
  int object;
  int file;                        ///< index of the file in the database's order
  uint32_t record;                 ///< the record, 0 for the header
  uint64_t offset;                 ///< of the first changed byte in the file
  std::vector<uint8_t> old_bytes;  ///< the original's bytes there
  std::vector<uint8_t> new_bytes;  ///< the copy's, as many
  std::string field;               ///< the field's name, as the line gives it
  std::string text;                ///< the line that tells of it, newline included
};

/// The mends of one repair, made in the image as they are planned.
class plan {
 public:
  explicit plan(db_image& img) : img_(img) {}

  /// Sets `len` bytes of file `file` at `offset` (of record `record`, 0 for
  /// the header) to `bytes`, by the mend `mend` for the finding `why`.
  /// `what` names the field in the text; the mend's row tells a value. A
  /// range that an earlier mend changed is changed once: the fix keeps the
  /// original's bytes and the first mend's reason. Bytes that end as they
  /// were leave no fix.
  void change(int file, uint32_t record, uint64_t offset, const uint8_t* bytes, size_t len,
              mend_id mend, const kept_finding& why, const std::string& what);

  /// A 16-bit field of a record set to `value`.
  void set_u16(int file, uint32_t record, int at, uint16_t value, mend_id mend,
               const kept_finding& why, const std::string& what);

  /// Ends the changes of file `file`: its bytes are final (they may be
  /// written out already), and a later change of it is not made.
  void seal(int file) { sealed_[file] = true; }

  /// The fixes, in the order of their files and offsets; none overlap.
  std::vector<fix> fixes() const;

  db_image& image() { return img_; }

  /// Tells why a mend was left unmade, for a note: each reason once.
  void withhold(const std::string& why);
  const std::vector<std::string>& withheld() const { return withheld_; }

 private:
  // A fix as it is planned, with what tells its values.
  struct pending {
    fix f;
    describe_fn show;
  };

  db_image& img_;
  bool sealed_[kDbFiles] = {};
  std::vector<pending> changes_;
  // Where each changed range stands in changes_, by file and offset.
  std::unordered_map<uint64_t, size_t> at_;
  std::vector<std::string> withheld_;
};

/// The order of the fixes: by file, then by offset.
inline bool fix_order(const fix& a, const fix& b) {
  return a.file != b.file ? a.file < b.file : a.offset < b.offset;
}

}  // namespace repair
