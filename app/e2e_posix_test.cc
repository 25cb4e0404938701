// Whole runs of the built program that need the POSIX host: locks held by
// another process, a second file system, symbolic links.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/e2e_fixture.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

namespace fs = std::filesystem;

using e2e::Banner;
using e2e::Entry;
using e2e::kDirs;
using e2e::kLog;
using e2e::LogHead;
using e2e::RunLog;
using e2e::Tic;

class E2ePosixTest : public e2e::CE2eTest {
 protected:
  static void WriteOutside(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// The announced file is a symbolic link: the link itself moves, and the file
// it points to (outside the inbound) is neither moved nor changed.
TEST_F(E2ePosixTest, AnnouncedLinkMovesAsTheLinkItself) {
  WriteConfig(StandardConfig());
  tree_.Write("secret.txt", "root's secret");
  tree_.MakeDirs("in");
  fs::create_symlink(tree_.Path("secret.txt"), tree_.Path("in/NODEDIFF.A23"));
  tree_.Write("in/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff"));

  const CRunResult r = Run();
  EXPECT_EQ(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n", r.out);
  EXPECT_EQ("root's secret", tree_.Read("secret.txt"));
  const fs::path moved = tree_.Path("files/NODEDIFF/NODEDIFF.A23");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(moved)));
  EXPECT_EQ(tree_.Path("secret.txt"), fs::read_symlink(moved).string());
  EXPECT_FALSE(tree_.Exists("in/NODEDIFF.A23"));
}

// An inbound on another file system (a tmpfs) than the file areas: the move
// is a copy and a delete, keeping bytes, modification time and permission
// bits, and leaving no temporary file behind.
TEST_F(E2ePosixTest, MoveAcrossFileSystemsKeepsBytesTimeAndMode) {
  struct stat shm, here;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tree_.Root().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "/dev/shm is missing or on the same file system as " << tree_.Root();
  }
  char name[] = "/dev/shm/quarvel-e2e-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(name));
  const std::string inbound = name;
  struct CRemove {
    std::string dir;
    ~CRemove() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_inbound{inbound};

  WriteConfig("Inbound=" + inbound + "\r\nFileecho=" + tree_.Path("files") +
              "\r\nLogfile=" + tree_.Path("quarvel.log") + "\r\n");
  // More than one block of any copy loop, and not a multiple of one.
  std::string payload;
  for (int i = 0; payload.size() < (3u << 20) + 17; ++i) payload += std::to_string(i) + ",";
  const std::string source = inbound + "/NODELIST.Z23";
  WriteOutside(source, payload);
  ASSERT_EQ(0, ::chmod(source.c_str(), 0640));
  const auto mtime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(source, mtime);
  WriteOutside(inbound + "/NODELIST.TIC", Tic("NODELIST", "NODELIST.Z23", "Nodelist for zone 2"));

  const CRunResult r = Run();
  EXPECT_EQ(Banner() + "NODELIST.Z23 ---> NODELIST\n", r.out);
  EXPECT_TRUE(fs::is_empty(inbound)) << "the inbound still holds files";
  const std::string target = tree_.Path("files/NODELIST/NODELIST.Z23");
  EXPECT_TRUE(tree_.Read("files/NODELIST/NODELIST.Z23") == payload) << "moved bytes differ";
  EXPECT_EQ(mtime, fs::last_write_time(target));
  struct stat st;
  ASSERT_EQ(0, ::stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ((std::vector<std::string>{"files/", "files/NODELIST/", "files/NODELIST/NODELIST.Z23",
                                      "files/NODELIST/files.bbs", "quarvel.log"}),
            Listing());
  EXPECT_EQ(LogHead() + RunLog({"NODELIST.Z23 ---> NODELIST (Nodelist for zone 2)"}), Log());
}

// --- Scenarios that hold on POSIX only -----------------------------------------

// Names are bytes here, and UTF-8 letters fold without regard to case as
// ASCII ones do; a UTF-8 description passes the filter whole.
std::vector<e2e::CScenario> PosixScenarios() {
  return {
      {"NonAsciiLettersFoldToo",
       std::string(kDirs) + kLog,
       {{"in/a.tic", Tic("\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2",    // Архив
                         "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP",        // ФАЙЛ.ZIP
                         "\xD0\x9D\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9")},  // Новый
        {"in/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.zip", "zip"},             // файл.zip
        {"files/\xD0\x90\xD0\xA0\xD0\xA5\xD0\x98\xD0\x92/", ""}},       // АРХИВ
       "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP ---> "
       "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2\n",
       {{"files/", ""},
        {"files/\xD0\x90\xD0\xA0\xD0\xA5\xD0\x98\xD0\x92/", ""},
        {"files/\xD0\x90\xD0\xA0\xD0\xA5\xD0\x98\xD0\x92/"
         "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP",
         "zip"},
        {"files/\xD0\x90\xD0\xA0\xD0\xA5\xD0\x98\xD0\x92/files.bbs",
         Entry("\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP", "\xD0\x9D\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9")},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP ---> "
                           "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2 "
                           "(\xD0\x9D\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9)"})},
  };
}

class E2ePosixScenarioTest : public e2e::CScenarioTest {};

TEST_P(E2ePosixScenarioTest, LeavesTheTreeTheListsAndTheLog) { RunScenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PosixRuns, E2ePosixScenarioTest, ::testing::ValuesIn(PosixScenarios()),
                         e2e::ScenarioName);

}  // namespace
