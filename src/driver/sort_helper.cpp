/*
 * Runs one piece of a sort's work on a second thread, with driver, record file, report and
 * platform state made for that thread, but in the caller's sort state. start joins any thread
 * before it and builds the new states; run installs them on the new thread and holds its output in
 * memory. finish joins and tells how the work ended, and take_output hands the text and the report
 * on.
 */
#include "driver/sort_helper.h"

#include <cstdlib>
#include <new>

#include "driver/held_run.h"
#include "platform/installed.h"
#include "platform/output.h"
#include "platform/platform_state.h"

bool thread_sort_helper::start(void (*work)(void*), void* arg) {
  // Assigning to thread_ while it is still joinable would end the program, and work still running
  // may write text_ and len_, so the join comes first.
  finish();
  plain_ = false;
  std::free(text_);
  text_ = nullptr;
  len_ = 0;
  try {
    driver_ = std::make_unique<driver_state>(run_driver());
    state_ = std::make_unique<check_state>(false, false);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const report_state& from = platform::installed<report_state>();
  start_as(*state_, run_famdb(), run_ufile(), from);
  state_->report.current_check = from.current_check;
  sort_state* sort = &run_sort();
  // The thread sets to work once it is started, so that it does not hold
  // the processor of the check that started it (see go_).
  go_.store(false);
  try {
    thread_ = std::thread([this, work, arg, sort] {
      // If go_ is already true by now, wait returns at once, so the notification cannot be missed.
      go_.wait(false);
      run(work, arg, *sort);
    });
  } catch (...) {
    return false;
  }
  go_.store(true);
  go_.notify_one();
  return true;
}

bool thread_sort_helper::finish() {
  if (thread_.joinable()) thread_.join();
  return plain_;
}

void thread_sort_helper::take_output() {
  finish();
  if (!state_) return;
  platform::out_write(text_, len_);
  report_take(state_->report);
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
  const ufile_scope ufile(state_->ufile);
  const report_scope report(state_->report);
  const famdb_scope famdb(state_->famdb);
  const sort_scope sorting(sort);
  plain_ = run_holding_output(platform, &text_, &len_, [work, arg] {
    work(arg);
    return true;
  });
}
