/*
 * Builds database files in memory and puts them on disk in one step. The typed setters write
 * straight into the record vectors a FileSpec holds, and write() later turns each description into
 * bytes. Header, records, tail, size and patches are combined only then, so they may be set in any
 * order beforehand.
 */
#include "support/dbbuilder.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kltest {

std::vector<uint8_t> pack_date(unsigned year, unsigned month, unsigned day, unsigned low2) {
  const uint32_t v = dblayout::date_bits(year, month, day, low2);
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

RecordRef& RecordRef::u8(size_t off, uint8_t v) {
  (*b_)[off] = v;
  return *this;
}
// Least significant byte first, unlike pack_date: 0x0102 is stored as 02 01.
RecordRef& RecordRef::u16(size_t off, uint16_t v) {
  (*b_)[off] = static_cast<uint8_t>(v);
  (*b_)[off + 1] = static_cast<uint8_t>(v >> 8);
  return *this;
}
RecordRef& RecordRef::u32(size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b_)[off + i] = static_cast<uint8_t>(v >> (8 * i));
  return *this;
}
RecordRef& RecordRef::bytes(size_t off, const std::vector<uint8_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) (*b_)[off + i] = v[i];
  return *this;
}
RecordRef& RecordRef::text(size_t off, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) (*b_)[off + i] = static_cast<uint8_t>(s[i]);
  return *this;
}

Name& Name::name(const std::string& s) {
  constexpr size_t at = dblayout::name::kText, len = dblayout::name::kTextLen;
  for (size_t i = 0; i < len; ++i) (*b_)[at + i] = 0;
  text(at, s.substr(0, len));
  return *this;
}

// Growing recs can move its vectors, so a pointer or RecordRef taken earlier for this file must
// not be used after a higher record number is asked for.
std::vector<uint8_t>* FileSpec::rec(uint32_t n) {
  if (n == 0) throw std::invalid_argument("record numbers start at 1");
  if (recs.size() < n) recs.resize(n, std::vector<uint8_t>(static_cast<size_t>(reclen), 0));
  return &recs[n - 1];
}

std::vector<uint8_t> FileSpec::bytes() const {
  std::string hdr;
  if (raw_header) {
    hdr = *raw_header;
  } else {
    hdr = dblayout::header_text(count ? *count : static_cast<int64_t>(recs.size()), free_head);
  }
  // The first resize pads with blanks, where a plain resize would add NULs; the second cuts a
  // longer header.
  if (hdr.size() < static_cast<size_t>(reclen)) hdr.resize(static_cast<size_t>(reclen), ' ');
  hdr.resize(static_cast<size_t>(reclen));
  std::vector<uint8_t> out(hdr.begin(), hdr.end());
  for (const auto& r : recs) out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), tail.begin(), tail.end());
  // Patches come after the size and may grow the file again. With reclen 28 and two records there
  // are 84 bytes; size 70 leaves 14 of record 2.
  if (size) out.resize(*size, 0);
  for (const auto& [off, v] : patches) {
    if (out.size() < off + v.size()) out.resize(off + v.size(), 0);
    for (size_t i = 0; i < v.size(); ++i) out[off + i] = v[i];
  }
  return out;
}

DbBuilder::DbBuilder(std::string dir) : dir_(std::move(dir)) {
  for (int i = 0; i < dblayout::kFileCount; ++i) {
    files_[i].name = dblayout::kFileNames[i];
    files_[i].reclen = dblayout::kRecLen[i];
  }
}

// Deleting 3 and then 5 gives head 5, 5 linking to 3, and 3 to 0. Deleting a record twice would
// link it to itself.
void DbBuilder::delete_indiv(uint32_t rin) {
  FileSpec& f = files_[kIndiv];
  Indiv(f.rec(rin)).sex('D').u32(dblayout::kFreeLink, static_cast<uint32_t>(f.free_head));
  f.free_head = rin;
}

void DbBuilder::delete_marr(uint32_t mrin) {
  FileSpec& f = files_[kMarr];
  Marr(f.rec(mrin)).divorce('D').u32(dblayout::kFreeLink, static_cast<uint32_t>(f.free_head));
  f.free_head = mrin;
}

void DbBuilder::write() const {
  for (const FileSpec& f : files_) {
    const std::string path = dir_ + "/" + f.name;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!f.present) continue;
    if (f.as_directory) {
      std::filesystem::create_directory(path);
      continue;
    }
    std::vector<uint8_t> b = f.bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace kltest
