/*
 * Turns requests such as "rin:12" into decoded records and prints them as text or JSON. parse_show
 * checks a list and appends it to the caller's vector; run_show then opens one library_reader and
 * passes it to show_one for each request. show_one tests the number against the file's count,
 * reads the record and has a builder for its kind fill a shown_record, in which a field holds its
 * text and its JSON form side by side. Pointer fields go back through the same reader to look up
 * what they point at. A request that fails sets the exit status to 2, and the ones after it are
 * still shown.
 */
#include "driver/show.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "famdb/dbfiles.h"
#include "famdb/pdate.h"
#include "famdb/people.h"
#include "famdb/records.h"
#include "platform/output.h"
#include "ufile/bytes.h"
#include "ufile/report.h"
#include "ufile/ubrec.h"
#include "ufile/ufile.h"

namespace {

// The four files a record is shown from, by their db_files row.
constexpr int kShownFiles = 4;

// The records of the four files through the record file library, each file
// opened once for the whole --show; its count as the end-of-file check
// reads it.
class library_reader : public record_reader {
 public:
  // The loop's row is the index into db_files, slot_ and count_ alike, so the file constants
  // passed to the reader must lie below kShownFiles. A file that does not open keeps its count of
  // 0.
  library_reader() {
    for (int row = 0; row < kShownFiles; ++row) {
      const db_file& f = db_files[row];
      slot_[row] = uopen(f.name, U_MISSING_OK | U_HEADER | U_RDONLY, f.reclen);
      if (slot_[row] < 0) continue;
      // The subtraction is unsigned, so it cannot overflow a signed value. An end of 501 gives a
      // count of 500; one of 70001 gives 70000, which is cut to 65535, the highest number a 16-bit
      // pointer can hold.
      const int32_t claimed = static_cast<int32_t>(static_cast<uint32_t>(ubeof(slot_[row])) - 1u);
      count_[row] = static_cast<uint16_t>(claimed > 65535 ? 65535 : claimed);
    }
  }
  // Closes just the slots that were opened; a file that failed to open left a negative slot, which
  // must not reach uclose.
  ~library_reader() override {
    for (const int s : slot_) {
      if (s >= 0) uclose(s);
    }
  }
  // A copy would hold the same slots and close them a second time, so the reader is handed on by
  // reference.
  library_reader(const library_reader&) = delete;
  library_reader& operator=(const library_reader&) = delete;

  // The buffer must have room for one record of that row, and the bytes are to be read through the
  // returned pointer, not through the buffer. The answer is null when the file is not open, so
  // callers test it before they use it.
  const uint8_t* read(int row, uint16_t n, uint8_t* buf) override {
    return slot_[row] < 0 ? nullptr : ubpeek(slot_[row], n, buf);
  }
  uint16_t count(int row) const override { return count_[row]; }
  bool open(int row) const { return slot_[row] >= 0; }

 private:
  // Negative means not open, which is what read, open and the destructor test for.
  int slot_[kShownFiles] = {-1, -1, -1, -1};
  uint16_t count_[kShownFiles] = {};
};

// Bytes as text between quotes: printable ASCII as it is, a quote and a
// backslash escaped, Latin-1 letters (0xA0 to 0xFF) as their UTF-8 form,
// every control byte as \xNN.
std::string quoted(const uint8_t* b, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = b[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= ' ' && c <= '~') {
      s += static_cast<char>(c);
    } else if (c >= 0xA0) {
      // A code from 0xA0 to 0xFF takes two bytes in UTF-8: the top two bits go into the first and
      // the low six into the second. 0xE9 becomes 0xC3 0xA9.
      s += static_cast<char>(0xC0 | c >> 6);
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Codes below 0x20 and those from 0x7F to 0x9F come here. The form takes four characters and
      // a NUL, so eight bytes are enough.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(c));
      s += esc;
    }
  }
  return s + "\"";
}

// A name record's text judged as the name check judges it, on a copy, so
// that the text can be shown as it stands: its length up to its NUL (or all
// of it), whether a NUL ends it, and whether it is a sound text.
struct judged_text {
  size_t len;
  bool terminated;
  bool sound;
};

