// Faults of the machine around the database files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/db_test.h"

namespace kltest {
namespace {

class MachineFaults : public DbTest {};

// The database files are opened for reading and writing. A file without
// write permission cannot be opened by an ordinary user; root opens it
// anyway, and the run leaves it as it was.
TEST_F(MachineFaults, ReadOnlyDatabaseFile) {
  db.indiv(1);
  db.marr(1);
  db.name(1);
  db.write();
  ASSERT_EQ(chmod((dbdir.slash() + "marr2.dat").c_str(), 0444), 0);
  const std::string refused = "Error: Permission denied, file: " + dbdir.slash() +
                              "marr2.dat (uopen).\n*** Could not open \"marr2.dat\" ***\n";
  if (geteuid() != 0) {
    RunResult r = check_db(dbdir.slash(), scratch.slash(), {"-q"});
    EXPECT_EQ(r.body, refused);
    EXPECT_EQ(r.status, 1);
    return;
  }
  RunResult r = check_db(dbdir.slash(), scratch.slash(), {"-q"});
  EXPECT_EQ(r.body, "") << "root opens the file for writing anyway";
  EXPECT_EQ(r.status, 0);

  // As an ordinary user (in a child process, since the change is for good).
  ASSERT_EQ(chmod(dbdir.path().c_str(), 0755), 0);
  for (const char* f : {"indiv2.dat", "name2.dat", "notes2.dat", "namadd2.dat", "reptitl2.dat"}) {
    ASSERT_EQ(chmod((dbdir.slash() + f).c_str(), 0666), 0);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    RunResult u = run_checker({dbdir.slash(), "-q", "-s" + dbdir.slash()});
    _exit(u.body == refused && u.status == 1 ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
}

}  // namespace
}  // namespace kltest
