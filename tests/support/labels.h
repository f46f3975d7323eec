// The labels that the individual record check prints for its pointer
// fields, in report order: written out here, not taken from the code under
// test.
#pragma once

namespace kltest {

/// The 24 name, place and temple pointers of an individual, bounded by the
/// name file's count.
inline const char* const kIndivNameLabels[] = {"Surname",
                                               "Given name 1",
                                               "Given name 2",
                                               "Given name 3",
                                               "Title",
                                               "Birth place 1",
                                               "Birth place 2",
                                               "Birth place 3",
                                               "Birth place 4",
                                               "Christen place 1",
                                               "Christen place 2",
                                               "Christen place 3",
                                               "Christen place 4",
                                               "Death place 1",
                                               "Death place 2",
                                               "Death place 3",
                                               "Death place 4",
                                               "Burial place 1",
                                               "Burial place 2",
                                               "Burial place 3",
                                               "Burial place 4",
                                               "Baptism temple",
                                               "Endowment temple",
                                               "Sealing temple"};

/// The four family and note pointers that follow them.
inline const char* const kIndivFamilyLabels[] = {"Older sibling", "Own marriage",
                                                 "Parents marriage", "Notepad"};

}  // namespace kltest
