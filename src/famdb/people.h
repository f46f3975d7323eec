// Who a record is about: an individual's name as the name tree holds its
// parts, and the husband and wife of a marriage, read through any reader of
// records and trusted no further than the name check trusts a text.
#pragma once

#include <cstdint>
#include <string>

/// Reads the records that names are made of; the caller chooses the way
/// (the record file library, or the disk beside a check).
class record_reader {
 public:
  virtual ~record_reader() = default;
  /// The bytes of record `n` of db_files row `row` (its record length of
  /// them), in the reader's memory or in `buf`; null when it cannot be read.
  virtual const uint8_t* read(int row, uint16_t n, uint8_t* buf) = 0;
  /// The count of row `row` that bounds its record numbers (0: none read).
  virtual uint16_t count(int row) const = 0;
};

/// Whether the 17 text bytes of a name record are a sound text, as the name
/// check judges one: a NUL among them and only printable characters before.
bool name_text_sound(const uint8_t* text);

/// The text of name record `n` (not 0): "?" when `n` is beyond name2.dat's
/// count, the record cannot be read or its text is not sound.
std::string name_part(record_reader& r, uint16_t n);

/// What a record number of a finding stands for.
enum class who_state : unsigned char {
  none,     ///< 0: no record
  unknown,  ///< beyond its file's count, or the record cannot be read
  deleted,  ///< a deleted record, which has no name
  named,    ///< a record in use; `name` holds its name
};

/// An individual as a finding names one.
struct person {
  who_state state = who_state::none;
  uint16_t rin = 0;
  std::string name;
};

/// The name of the individual whose bytes are `indiv`: "Surname, Given1
/// Given2 Given3", each part whose pointer is 0 left out, "?" for a part
/// that name_part cannot give.
std::string individual_name(record_reader& r, const uint8_t* indiv);

/// The individual `rin`.
person person_of(record_reader& r, uint16_t rin);

/// A marriage as a finding names one: its own state, and its husband and
/// wife (state none when the marriage names none, or is not named itself).
struct couple {
  who_state state = who_state::none;
  person husband;
  person wife;
};

/// The marriage `mrin`, its husband and wife looked up.
couple couple_of(record_reader& r, uint16_t mrin);

/// A person as a line of names shows them: the name, "deleted" or "?"
/// ("" for none).
std::string person_text(const person& p);

/// A marriage as a line of names shows it: "husband RIN 5 Hartham, John;
/// wife RIN 6 Smith, Mary", either left out when the marriage names none,
/// "no husband or wife", "deleted" or "?".
std::string couple_text(const couple& c);

/// The JSON value of the name of a person a finding names, `"name"` ("?"
/// when it cannot be read); empty for none and for a deleted record.
std::string person_json_value(const person& p);

/// The JSON member `,"key":"name"` of a person a finding names ("?" when it
/// cannot be read); nothing for none and for a deleted record.
std::string person_json(const person& p, const char* key);
