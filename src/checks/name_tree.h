// The name tree check: walks the binary search tree of name2.dat in order
// from record 1 and reports bad links, second paths, damaged or misordered
// texts, records the walk never reached, and the depth of the tree.
#pragma once

#include <cstdint>

#include "famdb/records.h"

/// Bit (n & 7) of byte (n >> 3) is set once record n has been read by the walk.
extern uint8_t name_seen[65536 / 8];
/// Cleared by a second path, a text out of order, or records never reached.
extern int16_t name_tree_ok;
/// Visits now under way.
extern int32_t name_depth;
/// The largest name_depth reached.
extern int32_t name_max_depth;
/// Set until the first record has been judged.
extern int16_t name_first;
/// The record judged last.
extern uint16_t prev_name_rec;
/// The text of prev_name_rec as judged.
extern char prev_name[kNameText + 1];
/// The text of the record being judged.
extern char cur_name[kNameText + 1];

/// Gives the state above its starting values, as at the start of a run.
void name_tree_reset();

/// Walks and judges the name tree. Answers 1 when the walk was made, 0 when
/// name2.dat cannot be opened (the library has reported it).
int check_name_tree();

/// Walks the subtree rooted at record `r` in order: left subtree, the record
/// itself, right subtree. Pending visits are held on a stack of the walk's
/// own, so any depth the file can reach is safe.
void visit_name(uint16_t r);

/// Judges the text of record `r`, now in the walk's buffer: its NUL, its
/// characters (non-printable ones become '?') and its order after the text
/// judged before it.
void judge_name(uint16_t r);

/// Compares two NUL-ended texts with the letters a-z folded to upper case:
/// below, equal to or above 0 as `a` sorts before, with or after `b`.
int name_compare(const char* a, const char* b);