// Copies kNameText bytes whether or not a NUL comes earlier, so the caller must pass a pointer to
// a whole text field.
judged_text judge_text(const uint8_t* text) {
  uint8_t copy[kNameText];
  std::memcpy(copy, text, sizeof copy);
  judged_text j{0, false, false};
  bool printable = false;
  j.len = judge_name_text(copy, j.terminated, printable);
  j.sound = j.terminated && printable;
  return j;
}

// One field as the text shows it and as JSON gives it.
struct shown_field {
  // The name serves both forms. The JSON string is a complete value, ready to stand after the
  // colon, while the text leaves the name out, since print_text puts it in front.
  std::string name;
  std::string text;
  std::string json;
};

// One record decoded: its heading line, its fields, and the JSON members
// that come before the fields.
struct shown_record {
  std::string heading;
  // Each member in here starts with a comma, so that the string can follow a "type" member
  // directly. Where it opens an object instead, as in a note chain, show_one drops the first
  // character.
  std::string json_head;
  std::vector<shown_field> fields;
};

void print_text(const shown_record& r) {
  platform::out_printf("%s\n", r.heading.c_str());
  for (const shown_field& f : r.fields) {
    platform::out_printf("  %s: %s\n", f.name.c_str(), f.text.c_str());
  }
}

// Field names go in without escaping, so they must stay plain words with no quote or backslash.
std::string fields_json(const shown_record& r) {
  std::string s = "{";
  for (size_t i = 0; i < r.fields.size(); ++i) {
    s += (i ? ",\"" : "\"") + r.fields[i].name + "\":" + r.fields[i].json;
  }
  return s + "}";
}

// What a pointer field points at.
enum class target { name, indiv, marr, note };

// Indexed by the value of target, so the rows must stand in the order of its enumerators.
constexpr int kTargetRow[] = {kNameFile, kIndivFile, kMarrFile, kNotesFile};

// A pointer field: its value, whether it is in range, and what it points at.
shown_field pointer(library_reader& rd, const char* field, uint16_t v, target t) {
  const int row = kTargetRow[static_cast<int>(t)];
  // The JSON object is opened here and left open; each way out of the function has to add the
  // closing brace.
  shown_field f{field, std::to_string(v), "{\"value\":" + std::to_string(v)};
  // Zero means that the field points at nothing. It is neither looked up nor judged, so its JSON
  // has no "in_range" member.
  if (v == 0) {
    f.text += " (none)";
    f.json += "}";
    return f;
  }
  // A file that could not be opened makes any pointer into it out of range as well; the text tells
  // the two cases apart, while the JSON says the same for both.
  if (!rd.open(row) || v > rd.count(row)) {
    f.text += std::string(" (out of range: ") + db_files[row].name +
              (rd.open(row) ? " holds " + std::to_string(rd.count(row)) : " could not be opened") +
              ")";
    f.json += ",\"in_range\":false}";
    return f;
  }
  f.json += ",\"in_range\":true";
  switch (t) {
    case target::name: {
      uint8_t buf[kNameLen];
      const uint8_t* raw = rd.read(kNameFile, v, buf);
      if (!raw) {
        f.text += " (cannot be read)";
      } else if (const judged_text j = judge_text(raw + kNameTextAt); j.sound) {
        const std::string text(reinterpret_cast<const char*>(raw + kNameTextAt), j.len);
        f.text += " " + quoted(raw + kNameTextAt, j.len);
        f.json += ",\"text\":" + report_json_string(text);
      } else {
        f.text += " (not a sound text: " + quoted(raw + kNameTextAt, j.len) + ")";
        // Unsound bytes are shown in the text form, escaped; the JSON gives just a question mark
        // in their place.
        f.json += ",\"text\":\"?\"";
      }
      break;
    }
    case target::indiv: {
      const person p = person_of(rd, v);
      f.text += " (RIN " + std::to_string(v) + ": " + person_text(p) + ")";
      if (p.state == who_state::deleted) f.json += ",\"deleted\":true";
      f.json += person_json(p, "name");
      break;
    }
    case target::marr: {
      const couple c = couple_of(rd, v);
      f.text += " (MRIN " + std::to_string(v) + ": " + couple_text(c) + ")";
      if (c.state == who_state::deleted) f.json += ",\"deleted\":true";
      f.json += person_json(c.husband, "husband_name") + person_json(c.wife, "wife_name");
      break;
    }
    // A note is named by its number and not read here. show_notes relies on that: it still uses
    // its record's bytes after calling this.
    case target::note:
      f.text += " (note " + std::to_string(v) + ")";
      break;
  }
  f.json += "}";
  return f;
}

