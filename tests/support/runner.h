// Runs the checker in this process (or as the real program) and hands back
// what it printed, its notes and its exit status.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kltest {

/// What one run printed and answered.
struct RunResult {
  int status = -1;
  int signal = 0;       ///< the signal that ended the program (0: it exited)
  std::string out;      ///< everything printed
  std::string err;      ///< the notes (standard error of the program)
  std::string heading;  ///< the first line, when it has the heading's form
  std::string body;     ///< everything after the heading line
};

/// `err` without the summary a text run ends its notes with ("kinlint: 3
/// findings; ...", "kinlint: no findings: ..."), for the tests of other notes.
std::string without_summary(const std::string& err);

/// The summary line of `err` without "kinlint: " and its newline; empty when
/// it has none.
std::string summary_of(const std::string& err);

/// Runs the checker in process with `args`, its output and notes captured.
RunResult run_checker(const std::vector<std::string>& args);

/// Runs the built program with `args` and extra environment settings.
RunResult run_program(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});

/// How to start the built program.
struct ProgramOptions {
  std::string program;                     ///< the program to start ("" = the built one)
  std::map<std::string, std::string> env;  ///< extra environment settings
  std::string cwd;                         ///< working directory ("" = this one)
  std::string stdout_path;                 ///< standard output goes to this file ("" = captured)
  bool stderr_with_stdout = false;         ///< standard error goes to stdout_path too
  bool as_nobody = false;                  ///< run as the user nobody (when the tests run as root)
  long address_space_kb = 0;               ///< limit of the address space (0 = none)
  long process_limit = 0;                  ///< limit of the user's processes and threads (0 = none)
  std::vector<int> ignored_signals;        ///< signals the program starts with ignored
};

/// A started program.
struct Child {
  int pid = -1;
  std::FILE* out = nullptr;  ///< captured standard output (null when sent to a file)
  std::FILE* err = nullptr;  ///< captured standard error
};

/// The path of the built program.
std::string built_program();

/// Starts the built program; finish_program waits for it. Output is kept in
/// anonymous files, so that programs started together never block.
Child start_program(const std::vector<std::string>& args, const ProgramOptions& opts);

/// Waits for a started program and answers what it printed and its status
/// (-1 when a signal ended it).
RunResult finish_program(Child& c);

/// Starts the built program with `opts` and waits for it.
RunResult run_program_with(const std::vector<std::string>& args, const ProgramOptions& opts);

/// True when `line` is a heading line for `dir` with a well-formed date.
bool heading_matches(const std::string& line, const std::string& dir);

/// The contents of every file directly in a directory, by name.
std::map<std::string, std::string> snapshot(const std::string& dir);

/// Runs the checker on a database directory with the scratch directory
/// `scratch`, and checks that the run left the database byte for byte as it
/// was and no scratch file behind (failing the calling test otherwise).
RunResult check_db(const std::string& db_dir, const std::string& scratch,
                   std::vector<std::string> extra_args = {});

}  // namespace kltest

namespace kltest {

/// Sends the checker's output to memory while it lives.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  /// Everything printed so far.
  std::string text();
  /// Everything printed since the last take(), and forgets it.
  std::string take();

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  size_t taken_ = 0;
  std::FILE* f_ = nullptr;
};

}  // namespace kltest

namespace kltest {

/// The lines that a check printed: the text of `body` after the line
/// `progress` up to the next progress line ("Checking ..."), or the end.
/// Empty when the progress line is not there.
std::string section(const std::string& body, const std::string& progress);

/// section() of a run's body, failing the calling test when the progress
/// line is missing (so an empty answer means the check ran and was silent).
std::string check_lines(const RunResult& r, const std::string& progress);

}  // namespace kltest
