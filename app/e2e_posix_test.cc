// Whole runs of the built program that need the POSIX host: locks held by
// another process, a second file system, symbolic links.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/e2e_fixture.h"
#include "platform/platform.h"
#include "tests/host.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

namespace fs = std::filesystem;

using e2e::Banner;
using e2e::CItem;
using e2e::kDirs;
using e2e::kLog;
using e2e::LogHead;
using e2e::RunLog;
using e2e::Tic;

class E2ePosixTest : public e2e::CE2eTest {
 protected:
  ~E2ePosixTest() override {
    std::error_code ec;
    if (!other_.empty()) fs::remove_all(other_, ec);
  }

  // A directory of the test's own on another file system (the tmpfs of
  // /dev/shm) than the tree, removed when the test ends; empty when there is
  // none.
  std::string OtherFileSystemDir() {
    struct stat shm, here;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(tree_.Root().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev) {
      return std::string();
    }
    char name[] = "/dev/shm/quarvel-e2e-XXXXXX";
    if (::mkdtemp(name) != nullptr) other_ = name;
    return other_;
  }

  static void WriteOutside(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string other_;
};

// Only plain files are read or delivered. FILE naming a link (to a file
// outside, or to a directory outside, which a second TIC then names as its
// AREA) or a FIFO moves nothing; a TIC that is a link or a FIFO is not read.
// Nothing outside the two directories is touched, and every TIC stays.
TEST_F(E2ePosixTest, OnlyPlainFilesAreReadOrDelivered) {
  WriteConfig(StandardConfig());
  tree_.Write("secret.txt", "root's secret");
  tree_.MakeDirs("outside");
  tree_.MakeDirs("in");
  fs::create_symlink(tree_.Path("secret.txt"), tree_.Path("in/PASSWD"));
  fs::create_symlink(tree_.Path("outside"), tree_.Path("in/EVIL"));
  ASSERT_EQ(0, ::mkfifo(tree_.Path("in/PIPE").c_str(), 0644));
  tree_.Write("in/EVIL.ZIP", "evil");
  const std::vector<std::pair<std::string, std::string>> tics = {
      {"in/a.tic", Tic(nullptr, "PASSWD", "Secret")},
      {"in/b.tic", Tic(nullptr, "EVIL", "A directory outside")},
      {"in/c.tic", Tic("EVIL", "EVIL.ZIP", "Through the link")},
      {"in/d.tic", Tic("NODEDIFF", "PIPE", "A FIFO")},
  };
  for (const auto& tic : tics) tree_.Write(tic.first, tic.second);
  fs::create_symlink("/dev/zero", tree_.Path("in/zero.tic"));
  ASSERT_EQ(0, ::mkfifo(tree_.Path("in/fifo.tic").c_str(), 0644));

  const CRunResult r = Run();
  // c.tic is delivered into a real directory EVIL below the root.
  EXPECT_EQ(Banner() + "EVIL.ZIP ---> EVIL\n", r.out);
  EXPECT_EQ(LogHead() + RunLog({"Can't move file PASSWD", "Can't move file EVIL",
                                "EVIL.ZIP ---> EVIL (Through the link)", "Can't move file PIPE",
                                "Can't move file ", "Can't move file "}),
            Log());
  EXPECT_EQ("root's secret", tree_.Read("secret.txt"));
  EXPECT_TRUE(fs::is_empty(tree_.Path("outside")));
  EXPECT_EQ((std::vector<std::string>{
                "files/", "files/EVIL/", "files/EVIL/EVIL.ZIP", "files/EVIL/files.bbs",
                "files/NODEDIFF/", "in/", "in/EVIL", "in/PASSWD", "in/PIPE", "in/a.tic", "in/b.tic",
                "in/d.tic", "in/fifo.tic", "in/zero.tic", "outside/", "quarvel.log", "secret.txt"}),
            Listing());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tree_.Path("in/EVIL"))));
}

