// What the POSIX host adds to the platform contract, tested through
// CreateHostPlatform(): locks seen by other processes, permission bits and
// times to the nanosecond, symbolic links, a file system that tells letter
// case apart (MatchName, case twins in the search), a move to another file
// system, real write failures under a file-size limit, and the host record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform_fixture.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Another process holding a file with sharing denied: a forked child that
// opens `path` itself and keeps an exclusive flock on it.
class CChildHolder {
 public:
  // The child lets go when Release() is called, or on its own after
  // `hold_ms` when that is 0 or more. With `replacement` set it lets go the
  // way another run rewriting the file does: the new contents replace the
  // held file by rename while the lock is still held.
  explicit CChildHolder(const std::string& path, int hold_ms = -1,
                        const std::string* replacement = nullptr) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // A plain flock, as any other program takes it; a rewriting run goes
      // through the platform as this program does.
      std::unique_ptr<CPlatform> platform = CreateHostPlatform();
      std::unique_ptr<CPlatformFile> held;
      bool holding = false;
      if (replacement == nullptr) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        holding = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
      } else {
        held = platform->OpenExclusive(path, CPlatform::kCreateKeep, 0);
        holding = held != nullptr;
      }
      char c = holding ? 'h' : 'x';
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      if (hold_ms >= 0) {
        struct timespec ts = {hold_ms / 1000, (hold_ms % 1000) * 1000000L};
        ::nanosleep(&ts, nullptr);
      } else {
        ssize_t ignored = ::read(release[0], &c, 1);
        (void)ignored;
      }
      if (replacement != nullptr && !platform->ReplaceContents(&held, path, *replacement)) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1 && c == 'h';
    ::close(ready[0]);
  }
  ~CChildHolder() { Wait(); }

  bool Held() const { return held_; }
  void Release() {
    if (release_fd_ >= 0) {
      ::close(release_fd_);
      release_fd_ = -1;
    }
  }
  // Lets go and returns the child's exit code.
  int Wait() {
    Release();
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
  int exit_code_ = -1;
};

