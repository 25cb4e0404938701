// Faults that need the host's own means: a write cut short by a file size
// limit, a lock held by another process, two processes updating one list,
// symbolic links and permission bits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "platform/platform.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"

namespace {

const char kList[] = "area/files.bbs";

// Runs `body` in a forked child and returns its exit code (-1 when it did
// not exit normally). The child has its own host platform.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int UpdateList(CPlatform* platform, const std::string& path, const std::string& file,
               const std::string& description) {
  CSettings settings;
  settings.DescFilter = 1;
  CDescFileUpdater updater(platform);
  updater.Configure(&settings, path);
  std::string filtered;
  return updater.Update(file, description, &filtered);
}

// A list of `count` entries, each 40 bytes.
std::string ListOf(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    char line[64];
    snprintf(line, sizeof line, "F%07d.ZIP  Description number %07d\r\n", i, i);
    list += line;
  }
  return list;
}

class DescFileUpdaterPosixTest : public testing::Test {
 protected:
  DescFileUpdaterPosixTest() { tree_.MakeDirs("area"); }

  // Runs one update in a child whose files may not grow past `limit` bytes;
  // the write that crosses the limit fails instead of killing the child.
  int UpdateUnderSizeLimit(rlim_t limit, const std::string& file) {
    const std::string path = tree_.Path(kList);
    return RunInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
      std::unique_ptr<CPlatform> platform = CreateHostPlatform();
      return UpdateList(platform.get(), path, file, "Written under a size limit");
    });
  }

  CTempTree tree_;
};

// Fault: the new list is written into a file that cannot grow far enough.
TEST_F(DescFileUpdaterPosixTest, WriteCutShortLeavesOldListAndNoTemporaryFile) {
  const std::string old_list = ListOf(200);  // 8000 bytes
  struct {
    const char* label;
    rlim_t limit;
    std::string file;
  } const rows[] = {
      {"rewrite (an entry replaced)", 4096, "F0000100.ZIP"},
      {"append crossing the limit", old_list.size() + 10, "NEWFILE.ZIP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    tree_.Write(kList, old_list);
    EXPECT_EQ(UpdateUnderSizeLimit(row.limit, row.file), 0);
    EXPECT_EQ(tree_.Read(kList), old_list);
    EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", kList})) << tree_.Dump();
  }
}

// Fault: a new list cannot be written whole.
TEST_F(DescFileUpdaterPosixTest, NewListCutShortLeavesNoList) {
  EXPECT_EQ(UpdateUnderSizeLimit(10, "NEWFILE.ZIP"), 0);
  EXPECT_EQ(tree_.List(), std::vector<std::string>{"area/"}) << tree_.Dump();
}

// Opens the list only after checking that another process holds it, then
// lets that process go and waits for the list as the updater asked.
class CReleasingPlatform : public CPlatformWrapper {
 public:
  CReleasingPlatform(std::string path, int release_fd)
      : CPlatformWrapper(CreateHostPlatform()), path_(std::move(path)), release_fd_(release_fd) {}

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    if (path == path_ && release_fd_ >= 0) {
      held_ = target()->OpenExclusive(path, mode, 0) == nullptr;
      wait_ms_ = wait_ms;
      const char go = 'g';
      if (write(release_fd_, &go, 1) != 1) held_ = false;
      close(release_fd_);
      release_fd_ = -1;
    }
    return target()->OpenExclusive(path, mode, wait_ms, why);
  }

  bool held_ = false;
  int wait_ms_ = -1;

 private:
  std::string path_;
  int release_fd_;
};

TEST_F(DescFileUpdaterPosixTest, ListReleasedWithinTheWaitGetsTheEntry) {
  tree_.Write(kList, "A.ZIP  a\r\n");
  const std::string path = tree_.Path(kList);
  int locked[2];
  int release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::unique_ptr<CPlatform> platform = CreateHostPlatform();
    std::unique_ptr<CPlatformFile> held =
        platform->OpenExclusive(path, CPlatform::kReadWriteExisting, 0);
    const char state = held != nullptr ? 'h' : 'x';
    if (write(locked[1], &state, 1) != 1) _exit(1);
    char go;
    if (read(release[0], &go, 1) != 1) _exit(1);
    _exit(0);  // the lock goes with the process
  }
  close(locked[1]);
  close(release[0]);
  char state = 0;
  ASSERT_EQ(read(locked[0], &state, 1), 1);
  close(locked[0]);
  ASSERT_EQ(state, 'h');

  CReleasingPlatform platform(path, release[1]);
  EXPECT_EQ(UpdateList(&platform, path, "B.ZIP", "b"), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(platform.held_);
  EXPECT_EQ(platform.wait_ms_, CDescFileUpdater::kDefaultLockWaitMs);
  EXPECT_EQ(tree_.Read(kList), "A.ZIP  a\r\nB.ZIP         b\r\n");
}

