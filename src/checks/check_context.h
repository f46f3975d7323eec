// The run as a check is handed it: the parts of the run's state a check
// uses, each the part that the run, or a lane of it on a thread of its own,
// owns. Every check takes one and hands on what it needs of it, so that no
// check looks the run up for itself. The reporter and the record file
// library are still reached as the run installed them (see ufile/report.h).
#pragma once

#include <cstdint>

struct check_options;
struct famdb_state;
struct sort_state;
class parts_runner;

/// One pending visit of the name walk: the record and what the visit does
/// when it next comes to the top of the walk's stack.
struct name_frame {
  uint16_t rec;
  uint8_t next;
};

/// Frames the name walk may need at once: every frame below the top belongs
/// to a record read and marked, so at most one per record number (1..65535)
/// and one more.
constexpr uint32_t kNameFrames = 65536;

struct check_context {
  check_options& opts;
  /// The record counts and the slots of the open record files.
  famdb_state& famdb;
  /// The work pool, the visited set and the sort's arrays.
  sort_state& sort;
  /// Room for kNameFrames frames of the name walk; null where no name
  /// check runs.
  name_frame* name_frames = nullptr;
  /// Takes the second part of a consumer in two parts on a thread of its
  /// own (see sort_parts); null: the check's records are taken in one part.
  parts_runner* parts = nullptr;
};