struct stat StatOf(const std::string& path) {
  struct stat st;
  std::memset(&st, 0, sizeof(st));
  if (::lstat(path.c_str(), &st) != 0) st.st_mode = 0;
  return st;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

void SetTimes(const std::string& path, time_t sec, long nsec) {
  struct timespec times[2] = {{sec - 100, 0}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PosixPlatformTest : public CPlatformFixture {};

// --- OpenExclusive across processes ----------------------------------------

TEST_F(PosixPlatformTest, SecondOpenIsRefusedWhileAnotherProcessHoldsTheFile) {
  tree_.Write("log.txt", "old");
  CChildHolder holder(tree_.Path("log.txt"));
  ASSERT_TRUE(holder.Held());
  for (CPlatform::EOpenMode mode : kAllOpenModes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Open("log.txt", mode), nullptr);
  }
  EXPECT_EQ(Open("log.txt", CPlatform::kCreateKeep, 30), nullptr);  // waits, then gives up
  EXPECT_EQ(tree_.Read("log.txt"), "old");
  EXPECT_EQ(holder.Wait(), 0);
  std::unique_ptr<CPlatformFile> file = Open("log.txt", CPlatform::kCreateKeep);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 3);
}

// The kernel hands out its table of locks a page at a time: a lock far down
// a long table (a run holds every TIC of its batch) is seen all the same.
TEST_F(PosixPlatformTest, IsHeldSeesALockBeyondTheFirstPageOfTheTable) {
  std::vector<int> others;
  for (int i = 0; i < 300; ++i) {
    const int fd =
        ::open(tree_.Path("other" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    others.push_back(fd);
  }
  tree_.Write("b.tic", "Area A\r\n");
  EXPECT_EQ(platform_->IsHeld(tree_.Path("b.tic")), 0);
  CChildHolder holder(tree_.Path("b.tic"));
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(platform_->IsHeld(tree_.Path("b.tic")), 1);
  for (int fd : others) ::close(fd);
}

TEST_F(PosixPlatformTest, WaitingOpenGetsTheFileOnceTheHolderLetsGo) {
  tree_.Write("files.bbs", "list");
  CChildHolder holder(tree_.Path("files.bbs"), /*hold_ms=*/50);
  ASSERT_TRUE(holder.Held());
  std::unique_ptr<CPlatformFile> file = Open("files.bbs", CPlatform::kReadWriteExisting, 20000);
  ASSERT_NE(file, nullptr);
  CBytes bytes;
  EXPECT_EQ(file->ReadAll(&bytes), 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "list");
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(PosixPlatformTest, WaitingOpenGetsTheFileThatReplacedTheHeldOne) {
  tree_.Write("files.bbs", "old list");
  const std::string replacement = "new list";
  CChildHolder holder(tree_.Path("files.bbs"), /*hold_ms=*/50, &replacement);
  ASSERT_TRUE(holder.Held());
  std::unique_ptr<CPlatformFile> file = Open("files.bbs", CPlatform::kCreateKeep, 20000);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(holder.Wait(), 0);
  // Written through the open: it must be the file now at the path, not the
  // one that was replaced while the open waited.
  ASSERT_EQ(file->Write("+"), 1);
  EXPECT_EQ(tree_.Read("files.bbs"), "+ew list");
}

TEST_F(PosixPlatformTest, CreatedFilesAndDirectoriesFollowTheUmask) {
  const mode_t old_umask = ::umask(027);
  std::unique_ptr<CPlatformFile> created = Open("new.log", CPlatform::kCreateKeep);
  EXPECT_NE(created, nullptr);
  EXPECT_EQ(platform_->MakeDir(tree_.Path("AREA")), 1);
  EXPECT_EQ(platform_->ReplaceContents(nullptr, tree_.Path("AREA/files.bbs"), "l"), 1);
  ::umask(old_umask);
  EXPECT_EQ(ModeOf(tree_.Path("new.log")), 0640u);
  EXPECT_EQ(ModeOf(tree_.Path("AREA")), 0750u);
  EXPECT_EQ(ModeOf(tree_.Path("AREA/files.bbs")), 0640u);
}

// --- ReplaceContents ------------------------------------------------------

TEST_F(PosixPlatformTest, ReplaceContentsKeepsPermissionBits) {
  tree_.Write("area/files.bbs", "old\n");
  ASSERT_EQ(::chmod(tree_.Path("area/files.bbs").c_str(), 0604), 0);
  std::unique_ptr<CPlatformFile> held = Open("area/files.bbs", CPlatform::kCreateKeep);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(platform_->ReplaceContents(&held, tree_.Path("area/files.bbs"), "new\n"), 1);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "new\n");
  EXPECT_EQ(ModeOf(tree_.Path("area/files.bbs")), 0604u);
}

TEST_F(PosixPlatformTest, ReplaceContentsFollowsASymlinkAndKeepsTheLink) {
  tree_.Write("real/files.bbs", "old\n");
  ASSERT_EQ(::chmod(tree_.Path("real/files.bbs").c_str(), 0600), 0);
  tree_.MakeDirs("area");
  ASSERT_EQ(::symlink("../real/files.bbs", tree_.Path("area/files.bbs").c_str()), 0);
  EXPECT_EQ(platform_->ReplaceContents(nullptr, tree_.Path("area/files.bbs"), "new\n"), 1);
  EXPECT_TRUE(S_ISLNK(StatOf(tree_.Path("area/files.bbs")).st_mode));
  EXPECT_EQ(tree_.Read("real/files.bbs"), "new\n");
  EXPECT_EQ(ModeOf(tree_.Path("real/files.bbs")), 0600u);
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", "area/files.bbs", "real/", "real/files.bbs"}))
      << tree_.Dump();
}

TEST_F(PosixPlatformTest, FailedReplaceLeavesTheOldFileAndNoTemporary) {
  // No room: the child may not grow any file beyond 4 KiB.
  tree_.Write("area/files.bbs", "old list\n");
  const std::string path = tree_.Path("area/files.bbs");
  const std::string huge(100000, 'n');
  int result = RunWithFileSizeLimit(4096, [&] {
    std::unique_ptr<CPlatform> platform = CreateHostPlatform();
    std::unique_ptr<CPlatformFile> held = platform->OpenExclusive(path, CPlatform::kCreateKeep, 0);
    if (held == nullptr) return 9;
    int replaced = platform->ReplaceContents(&held, path, huge);
    // On failure the caller's open is still good.
    return replaced == 0 && held != nullptr && held->Size() == 9 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "old list\n");
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/files.bbs"})) << tree_.Dump();
}

// --- RemoveFile, CopyOver and MoveOver -------------------------------------

TEST_F(PosixPlatformTest, RemoveFileTakesASymlinkNotItsTarget) {
  tree_.Write("in/target", "t");
  ASSERT_EQ(::symlink("target", tree_.Path("in/link.tic").c_str()), 0);
  EXPECT_EQ(platform_->RemoveFile(tree_.Path("in/link.tic")), 1);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"in/", "in/target"})) << tree_.Dump();
}

TEST_F(PosixPlatformTest, CopyOverKeepsModeAndTimesToTheNanosecond) {
  tree_.Write("in/file.zip", "payload");
  ASSERT_EQ(::chmod(tree_.Path("in/file.zip").c_str(), 0640), 0);
  SetTimes(tree_.Path("in/file.zip"), 1046660583, 123456789);  // 2003-03-03 03:03:03
  tree_.Write("area/file.zip", "old");
  ASSERT_EQ(::chmod(tree_.Path("area/file.zip").c_str(), 0666), 0);
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip")), 1);
  struct stat st = StatOf(tree_.Path("area/file.zip"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1046660583);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_atim.tv_sec, 1046660583 - 100);
}

TEST_F(PosixPlatformTest, CopyOverNeverFollowsASymlinkSource) {
  tree_.Write("secret", "not for the area");
  tree_.Write("area/file.zip", "old");
  ASSERT_EQ(::symlink("../secret", tree_.Path("in.zip").c_str()), 0);
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in.zip"), tree_.Path("area/file.zip")), 0);
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in.zip"), tree_.Path("area/new.zip")), 0);
  // Nor is a file copied onto itself (Windows refuses that as a sharing violation).
  EXPECT_EQ(platform_->CopyOver(tree_.Path("area/file.zip"), tree_.Path("area/./file.zip")), 0);
  EXPECT_EQ(tree_.Read("area/file.zip"), "old");
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/file.zip", "in.zip", "secret"}))
      << tree_.Dump();
}

TEST_F(PosixPlatformTest, CopyOverThatRunsOutOfRoomLeavesTheTargetWhole) {
  tree_.Write("in/file.zip", std::string(100000, 'p'));
  tree_.Write("area/file.zip", "old");
  const std::string from = tree_.Path("in/file.zip"), to = tree_.Path("area/file.zip");
  int result = RunWithFileSizeLimit(4096, [&] { return CreateHostPlatform()->CopyOver(from, to); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tree_.Read("area/file.zip"), "old");
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", "area/file.zip", "in/", "in/file.zip"}))
      << tree_.Dump();
}

TEST_F(PosixPlatformTest, MoveOverKeepsTheModeOfTheMovedFile) {
  tree_.Write("in/file.zip", "payload");
  ASSERT_EQ(::chmod(tree_.Path("in/file.zip").c_str(), 0640), 0);
  tree_.Write("area/file.zip", "old");
  EXPECT_EQ(platform_->MoveOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip")), 1);
  EXPECT_EQ(ModeOf(tree_.Path("area/file.zip")), 0640u);
}

// Only a plain file moves or is copied: a link, a directory or a FIFO stays
// where it is, and so does what a link points to.
// A run killed between link(2) and removing the temporary name leaves the
// new list under both names. The next write takes the temporary name away
// and leaves the list whole: it neither empties it nor waits on its own lock.
TEST_F(PosixPlatformTest, TemporaryNameLeftAsASecondNameOfTheListIsDropped) {
  tree_.Write("area/files.bbs", "A.ZIP  a\r\n");
  ASSERT_EQ(0, ::link(tree_.Path("area/files.bbs").c_str(),
                      tree_.Path("area/" + TempName("files.bbs")).c_str()));
  ASSERT_EQ(0, ::symlink("files.bbs", tree_.Path("area/" + TempName("other.bbs")).c_str()));
  std::unique_ptr<CPlatformFile> held =
      platform_->OpenExclusive(tree_.Path("area/files.bbs"), CPlatform::kReadWriteExisting);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(1, platform_->ReplaceContents(&held, tree_.Path("area/files.bbs"), "B.ZIP  b\r\n"));
  EXPECT_EQ(1, platform_->CreateWhole(tree_.Path("area/other.bbs"), "C.ZIP  c\r\n"));
  EXPECT_EQ("B.ZIP  b\r\n", tree_.Read("area/files.bbs"));
  EXPECT_EQ("C.ZIP  c\r\n", tree_.Read("area/other.bbs"));
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/files.bbs", "area/other.bbs"}))
      << tree_.Dump();
}

// A copy opens what it copies and takes only a plain file. A move within
// one file system is one rename of what its caller found plain: the
// delivery looks first (the end-to-end test with links and a FIFO).
TEST_F(PosixPlatformTest, CopyTakesOnlyAPlainFile) {
  tree_.Write("secret", "not for the area");
  tree_.MakeDirs("area");
  tree_.MakeDirs("dir.zip");
  ASSERT_EQ(::symlink("secret", tree_.Path("link.zip").c_str()), 0);
  ASSERT_EQ(::symlink("dir.zip", tree_.Path("dirlink.zip").c_str()), 0);
  ASSERT_EQ(::mkfifo(tree_.Path("fifo.zip").c_str(), 0644), 0);
  const std::vector<std::string> before = tree_.List();
  for (const char* name : {"link.zip", "dirlink.zip", "dir.zip", "fifo.zip"}) {
    const std::string from = tree_.Path(name);
    const std::string to = tree_.Path(std::string("area/") + name);
    EXPECT_EQ(platform_->CopyOver(from, to), 0) << name;
  }
  EXPECT_EQ(tree_.List(), before) << tree_.Dump();
  EXPECT_EQ(tree_.Read("secret"), "not for the area");
}

TEST_F(PosixPlatformTest, MoveOverOfOneFileUnderTwoNames) {
  tree_.Write("in/a.zip", "a");
  tree_.MakeDirs("area");
  ASSERT_EQ(::link(tree_.Path("in/a.zip").c_str(), tree_.Path("area/a.zip").c_str()), 0);
  EXPECT_EQ(platform_->MoveOver(tree_.Path("in/a.zip"), tree_.Path("in/./a.zip")), 1);
  EXPECT_TRUE(tree_.Exists("in/a.zip"));  // the same entry: nothing to do
  // rename leaves two names of one file in place; the file is in the area
  // either way, and nothing is lost.
  EXPECT_EQ(platform_->MoveOver(tree_.Path("in/a.zip"), tree_.Path("area/a.zip")), 1);
  EXPECT_EQ(tree_.Read("area/a.zip"), "a");
}

TEST_F(PosixPlatformTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  struct stat shm, tmp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tree_.Root().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system than " << tree_.Root();
  }
  char dir_template[] = "/dev/shm/quarvel-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string other = dir_template;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{other};

  const std::string source = other + "/file.zip";
  {
    std::unique_ptr<CPlatformFile> f = platform_->OpenExclusive(source, CPlatform::kCreateKeep, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Write(std::string(300000, 'z')), 1);
  }
  ASSERT_EQ(::chmod(source.c_str(), 0604), 0);
  SetTimes(source, 1046660583, 5000);
  ASSERT_EQ(::symlink("/nowhere/at/all", (other + "/link.zip").c_str()), 0);
  tree_.Write("area/file.zip", "old");
  // What a killed run left while copying the same name is taken over.
  tree_.Write("area/.file.zip.tmp", "half a copy");

  EXPECT_EQ(platform_->MoveOver(source, tree_.Path("area/file.zip")), 1);
  EXPECT_EQ(platform_->MoveOver(other + "/link.zip", tree_.Path("area/link.zip")), 0);
  ASSERT_EQ(::unlink((other + "/link.zip").c_str()), 0);

  EXPECT_EQ(tree_.Read("area/file.zip"), std::string(300000, 'z'));
  struct stat st = StatOf(tree_.Path("area/file.zip"));
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1046660583);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5000);
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/file.zip"})) << tree_.Dump();
}

