// The Windows host's own behaviour behind the platform contract: share
// modes held by another handle, the file system's letter-case and
// trailing-blank rules (which is why MatchName can hand names back), the
// search's 8.3 aliases, attributes and times kept by copies, moves to
// another volume, and the version record, profile reader and code-page
// conversion of the real API.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/temp_tree.h"
#include "tests/win32_volume.h"

namespace {

// A handle the test holds on a file, as another program would.
class CHolder {
 public:
  CHolder(const std::string& path, DWORD share)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~CHolder() { Release(); }
  CHolder(const CHolder&) = delete;
  CHolder& operator=(const CHolder&) = delete;
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (Held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

std::string Win(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

class PlatformWin32Test : public ::testing::Test {
 protected:
  std::string P(const std::string& relative) const { return Win(tree_.Path(relative)); }

  std::unique_ptr<CPlatform> platform_ = CreateHostPlatform();
  CTempTree tree_;
};

TEST_F(PlatformWin32Test, FileHeldElsewhereIsRefusedInEveryModeAndKeepsItsBytes) {
  tree_.Write("held.bbs", "old contents\r\n");
  // Even a holder that lets others read and write is refused: our share
  // mode 0 does not admit the holder's own access.
  CHolder holder(P("held.bbs"), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(holder.Held());
  for (CPlatform::EOpenMode mode :
       {CPlatform::kReadPlainExisting, CPlatform::kCreateKeep, CPlatform::kReadWriteExisting}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(platform_->OpenExclusive(P("held.bbs"), mode), nullptr);
  }
  EXPECT_EQ(platform_->OpenExclusive(P("held.bbs"), CPlatform::kCreateKeep, 30), nullptr);
  EXPECT_EQ(platform_->OpenExclusive(P("held.bbs"), CPlatform::kReadPlainExisting, 30), nullptr);
  holder.Release();
  EXPECT_EQ(tree_.Read("held.bbs"), "old contents\r\n");
  EXPECT_NE(platform_->OpenExclusive(P("held.bbs"), CPlatform::kReadWriteExisting), nullptr);
}

// Share mode 0 (every mode but kReadPlainExisting) keeps even the holder's
// own process from deleting, moving or copying the file.
TEST_F(PlatformWin32Test, FileHeldWithSharingDeniedCannotBeDeletedMovedOrCopied) {
  tree_.Write("in/a.tic", "Area X\r\n");
  tree_.MakeDirs("out");
  auto held = platform_->OpenExclusive(P("in/a.tic"), CPlatform::kReadWriteExisting);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(platform_->RemoveFile(P("in/a.tic")), 0);
  EXPECT_EQ(platform_->MoveOver(P("in/a.tic"), P("out/a.tic")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/a.tic"), P("out/a.tic")), 0);
  held.reset();
  EXPECT_TRUE(tree_.Exists("in/a.tic"));
  EXPECT_FALSE(tree_.Exists("out/a.tic"));
  EXPECT_EQ(platform_->RemoveFile(P("in/a.tic")), 1);
}

// Windows resolves letter case and trailing blanks and dots itself, so the
// names are used as the TIC gives them.
TEST_F(PlatformWin32Test, FileSystemIgnoresCaseAndTrailingBlanksAndDots) {
  tree_.Write("Files/Area/Files.BBS", "x\r\n");
  EXPECT_EQ(platform_->MatchName(P("Files"), "AREA"), "AREA");
  EXPECT_EQ(platform_->MakeDir(P("FILES/area")), 0);  // already there
  EXPECT_NE(platform_->OpenExclusive(P("files/AREA/files.bbs"), CPlatform::kReadPlainExisting),
            nullptr);
  EXPECT_EQ(platform_->MakeDir(P("Files/NODEDIFF ")), 1);
  EXPECT_EQ(platform_->MakeDir(P("Files/NODEDIFF")), 0);
  EXPECT_EQ(platform_->MakeDir(P("Files/DOTS...")), 1);
  std::vector<std::string> expected = {"Files/", "Files/Area/", "Files/Area/Files.BBS",
                                       "Files/DOTS/", "Files/NODEDIFF/"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

// The names themselves are read in platform_test.cc (PathRulesTest); this is
// what the file system does with one of them.
TEST_F(PlatformWin32Test, DeviceNamesAreReservedAndNoDirectoryOfThatNameAppears) {
  EXPECT_EQ(platform_->IsReservedName("Con.tic"), 1);
  // What the file system does with them: no directory of that name appears.
  EXPECT_EQ(platform_->MakeDir(P("con")), 0);
  std::vector<std::string> empty;
  EXPECT_EQ(tree_.List(), empty) << tree_.Dump();
}

// Names beyond ASCII are in the ANSI code page; the file system folds their
// letters as it folds ASCII ones. Listed through the search itself, which
// gives the names in that code page.
TEST_F(PlatformWin32Test, FileSystemFoldsTheLettersOfTheAnsiCodePage) {
  if (GetACP() != 1252)
    GTEST_SKIP() << "the names below are in code page 1252, this is " << GetACP();
  ASSERT_EQ(platform_->MakeDir(P("SOCI\xC9T\xC9")), 1);  // SOCI\u00c9T\u00c9
  EXPECT_EQ(platform_->MakeDir(P("Soci\xE9t\xE9")), 0);  // already there
  auto made = platform_->OpenExclusive(P("SOCI\xC9T\xC9/CAF\xC9.ZIP"), CPlatform::kCreateKeep);
  ASSERT_NE(made, nullptr);
  made.reset();
  EXPECT_NE(platform_->OpenExclusive(P("soci\xE9t\xE9/caf\xE9.zip"), CPlatform::kReadWriteExisting),
            nullptr);
  std::vector<std::string> names;
  ASSERT_EQ(platform_->FindFiles(P("Soci\xE9t\xE9"), ".zip", &names), 1);
  EXPECT_EQ(names, std::vector<std::string>{"CAF\xC9.ZIP"});
  // The search's own match and the host's check of the suffix fold alike.
  names.clear();
  ASSERT_EQ(platform_->FindFiles(P("Soci\xE9t\xE9"), "\xE9.zip", &names), 1);
  EXPECT_EQ(names, std::vector<std::string>{"CAF\xC9.ZIP"});
}

TEST_F(PlatformWin32Test, PathsKeepTheirTextAndBothSeparatorsWork) {
  EXPECT_EQ(platform_->Separator(), '\\');
  EXPECT_EQ(platform_->NativePath("C:/fido\\in/"), "C:/fido\\in/");
  tree_.Write("a/b/c.txt", "c");
  const std::string mixed = tree_.Root() + "/a\\b/c.txt";
  EXPECT_NE(platform_->OpenExclusive(mixed, CPlatform::kReadWriteExisting), nullptr);
}

TEST_F(PlatformWin32Test, SearchGivesOwnNamesEndingInSuffixFilesAndDirectories) {
  for (const char* name :
       {"Z1.tic", "a2.TIC", "b3.Tic", ".tic", "a.ticx", "long name.tic", "a.tic.bak", "noext"}) {
    tree_.Write(std::string("in/") + name, "");
  }
  tree_.MakeDirs("in/dir.tic");
  std::vector<std::string> names;
  ASSERT_EQ(platform_->FindFiles(P("in"), ".tic", &names), 1);
  // "a.ticx" matches "*.tic" only through its 8.3 alias and is left out.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> expected = {".tic",   "Z1.tic",  "a2.TIC",
                                       "b3.Tic", "dir.tic", "long name.tic"};
  EXPECT_EQ(sorted, expected);
}

TEST_F(PlatformWin32Test, SearchOfMissingDirectoryOrFileFailsAndEmptyOneSucceeds) {
  tree_.Write("file.txt", "");
  tree_.MakeDirs("empty");
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(platform_->FindFiles(P("missing"), ".tic", &names), 0);
  EXPECT_EQ(platform_->FindFiles(P("file.txt"), ".tic", &names), 0);
  EXPECT_EQ(platform_->FindFiles(P("empty"), ".tic", &names), 1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform_->FindFiles(P("empty") + "\\", ".tic", &names), 1);
}

TEST_F(PlatformWin32Test, ReplaceClosesTheHeldListKeepsAttributesAndLeavesNoTemporaryFile) {
  tree_.Write("area/files.bbs", "old\r\n");
  const std::string list = P("area/files.bbs");
  ASSERT_TRUE(SetFileAttributesA(list.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  auto held = platform_->OpenExclusive(list, CPlatform::kCreateKeep);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(platform_->ReplaceContents(&held, list, "old\r\nnew\r\n"), 1);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "old\r\nnew\r\n");
  EXPECT_TRUE(GetFileAttributesA(list.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  std::vector<std::string> expected = {"area/", "area/files.bbs"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, ReplaceOfListHeldElsewhereFailsAndKeepsOldList) {
  tree_.Write("area/files.bbs", "old\r\n");
  // A holder that shares everything still blocks the rename onto its file.
  CHolder holder(P("area/files.bbs"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(platform_->ReplaceContents(nullptr, P("area/files.bbs"), "new\r\n"), 0);
  holder.Release();
  EXPECT_EQ(tree_.Read("area/files.bbs"), "old\r\n");
  std::vector<std::string> expected = {"area/", "area/files.bbs"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, ReplaceCreatesMissingList) {
  tree_.MakeDirs("area");
  EXPECT_EQ(platform_->ReplaceContents(nullptr, P("area/files.bbs"), "first\r\n"), 1);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "first\r\n");
}

FILETIME LastWrite(const std::string& path) {
  FILETIME t = {};
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    GetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
  }
  return t;
}

TEST_F(PlatformWin32Test, CopyAndMoveKeepModificationTimeAndReplaceTarget) {
  tree_.Write("in/a.zip", "new bytes");
  tree_.Write("in/b.zip", "moved bytes");
  tree_.Write("out/a.zip", "old");
  tree_.Write("out/b.zip", "old");
  const std::string src = P("in/a.zip");
  SYSTEMTIME st = {2003, 3, 1, 3, 3, 3, 3, 0};
  FILETIME old_time;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &old_time));
  HANDLE h = CreateFileA(src.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old_time));
  CloseHandle(h);

  ASSERT_EQ(platform_->CopyOver(src, P("out/a.zip")), 1);
  EXPECT_EQ(tree_.Read("out/a.zip"), "new bytes");
  FILETIME copied = LastWrite(P("out/a.zip"));
  EXPECT_EQ(CompareFileTime(&old_time, &copied), 0);
  EXPECT_TRUE(tree_.Exists("in/a.zip"));

  ASSERT_EQ(platform_->MoveOver(P("in/b.zip"), P("out/b.zip")), 1);
  EXPECT_EQ(tree_.Read("out/b.zip"), "moved bytes");
  std::vector<std::string> expected = {"in/", "in/a.zip", "out/", "out/a.zip", "out/b.zip"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, FailedCopyLeavesTargetAndNoTemporaryFile) {
  tree_.Write("in/a.zip", "new");
  tree_.Write("out/a.zip", "old");
  CHolder holder(P("out/a.zip"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(platform_->CopyOver(P("in/a.zip"), P("out/a.zip")), 0);
  holder.Release();
  EXPECT_EQ(tree_.Read("out/a.zip"), "old");
  EXPECT_EQ(platform_->CopyOver(P("in/missing.zip"), P("out/m.zip")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/a.zip"), P("nodir/a.zip")), 0);
  std::vector<std::string> expected = {"in/", "in/a.zip", "out/", "out/a.zip"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

// A TIC is held with delete sharing alone: no other open of it, however
// much it shares, gets in; its holder deletes it, and it goes once the
// handle is closed.
TEST_F(PlatformWin32Test, HeldTicIsDeletedByItsHolderAndGoesWhenClosed) {
  tree_.Write("in/a.tic", "Area X\r\n");
  tree_.MakeDirs("in/dir.tic");
  const struct {
    const char* label;
    std::string path;
  } refused[] = {
      {"directory", P("in/dir.tic")},
      {"missing", P("in/none.tic")},
      {"device", P("in/nul")},  // Windows opens the NUL device for it
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(platform_->OpenExclusive(row.path, CPlatform::kReadPlainExisting), nullptr);
  }

  auto tic = platform_->OpenExclusive(P("in/a.tic"), CPlatform::kReadPlainExisting);
  ASSERT_NE(tic, nullptr);
  CHolder mailer(P("in/a.tic"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_FALSE(mailer.Held());
  EXPECT_EQ(CreateHostPlatform()->OpenExclusive(P("in/a.tic"), CPlatform::kReadPlainExisting, 30),
            nullptr);
  EXPECT_EQ(platform_->RemoveFile(P("in/a.tic")), 1);
  // Deleted, but open: nobody gets it meanwhile, and the holder still reads it.
  EXPECT_EQ(CreateHostPlatform()->OpenExclusive(P("in/a.tic"), CPlatform::kReadPlainExisting),
            nullptr);
  CBytes bytes;
  EXPECT_EQ(tic->ReadAll(&bytes), 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Area X\r\n");
  tic.reset();
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"in/", "in/dir.tic/"})) << tree_.Dump();
}

TEST_F(PlatformWin32Test, DevicesAreNoPlainFilesAndCreateNothing) {
  tree_.MakeDirs("in");
  EXPECT_EQ(platform_->EntryKind(P("in/nul")), CPlatform::kOtherEntry);
  EXPECT_EQ(platform_->EntryKind(P("none/file")), CPlatform::kNoEntry);
  EXPECT_EQ(platform_->CreateEmpty(P("in/nul")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/nul"), P("in/copy")), 0);
  EXPECT_EQ(platform_->MoveOver(P("in/nul"), P("in/moved")), 0);
  EXPECT_EQ(tree_.List(), std::vector<std::string>{"in/"}) << tree_.Dump();
}

// MoveFileExA moves a directory as readily as a file; the platform moves
// and copies only plain files.
TEST_F(PlatformWin32Test, DirectoryIsNeitherMovedNorCopied) {
  tree_.Write("in/dir.zip/inside.txt", "x");
  tree_.MakeDirs("area");
  EXPECT_EQ(platform_->MoveOver(P("in/dir.zip"), P("area/dir.zip")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/dir.zip"), P("area/dir.zip")), 0);
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", "in/", "in/dir.zip/", "in/dir.zip/inside.txt"}))
      << tree_.Dump();
}

// Wine 8 makes no reparse points: CreateSymbolicLinkA reports success and
// makes nothing, and junctions are refused (FSCTL_SET_REPARSE_POINT fails).
TEST_F(PlatformWin32Test, SymbolicLinkIsNeitherReadNorMovedNorCopied) {
  tree_.Write("secret.txt", "not for the area");
  tree_.MakeDirs("in");
  tree_.MakeDirs("area");
  const std::string link = P("in/a.tic");
  CreateSymbolicLinkA(link.c_str(), P("secret.txt").c_str(),
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attrs = GetFileAttributesA(link.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  EXPECT_EQ(platform_->EntryKind(link), CPlatform::kOtherEntry);
  EXPECT_EQ(platform_->OpenExclusive(link, CPlatform::kReadPlainExisting), nullptr);
  EXPECT_EQ(platform_->CopyOver(link, P("area/a.tic")), 0);
  EXPECT_EQ(platform_->MoveOver(link, P("area/a.tic")), 0);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "in/", "in/a.tic", "secret.txt"}))
      << tree_.Dump();
  EXPECT_EQ(tree_.Read("secret.txt"), "not for the area");
}

// A killed run may leave its temporary file read-only (a copy of a
// read-only file) or hidden: it is taken over all the same, and its
// attributes do not reach the new file.
TEST_F(PlatformWin32Test, ReadOnlyTemporaryFileAKilledRunLeftIsTakenOver) {
  tree_.Write("in/A.ZIP", "new file");
  tree_.Write("area/files.bbs", "old list\r\n");
  for (const std::string& name : {TempName("A.ZIP"), TempName("files.bbs")}) {
    tree_.Write("area/" + name, "half written");
    ASSERT_TRUE(SetFileAttributesA(P("area/" + name).c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  }
  EXPECT_EQ(platform_->CopyOver(P("in/A.ZIP"), P("area/A.ZIP")), 1);
  EXPECT_EQ(platform_->ReplaceContents(nullptr, P("area/files.bbs"), "new list\r\n"), 1);
  EXPECT_EQ(tree_.Read("area/A.ZIP"), "new file");
  EXPECT_EQ(tree_.Read("area/files.bbs"), "new list\r\n");
  for (const char* name : {"area/A.ZIP", "area/files.bbs"}) {
    EXPECT_FALSE(GetFileAttributesA(P(name).c_str()) &
                 (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
        << name;
  }
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", "area/A.ZIP", "area/files.bbs", "in/", "in/A.ZIP"}))
      << tree_.Dump();
}

// Another run writing the same temporary file holds it with sharing denied;
// the copy waits for it to let go, then takes the name over.
TEST_F(PlatformWin32Test, TemporaryFileAnotherRunWritesIsWaitedFor) {
  tree_.Write("in/A.ZIP", "new file");
  tree_.Write("area/" + TempName("A.ZIP"), "");
  CHolder other_run(P("area/" + TempName("A.ZIP")), 0);
  ASSERT_TRUE(other_run.Held());
  std::thread release([&other_run] {
    Sleep(50);
    other_run.Release();
  });
  const int copied = platform_->CopyOver(P("in/A.ZIP"), P("area/A.ZIP"));
  release.join();
  EXPECT_EQ(copied, 1);
  EXPECT_EQ(tree_.Read("area/A.ZIP"), "new file");
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/A.ZIP", "in/", "in/A.ZIP"}))
      << tree_.Dump();
}

// Across volumes the move is a copy under the temporary name beside the
// target, renamed into place once whole, then the source deleted: bytes,
// last write time and attributes arrive as a rename would keep them.
TEST_F(PlatformWin32Test, MoveToAnotherVolumeCopiesThenDeletesTheSource) {
  tree_.MakeDirs("in");
  CVolumeDir area(OtherVolumeBase(), P("in"));
  if (area.Root().empty()) GTEST_SKIP() << area.Why();
  const std::string payload(300000, 'z');
  tree_.Write("in/file.zip", payload);
  const std::string source = P("in/file.zip");
  SYSTEMTIME st = {2003, 3, 1, 3, 3, 3, 3, 0};
  FILETIME old_time;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &old_time));
  {
    HANDLE h =
        CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old_time));
    CloseHandle(h);
  }
  ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));
  tree_.Write("in/second.zip", "second");
  const struct {
    const char* name;
    const char* old_bytes;  // null: no target yet
  } rows[] = {{"file.zip", "old and longer than nothing"}, {"second.zip", nullptr}};
  for (const auto& row : rows) {
    if (!row.old_bytes) continue;
    HANDLE h = CreateFileA(area.Path(row.name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, row.old_bytes, static_cast<DWORD>(std::strlen(row.old_bytes)), &n, nullptr);
    CloseHandle(h);
  }
  // What a killed run left while copying the same name is taken over.
  {
    HANDLE h = CreateFileA(area.Path(TempName("file.zip")).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }

  EXPECT_EQ(platform_->MoveOver(source, area.Path("file.zip")), 1);
  EXPECT_EQ(platform_->MoveOver(P("in/second.zip"), area.Path("second.zip")), 1);
  EXPECT_TRUE(HoldsBytes(area.Path("file.zip"), payload));
  EXPECT_TRUE(HoldsBytes(area.Path("second.zip"), "second"));
  FILETIME moved = LastWrite(area.Path("file.zip"));
  EXPECT_EQ(CompareFileTime(&old_time, &moved), 0);
  EXPECT_TRUE(GetFileAttributesA(area.Path("file.zip").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(area.List(), (std::vector<std::string>{"file.zip", "second.zip"}));
  EXPECT_EQ(tree_.List(), std::vector<std::string>{"in/"}) << tree_.Dump();
}

// Whatever stops a move to another volume half-way, the old target keeps
// its bytes, the source stays, and no temporary file is left on either
// volume: a target held open by another program refuses the final rename
// (a read-only source gives a read-only temporary file, which must still
// go), a directory in the target's place is never replaced, a source still
// being written is not copied.
TEST_F(PlatformWin32Test, FailedMoveToAnotherVolumeLeavesTheTargetAndNoTemporaryFile) {
  tree_.MakeDirs("in");
  CVolumeDir area(OtherVolumeBase(), P("in"));
  if (area.Root().empty()) GTEST_SKIP() << area.Why();
  const std::string old_target = "20 bytes, older one.";
  const struct {
    const char* label;
    bool read_only_source;
    bool target_held;
    bool target_is_directory;
    bool source_being_written;
  } rows[] = {
      {"target held by another program", false, true, false, false},
      {"read-only source, target held", true, true, false, false},
      {"directory in the target's place", false, false, true, false},
      {"source still being written", false, false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    tree_.Write("in/readme.txt", std::string(70000, 'n'));
    const std::string source = P("in/readme.txt");
    const std::string target = area.Path("readme.txt");
    if (row.target_is_directory) {
      ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    } else {
      HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      DWORD n = 0;
      WriteFile(h, old_target.data(), static_cast<DWORD>(old_target.size()), &n, nullptr);
      CloseHandle(h);
    }
    if (row.read_only_source) {
      ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    std::unique_ptr<CHolder> reader;
    std::unique_ptr<CHolder> writer;
    if (row.target_held) {
      reader =
          std::make_unique<CHolder>(target, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      ASSERT_TRUE(reader->Held());
    }
    if (row.source_being_written) {
      writer = std::make_unique<CHolder>(source, FILE_SHARE_READ | FILE_SHARE_WRITE);
      ASSERT_TRUE(writer->Held());
    }
    EXPECT_EQ(platform_->MoveOver(source, target), 0);
    EXPECT_EQ(platform_->CopyOver(source, target), 0);
    reader.reset();
    writer.reset();
    if (row.target_is_directory) {
      EXPECT_EQ(platform_->EntryKind(target), CPlatform::kDirectoryEntry);
      RemoveDirectoryA(target.c_str());
    } else {
      EXPECT_TRUE(HoldsBytes(target, old_target));
      DeleteFileA(target.c_str());
    }
    EXPECT_TRUE(HoldsBytes(source, std::string(70000, 'n')));
    EXPECT_TRUE(area.List().empty());
    EXPECT_EQ(tree_.List(), (std::vector<std::string>{"in/", "in/readme.txt"})) << tree_.Dump();
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The fault as it was seen: the area's volume full. A copy that runs out of
// room never reaches the target's name; the old file keeps every byte, and
// the cut temporary file goes. Runs only where QUARVEL_SMALL_VOLUME names a
// directory on a volume with less than 1 MiB free.
TEST_F(PlatformWin32Test, MoveAndCopyOntoAFullVolumeLeaveTheTargetByteForByte) {
  tree_.MakeDirs("in");
  CVolumeDir area(SmallVolumeBase(), P("in"));
  if (area.Root().empty()) GTEST_SKIP() << area.Why() << " (QUARVEL_SMALL_VOLUME)";
  ULARGE_INTEGER free_bytes;
  ASSERT_TRUE(GetDiskFreeSpaceExA(area.Root().c_str(), &free_bytes, nullptr, nullptr));
  if (free_bytes.QuadPart > (1u << 20)) GTEST_SKIP() << area.Root() << " has more than 1 MiB free";
  const std::string old_readme = "20 bytes, older one.";
  {
    HANDLE h = CreateFileA(area.Path("readme.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, old_readme.data(), static_cast<DWORD>(old_readme.size()), &n, nullptr);
    CloseHandle(h);
  }
  const std::string readme(static_cast<size_t>(free_bytes.QuadPart) + 65536, 'r');
  tree_.Write("in/readme.txt", readme);
  EXPECT_EQ(platform_->MoveOver(P("in/readme.txt"), area.Path("readme.txt")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/readme.txt"), area.Path("readme.txt")), 0);
  EXPECT_EQ(platform_->ReplaceContents(nullptr, area.Path("readme.txt"), readme), 0);
  EXPECT_TRUE(HoldsBytes(area.Path("readme.txt"), old_readme));
  EXPECT_EQ(area.List(), std::vector<std::string>{"readme.txt"});
  EXPECT_TRUE(HoldsBytes(P("in/readme.txt"), readme));
}

TEST_F(PlatformWin32Test, VersionRecordIsWindows) {
  COsVersion version;
  platform_->QueryOsVersion(&version);
  EXPECT_EQ(version.Size, 148u);
  EXPECT_TRUE(version.PlatformId == kPlatformIdWindows9x ||
              version.PlatformId == kPlatformIdWindowsNt)
      << version.PlatformId;
  EXPECT_GE(version.MajorVersion, 4u);
}

TEST_F(PlatformWin32Test, ExecutablePathIsAbsoluteWithDrive) {
  const std::string exe = platform_->ExecutablePath();
  ASSERT_GE(exe.size(), 3u);
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  EXPECT_TRUE(exe.size() > 4 && _stricmp(exe.c_str() + exe.size() - 4, ".exe") == 0) << exe;
}

TEST_F(PlatformWin32Test, ProfileStringIsTheWindowsReader) {
  tree_.Write("quarvel.cfg",
              "[quarvel]\r\n"
              "  Inbound  =  C:\\FIDO\\IN  \r\n"
              "Quoted=\"  kept  \"\r\n"
              ";Logfile=commented\r\n"
              "Empty=\r\n"
              "Long=" +
                  std::string(2000, 'x') + "\r\n");
  const std::string cfg = P("quarvel.cfg");
  struct Row {
    const char* key;
    std::string expected;
  } rows[] = {
      {"INBOUND", "C:\\FIDO\\IN"},      {"Quoted", "  kept  "}, {"Logfile", "D"}, {"Empty", ""},
      {"Long", std::string(1023, 'x')}, {"Missing", "D"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(platform_->ProfileString(cfg, "QUARVEL", row.key, "D"), row.expected);
  }
  EXPECT_EQ(platform_->ProfileString(P("none.cfg"), "QUARVEL", "Inbound", "D"), "D");
}

// The console text is what user32's CharToOemA, which the programs do not
// load, makes of it in whatever code pages this run has.
TEST_F(PlatformWin32Test, ConsoleConversionUsesTheOemCodePage) {
  EXPECT_EQ(platform_->AnsiToConsole("Inbound dir not defined"), "Inbound dir not defined");
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  for (const std::string& text : {every, std::string("\xE9 cut\0here", 11), std::string()}) {
    std::vector<char> oem(text.size() + 1);
    ASSERT_TRUE(CharToOemA(text.c_str(), oem.data()));
    EXPECT_EQ(platform_->AnsiToConsole(text), std::string(oem.data()));
  }
  if (GetACP() == 1252 && (GetOEMCP() == 437 || GetOEMCP() == 850)) {
    EXPECT_EQ(platform_->AnsiToConsole("\xE9\xC4"), "\x82\x8E");
  }
}

}  // namespace
