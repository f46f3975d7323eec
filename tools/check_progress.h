// The progress line kinlint prints before each of its checks, in the order
// of its check sequence, written out for the sample generator and the tests
// apart from the program's own texts.
#pragma once

namespace check_progress {

inline constexpr char kEofProgress[] = "Checking end of file markers ...\n";
inline constexpr char kIndivProgress[] =
    "Checking pointer and data ranges in individual file ...\n";
inline constexpr char kMarrProgress[] = "Checking pointer and data ranges in marriage file ...\n";
inline constexpr char kNameTreeProgress[] = "Checking name file integrity ...\n";
inline constexpr char kRinsProgress[] = "Checking deleted RINs ...\n";
inline constexpr char kMrinsProgress[] = "Checking deleted MRINs ...\n";
inline constexpr char kNotesProgress[] =
    "Checking note file for pointer range and cross-links ...\n";
inline constexpr char kSiblingsProgress[] = "Checking older sibling chains ...\n";
inline constexpr char kMarriageChainsProgress[] = "Checking marriage chains ...\n";

}  // namespace check_progress
