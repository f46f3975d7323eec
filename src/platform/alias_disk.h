// A disk that opens the files under one directory from another and passes
// every call to a lower disk: what a check reads a directory through while
// it is still being put in place (a repair's copy, checked in its temporary
// directory before it is renamed to the name the report gives it).
#pragma once

#include <string>
#include <utility>

#include "platform/disk.h"

namespace platform {

class AliasDisk : public Disk {
 public:
  /// Paths that begin with `from` are opened with `to` in its place.
  AliasDisk(Disk& lower, std::string from, std::string to)
      : lower_(lower), from_(std::move(from)), to_(std::move(to)) {}

  int open(const std::string& path, int access) override {
    return lower_.open(aliased(path), access);
  }
  int create(const std::string& path) override { return lower_.create(aliased(path)); }
  int create_private(const std::string& path) override {
    return lower_.create_private(aliased(path));
  }
  long read(int handle, void* buf, size_t n) override { return lower_.read(handle, buf, n); }
  long write(int handle, const void* buf, size_t n) override {
    return lower_.write(handle, buf, n);
  }
  int64_t seek(int handle, int64_t offset, int origin) override {
    return lower_.seek(handle, offset, origin);
  }
  int close(int handle) override { return lower_.close(handle); }
  int remove(const std::string& path) override { return lower_.remove(aliased(path)); }
  long read_at(int handle, void* buf, size_t n, int64_t offset) override {
    return lower_.read_at(handle, buf, n, offset);
  }
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override {
    return lower_.write_at(handle, buf, n, offset);
  }
  int64_t size(int handle) override { return lower_.size(handle); }
  int reserve(int handle, int64_t offset, int64_t len) override {
    return lower_.reserve(handle, offset, len);
  }
  FileView view(int handle) override { return lower_.view(handle); }
  WriteRoom* write_room(int handle) override { return lower_.write_room(handle); }

 private:
  std::string aliased(const std::string& path) const {
    return path.compare(0, from_.size(), from_) == 0 ? to_ + path.substr(from_.size()) : path;
  }

  Disk& lower_;
  std::string from_;
  std::string to_;
};

}  // namespace platform
