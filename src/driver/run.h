// One run of the checker: the command line, the heading, the check sequence
// and the exit status.
#pragma once

#include <string>
#include <vector>

/// Runs the checker with the arguments that follow the program name and
/// answers the exit status. Every piece of run state starts afresh, so a
/// process may run it many times. Output goes to platform::output().
int run(const std::vector<std::string>& args);

/// The program's entry: takes the heap setting from the environment, then
/// runs with argv[1..].
int kinlint_main(int argc, char** argv);