// Two runs tossing into one area at once: every update of either gets in,
// appends and replacements alike, and each name is in the list once.
TEST_F(DescFileUpdaterPosixTest, ConcurrentUpdatesKeepEveryEntryOnce) {
  const int kUpdates = 200;
  tree_.Write(kList, " Area header\r\n");
  const std::string path = tree_.Path(kList);
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(2);  // wait for the start
      std::unique_ptr<CPlatform> platform = CreateHostPlatform();
      int failures = 0;
      for (int i = 0; i < kUpdates; ++i) {
        const std::string name = "P" + std::to_string(child) + "_" + std::to_string(i) + ".ZIP";
        failures += UpdateList(platform.get(), path, name, "first") ? 0 : 1;
        if (i % 5 == 4) {
          const std::string earlier =
              "p" + std::to_string(child) + "_" + std::to_string(i - 2) + ".zip";
          failures += UpdateList(platform.get(), path, earlier, "second") ? 0 : 1;
        }
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // both children start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string list = tree_.Read(kList);
  std::map<std::string, std::string> entries;  // upper-cased name -> description
  int lines = 0;
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t end = list.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "last line without CR LF";
    const std::string line = list.substr(pos, end - pos);
    pos = end + 2;
    ++lines;
    if (lines == 1) {
      EXPECT_EQ(line, " Area header");
      continue;
    }
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    std::string name = line.substr(0, space);
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(entries.emplace(name, line.substr(line.find_last_of(' ') + 1)).second)
        << "twice: " << name;
  }
  EXPECT_EQ(lines, 1 + 2 * kUpdates);
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kUpdates; ++i) {
      const std::string name = "P" + std::to_string(child) + "_" + std::to_string(i) + ".ZIP";
      const bool replaced = i % 5 == 2 && i + 2 < kUpdates;
      EXPECT_EQ(entries[name], replaced ? "second" : "first") << name;
    }
  }
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", kList})) << tree_.Dump();
}

TEST_F(DescFileUpdaterPosixTest, ListBehindSymbolicLinkUpdatedWhereItLies) {
  tree_.MakeDirs("shared");
  ASSERT_EQ(symlink("../shared/files.bbs", tree_.Path(kList).c_str()), 0);
  tree_.Write("shared/files.bbs", "A.ZIP  a\r\n");
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  const std::string path = tree_.Path(kList);
  EXPECT_EQ(UpdateList(platform.get(), path, "B.ZIP", "b"), 1);    // appended
  EXPECT_EQ(UpdateList(platform.get(), path, "a.zip", "new"), 1);  // rewritten
  EXPECT_EQ(tree_.Read("shared/files.bbs"), "B.ZIP         b\r\na.zip         new\r\n");
  struct stat link_stat;
  ASSERT_EQ(lstat(path.c_str(), &link_stat), 0);
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode));
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", kList, "shared/", "shared/files.bbs"}));
}

TEST_F(DescFileUpdaterPosixTest, ListBehindALinkToNoFileYetIsMadeWhereTheLinkPoints) {
  tree_.MakeDirs("shared");
  ASSERT_EQ(symlink("../shared/files.bbs", tree_.Path(kList).c_str()), 0);
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  EXPECT_EQ(UpdateList(platform.get(), tree_.Path(kList), "A.ZIP", "a"), 1);
  EXPECT_EQ(tree_.Read("shared/files.bbs"), "A.ZIP         a\r\n");
  struct stat link_stat;
  ASSERT_EQ(lstat(tree_.Path(kList).c_str(), &link_stat), 0);
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode));
}

TEST_F(DescFileUpdaterPosixTest, RewriteKeepsPermissionBits) {
  tree_.Write(kList, "A.ZIP  a\r\n");
  const std::string path = tree_.Path(kList);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  EXPECT_EQ(UpdateList(platform.get(), path, "A.ZIP", "replaced"), 1);
  EXPECT_EQ(tree_.Read(kList), "A.ZIP         replaced\r\n");
  struct stat list_stat;
  ASSERT_EQ(stat(path.c_str(), &list_stat), 0);
  EXPECT_EQ(list_stat.st_mode & 07777, 0640u);
}

}  // namespace
