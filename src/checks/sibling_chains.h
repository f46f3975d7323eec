// Older sibling chain check: every marriage's chain of children, from its
// child pointer through each child's older sibling, is held against the
// individuals that name the marriage as their parents' marriage.
#pragma once

#include <cstdint>

/// Size of one sort key: parents' MRIN, RIN, older sibling (u16 each).
constexpr int kSiblingKeyLen = 6;
/// Room of the group table; further members of one marriage are dropped.
constexpr int kSiblingGroupMax = 100;
/// A marriage named by more individuals than this is reported.
constexpr int kSiblingGroupLarge = 30;

/// Sorts one key per individual by parents' marriage and judges each
/// marriage against its group; marriages that nobody names are judged on
/// their own. Always answers 1: nothing it finds stops the run.
int check_sibling_chains();

/// The sort's producer: reads individual `n` and fills `key`; 1 to sort it.
int sibling_produce(uint8_t* key, uint32_t n);

/// The sort's consumer, also called once with null after the sort: gathers
/// the keys of one marriage and judges each finished group together with the
/// unnamed marriages before the next one. 0 when a marriage read failed.
int sibling_consume(const uint8_t* key);

/// Judges marriage `m` against the gathered group; 0 when its read failed.
int check_sibling_group(uint16_t m);

/// Judges the marriages first..last, which nobody names as parents'
/// marriage (nothing when first > last); 0 when a read failed. The bounds are
/// 32-bit so that a range may end at marriage 65535 and start after it.
int check_childless_range(uint32_t first, uint32_t last);

/// Empties the group and forgets the marriage being gathered.
void sibling_chains_reset();
