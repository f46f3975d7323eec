// A repair's copy under every failure of its writing: each call of the new
// directory failed in turn, a file planted where the copy makes one, a
// signal, a pipe closed early, no thread to be had. The copy is absent,
// with nothing beside it, or whole; the status and the notes say which.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kingen_lib.h"
#include "platform/disk.h"
#include "platform/mapped_disk.h"
#include "support/dbbuilder.h"
#include "support/fault_disk.h"
#include "support/generated_db.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/starve.h"
#include "support/tempdir.h"

namespace kltest {
namespace {

namespace fs = std::filesystem;

const std::string kInPlace =
    "kinlint: the repaired copy is in place and whole, but its flush to the disk was not "
    "confirmed: ";
const std::string kNotWritten = "kinlint: the repaired copy could not be written: ";

// The entries of a directory, by name.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A generated database with one fault of each kind, which a repair mends,
// and what an undisturbed repair of it writes.
class RepairWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    kingen::Options opt;
    opt.individuals = 300;
    opt.faults = (1u << kingen::kFaultKinds) - 1;
    ASSERT_EQ(write_generated(opt, db.path()), "");
    TempDir parent;
    const RunResult r = repair_into(parent.file("new"));
    ASSERT_EQ(r.status, 0) << r.err;
    whole = snapshot(parent.file("new"));
    ASSERT_EQ(whole.size(), 6u);
  }

  RunResult repair_into(const std::string& target, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{db.slash(), "-q", "-s/tmp/", "--repair=" + target};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_checker(args);
  }

  TempDir db;
  std::map<std::string, std::string> whole;
};

struct WriteCall {
  const char* name;
  DiskOp op;
};

void PrintTo(const WriteCall& c, std::ostream* os) {
  *os << c.name;
}

const WriteCall kWriteCalls[] = {
    {"MakeTemporaryDirectory", DiskOp::kMakeDirectory},
    {"OpenDirectory", DiskOp::kOpenDirectory},
    {"CreateFile", DiskOp::kCreateNew},
    {"Write", DiskOp::kWrite},
    {"SetMode", DiskOp::kSetMode},
    {"Flush", DiskOp::kSync},
    {"Rename", DiskOp::kRename},
};

class EveryWriteCall : public RepairWrite, public ::testing::WithParamInterface<WriteCall> {};

