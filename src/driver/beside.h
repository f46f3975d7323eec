// The checks of a run beside each other: each check on a thread of its own,
// a lane, and the second part of a check's records beside its first. Every
// piece run so gives one outcome, plain or to be done again (with why), and
// the run takes a piece's output only when it is plain; else the caller
// does the work again on its own thread, which gives the output a run of
// one thread gives.
#pragma once

#include <cstddef>
#include <functional>

#include "checks/check_context.h"

#include <memory>

struct check_state;
struct driver_state;
namespace platform {
struct platform_state;
}
/// Why a piece run beside the rest is done again on the caller's thread.
enum class redo_reason : unsigned char {
  no_room,        ///< no memory or no thread for it
  gave_up,        ///< it did not run to its end (a check that gave up)
  failed,         ///< it reported a failure of the run
  noted,          ///< it wrote a note on standard error
  output_failed,  ///< its output could not be held whole
  goes_on,        ///< its text goes on from a finding before it
  part_stopped,   ///< the second part's consumer stopped
  part_crossed,   ///< the second part could have found otherwise after the first
};
constexpr size_t kRedoReasons = 8;

/// What a piece run beside the rest gives: plain (its output and counts are
/// those it gives where it stands in a run of one thread) or to be done
/// again, for a reason.
struct outcome {
  bool redo = false;
  redo_reason reason = redo_reason::no_room;

  static constexpr outcome plain() { return outcome{}; }
  static constexpr outcome again(redo_reason r) { return outcome{true, r}; }
};

/// The redos of one run, by reason (kept in the run's check_state).
struct redo_tally {
  unsigned long by_reason[kRedoReasons] = {};

  void count(const outcome& o) {
    if (o.redo) ++by_reason[static_cast<size_t>(o.reason)];
  }
  unsigned long total() const {
    unsigned long n = 0;
    for (unsigned long k : by_reason) n += k;
    return n;
  }
};

/// Runs `work` (which answers whether it ran to its end) on the calling
/// thread, whose run is installed (`platform` among it), with the record
/// file library's slots ready and closed again afterwards, and the thread's
/// output held in memory in `*text` (`*len` bytes; the caller frees it).
/// Plain when it ran to its end and did nothing but report findings: no
/// failure, no note, no text that goes on from a finding before it, and its
/// output held whole.
outcome run_holding_output(const platform::platform_state& platform, char** text, size_t* len,
                           const std::function<bool()>& work);

/// The runner of a consumer in two parts that a lane gives its check: the
/// second part on a thread of its own, in a state made as the lane's
/// `lane` and `driver` stand when it starts, its output and counts taken
/// into the lane's only where the part is plain, its consumer went to the
/// end and the first part leaves its findings as they are; else its records
/// are consumed again on the lane's thread. Each such redo is counted in
/// `redos`.
std::unique_ptr<parts_runner> make_lane_parts(check_state& lane, driver_state& driver,
                                              redo_tally& redos);

/// One step of the check sequence.
struct check_step {
  const char* name;              // the check's name in the JSON output
  const char* progress;          // printed before the check unless quiet
  bool check_options::*gate;     // the check runs while this flag is set (null: always)
  int (*check)(check_context&);  // answers 0 when it gave up
  bool stops;                    // giving up ends the run, the rest unchecked
  bool sorts;                    // it sorts: its state needs the sort's arrays
  bool visits;                   // it keeps a visited set: its state needs the set's stamps
  bool walks_names;              // it walks the name tree: its context needs the frames
  // It takes its records, ordered in memory, in two parts, the second half
  // of them on a thread of its own (see sort_parts): the check's own work
  // on them is the longer part. The other sorts' checks do little with
  // their records, and threads of their own only take memory's time from
  // the checks beside them.
  bool parts_beside;
};

/// Runs `steps` (in the sequence's order; `take` the same in the order
/// they are taken up) beside each other, `jobs` at once at most, each from
/// the run's check state `state` as it stands, with the options `opts`,
/// and prints their output in their order: true when every lane was plain.
/// Otherwise nothing is printed and nothing of the run's state is changed
/// but `redos`, and the caller runs them one after another.
bool run_lanes(const check_step* const* steps, const check_step* const* take, size_t n,
               const check_state& state, const check_options& opts, unsigned jobs,
               redo_tally& redos);

/// The redos of every run in this process so far, by reason, added as each
/// run's sequence ends (for the tests: a run prints the same either way).
unsigned long redos_so_far(redo_reason r);

/// Adds a run's redos to redos_so_far.
void add_to_redos_so_far(const redo_tally& t);
