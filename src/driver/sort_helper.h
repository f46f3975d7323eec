// The helper thread of a sort run beside its check (see sort_helper in
// sort/recsort.h), for a check run beside the others.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "driver/globals.h"
#include "driver/run_state.h"
#include "sort/sort_state.h"

/// Runs a sort's work (its spill and merge, or the second part of its
/// consumer) on a thread of its own, in the check's sort state,
/// with a record file library (no file open), record counts, a reporter and
/// an output of its own, made as the check's stand when the work starts; its
/// output is held in memory until the caller takes it or the next work
/// starts.
class thread_sort_helper final : public sort_helper {
 public:
  thread_sort_helper() = default;
  thread_sort_helper(const thread_sort_helper&) = delete;
  thread_sort_helper& operator=(const thread_sort_helper&) = delete;
  ~thread_sort_helper();

  bool start(void (*work)(void*), void* arg) override;
  bool finish() override;
  void take_output() override;

 private:
  void run(void (*work)(void*), void* arg, sort_state& sort);

  std::thread thread_;
  // Set once the thread is started: a thread that set to work at once would
  // often take the processor of the check that started it, which then waits
  // for the system to move one of them to a processor of its own.
  std::atomic<bool> go_{false};
  std::unique_ptr<driver_state> driver_;
  std::unique_ptr<check_state> state_;  // its sort unused: the work's is the caller's
  char* text_ = nullptr;
  size_t len_ = 0;
  bool plain_ = false;
};
