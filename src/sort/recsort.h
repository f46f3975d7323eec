// The record sort: small fixed-length records produced one by one, sorted in
// the work pool, spilled as sorted runs to merge.tmp in the scratch directory
// when they do not fit, and handed back in order one by one.
#pragma once

#include <cstdint>
#include <string>

/// Fills the record at `slot` for `number` (1..count); nonzero to include it.
/// `ctx` is the caller's, handed through unchanged.
using sort_producer = int (*)(void* ctx, uint8_t* slot, uint32_t number);
/// Receives one record (valid during the call); 0 stops the sort.
using sort_consumer = int (*)(void* ctx, const uint8_t* record);

struct sort_state;

/// Sorts the records that `producer` gives for the numbers 1..count and
/// delivers them to `consumer` in order. Answers 1 when every included record
/// was delivered, 0 when the sort stopped early (out of memory, scratch disk
/// full or unusable, or the consumer said stop). Its failures are reported as
/// failures of the run. `ctx` goes to every call of the two callbacks.
///
/// A record (`record_size` bytes, at least 4) begins with two unsigned 16-bit
/// little-endian keys: records come out by the first key, then by the
/// second, and the bytes after them take no part. Records with equal keys
/// come out of one load in the order that a quicksort with its pivot at the
/// low end gives them, and from different runs the earlier run's first.
///
/// It sorts in the sort state the run installed: its callers, the benchmark
/// and the tests of the sort, are handed none.
int recsort(sort_producer producer, sort_consumer consumer, void* ctx, uint32_t count,
            int record_size, const std::string& scratch_dir);

/// A consumer that can take its records in two parts, the second beside the
/// first, when the sort has them all in memory and is given a parts_runner.
/// A part begins where the first key changes. The second part's output and
/// counts are taken after the first part's, where its findings are those it
/// gives after the first part; else its records are consumed again after
/// the first part.
struct sort_parts {
  /// A state for the second part, made from `ctx` before any record;
  /// null when there is none.
  void* (*fork)(void* ctx);
  /// Judges what the consumer holds of the last records of a part; 0 stops
  /// the sort as the consumer's 0 does.
  int (*end_part)(void* state);
  /// Takes the second part's state into `ctx`, the first part ended: false
  /// when the second part could have found otherwise after the first.
  bool (*join)(void* ctx, void* part);
  /// Lets go of the second part's state.
  void (*drop)(void* part);
};

/// What hands records ordered in memory to a consumer in two parts: the
/// driver gives one to a check run beside the others, which takes the
/// second part on a thread of its own.
class parts_runner {
 public:
  /// Hands the `n` records of `size` bytes at `records` to `consumer` (with
  /// `ctx`) as one pass over them in order would: the same output, the same
  /// counts, the same state of `ctx` afterwards. False when the consumer
  /// stopped.
  virtual bool consume(const uint8_t* records, uint32_t n, uint32_t size, sort_consumer consumer,
                       void* ctx, const sort_parts& parts) = 0;
  virtual ~parts_runner() = default;
};

/// recsort for records whose second key is the number they were produced
/// for, so that no two are equal: the same producer calls, the same records
/// delivered in the same order, and the same failures with the same messages
/// at the same points (a pool too small, a scratch file that cannot be made
/// or fills), without the sort's work in the pool. Where a load would be
/// spilled, its bytes are still written to merge.tmp, in one call, but never
/// read back.
int recsort_numbered(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                     uint32_t count, int record_size, const std::string& scratch_dir);

/// recsort_numbered, with a consumer that can take its records in two
/// parts, through `runner` (null: in one pass).
int recsort_numbered(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                     uint32_t count, int record_size, const std::string& scratch_dir,
                     const sort_parts& parts, parts_runner* runner);

/// recsort by counting passes, for records whose keys may be equal: the same
/// producer calls, the same records delivered in the same order, and the
/// same failures with the same messages at the same points, as
/// recsort_numbered gives them. Equal records come out as the sort proper
/// gives them: those of different loads in the order of production, and
/// those of one load in the order of that load's quicksort, which is done
/// (in the pool, as the sort proper does it) for such loads only.
int recsort_counted(sort_state& ss, sort_producer producer, sort_consumer consumer, void* ctx,
                    uint32_t count, int record_size, const std::string& scratch_dir);

/// Told when the scratch file cannot be made, after the record file
/// library's report: the scratch directory and the system's error number.
using scratch_failure_hook = void (*)(const std::string& scratch_dir, int err);

/// Makes `hook` the one told of a scratch file that cannot be made
/// (nullptr: none), in the sort state the run installed (the driver sets it
/// where the run starts).
void set_scratch_failure_hook(scratch_failure_hook hook);