// Four place pointers of one event.
shown_field places(library_reader& rd, const char* field, const uint8_t* raw, int at) {
  shown_field f{field, "", "["};
  for (int i = 0; i < 4; ++i) {
    // The four pointers lie two bytes apart, at offsets 0, 2, 4 and 6 from the first. They become
    // one field, a list in the text and an array in the JSON.
    const shown_field p = pointer(rd, field, load_u16(raw + at + 2 * i), target::name);
    f.text += (i ? ", " : "") + p.text;
    f.json += (i ? "," : "") + p.json;
  }
  f.json += "]";
  return f;
}

// A date: its day, month and year, the part the date check judges bad
// marked.
shown_field date(const char* field, const uint8_t* p, unsigned last_year) {
  const pdate d = date_at(p);
  date_parts parts;
  date_unpack(d, parts);
  char text[kDateText];
  const char* problem = date_check(d, last_year, text);
  std::string bad;
  // The first word of the problem is taken as the name of the bad part: a message starting with
  // "month " marks the month. The words used in the part calls below must therefore match those
  // that date_check starts with.
  if (problem) bad = std::string(problem).substr(0, std::strcspn(problem, " "));
  const auto part = [&bad](const char* name, unsigned v) {
    return std::string(name) + " " + std::to_string(v) + (bad == name ? " (bad)" : "");
  };
  shown_field f{field, "", ""};
  // A date with all three parts zero reads "none" in the text; the JSON still gives the three
  // zeros.
  f.text = parts.year == 0 && parts.month == 0 && parts.day == 0
               ? "none"
               : part("day", parts.day) + ", " + part("month", parts.month) + ", " +
                     part("year", parts.year);
  f.json = "{\"day\":" + std::to_string(parts.day) + ",\"month\":" + std::to_string(parts.month) +
           ",\"year\":" + std::to_string(parts.year) +
           ",\"bad\":" + (problem ? report_json_string(bad) : std::string("null")) + "}";
  return f;
}

// A code byte (a sex or divorce code) and whether it is one of the codes.
shown_field code(const char* field, uint8_t c, bool ok) {
  char text[32];
  if (c >= ' ' && c <= '~') {
    std::snprintf(text, sizeof text, "'%c'%s", c, ok ? "" : " (bad)");
  } else {
    std::snprintf(text, sizeof text, "0x%02x%s", static_cast<unsigned>(c), ok ? "" : " (bad)");
  }
  // The JSON value is the byte as a number, whatever the text shows: the letter M is 'M' in the
  // text and 77 in the JSON.
  return {field, text,
          "{\"value\":" + std::to_string(c) + ",\"ok\":" + (ok ? "true" : "false") + "}"};
}

// The heading and first members of a deleted record, with its free-list
// link.
void deleted(shown_record& r, const uint8_t* raw, uint16_t count) {
  // The link is signed, so a negative one can be told as out of range; zero counts as in range. No
  // fields are added for a deleted record, and show_one then leaves out the "fields" member.
  const int32_t link = free_link(raw);
  const bool in_range = link >= 0 && link <= count;
  r.heading += ": deleted, next on the free list: " + std::to_string(link) +
               (in_range ? "" : " (out of range)");
  r.json_head += ",\"deleted\":true,\"free_link\":{\"value\":" + std::to_string(link) +
                 ",\"in_range\":" + (in_range ? "true" : "false") + "}";
}

