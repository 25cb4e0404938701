// The built program run as a sysop runs it: copied into a temporary tree with
// its quarvel.cfg beside it, started from another current directory.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/message_table.h"
#include "tests/host.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDirs("bin");
    tree_.MakeDirs("work");
    exe_ = InstallBinary(tree_.Path("bin"));
  }

  // The configuration beside the installed executable.
  void WriteConfig(const std::string& body) { tree_.Write("bin/quarvel.cfg", body); }
  // A configuration with the given "Key=value" lines in section QUARVEL.
  static std::string Config(const std::string& lines) { return "[QUARVEL]\r\n" + lines; }

  // Runs the installed executable (or `exe`) from the work directory.
  CRunResult Run() { return Run(exe_); }
  CRunResult Run(const std::string& exe) {
    CRunResult r = RunBinary(exe, tree_.Path("work"));
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    return r;
  }

  // What every run prints first: the banner and an empty line.
  static std::string Banner() { return LoadMessage(kMsgBanner) + "\n"; }

  CTempTree tree_;
  std::string exe_;
};

TEST_F(E2eTest, NoConfigurationReportsMissingInbound) {
  const CRunResult r = Run();
  EXPECT_EQ(ConsoleText(Banner() + "Inbound dir not defined\n"), r.out) << tree_.Dump();
  EXPECT_EQ(0u, r.out.find(ConsoleText("Quarvel ver 3.5\n")));
}

TEST_F(E2eTest, MissingFileechoStopsBeforeTheLog) {
  tree_.MakeDirs("in");
  // A relative log would land in the current directory.
  WriteConfig(Config("Inbound=" + tree_.Path("in") + "\r\nLogfile=quarvel.log\r\n"));
  tree_.Write("in/a.tic", "Area TEST\r\nFile A.ZIP\r\n");
  const std::vector<std::string> before = tree_.List();
  const CRunResult r = Run();
  EXPECT_EQ(ConsoleText(Banner() + "Fileecho dir not defined\n"), r.out) << tree_.Dump();
  // Nothing appeared, nothing went: no log, the TIC untouched.
  EXPECT_EQ(before, tree_.List());
  EXPECT_EQ("Area TEST\r\nFile A.ZIP\r\n", tree_.Read("in/a.tic"));
}

TEST_F(E2eTest, ConfigurationInTheCurrentDirectoryIsNotRead) {
  tree_.Write("work/quarvel.cfg",
              Config("Inbound=" + tree_.Path("in") + "\r\nFileecho=" + tree_.Path("files") +
                     "\r\nLogfile=quarvel.log\r\n"));
  const CRunResult r = Run();
  EXPECT_EQ(ConsoleText(Banner() + "Inbound dir not defined\n"), r.out) << tree_.Dump();
  EXPECT_FALSE(tree_.Exists("work/quarvel.log")) << tree_.Dump();
}

TEST_F(E2eTest, LinkToTheExecutableReadsTheConfigurationBesideTheRealFile) {
  WriteConfig(Config("Inbound=" + tree_.Path("in") + "\r\n"));
  tree_.MakeDirs("links");
  const std::string link = tree_.Path("links/quarvel");
  std::error_code ec;
  std::filesystem::create_symlink(exe_, link, ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  const CRunResult r = Run(link);
  EXPECT_EQ(ConsoleText(Banner() + "Fileecho dir not defined\n"), r.out) << tree_.Dump();
}

}  // namespace
