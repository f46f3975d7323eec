// The work pool, the run's one large block of scratch memory, and the visited
// set of record numbers that the chain checks use to notice a second arrival.
#pragma once

#include <cstdint>

#include "sort/sort_state.h"

/// Takes the pool from the heap: tries its free memory less 500 bytes, then
/// 256 bytes less each time. Answers 1 when more than 500 bytes were obtained.
int pool_take();

/// Releases the pool: work_pool becomes null and pool_size 0 (sort_state).
void pool_release();

/// Starts `set` empty over `storage`, with room for `capacity` entries. The
/// entries are stored there in the order added; membership is looked up in a
/// table of the set's own, so adding and testing take constant time.
void idset_init(idset_state& set, uint16_t* storage, int capacity);

/// Adds a number: -1 when the set is full (tested first), 1 when it is
/// present already, 0 when added.
int idset_add(idset_state& set, uint16_t value);

/// 1 when the number is in the set, else 0.
int idset_contains(const idset_state& set, uint16_t value);