shown_record show_indiv(library_reader& rd, uint16_t rin, const uint8_t* raw, unsigned last_year) {
  shown_record r;
  r.heading = "RIN " + std::to_string(rin) + " of indiv2.dat";
  r.json_head = ",\"file\":\"indiv2.dat\",\"record\":" + std::to_string(rin);
  // The letter D in the sex byte marks a deleted individual. This is tested before any field is
  // decoded, as such a record is shown by its free-list link alone.
  if (raw[kIndivSexAt] == 'D') {
    deleted(r, raw, rd.count(kIndivFile));
    return r;
  }
  const std::string name = individual_name(rd, raw);
  r.heading += ": " + name;
  r.json_head += ",\"deleted\":false,\"name\":" + report_json_string(name);
  // The events in record order: the date (of indiv_date_fields), then its
  // place (four pointers from the first) or temple (of indiv_ptr_fields).
  struct event {
    const char* date;
    // This and where_field are indexes into the field tables, not byte offsets; the offsets are
    // looked up when the fields are built.
    int date_field;
    const char* where;
    int where_field;
    bool place;  // four place pointers, else one temple
  };
  // The name parts take pointers 0 to 4. The four places of four pointers each then start at 5, 9,
  // 13 and 17, which leaves 21 to 23 for the temples. A change in the order of indiv_ptr_fields
  // must be followed here.
  static constexpr event kEvents[] = {
      {"birth_date", 0, "birth_place", 5, true},  {"chr_date", 1, "chr_place", 9, true},
      {"death_date", 2, "death_place", 13, true}, {"burial_date", 3, "burial_place", 17, true},
      {"bapt_date", 4, "bapt_temple", 21, false}, {"endow_date", 5, "endow_temple", 22, false},
      {"seal_date", 6, "seal_temple", 23, false},
  };
  // The name parts: the first five pointers of indiv_ptr_fields.
  static constexpr const char* kNameParts[] = {"surname", "given1", "given2", "given3", "title"};
  for (int i = 0; i < 5; ++i) {
    r.fields.push_back(
        pointer(rd, kNameParts[i], field_value(raw, indiv_ptr_fields[i]), target::name));
  }
  const uint8_t sex = raw[kIndivSexAt];
  r.fields.push_back(code("sex", sex, sex_code_ok(sex)));
  for (const event& e : kEvents) {
    const int where_at = indiv_ptr_fields[e.where_field].offset;
    r.fields.push_back(date(e.date, raw + indiv_date_fields[e.date_field].offset, last_year));
    r.fields.push_back(e.place ? places(rd, e.where, raw, where_at)
                               : pointer(rd, e.where, load_u16(raw + where_at), target::name));
  }
  r.fields.push_back(
      pointer(rd, "older_sibling", load_u16(raw + kIndivOlderSiblingAt), target::indiv));
  r.fields.push_back(
      pointer(rd, "own_marriage", load_u16(raw + kIndivOwnMarriageAt), target::marr));
  r.fields.push_back(
      pointer(rd, "parents_marriage", load_u16(raw + kIndivParentsMarriageAt), target::marr));
  r.fields.push_back(pointer(rd, "notepad", load_u16(raw + kIndivNotepadAt), target::note));
  return r;
}

shown_record show_marr(library_reader& rd, uint16_t mrin, const uint8_t* raw, unsigned last_year) {
  shown_record r;
  r.heading = "MRIN " + std::to_string(mrin) + " of marr2.dat";
  r.json_head = ",\"file\":\"marr2.dat\",\"record\":" + std::to_string(mrin);
  // In a marriage the divorce byte carries the deleted mark, so the divorce code shown at the end
  // is never D.
  if (raw[kMarrDivorceAt] == 'D') {
    deleted(r, raw, rd.count(kMarrFile));
    return r;
  }
  // The record's bytes are copied out: the looks-up below may reuse the
  // memory they lie in.
  uint8_t b[kMarrLen];
  std::memcpy(b, raw, sizeof b);
  const couple c = couple_of(rd, mrin);
  r.heading += ": " + couple_text(c);
  r.json_head += ",\"deleted\":false" + person_json(c.husband, "husband_name") +
                 person_json(c.wife, "wife_name");
  r.fields.push_back(pointer(rd, "husband", load_u16(b + kMarrHusbandAt), target::indiv));
  r.fields.push_back(pointer(rd, "wife", load_u16(b + kMarrWifeAt), target::indiv));
  r.fields.push_back(pointer(rd, "child", load_u16(b + kMarrChildAt), target::indiv));
  r.fields.push_back(date("marr_date", b + kMarrDateAt, last_year));
  r.fields.push_back(date("seal_date", b + kMarrSealDateAt, last_year));
  r.fields.push_back(pointer(rd, "seal_temple", load_u16(b + kMarrSealTempleAt), target::name));
  r.fields.push_back(pointer(rd, "husb_other_marr", load_u16(b + kMarrHusbOtherAt), target::marr));
  r.fields.push_back(pointer(rd, "wife_other_marr", load_u16(b + kMarrWifeOtherAt), target::marr));
  r.fields.push_back(code("divorce", b[kMarrDivorceAt], divorce_code_ok(b[kMarrDivorceAt])));
  return r;
}

