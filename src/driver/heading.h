// The heading line of a check in text: the directory checked, the date and
// the time.
#pragma once

#include <ctime>
#include <string>

/// Prints "Checking Family Records in "DIR".  Www Mmm DD hh:mm:ss YYYY"
/// and a newline, whole or not at all.
void print_text_heading(const std::string& dir, const std::tm& now);