// --- FindFiles and MatchName -----------------------------------------------

TEST_F(PosixPlatformTest, FindFilesHandsOnCaseTwinsAndTakesNoShortNames) {
  const char* const files[] = {"a.tic",         "A.TIC",  "a.Tic",  "b.tic",  "été.tic", "Ёж.TIC",
                               "\xE9t\xE9.tic", "a.ticx", "a.tic1", "a.tic~", "a.ti"};
  for (const char* name : files) tree_.Write(std::string("in/") + name, "x");
  std::vector<std::string> names;
  ASSERT_EQ(platform_->FindFiles(tree_.Path("in"), ".tic", &names), 1);
  // Upper-cased names byte by byte, twins by their own bytes; bytes that
  // are no UTF-8 stay as they are.
  EXPECT_EQ(names, (std::vector<std::string>{"A.TIC", "a.Tic", "a.tic", "b.tic", "été.tic",
                                             "Ёж.TIC", "\xE9t\xE9.tic"}));
  EXPECT_EQ(platform_->FindFiles(tree_.Path("in/a.tic"), ".tic", &names), 0);  // not a directory
}

TEST_F(PosixPlatformTest, MatchNamePrefersTheExactNameThenTheFirstInByteOrder) {
  tree_.Write("d/file.zip", "1");
  tree_.Write("d/FILE.ZIP", "2");
  tree_.Write("d/File.Zip", "3");
  tree_.Write("d/ЁЖ.txt", "4");
  tree_.MakeDirs("d/Area");
  EXPECT_EQ(platform_->MatchName(tree_.Path("d"), "file.zip"), "file.zip");
  EXPECT_EQ(platform_->MatchName(tree_.Path("d"), "File.Zip"), "File.Zip");
  EXPECT_EQ(platform_->MatchName(tree_.Path("d"), "file.ZIP"), "FILE.ZIP");
  EXPECT_EQ(platform_->MatchName(tree_.Path("d"), "ёж.TXT"), "ЁЖ.txt");
  EXPECT_EQ(platform_->MatchName(tree_.Path("d"), "AREA"), "Area");
  EXPECT_EQ(platform_->MatchName(tree_.Path("d"), "other"), "other");
  EXPECT_EQ(platform_->MatchName(tree_.Path("missing"), "x"), "x");
}