shown_record show_name(library_reader& rd, uint16_t n, const uint8_t* raw) {
  uint8_t b[kNameLen];
  // Copied before the first look-up, because the left and right pointers make the reader fetch
  // other name records while this one's text is still needed.
  std::memcpy(b, raw, sizeof b);
  shown_record r;
  r.heading = "name record " + std::to_string(n) + " of name2.dat";
  r.json_head = ",\"file\":\"name2.dat\",\"record\":" + std::to_string(n);
  r.fields.push_back(pointer(rd, "left", load_u16(b + kNameLeftAt), target::name));
  const uint8_t* text = b + kNameTextAt;
  const judged_text j = judge_text(text);
  const size_t len = j.len;
  const bool nul = j.terminated;
  const bool sound = j.sound;
  // Unlike a pointer to a name, which gives a question mark for an unsound text, the record itself
  // gives its text in the JSON too, with "terminated" and "sound" telling how far to rely on it.
  shown_field t{"text", quoted(text, len),
                report_json_string(reinterpret_cast<const char*>(text), len)};
  // At most one of the two remarks appears: a text without its NUL is reported as that, even if it
  // is also not printable.
  if (!nul) t.text += " (no trailing NUL)";
  if (nul && !sound) t.text += " (not printable)";
  t.json = "{\"value\":" + t.json + ",\"terminated\":" + (nul ? "true" : "false") +
           ",\"sound\":" + (sound ? "true" : "false") + "}";
  r.heading += ": " + quoted(text, len);
  r.fields.push_back(std::move(t));
  r.fields.push_back(pointer(rd, "right", load_u16(b + kNameRightAt), target::name));
  return r;
}

// A note's contents up to the NULs that end it.
size_t contents_length(const uint8_t* contents) {
  // Counts back from the end, so a NUL between other bytes stays and is shown as \x00. Contents of
  // nothing but NULs give 0.
  size_t n = kNotesLen - kNoteTextAt;
  while (n > 0 && contents[n - 1] == 0) --n;
  return n;
}

// The note chain from record `first`: each record with its link and its
// text, until the chain ends, leaves the file or comes back to a record
// shown before.
std::vector<shown_record> show_notes(library_reader& rd, uint16_t first, int& status) {
  std::vector<shown_record> chain;
  std::set<uint16_t> seen;
  for (uint16_t n = first; n != 0;) {
    uint8_t buf[kNotesLen];
    const uint8_t* raw = rd.read(kNotesFile, n, buf);
    if (!raw) {
      // The records gathered before the failed read are still returned and printed; the status
      // tells the caller that the chain is not whole.
      status = 2;
      break;
    }
    // Entered before the link is judged, so that a note linking to itself counts as a loop. With 5
    // linking to 9 and 9 back to 5, record 9 is shown with the loop remark and the walk stops
    // there. As no number is read twice, the walk must end.
    seen.insert(n);
    shown_record r;
    r.heading = "note " + std::to_string(n) + " of notes2.dat";
    r.json_head = ",\"record\":" + std::to_string(n);
    const uint16_t next = decode_note(raw).next_note;
    const size_t len = contents_length(raw + kNoteTextAt);
    shown_field link = pointer(rd, "next_note", next, target::note);
    const bool loops = next != 0 && seen.count(next) != 0;
    if (loops) link.text += ", shown above: the chain loops";
    r.fields.push_back(std::move(link));
    r.fields.push_back({"contents", quoted(raw + kNoteTextAt, len),
                        report_json_string(reinterpret_cast<const char*>(raw + kNoteTextAt), len)});
    chain.push_back(std::move(r));
    // A link past the end of the file was already marked by pointer, so the walk just stops here.
    if (loops || next > rd.count(kNotesFile)) break;
    n = next;
  }
  return chain;
}

struct request_form {
  const char* prefix;
  int row;
  const char* what;  // as the notes name the record
};
// Indexed by show_request::kind, and parse_show turns an index back into a kind, so the order must
// be that of the enumerators.
constexpr request_form kForms[] = {
    {"rin:", kIndivFile, "RIN"},
    {"mrin:", kMarrFile, "MRIN"},
    {"name:", kNameFile, "name record"},
    {"note:", kNotesFile, "note record"},
};

