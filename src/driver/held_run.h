// A piece of a run on a thread of its own, beside the rest of it: a check
// beside the others, or a sort's work beside its check.
#pragma once

#include <cstdio>

#include "platform/output.h"
#include "platform/platform_state.h"
#include "ufile/report.h"
#include "ufile/ufile.h"

/// Runs `work` (which answers whether it ran to its end) on the calling
/// thread, whose states are installed (`platform` among them), with the
/// record file library's slots ready and closed again afterwards, and the
/// thread's output held in memory in `*text` (`*len` bytes; the caller frees
/// it). Answers whether the work was plain: it ran to its end and did
/// nothing but report findings, with no failure, no note, no text that goes
/// on from a finding before it, and its output written whole.
template <typename Work>
bool run_holding_output(const platform::platform_state& platform, char** text, size_t* len,
                        Work&& work) {
  uinit(kUfileSlots);
  std::FILE* mem = open_memstream(text, len);
  if (!mem) return false;
  platform::held_output out;
  out.report = mem;
  platform::hold_output(&out);
  bool ran = false;
  try {
    ran = work();
  } catch (...) {
    ran = false;
  }
  ucloseall();
  platform::hold_output(nullptr);
  const bool written = std::fclose(mem) == 0;
  return ran && written && !out.noted && platform.out_err == 0 && report_failures() == 0 &&
         !report_went_on_from_before();
}
