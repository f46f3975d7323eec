#include "driver/sort_helper.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/installed.h"
#include "platform/output.h"
#include "platform/platform_state.h"
#include "sort/sort_state.h"

bool thread_sort_helper::start(void (*work)(void*), void* arg) {
  finish();
  plain_ = false;
  try {
    driver_ = std::make_unique<driver_state>(run_driver());
    ufile_ = std::make_unique<ufile_state>();
    report_ = std::make_unique<report_state>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  ufile_->ucurdir = run_ufile().ucurdir;
  ufile_->usavedir = run_ufile().usavedir;
  report_state_copy_settings(*report_, platform::installed<report_state>());
  sort_state* sort = &run_sort();
  try {
    thread_ = std::thread([this, work, arg, sort] { run(work, arg, *sort); });
  } catch (...) {
    return false;
  }
  return true;
}

bool thread_sort_helper::finish() {
  if (thread_.joinable()) thread_.join();
  return plain_;
}

thread_sort_helper::~thread_sort_helper() {
  finish();
}

void thread_sort_helper::run(void (*work)(void*), void* arg, sort_state& sort) {
  platform::platform_state platform;
  const platform::platform_scope platform_scope(platform);
  const driver_scope driver(*driver_);
  const ufile_scope ufile(*ufile_);
  const report_scope report(*report_);
  const sort_scope sorting(sort);
  uinit(kUfileSlots);
  char* text = nullptr;
  size_t len = 0;
  std::FILE* mem = open_memstream(&text, &len);
  if (!mem) return;
  platform::held_output out;
  out.report = mem;
  platform::hold_output(&out);
  bool ran = true;
  try {
    work(arg);
  } catch (...) {
    ran = false;
  }
  ucloseall();
  platform::hold_output(nullptr);
  const bool written = std::fclose(mem) == 0;
  std::free(text);
  plain_ =
      ran && written && len == 0 && !out.noted && platform.out_err == 0 && report_failures() == 0;
}