// Shows one request; answers its status.
int show_one(library_reader& rd, const show_request& q, unsigned last_year) {
  const request_form& form = kForms[q.kind];
  const char* file = db_files[form.row].name;
  if (!rd.open(form.row)) {
    platform::note_printf("--show: %s could not be opened, so %s %u cannot be shown", file,
                          form.what, static_cast<unsigned>(q.number));
    return 2;
  }
  // Tested on the full 32-bit number, before it is narrowed to 16 bits below; otherwise 65537
  // would pass for record 1.
  if (q.number == 0 || q.number > rd.count(form.row)) {
    platform::note_printf("--show: %s %u is out of range: %s holds records 1 to %u", form.what,
                          static_cast<unsigned>(q.number), file,
                          static_cast<unsigned>(rd.count(form.row)));
    return 2;
  }
  const auto n = static_cast<uint16_t>(q.number);
  const bool json = report_current_format() == report_format::json;
  int status = 0;
  if (q.kind == show_request::note) {
    const std::vector<shown_record> chain = show_notes(rd, n, status);
    if (!json) {
      for (const shown_record& r : chain) print_text(r);
      return status;
    }
    // A chain makes one JSON line, with its records in an array; if the first read fails, the
    // array is empty but the line is still printed.
    std::string line =
        "{\"type\":\"record\",\"file\":\"notes2.dat\",\"record\":" + std::to_string(n) +
        ",\"chain\":[";
    for (size_t i = 0; i < chain.size(); ++i) {
      line += (i ? ",{" : "{") + chain[i].json_head.substr(1) +
              ",\"fields\":" + fields_json(chain[i]) + "}";
    }
    line += "]}\n";
    platform::out_write(line.data(), line.size());
    return status;
  }
  // Shared by the three kinds of record other than notes, so an individual's record must be the
  // longest of them.
  uint8_t buf[kIndivLen];
  const uint8_t* raw = rd.read(form.row, n, buf);
  if (!raw) return 2;
  const shown_record r = q.kind == show_request::rin    ? show_indiv(rd, n, raw, last_year)
                         : q.kind == show_request::mrin ? show_marr(rd, n, raw, last_year)
                                                        : show_name(rd, n, raw);
  if (!json) {
    print_text(r);
    return 0;
  }
  std::string line = "{\"type\":\"record\"" + r.json_head;
  if (!r.fields.empty()) line += ",\"fields\":" + fields_json(r);
  line += "}\n";
  platform::out_write(line.data(), line.size());
  return 0;
}

}  // namespace

std::string parse_show(const std::string& value, std::vector<show_request>& out) {
  // Gathered apart from the caller's list, so that an error in a later item leaves that list as it
  // was.
  std::vector<show_request> got;
  size_t start = 0;
  while (true) {
    const size_t end = value.find(',', start);
    // An empty item matches no prefix, so an empty value, a doubled comma or a comma at the end is
    // refused.
    const std::string item = value.substr(start, end == std::string::npos ? end : end - start);
    show_request q;
    bool ok = false;
    for (int k = 0; k < 4; ++k) {
      const size_t len = std::strlen(kForms[k].prefix);
      if (item.compare(0, len, kForms[k].prefix) != 0) continue;
      const std::string digits = item.substr(len);
      // Nine digits make at most 999999999, which fits in 32 bits, so the conversion below can
      // neither throw nor cut the number. Zero and numbers beyond the file pass here; show_one
      // turns them down.
      ok = !digits.empty() && digits.size() <= 9 &&
           digits.find_first_not_of("0123456789") == std::string::npos;
      if (ok) {
        q.kind = static_cast<show_request::kind_t>(k);
        q.number = static_cast<uint32_t>(std::stoul(digits));
      }
      // No prefix is the start of another, so once one has matched, bad digits settle the item and
      // the other forms need no try.
      break;
    }
    if (!ok) {
      return "\"" + item + "\" is not rin:N, mrin:N, name:N or note:N";
    }
    got.push_back(q);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out.insert(out.end(), got.begin(), got.end());
  return "";
}

int run_show(const std::vector<show_request>& requests, unsigned last_year) {
  // Opened once for all requests and closed on return, after the last record has been printed.
  library_reader rd;
  int status = 0;
  for (const show_request& q : requests) {
    if (show_one(rd, q, last_year) != 0) status = 2;
  }
  // Failures that the report layer counted also make the status 2, even when each request answered
  // 0.
  if (report_failures() > 0) status = 2;
  return status;
}
