// A TIC held by another process, locked there with the host's own flock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "config/settings.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"
#include "tic/tic_processor.h"

namespace {

TEST(TicProcessorPosixTest, TicLockedByAnotherProcessIsNotRead) {
  CTempTree tree;
  tree.Write("inbound/NODEDIFF.TIC", "Area NODEDIFF\r\nFile NODEDIFF.A23\r\n");
  const std::string path = tree.Path("inbound/NODEDIFF.TIC");
  // The pipes order the two processes: the child reports on `locked` once it has tried for the
  // lock, then holds it until a byte arrives on `release`.
  int locked[2], release[2];
  ASSERT_EQ(0, ::pipe(locked));
  ASSERT_EQ(0, ::pipe(release));
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // Opened after the fork, so the lock belongs to the child alone and goes when it exits.
    const int fd = ::open(path.c_str(), O_RDONLY);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
    // A failed lock is reported as 0, so the parent stops at its assertion instead of waiting.
    // _exit keeps the child out of the parent's test teardown.
    if (::write(locked[1], &ok, 1) != 1) ::_exit(2);
    char done;
    if (::read(release[0], &done, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(1, ::read(locked[0], &ok, 1));
  ASSERT_EQ(1, ok);

  CFaultPlatform platform;
  CSettings settings;
  settings.Inbound = tree.Path("inbound");
  settings.Fileecho = tree.Path("files");
  settings.Descfile = "files.bbs";
  CTicProcessor processor(&platform);
  processor.Attach(&settings, nullptr);
  processor.SetTicPath(path);
  EXPECT_EQ(0, processor.LoadTic());
  EXPECT_EQ("", processor.Lookup("AREA"));

  const char done = 1;
  ASSERT_EQ(1, ::write(release[1], &done, 1));
  int status = 0;
  // Waiting for the exit guarantees the lock is gone before the second LoadTic; the release byte
  // alone would leave a race.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);

  // Once the other process lets go, the TIC reads.
  EXPECT_EQ(1, processor.LoadTic());
  EXPECT_EQ("NODEDIFF", processor.Lookup("AREA"));
}

}  // namespace