TEST_F(PosixPlatformTest, MatchNameFollowsTheObjectsOwnChanges) {
  tree_.Write("in/DATA.ZIP", "data");
  tree_.Write("area/files.bbs", "list");
  tree_.Write("area/README.TXT", "r");
  tree_.Write("in/readme.txt", "r");
  const std::string in = tree_.Path("in"), area = tree_.Path("area");
  EXPECT_EQ(platform_->MatchName(in, "data.zip"), "DATA.ZIP");
  EXPECT_EQ(platform_->MatchName(area, "FILES.BBS"), "files.bbs");

  EXPECT_EQ(platform_->MakeDir(area + "/Sub"), 1);
  EXPECT_EQ(platform_->MatchName(area, "SUB"), "Sub");
  EXPECT_EQ(platform_->MatchName(area + "/Sub", "anything"), "anything");
  EXPECT_EQ(platform_->MoveOver(in + "/DATA.ZIP", area + "/Data.Zip"), 1);
  EXPECT_EQ(platform_->MatchName(in, "data.zip"), "data.zip");
  EXPECT_EQ(platform_->MatchName(area, "DATA.ZIP"), "Data.Zip");
  EXPECT_EQ(platform_->CopyOver(area + "/Data.Zip", in + "/Copy.Zip"), 1);
  EXPECT_EQ(platform_->MatchName(in, "copy.zip"), "Copy.Zip");
  EXPECT_EQ(platform_->RemoveFile(area + "/files.bbs"), 1);
  EXPECT_EQ(platform_->MatchName(area, "FILES.BBS"), "FILES.BBS");
  EXPECT_EQ(platform_->ReplaceContents(nullptr, area + "/Files.Bbs", "new"), 1);
  EXPECT_EQ(platform_->MatchName(area, "files.bbs"), "Files.Bbs");
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", "area/Data.Zip", "area/Files.Bbs", "area/README.TXT",
                                      "area/Sub/", "in/", "in/Copy.Zip", "in/readme.txt"}))
      << tree_.Dump();
}

