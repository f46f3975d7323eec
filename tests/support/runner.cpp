/*
 * Runs the checker, inside the test process or as a child process, and gathers its status and both
 * output streams in a RunResult, with the heading split from the body. Child runs pass through
 * start_program and then finish_program, so a caller can act on the child between the two.
 * run_checker and OutputCapture each point the platform's output at a memory stream and finish by
 * setting it to null, so neither puts back a stream the other installed. The remaining functions
 * cut captured text into sections and summary lines, or read a directory's files for comparison.
 */
#include "support/runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "driver/run.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/output.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

// KINLINT_DIRECT_IO=1 runs the tests on the direct disk rather than the
// buffered one, as it does the program: both must pass every test.
const bool direct_disk_chosen = [] {
  const bool direct = platform::direct_disk_asked();
  platform::use_direct_disk(direct);
  return direct;
}();

// True when the line reads: Checking Family Records in "DIR".  Www Mmm DD hh:mm:ss YYYY
bool is_heading(const std::string& line) {
  static const std::string prefix = "Checking Family Records in \"";
  static const std::string shape = "\".  Aaa Aaa 99 99:99:99 9999";
  if (line.size() < prefix.size() + shape.size() || line.compare(0, prefix.size(), prefix) != 0)
    return false;
  // The tail is measured from the end of the line, so the directory between prefix and tail may
  // hold quotes or blanks without upsetting the match.
  const std::string tail = line.substr(line.size() - shape.size());
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = tail[i], want = shape[i];
    // In the shape, A, a and 9 stand for a capital, a small letter and a digit; other characters
    // stand for themselves.
    bool ok = want == 'A'   ? (c >= 'A' && c <= 'Z')
              : want == 'a' ? (c >= 'a' && c <= 'z')
              : want == '9' ? (c >= '0' && c <= '9')
                            : c == want;
    if (!ok) return false;
  }
  return true;
}

// Without a valid heading the whole output becomes the body and the heading stays empty. r.out is
// left as it was in both cases.
void split(RunResult& r) {
  size_t nl = r.out.find('\n');
  std::string first = nl == std::string::npos ? r.out : r.out.substr(0, nl);
  if (is_heading(first)) {
    r.heading = first;
    r.body = nl == std::string::npos ? "" : r.out.substr(nl + 1);
  } else {
    r.body = r.out;
  }
}

}  // namespace

RunResult run_checker(const std::vector<std::string>& args) {
  RunResult r;
  char* buf = nullptr;
  size_t len = 0;
  char* note_buf = nullptr;
  size_t note_len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  std::FILE* notes = open_memstream(&note_buf, &note_len);
  platform::set_output(f);
  platform::set_note_output(notes);
  r.status = run(args);
  // The order matters from here: the platform lets go of the streams before they are closed, and
  // closing them brings the buffers and lengths up to date before they are copied. The buffers
  // belong to the caller of open_memstream and are freed last.
  platform::set_output(nullptr);
  platform::set_note_output(nullptr);
  std::fclose(f);
  std::fclose(notes);
  r.out.assign(buf, len);
  r.err.assign(note_buf, note_len);
  std::free(buf);
  std::free(note_buf);
  split(r);
  return r;
}

RunResult run_program(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  ProgramOptions opts;
  opts.env = env;
  return run_program_with(args, opts);
}

