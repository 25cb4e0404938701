// The log under a real failing write: a file-size limit that lets a line
// reach the disk only in part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "config/settings.h"
#include "log/log_writer.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"

namespace {

TEST(LogWriterPosixTest, LineCutShortByAFullDiskLeavesNoFragment) {
  // Fault: RLIMIT_FSIZE lets the transfer line and the end stamp reach the
  // file only in part; the short empty lines after them still fit.
  CTempTree tree;
  const std::string old = "earlier run\r\n";
  tree.Write("quarvel.log", old);

  const std::time_t now = 939956733;
  CFaultPlatform probe;
  const CLogTexts texts = {"Quarvel log file", "Running under Linux",
                           "=== Start  %H:%M:%S  %A, %d %B %Y",
                           "=== End    %H:%M:%S  %A, %d %B %Y"};
  const std::string start = probe.FormatLocalTime(texts.start_stamp, now) + "\r\n";
  ASSERT_GT(start.size(), 2u);

  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = old.size() + start.size() + 10;
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    CSettings settings;
    settings.Logfile = tree.Path("quarvel.log");
    settings.OnScreen = 0;
    settings.DescInLog = 1;
    CFaultPlatform platform;
    platform.SetNow(now);
    CLogWriter log(&platform);
    log.SetSettings(&settings);
    log.SetTexts(texts);
    log.SetEnabled(1);
    log.Open();
    log.WriteTransfer("NODEDIFF.A23", "NODEDIFF", "Weekly nodelist diff");
    log.Close();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(old + start + "\r\n\r\n", tree.Read("quarvel.log"));
}

}  // namespace