// --- Paths, process and host ----------------------------------------------

TEST_F(PosixPlatformTest, PathsUseTheForwardSlash) {
  EXPECT_EQ(platform_->Separator(), '/');
  EXPECT_EQ(platform_->NativePath("C:\\FIDO\\IN\\"), "C:/FIDO/IN/");
  EXPECT_EQ(platform_->NativePath("/a/b\\c/"), "/a/b/c/");
}

TEST_F(PosixPlatformTest, ExecutablePathIsTheResolvedRunningProgram) {
  const std::string exe = platform_->ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_EQ(exe, fs::canonical("/proc/self/exe").string());
  struct stat running, named;
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  ASSERT_EQ(::stat(exe.c_str(), &named), 0);
  EXPECT_EQ(running.st_ino, named.st_ino);
}

// The record is checked against the uname command's own output, not against
// a second reading of uname(2).
TEST_F(PosixPlatformTest, OsVersionIsWhatTheUnameCommandTells) {
  COsVersion version;
  version.MajorVersion = 77;
  platform_->QueryOsVersion(&version);
  FILE* command = ::popen("uname -sr", "r");
  ASSERT_NE(command, nullptr);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, command) != nullptr;
  ::pclose(command);
  ASSERT_TRUE(read);
  std::string output(line);
  if (!output.empty() && output.back() == '\n') output.pop_back();
  EXPECT_EQ(version.Size, 148u);
  EXPECT_EQ(version.PlatformId, kPlatformIdOther);
  EXPECT_EQ(std::string(version.CsdVersion), output.substr(0, 127));
  // "Linux 6.1.0-18-amd64" gives 6, 1 and 0: the release starts with the
  // three numbers, and no digit follows the last one.
  const std::string release = output.substr(output.find(' ') + 1);
  const std::string numbers = std::to_string(version.MajorVersion) + "." +
                              std::to_string(version.MinorVersion) + "." +
                              std::to_string(version.BuildNumber);
  ASSERT_EQ(release.compare(0, numbers.size(), numbers), 0) << release << " / " << numbers;
  EXPECT_TRUE(release.size() == numbers.size() ||
              !std::isdigit(static_cast<unsigned char>(release[numbers.size()])))
      << release;
}

