/*
 * Turns record numbers into names for findings, reading through whichever record_reader the caller
 * supplies. couple_of looks up a marriage and calls person_of for each spouse; person_of reads the
 * individual and has individual_name join the parts that name_part fetches. A number out of range,
 * a failed read or an unsound text becomes a state or a "?" instead of an error, and the text and
 * JSON functions turn those states into words.
 */
#include "famdb/people.h"

#include <cstring>

#include "famdb/dbfiles.h"
#include "famdb/records.h"
#include "ufile/bytes.h"
#include "ufile/report.h"

namespace {

// Whether `n` is a record number of row `row` that may be read.
bool in_range(const record_reader& r, int row, uint16_t n) {
  // A row whose count was not read has count 0, so no number passes for it.
  return n != 0 && n <= r.count(row);
}

}  // namespace

bool name_text_sound(const uint8_t* text) {
  uint8_t judged[kNameText];
  // judge_name_text overwrites unprintable bytes, so it gets a copy; the original may lie in the
  // reader's own memory.
  std::memcpy(judged, text, sizeof judged);
  bool terminated = false, printable = false;
  judge_name_text(judged, terminated, printable);
  return terminated && printable;
}

std::string name_part(record_reader& r, uint16_t n) {
  uint8_t buf[kNameLen];
  const uint8_t* raw = in_range(r, kNameFile, n) ? r.read(kNameFile, n, buf) : nullptr;
  // The text must be judged before the string is built: without a NUL in its 17 bytes the
  // constructor would read on past the field.
  if (!raw || !name_text_sound(raw + kNameTextAt)) return "?";
  return std::string(reinterpret_cast<const char*>(raw + kNameTextAt));
}

std::string individual_name(record_reader& r, const uint8_t* indiv) {
  std::string given;
  // The name parts lead the pointer fields: the surname, then the three
  // given names.
  for (int part = 1; part <= 3; ++part) {
    const uint16_t n = field_value(indiv, indiv_ptr_fields[part]);
    if (n == 0) continue;
    if (!given.empty()) given += ' ';
    given += name_part(r, n);
  }
  const uint16_t surname = field_value(indiv, indiv_ptr_fields[0]);
  if (surname == 0) return given;
  std::string name = name_part(r, surname);
  if (!given.empty()) name += ", " + given;
  return name;
}

person person_of(record_reader& r, uint16_t rin) {
  person p;
  p.rin = rin;
  if (rin == 0) return p;
  uint8_t buf[kIndivLen];
  const uint8_t* raw = in_range(r, kIndivFile, rin) ? r.read(kIndivFile, rin, buf) : nullptr;
  if (!raw) {
    p.state = who_state::unknown;
  } else if (raw[kIndivSexAt] == 'D') {
    p.state = who_state::deleted;
  } else {
    p.state = who_state::named;
    p.name = individual_name(r, raw);
  }
  return p;
}

couple couple_of(record_reader& r, uint16_t mrin) {
  couple c;
  if (mrin == 0) return c;
  uint8_t buf[kMarrLen];
  const uint8_t* raw = in_range(r, kMarrFile, mrin) ? r.read(kMarrFile, mrin, buf) : nullptr;
  if (!raw) {
    c.state = who_state::unknown;
  } else if (raw[kMarrDivorceAt] == 'D') {
    c.state = who_state::deleted;
  } else {
    c.state = who_state::named;
    // The two numbers are taken out first: the reads of their records may
    // reuse the memory `raw` lies in.
    const uint16_t husband = load_u16(raw + kMarrHusbandAt);
    const uint16_t wife = load_u16(raw + kMarrWifeAt);
    c.husband = person_of(r, husband);
    c.wife = person_of(r, wife);
  }
  return c;
}

std::string person_text(const person& p) {
  switch (p.state) {
    case who_state::named:
      return p.name;
    case who_state::deleted:
      return "deleted";
    case who_state::unknown:
      return "?";
    case who_state::none:
      break;
  }
  return "";
}

std::string couple_text(const couple& c) {
  // A couple of state none, from marriage number 0, passes both tests, has no spouses and ends as
  // "no husband or wife".
  if (c.state == who_state::deleted) return "deleted";
  if (c.state == who_state::unknown) return "?";
  std::string s;
  if (c.husband.state != who_state::none) {
    s = "husband RIN " + std::to_string(c.husband.rin) + " " + person_text(c.husband);
  }
  if (c.wife.state != who_state::none) {
    if (!s.empty()) s += "; ";
    s += "wife RIN " + std::to_string(c.wife.rin) + " " + person_text(c.wife);
  }
  return s.empty() ? "no husband or wife" : s;
}

std::string person_json_value(const person& p) {
  if (p.state == who_state::named) return report_json_string(p.name);
  if (p.state == who_state::unknown) return "\"?\"";
  return "";
}

std::string person_json(const person& p, const char* key) {
  const std::string value = person_json_value(p);
  // An empty value drops the whole member, key included. The leading comma means that the result
  // must follow another member of the same object.
  return value.empty() ? "" : std::string(",\"") + key + "\":" + value;
}
