/*
 * Checks what the program prints before the inbound pass begins: table messages, the operating
 * system line, and the two stops for a missing directory. The message and OS line tests compare
 * returned or printed text directly. The start-up tests write a configuration into a temporary
 * tree, run a whole CApplication against a CFaultPlatform and compare the console text it
 * collected.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/message_table.h"
#include "platform/platform.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"

namespace {

// Spelled out here instead of loaded from the table, so a change to the table's text fails these
// tests. It ends in a line feed and PrintMessage adds another, which is why the expectations
// append "\n".
const char kBanner[] =
    "Quarvel ver 3.5\n"
    "FidoNet file-echo processor. Copyright (c) quarvel developers\n"
    "Free software; comments and bug reports are welcome at\n"
    "         dev@quarvel.invalid\n";

// Every text the program shows is asserted where it is shown (the console
// and log tests); a number the table does not hold gives nothing.
TEST(MessageTableTest, UnknownNumberGivesAnEmptyText) {
  for (int number : {0, 7, 11, -1}) {
    SCOPED_TRACE(number);
    EXPECT_EQ("", LoadMessage(number));
  }
}

// The copy stops one byte short of the field, so a long `csd` is cut and the last byte keeps the
// value the record was created with.
COsVersion Version(uint32_t id, uint32_t major, uint32_t minor, uint32_t build, const char* csd) {
  COsVersion v;
  v.PlatformId = id;
  v.MajorVersion = major;
  v.MinorVersion = minor;
  v.BuildNumber = build;
  std::strncpy(v.CsdVersion, csd, sizeof v.CsdVersion - 1);
  return v;
}

TEST(OsLineTest, NamesTheSystemFromItsVersionRecord) {
  // With the 9x id, minor version 0 gives 95 and 10 gives 98, and the build number is not shown.
  // The space before the service pack text stays when that text is empty, and " B" brings its own,
  // hence the double space.
  const struct {
    COsVersion version;
    const char* expected;
  } cases[] = {
      {Version(kPlatformIdWindows9x, 4, 0, 950, ""), "Running under Windows 95 "},
      {Version(kPlatformIdWindows9x, 4, 0, 1111, " B"), "Running under Windows 95  B"},
      {Version(kPlatformIdWindows9x, 4, 10, 1998, " A"), "Running under Windows 98  A"},
      {Version(kPlatformIdWindowsNt, 4, 0, 1381, "Service Pack 6"),
       "Running under Windows NT 4.0 Build 1381 Service Pack 6"},
      {Version(kPlatformIdWindowsNt, 5, 1, 2600, ""), "Running under Windows NT 5.1 Build 2600 "},
      {Version(kPlatformIdOther, 6, 1, 0, "Linux 6.1.0-18-amd64"),
       "Running under Linux 6.1.0-18-amd64"},
      {Version(0, 3, 10, 0, "Win32s"), "Running under Win32s"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, OsLine(c.version));
}

TEST(OsLineTest, ServicePackTextWithoutTerminatorIsCutAtTheRecord) {
  COsVersion unterminated = Version(kPlatformIdOther, 0, 0, 0, "");
  // Overwrites the terminator too, so the expected text is exactly as long as the field; reading
  // past it would give a longer string.
  std::memset(unterminated.CsdVersion, 'x', sizeof unterminated.CsdVersion);
  EXPECT_EQ("Running under " + std::string(sizeof unterminated.CsdVersion, 'x'),
            OsLine(unterminated));
}

TEST(PrintMessageTest, WritesTheMessageAndALineFeed) {
  const struct {
    int number;
    std::string expected;
  } cases[] = {
      {kMsgBanner, std::string(kBanner) + "\n"},  // four banner lines, then an empty one
      {kMsgNothingToToss, "Nothing to toss\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    CFaultPlatform platform;
    CApplication app(&platform);
    app.PrintMessage(c.number);
    EXPECT_EQ(c.expected, platform.Console());
  }
}

class ApplicationStartupTest : public ::testing::Test {
 protected:
  // Runs with `cfg` beside the executable (none when null) and returns the
  // console output.
  std::string RunWith(const char* cfg) {
    // Each run gets its own directory (run1, run2, ...), so a configuration written for one case
    // cannot be picked up by a later one. The run without a file depends on this.
    const std::string dir = "run" + std::to_string(++runs_);
    tree_.MakeDirs(dir);
    if (cfg != nullptr) tree_.Write(dir + "/quarvel.cfg", cfg);
    CFaultPlatform platform;
    platform.SetExecutablePath(tree_.Path(dir + "/quarvel"));
    CApplication app(&platform);
    app.Run();
    return platform.Console();
  }

  CTempTree tree_;
  int runs_ = 0;
};

TEST_F(ApplicationStartupTest, MissingDirectoryStopsAfterTheBanner) {
  const std::string logfile = tree_.Path("quarvel.log");
  const std::string in = tree_.Path("in");
  const std::string files = tree_.Path("files");
  // Every case sets Logfile, so the missing log shows that the run stopped early, not that no log
  // was configured.
  const struct {
    const char* label;
    std::string cfg;
    const char* message;
  } cases[] = {
      {"no keys", "[QUARVEL]\r\nLogfile=" + logfile + "\r\n", "Inbound dir not defined\n"},
      {"Fileecho only", "[QUARVEL]\r\nFileecho=" + files + "\r\nLogfile=" + logfile + "\r\n",
       "Inbound dir not defined\n"},
      {"Inbound only", "[QUARVEL]\r\nInbound=" + in + "\r\nLogfile=" + logfile + "\r\n",
       "Fileecho dir not defined\n"},
      {"Inbound present but empty",
       "[QUARVEL]\r\nInbound=\r\nFileecho=" + files + "\r\nLogfile=" + logfile + "\r\n",
       "Inbound dir not defined\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(kBanner) + "\n" + c.message, RunWith(c.cfg.c_str()));
    // The log belongs to the pass, which never began.
    EXPECT_FALSE(tree_.Exists("quarvel.log")) << tree_.Dump();
  }
  SCOPED_TRACE("no file");
  EXPECT_EQ(std::string(kBanner) + "\nInbound dir not defined\n", RunWith(nullptr));
}

TEST_F(ApplicationStartupTest, BothDirectoriesGoOnToThePass) {
  const std::string cfg =
      "[QUARVEL]\r\nInbound=" + tree_.Path("in") + "\r\nFileecho=" + tree_.Path("files") + "\r\n";
  const std::string out = RunWith(cfg.c_str());
  EXPECT_EQ(0u, out.find(std::string(kBanner) + "\n"));
  // This is the shared tail of both stop messages, so one search rules out either; whatever else
  // the pass prints is left open.
  EXPECT_EQ(std::string::npos, out.find("dir not defined"));
}

}  // namespace