// --- Console and clock ----------------------------------------------------

TEST_F(PosixPlatformTest, ConsoleWriteReachesStandardOutputAtOnce) {
  const std::string path = tree_.Path("stdout");
  std::fflush(stdout);
  int saved = ::dup(1);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  platform_->ConsoleWrite("one line\n");
  platform_->ConsoleWrite(std::string("raw\r\0\xB0", 6));
  const std::string written = tree_.Read("stdout");  // before any flush of ours
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(written, std::string("one line\nraw\r\0\xB0", 15));

  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(platform_->AnsiToConsole(all), all);
}

// Sets TZ for one test and puts the old value back.
class CScopedTimeZone {
 public:
  explicit CScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~CScopedTimeZone() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

constexpr std::time_t k1999_10_15_210533_Utc = 940021533;

TEST_F(PosixPlatformTest, FormatLocalTimeUsesLocalTimeAndEnglishNames) {
  {
    CScopedTimeZone utc("UTC0");
    EXPECT_EQ(
        platform_->FormatLocalTime("=== Start  %H:%M:%S  %A, %d %B %Y", k1999_10_15_210533_Utc),
        "=== Start  21:05:33  Friday, 15 October 1999");
    EXPECT_EQ(platform_->FormatLocalTime("%a %b %d %H", 946796889),  // 2000-01-02 07:08:09
              "Sun Jan 02 07");
    EXPECT_EQ(platform_->FormatLocalTime("%Y-%m-%d %H:%M:%S", 2147483648), "2038-01-19 03:14:08");
    EXPECT_EQ(platform_->FormatLocalTime(std::string(127, 'x'), 0), std::string(127, 'x'));
    EXPECT_EQ(platform_->FormatLocalTime(std::string(128, 'x'), 0), "");
    std::string long_format;
    for (int i = 0; i < 20; ++i) long_format += "%A ";  // 140 bytes once formatted
    EXPECT_EQ(platform_->FormatLocalTime(long_format, k1999_10_15_210533_Utc), "");
  }
  CScopedTimeZone cest("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(platform_->FormatLocalTime("%H:%M:%S %A", k1999_10_15_210533_Utc), "23:05:33 Friday");
}

// Switches LC_TIME to German for one test: an installed German locale, or
// else one built with localedef from the system's locale sources (Debian's
// package locales) into the test's tree. Puts the old locale back.
class CScopedGermanTime {
 public:
  explicit CScopedGermanTime(const CTempTree& tree) : old_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE.ISO-8859-1"}) {
      if (std::setlocale(LC_TIME, name) != nullptr) {
        Check(name);
        if (!active_.empty()) return;
      }
    }
    if (::access("/usr/share/i18n/locales/de_DE", R_OK) != 0) return;
    have_sources_ = true;
    // Only LC_TIME is compiled, which takes a fraction of a second.
    tree.Write("locale/src", "LC_TIME\ncopy \"de_DE\"\nEND LC_TIME\n");
    const std::string command = "localedef -c -i '" + tree.Path("locale/src") +
                                "' -f ISO-8859-1 '" + tree.Path("locale/xx_TEST.ISO-8859-1") +
                                "' >'" + tree.Path("localedef.out") + "' 2>&1";
    // localedef warns about the copied locale and says so in its status, so
    // the status tells nothing; whether the locale loads below does.
    int ignored = std::system(command.c_str());
    (void)ignored;
    ::setenv("LOCPATH", tree.Path("locale").c_str(), 1);
    set_locpath_ = true;
    if (std::setlocale(LC_TIME, "xx_TEST.ISO-8859-1") != nullptr) Check("de_DE (built)");
    if (active_.empty()) build_output_ = tree.Read("localedef.out");
  }
  ~CScopedGermanTime() {
    std::setlocale(LC_ALL, old_.c_str());
    if (set_locpath_) ::unsetenv("LOCPATH");
  }
  // The locale's name when the process formats times in German now.
  const std::string& Active() const { return active_; }
  // Whether the system has the sources to build the locale from.
  bool HaveSources() const { return have_sources_; }
  // What localedef said when the locale it built does not work.
  const std::string& BuildOutput() const { return build_output_; }

 private:
  void Check(const char* name) {
    struct tm tm = {};
    tm.tm_wday = 5;  // Friday
    char buffer[64];
    size_t n = std::strftime(buffer, sizeof(buffer), "%A", &tm);
    if (std::string(buffer, n) == "Freitag") active_ = name;
  }

  std::string old_;
  bool set_locpath_ = false;
  bool have_sources_ = false;
  std::string active_;
  std::string build_output_;
};

TEST_F(PosixPlatformTest, FormatLocalTimeStaysEnglishUnderAnotherLocale) {
  CScopedGermanTime german(tree_);
  if (german.Active().empty() && !german.HaveSources()) {
    GTEST_SKIP() << "no German locale installed and no locale sources to build one "
                    "(/usr/share/i18n/locales/de_DE, Debian package locales)";
  }
  ASSERT_FALSE(german.Active().empty())
      << "the German locale built from /usr/share/i18n/locales does not load; localedef said:\n"
      << german.BuildOutput();
  CScopedTimeZone utc("UTC0");
  EXPECT_EQ(platform_->FormatLocalTime("%A, %d %B %Y", k1999_10_15_210533_Utc),
            "Friday, 15 October 1999")
      << "under " << german.Active();
}

}  // namespace
