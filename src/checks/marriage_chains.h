// Marriage chain check: the people who name a marriage as their own are its
// husband and wife with the right sex; each spouse's chain of other marriages
// ends, holds no deleted marriage, keeps one spouse throughout and shares no
// marriage with another spouse's chain; and every marriage that is not
// deleted is reached by its husband's chain and by its wife's.
#pragma once

#include <cstdint>

/// Size of one sort key: own MRIN, RIN (u16 each), sex byte.
constexpr int kSpouseKeyLen = 5;
/// Room of the group table; further individuals of one marriage are dropped.
constexpr int kSpouseGroupMax = 10;
/// Room of the visited set of one chain walk, the starting marriage included.
constexpr int kChainIdsMax = 120;
/// A chain of more marriages than this is reported.
constexpr int kChainLong = 60;

/// Sorts one key per individual by own marriage, judges each named marriage
/// and walks its spouses' chains, then reports the marriages that no chain
/// reached. Always answers 1: nothing it finds stops the run.
int check_marriage_chains();

/// The sort's producer: reads individual `n` and fills `key`; 1 to sort it.
int spouse_produce(uint8_t* key, uint32_t n);

/// The sort's consumer, also called once with null after the sort: gathers
/// the keys of one marriage and judges each finished group. 0 when a
/// marriage read failed.
int spouse_consume(const uint8_t* key);

/// Judges marriage `m` against the gathered group and walks the chains of
/// its husband and wife; 0 when a marriage read failed.
int check_spouse_group(uint16_t m);

/// `c` when it is a printable character (32..126), else '?'.
int printable_char(int c);

/// Empties the group and the two bitmaps of marriages reached.
void marriage_chains_reset();