namespace {

std::string read_all(std::FILE* f) {
  std::string s;
  if (!f) return s;
  // The child wrote through the same file offset, which now stands after its output, so reading
  // must start over from the beginning.
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace

std::string built_program() {
  return KINLINT_BINARY;
}

Child start_program(const std::vector<std::string>& args, const ProgramOptions& opts) {
  const std::string program = opts.program.empty() ? built_program() : opts.program;
  // Made before the fork: under an address-space limit the child could not
  // allocate it.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  c.out = opts.stdout_path.empty() ? std::tmpfile() : nullptr;
  // Sharing stdout_path, the two streams share one file offset, as they do
  // when a shell sends both to one file.
  const bool err_with_out = opts.stderr_with_stdout && !opts.stdout_path.empty();
  c.err = err_with_out ? nullptr : std::tmpfile();
  // Empties the stdio buffers before the fork, so the child does not inherit a copy of text still
  // waiting to be written.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int out_fd =
        c.out ? fileno(c.out) : open(opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = err_with_out ? out_fd : fileno(c.err);
    // Status 126 means that the setup failed and 127 that execv did. _exit leaves the exit
    // handlers and stdio buffers inherited from the parent alone.
    if (out_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    // Comes after stdout_path is opened, so a relative stdout_path starts from the parent's
    // directory, but a relative program path from the new one.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    if (opts.as_nobody && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // Groups go first and the user last, since a process that has given up root may no longer
      // change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    for (const auto& [k, v] : opts.env) setenv(k.c_str(), v.c_str(), 1);
    if (opts.address_space_kb > 0) {
      const auto bytes = static_cast<rlim_t>(opts.address_space_kb) * 1024;
      // Soft and hard limit are the same, and both last through execv. For example, 65536 kB
      // becomes 67108864 bytes.
      struct rlimit lim = {bytes, bytes};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
    }
    if (opts.process_limit > 0) {
      const auto n = static_cast<rlim_t>(opts.process_limit);
      struct rlimit lim = {n, n};
      if (setrlimit(RLIMIT_NPROC, &lim) != 0) _exit(126);
    }
    // An ignored signal stays ignored across execv, whereas a handler would be reset to the
    // default.
    for (const int sig : opts.ignored_signals) std::signal(sig, SIG_IGN);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  c.pid = pid;
  return c;
}

// Waits first and reads afterwards; the streams are files, not pipes, so a child with much output
// cannot block on a full pipe. A child ended by signal 9 gives status -1 and signal 9.
RunResult finish_program(Child& c) {
  RunResult r;
  int st = 0;
  if (c.pid > 0) waitpid(c.pid, &st, 0);
  c.pid = -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  r.out = read_all(c.out);
  r.err = read_all(c.err);
  c.out = c.err = nullptr;
  split(r);
  return r;
}

RunResult run_program_with(const std::vector<std::string>& args, const ProgramOptions& opts) {
  Child c = start_program(args, opts);
  return finish_program(c);
}

bool heading_matches(const std::string& line, const std::string& dir) {
  RunResult r;
  r.out = line + "\n";
  split(r);
  // The closing quote is part of the comparison, so "/a" does not match a heading for "/ab".
  return !r.heading.empty() &&
         r.heading.rfind("Checking Family Records in \"" + dir + "\".  ", 0) == 0;
}

// Takes regular files directly in `dir`, without descending. A directory that cannot be opened
// gives an empty map, not an exception.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> m;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) m[e.path().filename().string()] = read_file(e.path().string());
  }
  return m;
}

}  // namespace kltest

namespace kltest {

OutputCapture::OutputCapture() {
  f_ = open_memstream(&buf_, &len_);
  platform::set_output(f_);
}

OutputCapture::~OutputCapture() {
  platform::set_output(nullptr);
  std::fclose(f_);
  std::free(buf_);
}

std::string OutputCapture::text() {
  // A memory stream updates buf_ and len_ only when flushed or closed.
  std::fflush(f_);
  return std::string(buf_, len_);
}

// Returns what was printed since the last take: after "ab" was taken, a stream holding "abcd"
// gives "cd".
std::string OutputCapture::take() {
  std::string all = text();
  std::string s = all.substr(taken_);
  taken_ = all.size();
  return s;
}

}  // namespace kltest

namespace kltest {

std::string section(const std::string& body, const std::string& progress) {
  size_t start;
  if (body.compare(0, progress.size(), progress) == 0) {
    start = progress.size();
  } else {
    const size_t at = body.find("\n" + progress);
    if (at == std::string::npos) return "";
    start = at + 1 + progress.size();
  }
  // A check that printed nothing is followed at once by the next progress line. The search below
  // would miss that line, as the newline before it lies ahead of `start`.
  if (body.compare(start, 9, "Checking ") == 0) return "";
  const size_t next = body.find("\nChecking ", start);
  return next == std::string::npos ? body.substr(start) : body.substr(start, next + 1 - start);
}

namespace {

// Whether `line` (without its newline) is a run's summary.
bool is_summary(const std::string& line) {
  const std::string head = "kinlint: ";
  if (line.rfind(head, 0) != 0) return false;
  size_t i = head.size();
  if (line.compare(i, 11, "no findings") == 0) return true;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // At least one digit is needed, and " finding" also matches the start of " findings".
  return i > head.size() && line.compare(i, 8, " finding") == 0;
}

}  // namespace

std::string without_summary(const std::string& err) {
  std::string out;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (!is_summary(line.substr(0, line.find('\n')))) out += line;
    start = end;
  }
  return out;
}

std::string summary_of(const std::string& err) {
  std::string found;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end;
    const std::string line = err.substr(start, end - start);
    // The 9 is the length of "kinlint: ", so "kinlint: 3 findings" gives "3 findings". With
    // several summaries the last one wins.
    if (is_summary(line)) found = line.substr(9);
    start = end + 1;
  }
  return found;
}

}  // namespace kltest