// A file size limit ends nothing: the list that cannot grow keeps its bytes
// and its TIC (with the mark) for a later run, a copy across file systems
// that cannot be whole leaves no temporary file and its source in place, the
// log holds whole lines, and the run goes on with the next TIC.
TEST_F(E2ePosixTest, FileSizeLimitEndsNothing) {
  WriteConfig(StandardConfig());
  const size_t limit = 64 * 1024;
  std::string big_list;
  while (big_list.size() < limit - 40) big_list += "OLD.ZIP       An old file, listed long ago\r\n";
  tree_.Write("files/BIG/files.bbs", big_list);
  tree_.Write("in/a.tic", Tic("BIG", "NEW.ZIP", "A new file whose entry does not fit"));
  tree_.Write("in/NEW.ZIP", "new");
  tree_.Write("in/b.tic", Tic("SMALL", "SMALL.ZIP", "Fits"));
  tree_.Write("in/SMALL.ZIP", "small");

  const CRunResult r = RunBinary(exe_, tree_.Path("work"), ELimit::kFileSize, limit);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(Banner() + "SMALL.ZIP ---> SMALL\n", r.out);
  EXPECT_EQ(big_list, tree_.Read("files/BIG/files.bbs"));
  EXPECT_EQ("new", tree_.Read("files/BIG/NEW.ZIP"));
  EXPECT_TRUE(tree_.Exists("in/a.tic"));
  EXPECT_TRUE(tree_.Exists("in/a.tic.moved"));
  EXPECT_EQ("SMALL.ZIP     Fits\r\n", tree_.Read("files/SMALL/files.bbs"));
  EXPECT_EQ(LogHead() + RunLog({"Can't update description list for NEW.ZIP",
                                "SMALL.ZIP ---> SMALL (Fits)"}),
            Log());

  // Without the limit the next run finishes the delivery.
  const CRunResult again = Run();
  EXPECT_EQ(Banner() + "NEW.ZIP ---> BIG\n", again.out);
  EXPECT_EQ(big_list + "NEW.ZIP       A new file whose entry does not fit\r\n",
            tree_.Read("files/BIG/files.bbs"));
  EXPECT_EQ((std::vector<std::string>{
                "files/", "files/BIG/", "files/BIG/NEW.ZIP", "files/BIG/files.bbs", "files/SMALL/",
                "files/SMALL/SMALL.ZIP", "files/SMALL/files.bbs", "in/", "quarvel.log"}),
            Listing());
}

// A copy across file systems that a file size limit cuts short leaves no
// temporary file: the source and its TIC stay, and no mark is left.
TEST_F(E2ePosixTest, CopyAcrossFileSystemsCutShortByALimitLeavesNothing) {
  const std::string inbound = OtherFileSystemDir();
  if (inbound.empty()) GTEST_SKIP() << "/dev/shm is missing or on the same file system as the tree";
  WriteConfig("Inbound=" + inbound + "\r\nFileecho=" + tree_.Path("files") +
              "\r\nLogfile=" + tree_.Path("quarvel.log") + "\r\n");
  const std::string payload(200 * 1024, 'p');
  WriteOutside(inbound + "/BIG.ZIP", payload);
  const std::string tic = Tic("NODELIST", "BIG.ZIP", "Too big for the limit");
  WriteOutside(inbound + "/a.tic", tic);

  const CRunResult r = RunBinary(exe_, tree_.Path("work"), ELimit::kFileSize, 64 * 1024);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(Banner(), r.out);
  EXPECT_EQ(payload, ReadFileBytes(inbound + "/BIG.ZIP"));
  EXPECT_EQ(tic, ReadFileBytes(inbound + "/a.tic"));
  EXPECT_FALSE(fs::exists(inbound + "/a.tic.moved"));
  EXPECT_EQ((std::vector<std::string>{"files/", "files/NODELIST/", "quarvel.log"}), Listing());
  EXPECT_EQ(LogHead() + RunLog({"Can't move file BIG.ZIP"}), Log());
}

