// The fault platform itself: each fault breaks only what it names.
#include "tests/fault_platform.h"

#include <gtest/gtest.h>

#include "tests/temp_tree.h"

namespace {

// Two files are written through one platform, with the fault set on the first alone. Its count of
// 2 lets "one" through and fails "two" and "three", so two faults fire and just "one" reaches the
// disk.
TEST(FaultPlatformTest, FailWriteBreaksTheNthAndLaterWritesOfThatPathOnly) {
  CTempTree tree;
  CFaultPlatform platform;
  const std::string list = tree.Path("files.bbs"), other = tree.Path("other");
  platform.FailWrite(list, 2);
  std::unique_ptr<CPlatformFile> file = platform.OpenExclusive(list, CPlatform::kCreateKeep);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("one"), 1);
  EXPECT_EQ(file->Write("two"), 0);
  EXPECT_EQ(file->Write("three"), 0);
  EXPECT_EQ(platform.Fired(), 2);
  std::unique_ptr<CPlatformFile> unaffected = platform.OpenExclusive(other, CPlatform::kCreateKeep);
  ASSERT_NE(unaffected, nullptr);
  EXPECT_EQ(unaffected->Write("a"), 1);
  EXPECT_EQ(unaffected->Write("b"), 1);
  // Both files are closed before they are read back, because on Windows a file held open cannot be
  // read by anyone else.
  file.reset();
  unaffected.reset();
  EXPECT_EQ(tree.Read("files.bbs"), "one");
  EXPECT_EQ(tree.Read("other"), "ab");
}

TEST(FaultPlatformTest, SwitchedFaultsFireAndEverythingElseForwards) {
  CTempTree tree;
  tree.Write("in/a.tic", "tic");
  tree.Write("in/f.zip", "zip");
  CFaultPlatform platform;
  platform.RefuseOpen(tree.Path("in/a.tic"));
  EXPECT_EQ(platform.OpenExclusive(tree.Path("in/a.tic"), CPlatform::kReadWriteExisting), nullptr);
  // The returned file is a temporary that closes at the end of this statement, so the zip is not
  // held during the later steps. It opens normally, which leaves the fault count at 1.
  EXPECT_NE(platform.OpenExclusive(tree.Path("in/f.zip"), CPlatform::kReadWriteExisting), nullptr);
  EXPECT_EQ(platform.Fired(), 1);

  EXPECT_EQ(platform.MakeDir(tree.Path("area")), 1);
  // The directory now exists, so this call returns 0, yet it is recorded like the first one and
  // the path appears twice in the list.
  EXPECT_EQ(platform.MakeDir(tree.Path("area")), 0);
  EXPECT_EQ(platform.MadeDirs(), (std::vector<std::string>{tree.Path("area"), tree.Path("area")}));

  platform.FailCopy();
  platform.FailMove();
  platform.FailRemove();
  platform.FailSearch();
  platform.FailReplace();
  // Starting with a stale name shows that a failed search empties the list rather than leaving old
  // results in it.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(platform.CopyOver(tree.Path("in/f.zip"), tree.Path("area/f.zip")), 0);
  EXPECT_EQ(platform.MoveOver(tree.Path("in/f.zip"), tree.Path("area/f.zip")), 0);
  EXPECT_EQ(platform.RemoveFile(tree.Path("in/a.tic")), 0);
  EXPECT_EQ(platform.FindFiles(tree.Path("in"), ".tic", &names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform.ReplaceContents(nullptr, tree.Path("area/files.bbs"), "x"), 0);
  // The refused open plus the failed copy, move, remove, search and replace make 1 + 5 = 6.
  EXPECT_EQ(platform.Fired(), 6);
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"area/", "in/", "in/a.tic", "in/f.zip"}));

  platform.SetNow(940021533);
  EXPECT_EQ(platform.Now(), 940021533);
  platform.SetExecutablePath("/opt/quarvel/quarvel");
  EXPECT_EQ(platform.ExecutablePath(), "/opt/quarvel/quarvel");
  COsVersion nt;
  nt.PlatformId = kPlatformIdWindowsNt;
  nt.MajorVersion = 4;
  platform.SetOsVersion(nt);
  COsVersion got;
  platform.QueryOsVersion(&got);
  EXPECT_EQ(got.PlatformId, kPlatformIdWindowsNt);
  EXPECT_EQ(got.MajorVersion, 4u);
  platform.ConsoleWrite("line\n");
  platform.ConsoleWrite("more\n");
  EXPECT_EQ(platform.Console(), "line\nmore\n");
  std::unique_ptr<CPlatform> host = CreateHostPlatform();
  // These answers depend on the host's case rules and separator, so they are compared with an
  // unwrapped host platform instead of fixed values.
  EXPECT_EQ(platform.MatchName(tree.Path("in"), "A.TIC"),
            host->MatchName(tree.Path("in"), "A.TIC"));
  EXPECT_EQ(platform.NativePath("a\\b/c"), host->NativePath("a\\b/c"));
  EXPECT_EQ(platform.Separator(), host->Separator());
}

}  // namespace
