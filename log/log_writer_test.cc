#include "log/log_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "config/settings.h"
#include "platform/platform.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"

namespace {

// The local time given, whatever the time zone the tests run in, so stamp
// lines compare exactly.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The texts the program's message table hands the log.
const CLogTexts kTexts = {"Quarvel log file", "Running under Linux 6.1.0-18-amd64",
                          "=== Start  %H:%M:%S  %A, %d %B %Y", "=== End    %H:%M:%S  %A, %d %B %Y"};

const char kStart[] = "=== Start  21:05:33  Friday, 15 October 1999\r\n";
const char kEnd[] = "=== End    21:06:02  Friday, 15 October 1999\r\n\r\n\r\n";

class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Logfile = tree_.Path("quarvel.log");
    settings_.OnScreen = 1;
    settings_.DescInLog = 1;
    platform_.SetNow(LocalTime(1999, 10, 15, 21, 5, 33));
  }

  // One run as the pass makes it: set up, open, `body`, close. The clock
  // moves on before the end stamp.
  template <typename Body>
  void RunLog(Body body) {
    CLogWriter log(&platform_);
    log.SetSettings(&settings_);
    log.SetTexts(kTexts);
    log.SetEnabled(settings_.Logfile.empty() ? 0 : 1);
    platform_.SetNow(LocalTime(1999, 10, 15, 21, 5, 33));
    log.Open();
    body(log);
    platform_.SetNow(LocalTime(1999, 10, 15, 21, 6, 2));
    log.Close();
  }

  std::string Log() const { return tree_.Read("quarvel.log"); }

  CTempTree tree_;
  CFaultPlatform platform_;
  CSettings settings_;
};

TEST_F(LogWriterTest, NewLogGetsTitleOsLineAndStamps) {
  RunLog([](CLogWriter& log) { log.WriteLine("Nothing to toss"); });
  EXPECT_EQ(std::string("Quarvel log file\r\n"
                        "Running under Linux 6.1.0-18-amd64\r\n"
                        "\r\n") +
                kStart + "Nothing to toss\r\n" + kEnd,
            Log());
  EXPECT_EQ("", platform_.Console());
}

TEST_F(LogWriterTest, SecondRunAppendsFromItsStartStamp) {
  RunLog([](CLogWriter& log) { log.WriteLine("Nothing to toss"); });
  const std::string first = Log();
  RunLog([](CLogWriter& log) {
    log.WriteTransfer("NODEDIFF.A23", "NODEDIFF", "Weekly nodelist diff");
  });
  EXPECT_EQ(first + kStart + "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)\r\n" + kEnd, Log());
}

TEST_F(LogWriterTest, ExistingFileWithoutLineEndIsAppendedAsItIs) {
  tree_.Write("quarvel.log", "old tail");
  RunLog([](CLogWriter&) {});
  EXPECT_EQ(std::string("old tail") + kStart + kEnd, Log());
}

TEST_F(LogWriterTest, TransferLineFollowsDescInLogAndCutSymbols) {
  const struct {
    int32_t desc_in_log;
    uint16_t cut;
    const char* description;
    const char* expected;
  } cases[] = {
      {1, 0, "Weekly nodelist diff", "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"},
      {0, 0, "Weekly nodelist diff", "NODEDIFF.A23 ---> NODEDIFF"},
      {0, 5, "Weekly nodelist diff", "NODEDIFF.A23 ---> NODEDIFF"},
      {1, 5, "Weekly nodelist diff", "NODEDIFF.A23 ---> NODEDIFF (Weekl)"},
      {1, 20, "Weekly nodelist diff", "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"},
      {1, 65535, "Weekly nodelist diff", "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"},
      {1, 0, "", "NODEDIFF.A23 ---> NODEDIFF ()"},
      {1, 3, "", "NODEDIFF.A23 ---> NODEDIFF ()"},
      {1, 1, "\xD0\x9F\xD1\x80", "NODEDIFF.A23 ---> NODEDIFF (\xD0)"},  // bytes, not letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected));
    CTempTree tree;
    settings_.Logfile = tree.Path("quarvel.log");
    settings_.DescInLog = c.desc_in_log;
    settings_.CutSymbols = c.cut;
    CFaultPlatform platform;
    CLogWriter log(&platform);
    log.SetSettings(&settings_);
    log.SetTexts(kTexts);
    log.SetEnabled(1);
    tree.Write("quarvel.log", "");  // not new: no title lines
    log.Open();
    log.WriteTransfer("NODEDIFF.A23", "NODEDIFF", c.description);
    log.Close();
    // Read once closed (on Windows no one can read a log a run holds): the
    // transfer line is the one line between the two stamps.
    const std::string text = tree.Read("quarvel.log");
    const size_t body = text.find("\r\n") + 2;
    EXPECT_EQ(std::string(c.expected) + "\r\n", text.substr(body, text.find("=== End") - body));
    // The console shows the name and the area, never the description.
    EXPECT_EQ("NODEDIFF.A23 ---> NODEDIFF\n", platform.Console());
  }
}

