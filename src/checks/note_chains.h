// Note chain check: every notepad pointer within the note file, no note
// record reached from two places, none left out below the highest reached.
#pragma once

#include <cstdint>

/// Sorts every nonzero notepad and next-note pointer by the note record it
/// names and reports pointers out of range, cross-links and unreached runs of
/// note records. Always answers 1: the run goes on whatever it finds.
int check_note_chains();

/// The sort's producer: numbers 1..indiv_count are individuals, the numbers
/// after them note records 1..notes_count. Fills one 5-byte key {target,
/// source, from_note}; answers 1 to have it sorted, 0 to leave it out.
int note_produce(uint8_t* key, uint32_t number);

/// The sort's consumer: receives the keys in ascending order of target and
/// reports what they show. Always answers 1.
int note_consume(const uint8_t* key);

/// Sets the consumer's state back to its start (start of a run).
void note_chains_reset();
