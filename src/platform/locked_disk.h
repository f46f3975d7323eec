// A disk that passes every call to a lower disk one at a time: what checks
// that run beside each other on threads of their own open and read their
// files through. The disks below keep tables of their own (the views, the
// cache's blocks) that one caller at a time may change; a record read in a
// view asks no disk, so the lock is taken at the opens, the closes and the
// reads that do not lie in a view.
#pragma once

#include <mutex>
#include <string>

#include "platform/disk.h"

namespace platform {

class locked_io : public forwarding_io {
 public:
  explicit locked_io(disk_io& lower) : forwarding_io(lower) {}

  int open(const std::string& path, int access) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().open(path, access);
  }
  int create(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().create(path);
  }
  int create_private(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().create_private(path);
  }
  long read(int handle, void* buf, size_t n) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().read(handle, buf, n);
  }
  long write(int handle, const void* buf, size_t n) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().write(handle, buf, n);
  }
  int64_t seek(int handle, int64_t offset, int origin) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().seek(handle, offset, origin);
  }
  int close(int handle) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().close(handle);
  }
  int remove(const std::string& path) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().remove(path);
  }
  long read_at(int handle, void* buf, size_t n, int64_t offset) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().read_at(handle, buf, n, offset);
  }
  long write_at(int handle, const void* buf, size_t n, int64_t offset) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().write_at(handle, buf, n, offset);
  }
  int64_t size(int handle) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().size(handle);
  }
  int reserve(int handle, int64_t offset, int64_t len) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().reserve(handle, offset, len);
  }
  long take_room(int handle, size_t n) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().take_room(handle, n);
  }
  int status(int handle, file_status& out) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().status(handle, out);
  }
  file_view view(int handle) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().view(handle);
  }
  write_room* room(int handle) override {
    const std::lock_guard<std::mutex> hold(mu_);
    return lower().room(handle);
  }

 private:
  std::mutex mu_;
};

}  // namespace platform
