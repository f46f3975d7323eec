// A disk that opens the files under one directory from another and passes
// every call to a lower disk: what a check reads a directory through while
// it is still being put in place (a repair's copy, checked in its temporary
// directory before it is renamed to the name the report gives it).
#pragma once

#include <string>
#include <utility>

#include "platform/disk.h"

namespace platform {

class alias_io : public forwarding_io {
 public:
  /// Paths that begin with `from` are opened with `to` in its place.
  alias_io(disk_io& lower, std::string from, std::string to)
      : forwarding_io(lower), from_(std::move(from)), to_(std::move(to)) {}

  int open(const std::string& path, int access) override {
    return lower().open(aliased(path), access);
  }
  int create(const std::string& path) override { return lower().create(aliased(path)); }
  int create_private(const std::string& path) override {
    return lower().create_private(aliased(path));
  }
  int remove(const std::string& path) override { return lower().remove(aliased(path)); }

 private:
  std::string aliased(const std::string& path) const {
    return path.compare(0, from_.size(), from_) == 0 ? to_ + path.substr(from_.size()) : path;
  }

  std::string from_;
  std::string to_;
};

}  // namespace platform