TEST_F(LogWriterTest, OnScreenOffEchoesNothing) {
  settings_.OnScreen = 0;
  RunLog([](CLogWriter& log) { log.WriteTransfer("A.ZIP", "AREA", "d"); });
  EXPECT_EQ("", platform_.Console());
  EXPECT_NE(std::string::npos, Log().find("A.ZIP ---> AREA (d)\r\n"));
}

TEST_F(LogWriterTest, EmptyLogfileWritesNoFileButEchoes) {
  settings_.Logfile = "";
  RunLog([](CLogWriter& log) {
    log.WriteLine("Nothing to toss");
    log.WriteTransfer("A.ZIP", "AREA", "first");
    log.WriteTransfer("B.ZIP", "OTHER", "second");
  });
  EXPECT_EQ("A.ZIP ---> AREA\nB.ZIP ---> OTHER\n", platform_.Console());
  EXPECT_TRUE(tree_.List().empty()) << tree_.Dump();
}

TEST_F(LogWriterTest, LockedLogTurnsLogOffButEchoStays) {
  // Fault: another run holds the log open with sharing denied.
  tree_.Write("quarvel.log", "other run\r\n");
  std::unique_ptr<CPlatformFile> held =
      platform_.OpenExclusive(settings_.Logfile, CPlatform::kCreateKeep, 0);
  ASSERT_NE(nullptr, held);
  RunLog([](CLogWriter& log) {
    log.WriteLine("Nothing to toss");
    log.WriteTransfer("A.ZIP", "AREA", "d");
  });
  held.reset();
  EXPECT_EQ("other run\r\n", Log());
  EXPECT_EQ("A.ZIP ---> AREA\n", platform_.Console());
}

TEST_F(LogWriterTest, LogThatCannotBeCreatedIsOffSilently) {
  // Fault: the log's directory does not exist.
  settings_.Logfile = tree_.Path("missing/quarvel.log");
  RunLog([](CLogWriter& log) { log.WriteTransfer("A.ZIP", "AREA", "d"); });
  EXPECT_EQ("A.ZIP ---> AREA\n", platform_.Console());
  EXPECT_TRUE(tree_.List().empty()) << tree_.Dump();
}

TEST_F(LogWriterTest, FailedWriteIsDroppedAndTheRunGoesOn) {
  // Fault: the second write to the log fails, and every one after it.
  tree_.Write("quarvel.log", "earlier run\r\n");
  platform_.FailWrite(settings_.Logfile, 2);
  RunLog([](CLogWriter& log) {
    log.WriteTransfer("A.ZIP", "AREA", "d");
    log.WriteTransfer("B.ZIP", "AREA", "e");
  });
  EXPECT_GE(platform_.Fired(), 1);
  // The start stamp made it; nothing after it did, and no broken line is left.
  EXPECT_EQ(std::string("earlier run\r\n") + kStart, Log());
  EXPECT_EQ("A.ZIP ---> AREA\nB.ZIP ---> AREA\n", platform_.Console());
}

TEST_F(LogWriterTest, BackslashesInLogfileSeparateDirectories) {
  tree_.MakeDirs("logs");
  settings_.Logfile = tree_.Root() + "\\logs\\quarvel.log";
  RunLog([](CLogWriter&) {});
  EXPECT_TRUE(tree_.Exists("logs/quarvel.log")) << tree_.Dump();
}

}  // namespace