// A list another program holds for longer than the 10 s wait: the file is in
// its area, the TIC and its mark stay, and the next run writes the entry.
TEST_F(E2ePosixTest, ListHeldLongerThanTheWaitIsWrittenByALaterRun) {
  WriteConfig(StandardConfig());
  tree_.Write("files/NODEDIFF/files.bbs", "NODELIST.Z22  Last week's nodelist\r\n");
  tree_.Write("in/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff"));
  tree_.Write("in/NODEDIFF.A23", "diff");
  {
    CHeldFile other(tree_.Path("files/NODEDIFF/files.bbs"));
    ASSERT_TRUE(other.Held());
    const CRunResult r = Run();
    EXPECT_EQ(Banner(), r.out);
  }
  EXPECT_EQ("NODELIST.Z22  Last week's nodelist\r\n", tree_.Read("files/NODEDIFF/files.bbs"));
  EXPECT_EQ("diff", tree_.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_TRUE(tree_.Exists("in/a.tic"));
  EXPECT_TRUE(tree_.Exists("in/a.tic.moved"));
  const CRunResult r = Run();
  EXPECT_EQ(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n", r.out);
  EXPECT_EQ(
      "NODELIST.Z22  Last week's nodelist\r\n"
      "NODEDIFF.A23  Weekly nodelist diff\r\n",
      tree_.Read("files/NODEDIFF/files.bbs"));
  EXPECT_EQ(LogHead() + RunLog({"Can't update description list for NODEDIFF.A23"}) +
                RunLog({"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"}),
            Log());
}

// Running out of memory on one list is that list's failure, not the run's:
// exit 0, nothing on standard error, the next TIC delivered.
TEST_F(E2ePosixTest, MemoryLimitEndsNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#else
  WriteConfig(StandardConfig());
  // A list far larger than the limit, sparse so that it costs no disk.
  tree_.Write("files/BIG/files.bbs", "OLD.ZIP       Old\r\n");
  fs::resize_file(tree_.Path("files/BIG/files.bbs"), 512u << 20);
  tree_.Write("in/a.tic", Tic("BIG", "NEW.ZIP", "New"));
  tree_.Write("in/NEW.ZIP", "new");
  tree_.Write("in/b.tic", Tic("SMALL", "SMALL.ZIP", "Fits"));
  tree_.Write("in/SMALL.ZIP", "small");

  const CRunResult r = RunBinary(exe_, tree_.Path("work"), ELimit::kMemory, 256u << 20);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(Banner() + "SMALL.ZIP ---> SMALL\n", r.out);
  EXPECT_EQ(512u << 20, fs::file_size(tree_.Path("files/BIG/files.bbs")));
  EXPECT_TRUE(tree_.Exists("in/a.tic.moved"));
  EXPECT_EQ(LogHead() + RunLog({"Can't update description list for NEW.ZIP",
                                "SMALL.ZIP ---> SMALL (Fits)"}),
            Log());
#endif
}

// An inbound on another file system (a tmpfs) than the file areas: the move
// is a copy and a delete, keeping bytes, modification time and permission
// bits, and leaving no temporary file behind.
TEST_F(E2ePosixTest, MoveAcrossFileSystemsKeepsBytesTimeAndMode) {
  const std::string inbound = OtherFileSystemDir();
  if (inbound.empty()) GTEST_SKIP() << "/dev/shm is missing or on the same file system as the tree";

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

// With CheckCrc on and the inbound on another file system, a file that
// matches is copied (its CRC taken while copying, over every block of a file
// larger than one) and delivered; one that does not leaves the area's old
// file byte for byte and no temporary file.
TEST_F(E2ePosixTest, CheckCrcAcrossFileSystems) {
  const std::string inbound = OtherFileSystemDir();
  if (inbound.empty()) GTEST_SKIP() << "/dev/shm is missing or on the same file system as the tree";
  WriteConfig("Inbound=" + inbound + "\r\nFileecho=" + tree_.Path("files") +
              "\r\nLogfile=" + tree_.Path("quarvel.log") + "\r\nCheckCrc=yes\r\n");
  WriteOutside(inbound + "/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Diff"));  // "diff"
  WriteOutside(inbound + "/NODEDIFF.A23", "diff");
  WriteOutside(inbound + "/b.tic", Tic("NODEDIFF", "NODELIST.Z23", "List"));
  WriteOutside(inbound + "/NODELIST.Z23", "dizf");
  tree_.Write("files/NODEDIFF/NODELIST.Z23", "old list");
  // Over two blocks of the copy (256 KiB each), and not a multiple of one.
  std::string big;
  for (int i = 0; big.size() < (600u << 10) + 5; ++i) big += std::to_string(i) + ",";
  char lines[64];
  std::snprintf(lines, sizeof lines, "Size %zu\r\nCrc %08X\r\n", big.size(),
                static_cast<unsigned>(Crc32(0, big.data(), big.size())));
  WriteOutside(inbound + "/c.tic",
               "Area NODEDIFF\r\nFile BIG.ZIP\r\nDesc Big\r\n" + std::string(lines));
  WriteOutside(inbound + "/BIG.ZIP", big);

  const CRunResult r = Run();
  EXPECT_EQ(Banner() + "NODEDIFF.A23 ---> NODEDIFF\nBIG.ZIP ---> NODEDIFF\n", r.out);
  EXPECT_EQ("diff", tree_.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ("old list", tree_.Read("files/NODEDIFF/NODELIST.Z23"));
  EXPECT_TRUE(tree_.Read("files/NODEDIFF/BIG.ZIP") == big) << "moved bytes differ";
  EXPECT_EQ((std::vector<std::string>{"files/", "files/NODEDIFF/", "files/NODEDIFF/BIG.ZIP",
                                      "files/NODEDIFF/NODEDIFF.A23", "files/NODEDIFF/NODELIST.Z23",
                                      "files/NODEDIFF/files.bbs", "quarvel.log"}),
            Listing());
  EXPECT_TRUE(fs::exists(inbound + "/b.tic") && fs::exists(inbound + "/NODELIST.Z23"));
  EXPECT_FALSE(fs::exists(inbound + "/c.tic") || fs::exists(inbound + "/BIG.ZIP"));
  EXPECT_EQ(LogHead() +
                RunLog({"NODEDIFF.A23 ---> NODEDIFF (Diff)",
                        "File NODELIST.Z23 does not match its TIC", "BIG.ZIP ---> NODEDIFF (Big)"}),
            Log());
}

// --- Scenarios that hold on POSIX only -----------------------------------------

// Names are bytes here, and UTF-8 letters fold without regard to case as
// ASCII ones do; a UTF-8 description passes the filter whole.
std::vector<e2e::CScenario> PosixScenarios() {
  // A delivery cut short in an area that holds the file in another spelling
  // too, and what finishing it leaves.
  const std::vector<CItem> two_spellings = {
      {"in/a.tic", Tic("UTILS", "PKTVIEW.ZIP", "Packet viewer")},
      {"in/a.tic.moved", ""},
      {"files/UTILS/PKTVIEW.ZIP", "new"},
      {"files/UTILS/pktview.zip", "old"},
      {"files/UTILS/files.bbs", "pktview.zip   Old viewer\r\n"}};
  const std::vector<CItem> one_spelling = {
      {"files/", ""},
      {"files/UTILS/", ""},
      {"files/UTILS/PKTVIEW.ZIP", "new"},
      {"files/UTILS/files.bbs", "PKTVIEW.ZIP   Packet viewer\r\n"},
      {"in/", ""},
      {"quarvel.log", ""}};
  std::vector<CItem> still_in_inbound = two_spellings;
  still_in_inbound.push_back({"in/PKTVIEW.ZIP", "new"});
  const std::string pktview_log = LogHead() + RunLog({"PKTVIEW.ZIP ---> UTILS (Packet viewer)"});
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
         "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP"
         "  \xD0\x9D\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.ZIP ---> "
                           "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2 "
                           "(\xD0\x9D\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9)"})},

      // A run killed between the move and the removal of the old spelling
      // left both: finishing the delivery removes the old one, which a
      // listing shows beside the new.
      {"DeliveryCutShortBeforeTheOldSpellingWentLeavesOne", std::string(kDirs) + kLog,
       two_spellings, "PKTVIEW.ZIP ---> UTILS\n", one_spelling, pktview_log},

      // A run killed after copying the file into its area (the inbound on
      // another file system) and before the source and the old spelling
      // went: the next run sweeps the mark, delivers the file again and
      // removes the old spelling all the same.
      {"SweptMarkStillRemovesTheOldSpelling", std::string(kDirs) + kLog, still_in_inbound,
       "PKTVIEW.ZIP ---> UTILS\n", one_spelling, pktview_log},
  };
}

