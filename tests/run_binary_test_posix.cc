// The helper that runs a program as a sysop would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

// The script lies outside the directory it runs in, so the path that pwd prints last shows that
// cwd took effect.
TEST(RunBinaryTest, CapturesBothStreamsInTheGivenDirectory) {
  CTempTree tree;
  tree.MakeDirs("work");
  // A megabyte on each stream: a runner that reads one pipe at a time blocks.
  tree.Write("prog",
             "#!/bin/sh\n"
             "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
             "head -c 1048576 /dev/zero | tr '\\0' o\n"
             "pwd\n"
             "exit 3\n");
  ASSERT_EQ(::chmod(tree.Path("prog").c_str(), 0755), 0);
  CRunResult result = RunBinary(tree.Path("prog"), tree.Path("work"));
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, std::string(1048576, 'e'));
  // The paths compare equal because CTempTree resolves links in its base directory before it
  // builds the root.
  EXPECT_EQ(result.out, std::string(1048576, 'o') + tree.Path("work") + "\n");
}

TEST(RunBinaryTest, InstallBinaryCopiesAnExecutable) {
  CTempTree tree;
  const std::string exe = InstallBinary(tree.Root());
  EXPECT_EQ(exe, tree.Path("quarvel"));
  EXPECT_EQ(tree.Read("quarvel"), ReadFileBytes(QUARVEL_BINARY));
  struct stat st;
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(RunBinaryTest, FileSizeLimitTurnsABigWriteIntoAFailure) {
  CTempTree tree;
  const std::string path = tree.Path("big");
  // The body reports by number: 2 when the file cannot be opened, 1 when all 5000 bytes went
  // through, 0 when the write or the close failed. The close counts too, since buffered bytes may
  // not reach the file before it.
  int result = RunWithFileSizeLimit(1000, [&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 2;
    std::string bytes(5000, 'b');
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    int closed = std::fclose(f);
    return written == bytes.size() && closed == 0 ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
  // The write that crosses the limit is cut at it, so the first 1000 bytes remain.
  EXPECT_EQ(tree.Read("big").size(), 1000u);
}

}  // namespace
