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
  std::free(text_);
  text_ = nullptr;
  len_ = 0;
  try {
    driver_ = std::make_unique<driver_state>(run_driver());
    ufile_ = std::make_unique<ufile_state>();
    report_ = std::make_unique<report_state>();
    famdb_ = std::make_unique<famdb_state>(run_famdb());
  } catch (const std::bad_alloc&) {
    return false;
  }
  famdb_->indiv_slot = famdb_->marr_slot = -1;
  ufile_->ucurdir = run_ufile().ucurdir;
  ufile_->usavedir = run_ufile().usavedir;
  const report_state& from = platform::installed<report_state>();
  report_state_copy_settings(*report_, from);
  report_->current_check = from.current_check;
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

void thread_sort_helper::take_output() {
  finish();
  if (!report_) return;
  platform::out_write(text_, len_);
  report_take(*report_);
  std::free(text_);
  text_ = nullptr;
  len_ = 0;
}

thread_sort_helper::~thread_sort_helper() {
  finish();
  std::free(text_);
}

void thread_sort_helper::run(void (*work)(void*), void* arg, sort_state& sort) {
  platform::platform_state platform;
  const platform::platform_scope platform_scope(platform);
  const driver_scope driver(*driver_);
  const ufile_scope ufile(*ufile_);
  const report_scope report(*report_);
  const famdb_scope famdb(*famdb_);
  const sort_scope sorting(sort);
  uinit(kUfileSlots);
  std::FILE* mem = open_memstream(&text_, &len_);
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
  plain_ = ran && written && !out.noted && platform.out_err == 0 && report_failures() == 0 &&
           !report_went_on_from_before();
}