class E2ePosixScenarioTest : public e2e::CScenarioTest {};

TEST_P(E2ePosixScenarioTest, LeavesTheTreeTheListsAndTheLog) { RunScenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PosixRuns, E2ePosixScenarioTest, ::testing::ValuesIn(PosixScenarios()),
                         e2e::ScenarioName);

}  // namespace

namespace {

// "uid:gid" of what is at `path` (a link not followed).
std::string OwnerOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// A run started as root into a tree that belongs to the service user leaves
// nothing that user cannot change: every directory, file, list and log it
// makes gets the owner and group of the directory it is made in, here and
// across file systems; a list it appends to, or rewrites in a new file,
// keeps its own owner and group.
TEST_F(E2ePosixTest, RunAsRootGivesWhatItMakesToTheOwnerOfItsDirectory) {
  if (!TestsRunAsRoot()) GTEST_SKIP() << "needs root";
  const std::string other = OtherFileSystemDir();
  WriteConfig("Inbound=" + tree_.Path("in") + "\r\nFileecho=" + tree_.Path("files") +
              "\r\nLogfile=" + tree_.Path("log/quarvel.log") + "\r\n");
  tree_.Write("in/a.tic", Tic("ZONE2\\NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff"));
  tree_.Write("in/NODEDIFF.A23", "diff");
  tree_.Write("in/b.tic", Tic("LISTS", "NODELIST.Z23", "Nodelist"));
  tree_.Write("in/NODELIST.Z23", "list");
  tree_.Write("files/LISTS/files.bbs", "NODELIST.Z22  Last week's nodelist\r\n");
  // This list's old entry for the file is replaced, so it is rewritten.
  tree_.Write("in/c.tic", Tic("UTILS", "QVTOOLS.ZIP", "Sysop tools, v1.1"));
  tree_.Write("in/QVTOOLS.ZIP", "tools");
  tree_.Write("files/UTILS/files.bbs",
              "QVTOOLS.ZIP   Sysop tools, v1.0\r\nPKTVIEW.ZIP  Viewer\r\n");
  tree_.MakeDirs("log");
  ASSERT_TRUE(GiveTree(tree_.Root(), 4242, 4343));
  ASSERT_EQ(0, ::lchown(tree_.Path("files/LISTS/files.bbs").c_str(), 5151, 5252));
  ASSERT_EQ(0, ::lchown(tree_.Path("files/UTILS/files.bbs").c_str(), 6161, 6262));
  // The file itself was put there by root.
  ASSERT_EQ(0, ::lchown(tree_.Path("in/NODEDIFF.A23").c_str(), 0, 0));

  const CRunResult r = Run();
  EXPECT_EQ(e2e::Out(Banner() + "NODEDIFF.A23 ---> ZONE2\\NODEDIFF\nNODELIST.Z23 ---> LISTS\n"
                                "QVTOOLS.ZIP ---> UTILS\n"),
            r.out);
  for (const char* made :
       {"files/ZONE2", "files/ZONE2/NODEDIFF", "files/ZONE2/NODEDIFF/NODEDIFF.A23",
        "files/ZONE2/NODEDIFF/files.bbs", "files/LISTS/NODELIST.Z23", "log/quarvel.log"}) {
    EXPECT_EQ("4242:4343", OwnerOf(tree_.Path(made))) << made;
  }
  EXPECT_EQ("5151:5252", OwnerOf(tree_.Path("files/LISTS/files.bbs")));
  EXPECT_EQ("PKTVIEW.ZIP  Viewer\r\nQVTOOLS.ZIP   Sysop tools, v1.1\r\n",
            tree_.Read("files/UTILS/files.bbs"));
  EXPECT_EQ("6161:6262", OwnerOf(tree_.Path("files/UTILS/files.bbs")));

  // A copy onto another file system is made as the target directory's too.
  if (other.empty()) return;
  WriteConfig("Inbound=" + tree_.Path("in") + "\r\nFileecho=" + other + "\r\n");
  tree_.Write("in/d.tic", Tic("FAR", "FAR.ZIP", "Far away"));
  tree_.Write("in/FAR.ZIP", "far");
  ASSERT_EQ(0, ::chown(other.c_str(), 4242, 4343));
  Run();
  for (const std::string& made :
       {other + "/FAR", other + "/FAR/FAR.ZIP", other + "/FAR/files.bbs"}) {
    EXPECT_EQ("4242:4343", OwnerOf(made)) << made;
  }
}

// Run as anyone else, a run makes everything as itself.
TEST_F(E2ePosixTest, RunAsAnotherUserMakesEverythingAsItself) {
  if (!TestsRunAsRoot()) GTEST_SKIP() << "needs root to start a run as another user";
  WriteConfig(StandardConfig());
  tree_.Write("in/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff"));
  tree_.Write("in/NODEDIFF.A23", "diff");
  ASSERT_TRUE(GiveTree(tree_.Root(), 65534, 65534));
  ASSERT_EQ(0, ::chmod(tree_.Root().c_str(), 0777));
  ASSERT_EQ(0, ::chown(tree_.Root().c_str(), 0, 0));
  CStart start;
  start.uid = start.gid = 65534;
  RunExe(exe_, tree_.Path("work"), start);
  EXPECT_EQ("65534:65534", OwnerOf(tree_.Path("files/NODEDIFF")));
  EXPECT_EQ("65534:65534", OwnerOf(tree_.Path("quarvel.log")));
}

}  // namespace