// The first call of the kind fails, and the last: a failure before the
// rename leaves nothing, one after it (the parent's open or flush, the last
// of their kinds) leaves the copy in place and whole, and either way the
// status is 2 and a note says which.
TEST_P(EveryWriteCall, LeavesTheCopyAbsentOrWhole) {
  const DiskOp op = GetParam().op;
  int calls = 0;
  {
    TempDir parent;
    FaultDisk counting;
    FaultDisk::Installed guard(&counting);
    ASSERT_EQ(repair_into(parent.file("new")).status, 0);
    calls = counting.calls(op);
  }
  ASSERT_GE(calls, 1);
  const bool after_rename = op == DiskOp::kOpenDirectory || op == DiskOp::kSync;
  for (const int nth : std::set<int>{1, calls}) {
    SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls));
    TempDir parent;
    const std::string target = parent.file("new");
    FaultDisk disk;
    disk.add(Fault::fail(op, nth, EIO));
    RunResult r;
    {
      FaultDisk::Installed guard(&disk);
      r = repair_into(target);
    }
    EXPECT_EQ(disk.hits(), 1);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string eio = std::strerror(EIO);
    if (after_rename && nth == calls && calls > 1) {
      EXPECT_EQ(r.err, kInPlace + "\"" + parent.path() + "\": " + eio + "\n");
      EXPECT_EQ(snapshot(target), whole);
      EXPECT_EQ(entries(parent.path()), std::vector<std::string>{"new"});
    } else {
      EXPECT_EQ(r.err.rfind(kNotWritten, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(eio), std::string::npos) << r.err;
      EXPECT_TRUE(entries(parent.path()).empty()) << "left beside the target";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Repair, EveryWriteCall, ::testing::ValuesIn(kWriteCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that plants a file of its own where the copy makes one, just
// before the copy's create.
class Planting : public platform::forwarding_io {
 public:
  Planting() : forwarding_io(platform::default_disk()) {}
  int create_new(int dir, const std::string& name) override {
    if (name == "name2.dat") {
      const int h = lower().create_new(dir, name);
      if (h < 0) return h;
      lower().write(h, "planted", 7);
      lower().close(h);
    }
    return lower().create_new(dir, name);
  }
};

// The exclusive create refuses a file that is there before it, and the
// repair ends with nothing beside the target.
TEST_F(RepairWrite, FilePlantedInTheTemporaryDirectoryIsRefused) {
  TempDir parent;
  Planting disk;
  RunResult r;
  {
    FaultDisk::Installed guard(&disk);
    r = repair_into(parent.file("new"));
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind(kNotWritten, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("name2.dat\": " + std::string(std::strerror(EEXIST))), std::string::npos)
      << r.err;
  EXPECT_TRUE(entries(parent.path()).empty());
}

// A disk with views that cuts the original of a file when the copy makes
// that file, and reads its view past the new end there, as a reader that
// came upon the cut would: the pages lost read as zeros from then on.
class CutWhileWritten : public platform::forwarding_io {
 public:
  CutWhileWritten(platform::disk_io& views, const std::string& path, off_t keep)
      : forwarding_io(views), path_(path), keep_(keep) {}
  int open(const std::string& path, int access) override {
    const int h = lower().open(path, access);
    if (h >= 0 && path == path_) original_ = h;
    return h;
  }
  int create_new(int dir, const std::string& name) override {
    if (!cut_ && original_ >= 0 && path_.ends_with("/" + name)) {
      const platform::file_view v = lower().view(original_);
      cut_ = v.data && v.size > keep_ && ::truncate(path_.c_str(), keep_) == 0;
      for (int64_t at = keep_; cut_ && at < v.size; at += 4096) {
        (void)static_cast<const volatile unsigned char*>(v.data)[at];
      }
    }
    return lower().create_new(dir, name);
  }
  bool cut() const { return cut_; }

 private:
  std::string path_;
  off_t keep_;
  int original_ = -1;
  bool cut_ = false;
};

// An original cut while the copy is written: the copy, which would hold
// zeros where the file was cut, is not put in place, and nothing is left.
TEST_F(RepairWrite, OriginalCutWhileTheCopyIsWrittenIsNotPutInPlace) {
  TempDir parent;
  const std::string indiv = db.file("indiv2.dat");
  const std::unique_ptr<platform::disk_io> views =
      platform::make_mapped_disk(platform::posix_disk());
  CutWhileWritten disk(*views, indiv, 8192);
  RunResult r;
  {
    FaultDisk::Installed guard(&disk);
    r = repair_into(parent.file("new"));
  }
  ASSERT_TRUE(disk.cut());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(kNotWritten + indiv +
                       ": the file shrank while it was read; nothing was "
                       "put in place\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(entries(parent.path()).empty());
}

// What cannot be removed of a copy that failed is told.
TEST_F(RepairWrite, TemporaryDirectoryThatCannotBeRemovedIsTold) {
  TempDir parent;
  FaultDisk disk;
  disk.add(Fault::fail(DiskOp::kRename, 1, EIO));
  disk.add(Fault::fail(DiskOp::kRemoveDirectory, 1, EBUSY));
  RunResult r;
  {
    FaultDisk::Installed guard(&disk);
    r = repair_into(parent.file("new"));
  }
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> left = entries(parent.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".new.kinlint-", 0), 0u) << left[0];
  EXPECT_NE(r.err.find("kinlint: the temporary directory beside it could not be removed: \"" +
                       parent.file(left[0]) + "\": " + std::strerror(EBUSY) + "\n"),
            std::string::npos)
      << r.err;
  fs::remove_all(parent.file(left[0]));
}

// A copy with a finding left for a person, in JSON: the check of the copy
// counts when the copy is in place, for nothing when it is not, and a check
// of the copy that could not be made whole is status 2 though the copy is
// in place.
TEST(RepairCopyCheck, CountsOnlyForACopyInPlaceAndWholeCheck) {
  TempDir dir;
  DbBuilder b(dir.path());
  b.name(1).name("ADAMS");
  b.name(1).text(2, std::string(17, 'A'));
  b.indiv(1).sex('M').own_marriage(1);
  b.indiv(2).sex('F').own_marriage(1);
  b.marr(1).husband(1).wife(2);
  b.write();
  struct Row {
    const char* name;
    std::vector<Fault> faults;
    int status;
    bool in_place;
    bool left;  // the copy's finding is counted
  };
  const Row rows[] = {
      {"Undisturbed", {}, 1, true, true},
      {"FailedCommit", {Fault::fail(DiskOp::kRename, 1, EIO)}, 2, false, false},
      {"CopyNotWritten", {Fault::fail(DiskOp::kWrite, 1, ENOSPC)}, 2, false, false},
      {"CopyCheckedInPart",
       {Fault::fail(DiskOp::kOpen, 1, EACCES, ".kinlint-", true)},
       2,
       true,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir parent;
    FaultDisk disk;
    for (const Fault& f : row.faults) disk.add(f);
    RunResult r;
    {
      FaultDisk::Installed guard(&disk);
      r = run_checker({dir.slash(), "--format=json", "-s/tmp/", "--repair=" + parent.file("new")});
    }
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(path_exists(parent.file("new")), row.in_place);
    JsonRun run;
    ASSERT_EQ(read_json_run(r.out, r.status, run), "") << r.out;
    int left = 0;
    const JsonValue* end = nullptr;
    for (const JsonValue& v : run.lines) {
      if (v.members.at("type").text == "left") ++left;
      if (v.members.at("type").text == "end") end = &v;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->members.at("left").number, left);
    if (row.left) {
      EXPECT_GT(left, 0);
    } else if (!row.in_place) {
      EXPECT_EQ(left, 0);
    }
  }
}

// The check of the copy reads it where the repair holds it (the original's
// mapping with the changed records laid over it; in a dry run, all it
// has), beside each other as a check's checks run: it prints what a check
// of the written copy prints, written or not, in text and in JSON.
TEST(RepairCopyCheck, PrintsWhatACheckOfTheWrittenCopyPrints) {
  TempDir db;
  DbBuilder b(db.path());
  // Enough couples to be checked beside each other; a name the repair
  // leaves for a person, and chains of marriages it mends.
  constexpr uint32_t kCouples = 20000;
  for (uint32_t k = 1; k <= kCouples; ++k) {
    const auto husband = static_cast<uint16_t>(2 * k - 1), wife = static_cast<uint16_t>(2 * k);
    b.indiv(husband).sex('M').own_marriage(static_cast<uint16_t>(k));
    b.indiv(wife).sex('F').own_marriage(static_cast<uint16_t>(k));
    b.marr(k).husband(husband).wife(wife);
  }
  b.name(1).name("ADAMS");
  b.name(1).text(2, std::string(17, 'A'));
  b.marr(3).husb_other(4);
  b.marr(18000).husb_other(3);
  b.write();
  for (const char* format : {"--format=text", "--format=json"}) {
    SCOPED_TRACE(format);
    TempDir parent;
    const std::string target = parent.file("new") + "/";
    const RunResult copy_before = run_program({db.slash(), "-q", "-s/tmp/", format});
    const RunResult real = run_program({db.slash(), "-q", "-s/tmp/", format, "--repair=" + target});
    const RunResult dry =
        run_program({db.slash(), "-q", "-s/tmp/", format, "--repair=" + target, "--dry-run"});
    const RunResult copy = run_program({target, "-q", "-s/tmp/", format});
    ASSERT_EQ(copy.err, "");
    ASSERT_EQ(copy.status, 1) << "the copy keeps a finding for a person";
    ASSERT_NE(copy.body, copy_before.body) << "the repair changed something";
    // The copy's findings as the repair prints them: in text the lines
    // after the copy's heading but for the closing line, in JSON the
    // "left" objects.
    const bool json = std::string(format) == "--format=json";
    const auto lines_of_copy = [&](const std::string& out) {
      std::string picked;
      bool in_copy = false;
      for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at + 1);
        if (json ? line.find("\"type\":\"left\"") != std::string::npos
                 : in_copy && line.rfind("Repair: ", 0) != 0) {
          picked += line;
        }
        in_copy = in_copy || line.rfind("Checking Family Records in \"" + target + "\".", 0) == 0;
      }
      return picked;
    };
    std::string want;
    for (size_t at = 0, end; (end = copy.body.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = copy.body.substr(at, end - at + 1);
      const std::string finding = "\"type\":\"finding\"";
      if (const size_t f = line.find(finding); f != std::string::npos) {
        want += line.replace(f, finding.size(), "\"type\":\"left\"");
      } else if (!json) {
        want += line;
      }
    }
    EXPECT_NE(want, "");
    EXPECT_EQ(lines_of_copy(real.out), want);
    EXPECT_EQ(lines_of_copy(dry.out), want);
    EXPECT_EQ(real.status, copy.status);
    EXPECT_EQ(dry.status, copy.status);
  }
}

// Started as the program, from here on.

// Runs the built program with its standard output into a pipe whose reader
// closes it at once.
RunResult run_into_closed_pipe(const std::vector<std::string>& args, const std::string& fifo) {
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
  });
  ProgramOptions o;
  o.stdout_path = fifo;
  const RunResult r = run_program_with(args, o);
  reader.join();
  return r;
}

TEST_F(RepairWrite, PipeClosedEarlyEndsTheRepairCleanly) {
  TempDir parent, pipes;
  const std::string target = parent.file("new");
  const RunResult r =
      run_into_closed_pipe({db.slash(), "-s/tmp/", "--repair=" + target}, pipes.file("out"));
  EXPECT_EQ(r.signal, 0) << "a signal ended the repair";
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("kinlint: the list of the fixes could not be written (" +
                       std::string(std::strerror(EPIPE)) +
                       "), so the repaired copy was not put in place\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(entries(parent.path()).empty());
}

// A repair of the largest database the generator makes, with one fault of
// each kind: thousands of fix lines, more than a pipe holds.
class LargeRepair : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TempDir;
    kingen::Options opt;
    opt.individuals = 65535;
    opt.marriages = 65535;
    opt.full = true;
    opt.faults = (1u << kingen::kFaultKinds) - 1;
    ASSERT_EQ(write_generated(opt, db_->path()), "");
    TempDir parent;
    ASSERT_EQ(run_program(args(parent.file("new"))).status, 0);
    whole_ = new std::map<std::string, std::string>(snapshot(parent.file("new")));
  }
  static void TearDownTestSuite() {
    delete db_;
    delete whole_;
  }
  static std::vector<std::string> args(const std::string& target) {
    return {db_->slash(), "-q", "-s/tmp/", "--repair=" + target};
  }

  // Runs a repair into `parent`/new with its output into a pipe that is not
  // read until the temporary directory is there and `meanwhile` has run; the
  // pipe is then read to its end. With `drain` false the pipe is closed
  // unread at once instead, before the repair can have written any of its
  // output into it: its output is held until the copy is whole, and a close
  // timed by the temporary directory could fall after that flush on a busy
  // machine.
  RunResult held_at_its_output(const TempDir& parent, ProgramOptions o,
                               const std::function<void(int pid)>& meanwhile, bool drain) {
    TempDir pipes;
    const std::string fifo = pipes.file("out");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> go{false};
    std::thread reader([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      while (drain && !go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      char buf[65536];
      while (drain && fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
      }
      if (fd >= 0) ::close(fd);
    });
    o.stdout_path = fifo;
    Child c = start_program(args(parent.file("new")), o);
    if (drain) {
      bool temp_seen = false;
      for (int i = 0; i < 20000 && !temp_seen; ++i) {
        for (const std::string& e : entries(parent.path())) {
          temp_seen = temp_seen || e.rfind(".new.kinlint-", 0) == 0;
        }
        if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(temp_seen) << "the copy was never begun";
    }
    meanwhile(c.pid);
    go = true;
    RunResult r = finish_program(c);
    reader.join();
    return r;
  }

  static TempDir* db_;
  static std::map<std::string, std::string>* whole_;
};

TempDir* LargeRepair::db_ = nullptr;
std::map<std::string, std::string>* LargeRepair::whole_ = nullptr;

// A signal that falls while the copy is written ends the repair with
// nothing beside the target; a pipe closed early ends it cleanly, status 2.
TEST_F(LargeRepair, SignalWhileTheCopyIsWrittenLeavesNothing) {
  for (const int sig : {SIGHUP, SIGQUIT, SIGINT, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir parent, cwd;
    ProgramOptions o;
    o.cwd = cwd.path();  // where a SIGQUIT's core would go
    // A broken pipe is the reader's close, not a signal sent.
    const bool pipe = sig == SIGPIPE;
    const RunResult r = held_at_its_output(
        parent, o, [&](int pid) { pipe || ::kill(pid, sig); }, !pipe);
    if (pipe) {
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("so the repaired copy was not put in place"), std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.signal, sig);
    }
    EXPECT_TRUE(entries(parent.path()).empty()) << "left beside the target";
  }
}

// Ignored by the caller, SIGINT and SIGTERM do not end the repair.
TEST_F(LargeRepair, IgnoredSignalsStayIgnored) {
  TempDir parent;
  ProgramOptions o;
  o.ignored_signals = {SIGINT, SIGTERM};
  const RunResult r = held_at_its_output(
      parent, o,
      [](int pid) {
        ::kill(pid, SIGINT);
        ::kill(pid, SIGTERM);
      },
      true);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(snapshot(parent.file("new")) == *whole_);
  EXPECT_EQ(entries(parent.path()), std::vector<std::string>{"new"});
}

// The user nobody, for the limits that the superuser is exempt from.
constexpr uid_t kNobody = 65534;

// No thread to be had (one process for the user, the program itself): the
// writer's files are written on the calling thread and the copy is whole.
// A parent that the user cannot write is refused before the check.
TEST_F(RepairWrite, AsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to run as nobody";
  ASSERT_EQ(::chmod(db.path().c_str(), 0755), 0);
  for (const auto& e : fs::directory_iterator(db.path())) {
    ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
  }
  TempDir parent, theirs;
  ASSERT_EQ(::chown(parent.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(theirs.path().c_str(), 0755), 0);
  ProgramOptions o;
  o.as_nobody = true;
  // The leak check of a program built with AddressSanitizer needs a thread
  // of its own at the end.
  if (!kBuiltWithAddressSanitizer) {
    o.process_limit = 1;
    const RunResult r = run_program_with(
        {db.slash(), "-q", "-s" + parent.slash(), "--repair=" + parent.file("new")}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(snapshot(parent.file("new")), whole);
  }
  o.process_limit = 0;
  const RunResult refused = run_program_with({db.slash(), "--repair=" + theirs.file("new")}, o);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "") << "the database was checked";
  EXPECT_EQ(refused.err.rfind("kinlint: cannot repair into \"" + theirs.file("new") +
                                  "\": its parent \"" + theirs.path() + "\" cannot be written",
                              0),
            0u)
      << refused.err;
  EXPECT_TRUE(entries(theirs.path()).empty());
}

}  // namespace
}  // namespace kltest
